#include "Async.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>

#include <unordered_map>

namespace qw {

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

CancellationToken::State::~State()
{
    for (const auto &[state, id] : followed)
        if (const std::shared_ptr<State> s = state.lock())
            s->callbacks.erase(id);
}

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

CancellationToken CancellationToken::either(const CancellationToken &a, const CancellationToken &b)
{
    CancellationToken both;
    const std::weak_ptr<State> weak = both.m_state;
    for (const CancellationToken *followed : {&a, &b}) {
        // Weakly: a long-lived token (the program's end) does not keep this one.
        const int id = followed->onCancel([weak] {
            if (std::shared_ptr<State> state = weak.lock())
                CancellationToken(std::move(state)).cancel();
        });
        if (id)
            both.m_state->followed.emplace_back(followed->m_state, id);
    }
    return both;
}

namespace {
// Steps owed to the main thread, run from its event loop in one posted event. The application
// owns it; steps still owed when the application goes run then (runAll), so a wake-up owed after
// the loop ended (an owner destroyed after it) still reaches its coroutine.
class OwedSteps final : public QObject {
public:
    // Made on first use; null without an application or off its thread.
    static OwedSteps *instance(bool make = true)
    {
        static QPointer<OwedSteps> steps;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || app->thread() != QThread::currentThread())
            return nullptr;
        if (!steps && make)
            steps = new OwedSteps(app);
        return steps;
    }

    void add(std::function<void()> step)
    {
        m_steps.push_back(std::move(step));
        if (!m_posted) {
            m_posted = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        }
    }

    // Until none is left: a step may owe another (a task woken that ends a wait of its own).
    // Bounded, so a step that always owes one more cannot hold the exit.
    void runAll()
    {
        for (int round = 0; round < 1000 && !m_steps.empty(); ++round)
            runOwed();
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_posted = false;
        runOwed(); // those owed from here on come in the next event
        return true;
    }

private:
    using QObject::QObject;
    void runOwed()
    {
        const std::vector<std::function<void()>> steps = std::exchange(m_steps, {});
        for (const auto &step : steps)
            step();
    }
    std::vector<std::function<void()>> m_steps;
    bool m_posted = false;
};

CancellationToken &programEndToken()
{
    static CancellationToken token;
    return token;
}

// As the application object goes (a routine of its destructor, while it is still there): the
// program's end, if its loop did not end first, then every step still owed.
void endOfApplication()
{
    programEndToken().cancel();
    if (OwedSteps *steps = OwedSteps::instance(false))
        steps->runAll();
}

void watchTheApplication()
{
    static QPointer<QCoreApplication> watched;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || watched == app || app->thread() != QThread::currentThread())
        return;
    watched = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { programEndToken().cancel(); });
    qAddPostRoutine(endOfApplication);
}
} // namespace

CancellationToken programEnd()
{
    watchTheApplication();
    return programEndToken();
}

namespace detail {
void later(std::function<void()> step)
{
    // While the application is being destroyed no posted event runs any more: the step runs at
    // once instead.
    if (QCoreApplication::closingDown() || !QCoreApplication::instance()) {
        step();
        return;
    }
    if (OwedSteps *steps = OwedSteps::instance()) {
        watchTheApplication();
        steps->add(std::move(step));
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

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
    // (possibly a destructor); it hops through the event loop instead.
    later([state, result] { wake(state, result); });
}
} // namespace detail

namespace {
// The timers of this thread's sleeps, on one long-lived object: a sleep that runs out resumes
// its task right in the timer's event. A QTimer in the sleeping frame could not: the task
// would destroy the timer inside its own signal, so it had to hop through a posted event,
// a second wake-up of the loop for every sleep.
class SleepTimers final : public QObject {
public:
    static SleepTimers *ofThisThread()
    {
        thread_local QPointer<SleepTimers> timers;
        if (!timers) {
            QCoreApplication *app = QCoreApplication::instance();
            const bool mainThread = app && app->thread() == QThread::currentThread();
            timers = new SleepTimers(mainThread ? app : nullptr);
            if (!mainThread)
                QObject::connect(QThread::currentThread(), &QThread::finished, timers.data(), &QObject::deleteLater);
        }
        return timers;
    }

    int start(std::chrono::milliseconds duration, const std::shared_ptr<detail::WakeState> &state)
    {
        const int id = startTimer(std::max(duration, std::chrono::milliseconds(0)), Qt::PreciseTimer);
        if (id)
            m_waiting.emplace(id, state);
        return id;
    }

    void stop(int id)
    {
        if (m_waiting.erase(id))
            killTimer(id);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        const int id = event->timerId();
        killTimer(id);
        const auto it = m_waiting.find(id);
        if (it == m_waiting.end())
            return;
        const std::shared_ptr<detail::WakeState> state = it->second.lock(); // gone: its task was dropped
        m_waiting.erase(it);
        if (state)
            detail::wake(state, true);
    }

private:
    using QObject::QObject;
    std::unordered_map<int, std::weak_ptr<detail::WakeState>> m_waiting;
};
} // namespace

QCoro::Task<bool> RealSleeper::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    auto state = std::make_shared<detail::WakeState>();
    const QPointer<SleepTimers> timers = SleepTimers::ofThisThread();
    const int timer = timers->start(duration, state);
    if (!timer)
        detail::wakeLater(state, true); // no timer to be had: the sleep ends at once
    const int id = token.onCancel([state] { detail::wakeLater(state, false); });
    // Named, and holding a plain pointer: GCC 12 destroys a co_await temporary twice.
    detail::WakeAwaitable awaitable{state.get()};
    const bool completed = co_await awaitable;
    token.removeCallback(id);
    if (!completed && timers)
        timers->stop(timer);
    co_return completed;
}

namespace {
// An alarm over any sleeper: each wait is one of its sleeps.
class SleeperAlarm final : public Alarm, public std::enable_shared_from_this<SleeperAlarm> {
public:
    explicit SleeperAlarm(Sleeper *sleeper) : m_sleeper(sleeper) {}
    void cutShort() override
    {
        if (waiting())
            m_token.cancel();
    }

protected:
    void arm(std::chrono::milliseconds duration) override
    {
        m_token = CancellationToken();
        run(weak_from_this(), m_sleeper->sleep(duration, m_token));
    }

private:
    static QCoro::Task<> run(std::weak_ptr<SleeperAlarm> weak, QCoro::Task<bool> sleeping)
    {
        const bool ranOut = co_await std::move(sleeping);
        if (auto self = weak.lock())
            self->ring(ranOut);
    }
    Sleeper *m_sleeper;
    CancellationToken m_token;
};

// The real alarm. Deleted from the event loop when its last owner lets it go inside its own timer
// event (the task it resumes there), else at once (see makeAlarm).
class TimerAlarm final : public QObject, public Alarm {
public:
    explicit TimerAlarm(std::chrono::milliseconds period) : m_period(std::max<qint64>(period.count(), 1)) {}
    void cutShort() override
    {
        if (!waiting() || m_cut)
            return;
        m_cut = true;
        m_repeating.stop(); // the next wait of the period starts it afresh
        m_once.stop();
        // A step owed to the loop, not a timer: one still owed when the loop has ended (its
        // owner gone after it) is run as the application goes, so the waiter is not left.
        detail::later([self = QPointer<TimerAlarm>(this)] {
            if (self && std::exchange(self->m_cut, false))
                self->ring(false);
        });
    }
    bool inTimerEvent() const { return m_inTimerEvent; }

protected:
    void arm(std::chrono::milliseconds duration) override
    {
        if (duration.count() == m_period) {
            if (!m_repeating.isActive())
                m_repeating.start(int(m_period), Qt::PreciseTimer, this);
            return;
        }
        m_once.start(int(std::max<qint64>(duration.count(), 0)), Qt::PreciseTimer, this);
    }
    void timerEvent(QTimerEvent *event) override
    {
        m_inTimerEvent = true;
        if (event->timerId() == m_once.timerId()) {
            m_once.stop();
            ring(true);
        } else if (event->timerId() == m_repeating.timerId() && !m_once.isActive()) {
            ring(true); // a tick with no wait under way (a long pass) is let go
        }
        m_inTimerEvent = false; // a deletion asked for meanwhile waits for the loop
    }

private:
    QBasicTimer m_repeating, m_once;
    qint64 m_period;
    bool m_cut = false;
    bool m_inTimerEvent = false;
};
} // namespace

std::shared_ptr<Alarm> Sleeper::makeAlarm(std::chrono::milliseconds) { return std::make_shared<SleeperAlarm>(this); }

std::shared_ptr<Alarm> RealSleeper::makeAlarm(std::chrono::milliseconds period)
{
    return std::shared_ptr<Alarm>(new TimerAlarm(period), [](Alarm *alarm) {
        auto *timers = static_cast<TimerAlarm *>(alarm);
        // A deletion left to the loop after it has ended would never come.
        if (timers->inTimerEvent())
            timers->deleteLater();
        else
            delete timers;
    });
}

std::chrono::milliseconds RealSleeper::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

RealSleeper &RealSleeper::shared()
{
    static RealSleeper sleeper;
    return sleeper;
}

} // namespace qw
