#pragma once

#include "Async.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace qw {

// Fixed-interval repeating timer that can be paused, resumed, stopped and re-timed. The
// action runs at once on start, then one interval after each run finished. Main thread.
class PausableTimer : public std::enable_shared_from_this<PausableTimer> {
public:
    enum class State { idle, running, paused, stopped };
    using Action = std::function<QCoro::Task<>()>;
    static constexpr std::chrono::milliseconds minimumInterval{100};
    static constexpr std::chrono::milliseconds pauseCheckInterval{100};

    static std::shared_ptr<PausableTimer> create(std::chrono::milliseconds interval,
                                                 Sleeper &sleeper = RealSleeper::shared());
    // The loop ends with its timer: its wait is cut short, so its frame does not outlive it.
    ~PausableTimer();
    PausableTimer(const PausableTimer &) = delete;
    PausableTimer &operator=(const PausableTimer &) = delete;

    void start(Action action);
    void pause();
    void resume();
    void stop();
    void updateInterval(std::chrono::milliseconds interval);
    bool isRunning() const { return m_state == State::running; }
    bool isPaused() const { return m_state == State::paused; }
    State getState() const { return m_state; }
    std::chrono::milliseconds getInterval() const { return m_interval; }

private:
    PausableTimer(std::chrono::milliseconds interval, Sleeper &sleeper);
    static QCoro::Task<> loop(std::weak_ptr<PausableTimer> timer, CancellationToken token, Action action,
                              Sleeper *sleeper);

    std::chrono::milliseconds m_interval;
    State m_state = State::idle;
    std::optional<CancellationToken> m_task;
    Sleeper &m_sleeper;
};

// Drives a PausableTimer and lengthens its interval from the fourth idle tick in a row.
class AdaptiveTimer : public std::enable_shared_from_this<AdaptiveTimer> {
public:
    using Action = std::function<QCoro::Task<bool>()>; // true: the tick found activity

    static std::shared_ptr<AdaptiveTimer> create(std::chrono::milliseconds baseInterval,
                                                 std::chrono::milliseconds maxInterval, double backoffMultiplier,
                                                 Sleeper &sleeper = RealSleeper::shared());

    void start(Action action);
    void stop();
    void reset();
    void recordTick(bool hadActivity);

    std::chrono::milliseconds currentInterval() const { return m_currentInterval; }
    qint64 consecutiveIdleTicks() const { return m_consecutiveIdleTicks; }
    std::shared_ptr<PausableTimer> timer() const { return m_timer; }

private:
    AdaptiveTimer(std::chrono::milliseconds base, std::chrono::milliseconds max, double multiplier, Sleeper &sleeper);
    void pushInterval();

    const std::chrono::milliseconds m_baseInterval;
    const std::chrono::milliseconds m_maxInterval;
    const double m_backoffMultiplier;
    std::chrono::milliseconds m_currentInterval;
    qint64 m_consecutiveIdleTicks = 0;
    std::shared_ptr<PausableTimer> m_timer;
    Sleeper &m_sleeper;
};

} // namespace qw
