#pragma once

#include "core/Async.h"

#include <vector>

namespace qw::test {

// Virtual time: sleeps complete only when the test advances the clock.
class FakeSleeper final : public Sleeper {
public:
    FakeSleeper() = default;
    // Sleeps still pending when virtual time ends are cancelled, so their coroutines finish
    // instead of staying suspended (and leaked) after the test.
    ~FakeSleeper() override;
    // Ends virtual time before the sleeper goes: for a fixture whose fakes a woken coroutine
    // still reads, so that they are alive when it runs on.
    void close();
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;
    std::chrono::milliseconds now() const override { return m_now; }

    // Moves the clock forward, waking every sleep whose deadline is reached, in order, and
    // running posted events after each wake-up.
    void advance(std::chrono::milliseconds by);
    // Advances straight to the next deadline; false when nobody sleeps.
    bool advanceToNext();
    int pendingSleeps() const { return static_cast<int>(m_pending.size()); }
    std::vector<std::chrono::milliseconds> pendingDurations() const;

private:
    struct Pending {
        std::chrono::milliseconds deadline;
        std::chrono::milliseconds duration;
        quint64 seq;
        std::shared_ptr<detail::WakeState> state;
    };
    void fireDue(std::chrono::milliseconds until);

    std::chrono::milliseconds m_now{0};
    quint64 m_seq = 0;
    std::vector<Pending> m_pending;
    bool m_closing = false;
};

// Runs posted events until nothing is left (bounded).
void drainEvents();

} // namespace qw::test
