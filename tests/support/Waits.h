#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <chrono>

// Waits of the tests that are not a QTRY_* over one expression.
namespace qw::test {

// Until `ready()` holds, asked at most every `every` with the event loop turning in between: for
// a question that costs a process or a round trip (xdotool, the bus). False at `timeout`.
template<class F>
bool pollUntil(F ready, std::chrono::milliseconds timeout, std::chrono::milliseconds every)
{
    if (ready())
        return true;
    QDeadlineTimer next(every);
    return QTest::qWaitFor(
        [&] {
            if (!next.hasExpired())
                return false;
            next.setRemainingTime(every);
            return bool(ready());
        },
        int(timeout.count()));
}

// Until `value()` has stayed the same for `steady` (read every 50 ms): an application has gone
// quiet. False when it still changed at `timeout`.
template<class F>
bool waitUntilSteady(F value, std::chrono::milliseconds steady, std::chrono::milliseconds timeout)
{
    auto last = value();
    QDeadlineTimer quiet(steady);
    return pollUntil(
        [&] {
            auto now = value();
            if (now != last) {
                last = std::move(now);
                quiet.setRemainingTime(steady);
                return false;
            }
            return quiet.hasExpired();
        },
        timeout, std::chrono::milliseconds(50));
}

// A window in which something must NOT happen, where neither the program nor the application
// gives a later event that would come after it: the one fixed wait a test may have. Each use
// says which event it stands for; prefer a marker wherever one exists.
inline void waitThroughQuietWindow(std::chrono::milliseconds window) { QTest::qWait(int(window.count())); }

} // namespace qw::test
