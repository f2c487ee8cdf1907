/*
 * Keeps sleeping coroutines in a pending list and wakes them by deadline as a test moves a virtual
 * clock. An entry leaves the list before its coroutine is woken, with true for a reached deadline
 * and false for a cancellation or close(). Posted events run between wake-ups, so follow-up sleeps
 * can join the list before the next deadline is picked.
 */
#include "FakeSleeper.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

namespace qw::test {

void drainEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

FakeSleeper::~FakeSleeper() { close(); }

void FakeSleeper::close()
{
    // Set before the wakes, so a coroutine that sleeps again on resuming does not join the list.
    m_closing = true;
    const std::vector<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending)
        detail::wake(p.state, false);
}

QCoro::Task<bool> FakeSleeper::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto state = std::make_shared<detail::WakeState>();
    if (m_closing) {
        // A loop that sleeps again while the clock goes away is not woken: it would spin.
        detail::WakeAwaitable never{state.get()};
        co_return co_await never;
    }
    m_pending.push_back({m_now + duration, duration, m_seq++, state});
    const int id = token.onCancel([this, state] {
        std::erase_if(m_pending, [&](const Pending &p) { return p.state == state; });
        detail::wakeLater(state, false);
    });
    // Named, and holding a plain pointer: GCC 12 destroys a co_await temporary twice.
    detail::WakeAwaitable awaitable{state.get()};
    const bool completed = co_await awaitable;
    token.removeCallback(id);
    co_return completed;
}

std::vector<std::chrono::milliseconds> FakeSleeper::pendingDurations() const
{
    std::vector<std::chrono::milliseconds> out;
    for (const auto &p : m_pending)
        out.push_back(p.duration);
    return out;
}

void FakeSleeper::fireDue(std::chrono::milliseconds until)
{
    drainEvents();
    for (;;) {
        auto it = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
            // Equal deadlines wake in the order the sleeps began.
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.seq < b.seq;
        });
        if (it == m_pending.end() || it->deadline > until)
            break;
        // The clock stands at the deadline during the wake: in advance(10) from 0, a loop sleeping
        // 3 wakes at 3, 6 and 9.
        m_now = std::max(m_now, it->deadline);
        // Copied first, as erase() invalidates the iterator.
        auto state = it->state;
        m_pending.erase(it);
        detail::wake(state, true);
        drainEvents();
    }
}

void FakeSleeper::advance(std::chrono::milliseconds by)
{
    const auto target = m_now + by;
    fireDue(target);
    m_now = target;
}

bool FakeSleeper::advanceToNext()
{
    drainEvents();
    if (m_pending.empty())
        return false;
    auto it = std::min_element(m_pending.begin(), m_pending.end(),
                               [](const Pending &a, const Pending &b) { return a.deadline < b.deadline; });
    advance(it->deadline - m_now);
    return true;
}

} // namespace qw::test
