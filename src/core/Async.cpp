#include "Async.h"

#include <QCoreApplication>
#include <QTimer>

namespace qw {

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    for (auto &[id, cb] : callbacks)
        cb();
}

bool CancellationToken::isCancelled() const { return m_state->cancelled; }

int CancellationToken::onCancel(std::function<void()> callback) const
{
    if (m_state->cancelled) {
        callback();
        return 0;
    }
    const int id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancellationToken::removeCallback(int id) const { m_state->callbacks.erase(id); }

namespace detail {
void wake(const std::shared_ptr<WakeState> &state, bool result)
{
    if (state->fired)
        return;
    state->fired = true;
    state->result = result;
    if (auto h = std::exchange(state->handle, {}))
        h.resume();
}

void wakeLater(const std::shared_ptr<WakeState> &state, bool result)
{
    // Resuming from inside cancel() would run the task in the canceller's stack frame
    // (possibly a destructor); hop through the event loop instead.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state, result] { wake(state, result); }, Qt::QueuedConnection);
}
} // namespace detail

QCoro::Task<bool> RealSleeper::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto state = std::make_shared<detail::WakeState>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [state] { detail::wakeLater(state, true); });
    timer.start(duration);
    const int id = token.onCancel([state] { detail::wakeLater(state, false); });
    // A named awaitable: GCC 12 destroys an aggregate temporary in a co_await operand twice,
    // releasing `state` once too often.
    detail::WakeAwaitable awaitable{state};
    const bool completed = co_await awaitable;
    token.removeCallback(id);
    co_return completed;
}

std::chrono::milliseconds RealSleeper::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

RealSleeper &RealSleeper::shared()
{
    static RealSleeper sleeper;
    return sleeper;
}

} // namespace qw
