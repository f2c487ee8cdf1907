/*
 * Runs an asynchronous action repeatedly, at a fixed interval or at one that grows while nothing
 * happens. PausableTimer's loop is a coroutine that holds its timer weakly and re-reads state and
 * interval on each turn, so the other methods steer it just by changing members or cancelling the
 * token. AdaptiveTimer wraps the action, feeds its result to recordTick and pushes the resulting
 * interval into the inner timer.
 */
#include "Timers.h"

#include <algorithm>
#include <cmath>

namespace qw {

using std::chrono::milliseconds;

PausableTimer::PausableTimer(milliseconds interval, Sleeper &sleeper)
    : m_interval(std::max(interval, minimumInterval)), m_sleeper(sleeper)
{}

PausableTimer::~PausableTimer()
{
    if (m_task)
        m_task->cancel();
}

std::shared_ptr<PausableTimer> PausableTimer::create(milliseconds interval, Sleeper &sleeper)
{
    return std::shared_ptr<PausableTimer>(new PausableTimer(interval, sleeper));
}

void PausableTimer::start(Action action)
{
    // The state alone could not end an earlier loop, since it is set to running again just below;
    // its cancelled token does.
    if (m_task)
        m_task->cancel();
    m_state = State::running;
    CancellationToken token;
    // State and token are stored before the loop is called, because a QCoro task starts running at
    // once and the action may already call stop().
    m_task = token;
    loop(weak_from_this(), token, std::move(action), &m_sleeper);
}

QCoro::Task<> PausableTimer::loop(std::weak_ptr<PausableTimer> weak, CancellationToken token, Action action,
                                  Sleeper *sleeper)
{
    for (;;) {
        if (token.isCancelled())
            co_return;
        State state;
        {
            // The strong reference lives only in this block. Held across a co_await, it would keep
            // the timer alive and its destructor could not end the wait.
            auto self = weak.lock();
            if (!self)
                co_return;
            state = self->getState();
        }
        if (state == State::idle || state == State::stopped)
            co_return;
        if (state == State::running) {
            co_await action();
            milliseconds interval;
            {
                auto self = weak.lock();
                if (!self)
                    co_return;
                // Read after the action, so an interval changed during the run applies to the very
                // next wait. The run time adds up: a 30 ms action at 100 ms starts every 130 ms.
                interval = self->getInterval();
            }
            co_await sleeper->sleep(interval, token);
        } else {
            co_await sleeper->sleep(pauseCheckInterval, token);
        }
    }
}

void PausableTimer::pause()
{
    if (m_state == State::running)
        m_state = State::paused;
}

void PausableTimer::resume()
{
    if (m_state == State::paused)
        m_state = State::running;
}

void PausableTimer::stop()
{
    m_state = State::stopped;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
}

void PausableTimer::updateInterval(milliseconds interval) { m_interval = std::max(interval, minimumInterval); }

AdaptiveTimer::AdaptiveTimer(milliseconds base, milliseconds max, double multiplier, Sleeper &sleeper)
    : m_baseInterval(base), m_maxInterval(max), m_backoffMultiplier(multiplier), m_currentInterval(base),
      m_sleeper(sleeper)
{}

std::shared_ptr<AdaptiveTimer> AdaptiveTimer::create(milliseconds base, milliseconds max, double multiplier,
                                                     Sleeper &sleeper)
{
    return std::shared_ptr<AdaptiveTimer>(new AdaptiveTimer(base, max, multiplier, sleeper));
}

void AdaptiveTimer::start(Action action)
{
    // A timer stored before ends at its next turn: its loop holds it only weakly.
    m_timer = PausableTimer::create(m_currentInterval, m_sleeper);
    std::weak_ptr<AdaptiveTimer> weak = weak_from_this();
    // The closure is stored in the loop's frame, which keeps its captures valid while the action
    // is suspended. Capturing weakly lets the AdaptiveTimer die in the meantime.
    m_timer->start([weak, action]() -> QCoro::Task<> {
        if (weak.expired())
            co_return;
        const bool active = co_await action();
        if (auto self = weak.lock())
            self->recordTick(active);
    });
}

void AdaptiveTimer::stop()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
}

void AdaptiveTimer::reset()
{
    m_currentInterval = m_baseInterval;
    m_consecutiveIdleTicks = 0;
    pushInterval();
}

void AdaptiveTimer::recordTick(bool hadActivity)
{
    // With base 1000 ms, multiplier 2 and maximum 5000 ms, three idle ticks stay at 1000, then
    // follow 2000, 4000 and 5000. One active tick returns to 1000.
    if (hadActivity) {
        m_currentInterval = m_baseInterval;
        m_consecutiveIdleTicks = 0;
    } else if (++m_consecutiveIdleTicks > 3) {
        // Back off on the full duration; truncating to whole seconds would shorten a
        // sub-second interval to nothing.
        const double next = static_cast<double>(m_currentInterval.count()) * m_backoffMultiplier;
        const double capped = std::min(next, static_cast<double>(m_maxInterval.count()));
        m_currentInterval = milliseconds(static_cast<qint64>(std::llround(std::max(0.0, capped))));
    }
    pushInterval();
}

void AdaptiveTimer::pushInterval()
{
    // The inner timer raises values below 100 ms to its minimum, while m_currentInterval keeps the
    // smaller number.
    if (m_timer)
        m_timer->updateInterval(m_currentInterval);
}

} // namespace qw
