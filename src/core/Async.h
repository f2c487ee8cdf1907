#pragma once

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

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

private:
    struct State {
        bool cancelled = false;
        int nextId = 1;
        std::map<int, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> m_state;
};

namespace detail {
// One suspended coroutine waiting for a single wake-up with a result.
struct WakeState {
    std::coroutine_handle<> handle;
    bool fired = false;
    bool result = true;
};
void wake(const std::shared_ptr<WakeState> &state, bool result);
void wakeLater(const std::shared_ptr<WakeState> &state, bool result); // posted to the event loop

// Holds a plain pointer: the awaiting frame keeps the state alive, and a reference-counted
// member in a co_await temporary is released twice by GCC 12.
struct WakeAwaitable {
    WakeState *state;
    bool await_ready() const noexcept { return state->fired; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->handle = h; }
    bool await_resume() const noexcept { return state->result; }
};
} // namespace detail

// Sleeps and a monotonic clock. The real one uses Qt timers; tests use a virtual-time fake.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // True when the full duration passed, false when the token cancelled the sleep.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) = 0;
    virtual std::chrono::milliseconds now() const = 0;
};

class RealSleeper final : public Sleeper {
public:
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;
    std::chrono::milliseconds now() const override;
    static RealSleeper &shared();
};

} // namespace qw
