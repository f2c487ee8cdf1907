/*
 * Distributes usage events, user properties and control calls to a list of registered trackers,
 * with one persisted switch in front of tracking. initialize() obtains trackers from a factory,
 * and addTracker() starts each one before it joins the list. Operations for all trackers go
 * through fanOut(), which starts one coroutine for each and awaits them together. The switch, the
 * list and the last user properties are plain members without locks, so other threads must enter
 * through scheduleTrack(), which queues the work. At quit, finishBeforeQuit() runs a nested event
 * loop around the last event and flush.
 */
#include "AnalyticsManager.h"

#include "AnalyticsPoster.h"
#include "FirebaseTracker.h"
#include "GoogleAnalyticsTracker.h"
#include "PostHogTracker.h"
#include "core/Async.h"
#include "core/Logging.h"
#include "core/SettingsFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QThread>
#include <QTimer>

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcManager, "AnalyticsManager")
}

// Both lambdas share ownership of the settings object, so it lives at least as long as the store.
AnalyticsManager::AnalyticsManager(std::shared_ptr<QSettings> settings, TrackerFactory factory, Sleeper *clock)
    : AnalyticsManager(SwitchStore{[settings] { return settings->value(kEnabledKey); },
                                   [settings](bool on) {
                                       settings->setValue(kEnabledKey, on);
                                       // Writes the choice out now instead of leaving it to a
                                       // later automatic sync.
                                       settings->sync();
                                   }},
                       std::move(factory), clock)
{}

// The clock is not owned and must outlive the manager; null selects the shared real one.
AnalyticsManager::AnalyticsManager(SwitchStore store, TrackerFactory factory, Sleeper *clock)
    : m_switch(std::move(store)), m_factory(std::move(factory)), m_clock(clock ? clock : &RealSleeper::shared())
{
    m_enabled = readSwitch(m_switch.read());
}

AnalyticsManager::SwitchStore AnalyticsManager::userSettingsSwitch(const QString &path)
{
    // The user's choice, in the user's file; only its own line changes.
    return {[path] { return UserSettingsFile(path).value(kEnabledKey); },
            [path](bool on) {
                try {
                    UserSettingsFile(path).setValue(kEnabledKey, on ? QStringLiteral("true") : QStringLiteral("false"));
                } catch (const Error &e) {
                    // The failure ends here: setEnabled() goes on and the choice holds for this
                    // run, but the file was not updated for the next start.
                    qCWarning(lcManager, "The analytics switch cannot be kept: %s", qUtf8Printable(e.description()));
                }
            }};
}

AnalyticsManager::~AnalyticsManager() = default;

// Only a clear "off" disables analytics. " False " is trimmed and lowered and gives false, whereas
// a missing key, a number or other text falls through to true.
bool AnalyticsManager::readSwitch(const QVariant &stored)
{
    // Settings files keep the switch as text: "false" must read back as off.
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("false"))
            return false;
        if (text == QLatin1String("true"))
            return true;
    }
    return true;
}

namespace {
AnalyticsConfiguration &sharedConfiguration()
{
    static AnalyticsConfiguration configuration = AnalyticsConfiguration::defaults();
    return configuration;
}
} // namespace

void AnalyticsManager::useSharedConfiguration(AnalyticsConfiguration configuration)
{
    // Works only before shared() is first called, because the manager's factory takes its own copy
    // of the configuration.
    sharedConfiguration() = configuration;
}

AnalyticsManager &AnalyticsManager::shared()
{
    static AnalyticsManager *instance = [] {
        // The user's choice is read from the one file the endpoints come from too.
        auto *manager = new AnalyticsManager(userSettingsSwitch(UserSettingsFile::defaultPath()),
                                             defaultTrackerFactory(sharedConfiguration()));
        // The first call may come from any thread. Queued calls run in the thread the manager
        // belongs to, so it is moved to the application's thread; without an application object it
        // stays where it was created.
        if (auto *app = QCoreApplication::instance(); app && manager->thread() != app->thread())
            manager->moveToThread(app->thread());
        return manager;
    }();
    return *instance;
}

AnalyticsManager::TrackerFactory AnalyticsManager::defaultTrackerFactory(AnalyticsConfiguration configuration)
{
    // The configuration is captured by value, so the factory does not depend on the caller's
    // object.
    return [configuration](TrackerType type) -> std::shared_ptr<AnalyticsTracker> {
        switch (type) {
        case TrackerType::googleAnalytics: return GoogleAnalyticsTracker::createDefault(configuration);
        case TrackerType::postHog: return PostHogTracker::createDefault(configuration);
        case TrackerType::firebase: return FirebaseTracker::createDefault(configuration);
        // No tracker is built for this type; the null result makes initialize() skip it.
        case TrackerType::console: break;
        }
        return nullptr;
    };
}

template<typename Op>
QCoro::Task<> AnalyticsManager::fanOut(Op op)
{
    // The list of this moment: later registrations do not join this fan-out. Each call starts
    // at once and runs until it first waits, so a slow tracker delays no other.
    const QList<std::shared_ptr<AnalyticsTracker>> trackers = m_trackers;
    // The copied list shares ownership, so a tracker removed during the waits below stays alive
    // until its call is done.
    std::vector<QCoro::Task<>> calls;
    calls.reserve(trackers.size());
    for (const auto &tracker : trackers)
        calls.push_back(op(*tracker));
    // The calls are already running, so waiting in turn costs only as long as the slowest: timers
    // of 100 and 300 ms take about 300 ms, not 400.
    for (auto &call : calls)
        co_await call;
}

// Replaces the list and signals only a changed count, so removing an unknown identifier emits
// nothing.
void AnalyticsManager::setTrackers(QList<std::shared_ptr<AnalyticsTracker>> trackers)
{
    const qint64 before = m_trackers.size();
    m_trackers = std::move(trackers);
    if (m_trackers.size() != before)
        emit activeTrackerCountChanged(m_trackers.size());
}

QCoro::Task<> AnalyticsManager::initialize()
{
    // The second flag covers a call that arrives while the first is suspended in the loop below.
    // Such a call returns at once and does not wait for the first to finish.
    if (m_initialized || m_initializing) {
        qCDebug(lcManager, "AnalyticsManager already initialized");
        co_return;
    }
    m_initializing = true;
    qCDebug(lcManager, "Initializing AnalyticsManager...");
    for (TrackerType type : {TrackerType::googleAnalytics, TrackerType::postHog, TrackerType::firebase}) {
        if (auto tracker = m_factory ? m_factory(type) : nullptr)
            co_await addTracker(std::move(tracker));
    }
    m_initialized = true;
    m_initializing = false;
    qCDebug(lcManager, "AnalyticsManager initialized with %ld tracker(s)", static_cast<long>(m_trackers.size()));
    // Comes after the loop so that the launch reaches all trackers registered there.
    co_await track(AnalyticsEvent::appLaunched());
}

QCoro::Task<> AnalyticsManager::addTracker(std::shared_ptr<AnalyticsTracker> tracker)
{
    if (!tracker)
        co_return;
    const QString id = tracker->identifier();
    // A tracker that is still starting is not in the list yet, so its identifier is looked up in
    // m_registering too. Otherwise two overlapping calls could both add it.
    if (trackerWithIdentifier(id) || m_registering.contains(id)) {
        qCDebug(lcManager, "Tracker %s already registered", qUtf8Printable(id));
        co_return;
    }
    m_registering.insert(id);
    // While analytics is off nothing may leave the machine, not even at a tracker's start.
    if (!m_enabled)
        co_await tracker->setEnabled(false);
    co_await tracker->initialize();
    // From here to setTrackers() nothing suspends, so the identifier is found in one of the two
    // places whenever other code runs.
    m_registering.remove(id);
    // Copied after the waits, so trackers that joined in the meantime are kept.
    auto trackers = m_trackers;
    trackers.append(tracker);
    setTrackers(std::move(trackers));
    // Hands properties set earlier to a tracker that missed their fan-out.
    if (m_userProperties)
        co_await tracker->setUserProperties(*m_userProperties);
    qCDebug(lcManager, "Added tracker: %s", qUtf8Printable(id));
}

QCoro::Task<> AnalyticsManager::removeTracker(QString identifier)
{
    auto trackers = m_trackers;
    trackers.removeIf([&](const std::shared_ptr<AnalyticsTracker> &t) { return t->identifier() == identifier; });
    setTrackers(std::move(trackers));
    qCDebug(lcManager, "Removed tracker: %s", qUtf8Printable(identifier));
    co_return;
}

QCoro::Task<> AnalyticsManager::removeTracker(TrackerType type)
{
    // Finds the tracker only if its identifier() equals the raw value of the type.
    co_await removeTracker(tracker_type::rawValue(type));
}

std::shared_ptr<AnalyticsTracker> AnalyticsManager::trackerWithIdentifier(const QString &identifier) const
{
    for (const auto &t : m_trackers)
        if (t->identifier() == identifier)
            return t;
    return nullptr;
}

QCoro::Task<> AnalyticsManager::track(AnalyticsEvent event)
{
    if (!m_enabled) {
        qCDebug(lcManager, "Analytics disabled, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    // The lambda refers to the event in this coroutine's frame, which lives until the awaited
    // fan-out has ended.
    co_await fanOut([&event](AnalyticsTracker &t) { return t.track(event); });
}

void AnalyticsManager::scheduleTrack(AnalyticsEvent event)
{
    // Queued even when called on the main thread, so tracking never starts inside the caller. The
    // switch is therefore checked when the call runs, not when it is scheduled.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { track(event); }, Qt::QueuedConnection);
}

QCoro::Task<> AnalyticsManager::setUserProperties(AnalyticsUserProperties properties)
{
    // Stored before the fan-out, so a tracker that finishes registering during it can pick them up
    // in addTracker().
    m_userProperties = properties;
    co_await fanOut([&properties](AnalyticsTracker &t) { return t.setUserProperties(properties); });
    qCDebug(lcManager, "User properties updated across all trackers");
}

QCoro::Task<> AnalyticsManager::updateUserProperties(std::optional<QString> userId, std::optional<QString> email,
                                                     std::optional<QString> subscriptionTier,
                                                     std::optional<QString> teamId)
{
    const auto &stored = m_userProperties;
    // A given value wins, then the stored one, else the field stays unset. With user "u1" and tier
    // "free" stored, passing only the tier "pro" gives "u1" and "pro". An absent argument thus
    // cannot clear a field; reset() clears them all.
    auto pick = [&](const std::optional<QString> &given, std::optional<QString> AnalyticsUserProperties::*field) {
        if (given)
            return given;
        return stored ? (*stored).*field : std::optional<QString>{};
    };
    AnalyticsUserProperties properties(pick(userId, &AnalyticsUserProperties::userId),
                                       pick(email, &AnalyticsUserProperties::email),
                                       pick(subscriptionTier, &AnalyticsUserProperties::subscriptionTier),
                                       pick(teamId, &AnalyticsUserProperties::teamId));
    co_await setUserProperties(std::move(properties));
}

QCoro::Task<> AnalyticsManager::setEnabled(bool enabled)
{
    // The flag changes before the first wait, so events tracked while the trackers are still
    // switching off are already skipped. The store and the trackers are updated even when the
    // value is unchanged.
    if (m_enabled != enabled) {
        m_enabled = enabled;
        emit isEnabledChanged(enabled);
    }
    m_switch.write(enabled);
    co_await fanOut([enabled](AnalyticsTracker &t) { return t.setEnabled(enabled); });
    qCDebug(lcManager, "Analytics %s", enabled ? "enabled" : "disabled");
}

QCoro::Task<> AnalyticsManager::toggleEnabled() { co_await setEnabled(!m_enabled); }

QCoro::Task<> AnalyticsManager::reset()
{
    // Cleared first, so a tracker that joins during the fan-out does not receive the old
    // properties.
    m_userProperties.reset();
    co_await fanOut([](AnalyticsTracker &t) { return t.reset(); });
    qCDebug(lcManager, "All trackers reset");
}

QCoro::Task<> AnalyticsManager::flush()
{
    co_await fanOut([](AnalyticsTracker &t) { return t.flush(); });
    qCDebug(lcManager, "All trackers flushed");
}

QCoro::Task<> AnalyticsManager::trackCustom(QString name, QMap<QString, QString> parameters)
{
    co_await track(AnalyticsEvent::custom(name, parameters));
}

QCoro::Task<> AnalyticsManager::trackError(QString description, qint64 code, QString domain)
{
    // Reorders the arguments for the event; code 404 becomes the text "404".
    co_await track(AnalyticsEvent::errorOccurred(domain, QString::number(code), description));
}

QCoro::Task<> AnalyticsManager::trackPerformance(QString name, double value, QString unit)
{
    co_await track(AnalyticsEvent::performanceMetric(name, value, unit));
}

std::chrono::milliseconds AnalyticsManager::monotonicNow() const { return m_clock->now(); }

double AnalyticsManager::elapsedMs(std::chrono::milliseconds start) const
{
    // Whole milliseconds as a double: a start at 1250 and a clock at 1500 give 250.0.
    return static_cast<double>((monotonicNow() - start).count());
}

QCoro::Task<> AnalyticsManager::terminateAndFlush()
{
    // Must be complete before the flush, so that the flush covers this event too.
    co_await track(AnalyticsEvent::appTerminated());
    co_await flush();
}

void AnalyticsManager::finishBeforeQuit(std::chrono::milliseconds limit)
{
    QEventLoop loop;
    auto done = std::make_shared<bool>(false);
    // The loop is also the context object: if the limit passes first, the loop is destroyed on
    // return and the callback, which refers to it, is no longer called.
    QCoro::connect(terminateAndFlush(), &loop, [done, &loop] {
        *done = true;
        loop.quit();
    });
    // The work may finish without ever waiting. quit() has no effect on a loop that is not running
    // yet, so exec() would then last until the limit.
    if (*done)
        return;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace qw
