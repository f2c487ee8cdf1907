#pragma once

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qw {

// Marks work as cancelled. Main thread only. A task notices the mark at its loop head or
// at its next sleep, which then returns at once.
class CancellationToken {
public:
    CancellationToken();
    void cancel() const;
    bool isCancelled() const;
    int onCancel(std::function<void()> callback) const; // runs at once when already cancelled
    void removeCallback(int id) const;
    // Cancelled as soon as `a` or `b` is; its hold on them goes with its last copy.
    static CancellationToken either(const CancellationToken &a, const CancellationToken &b);

private:
    struct State {
        State() = default;
        State(const State &) = delete;
        State &operator=(const State &) = delete;
        ~State();
        bool cancelled = false;
        int nextId = 1;
        std::map<int, std::function<void()>> callbacks;
        std::vector<std::pair<std::weak_ptr<State>, int>> followed; // callbacks of `either`
    };
    explicit CancellationToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The end of the program, for objects that live as long as the process: cancelled once, when
// the application quits (QCoreApplication::aboutToQuit) or, where its loop never ran to an end
// (a test), as the application object goes. Main thread.
CancellationToken programEnd();

namespace detail {
// Runs `step` on the main thread from its event loop, never inside the caller. Steps still owed
// when the application object goes run as it goes, after programEnd(): a coroutine woken by one
// is not left suspended for good because no loop ran again (a task cancelled as its owner went,
// after the loop ended).
void later(std::function<void()> step);

// One suspended coroutine waiting for a single wake-up with a result.
struct WakeState {
    std::coroutine_handle<> handle;
    bool fired = false;
    bool result = true;
};
void wake(const std::shared_ptr<WakeState> &state, bool result);
void wakeLater(const std::shared_ptr<WakeState> &state, bool result); // through later()

// Holds a plain pointer: the awaiting frame keeps the state alive, and a reference-counted
// member in a co_await temporary is released twice by GCC 12.
struct WakeAwaitable {
    WakeState *state;
    bool await_ready() const noexcept { return state->fired; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->handle = h; }
    bool await_resume() const noexcept { return state->result; }
};
} // namespace detail

// The waits of one loop that waits again and again: made once for the loop, where a sleep each
// time makes a timer, a cancellation callback and a coroutine frame per wait. Main thread; one
// wait at a time.
class Alarm {
public:
    virtual ~Alarm() = default;
    struct Wait {
        Alarm *alarm;
        bool await_ready() const noexcept { return !alarm->m_armed; } // rang already
        void await_suspend(std::coroutine_handle<> h) noexcept { alarm->m_waiter = h; }
        bool await_resume() const noexcept { return alarm->m_ranOut; }
    };
    // True when `duration` ran out, false when cutShort() ended it.
    Wait wait(std::chrono::milliseconds duration)
    {
        ++m_waits;
        m_armed = true;
        m_ranOut = true;
        arm(duration);
        return Wait{this};
    }
    // Ends the wait under way; its waiter resumes from the event loop, never inside the caller.
    // Without one under way, nothing happens.
    virtual void cutShort() = 0;
    bool waiting() const { return m_armed; }
    quint64 waits() const { return m_waits; } // begun so far

protected:
    virtual void arm(std::chrono::milliseconds duration) = 0;
    // The wait ends; nothing happens without one under way.
    void ring(bool ranOut)
    {
        if (!m_armed)
            return;
        m_armed = false;
        m_ranOut = ranOut;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    std::coroutine_handle<> m_waiter;
    quint64 m_waits = 0;
    bool m_armed = false;
    bool m_ranOut = true;
};

// Sleeps and a monotonic clock. The real one uses Qt timers; tests use a virtual-time fake.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // True when the full duration passed, false when the token cancelled the sleep.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) = 0;
    virtual std::chrono::milliseconds now() const = 0;
    // An alarm for a loop that mostly waits `period`; here each wait is one of the sleeps.
    virtual std::shared_ptr<Alarm> makeAlarm(std::chrono::milliseconds period);
};

class RealSleeper final : public Sleeper {
public:
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;
    std::chrono::milliseconds now() const override;
    // One repeating timer of `period`: a wait of that length ends at its next tick, with no new
    // timer (the first after a wait cut short starts it again); a wait of another length is a
    // single shot.
    std::shared_ptr<Alarm> makeAlarm(std::chrono::milliseconds period) override;
    static RealSleeper &shared();
};

} // namespace qw
