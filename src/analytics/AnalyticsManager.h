#pragma once

#include "AnalyticsTracker.h"

#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>

class QSettings;

namespace qw {

class Sleeper;

// The one object through which the system reaches usage analytics: the global switch, the
// registered trackers and the last user properties. Main thread only, except scheduleTrack.
// Every operation that concerns all trackers calls them concurrently and waits for all.
class AnalyticsManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kEnabledKey = QStringLiteral("analytics_enabled");
    // How long quitting may wait for the termination event and the last flush.
    static constexpr std::chrono::milliseconds kQuitFlushLimit{2000};

    // Builds the tracker of one type for initialize().
    using TrackerFactory = std::function<std::shared_ptr<AnalyticsTracker>(TrackerType)>;
    // Where the user's switch is kept: read once at construction, written when the user sets it.
    struct SwitchStore {
        std::function<QVariant()> read;
        std::function<void(bool)> write;
    };

    AnalyticsManager(std::shared_ptr<QSettings> settings, TrackerFactory factory, Sleeper *clock = nullptr);
    AnalyticsManager(SwitchStore store, TrackerFactory factory, Sleeper *clock = nullptr);
    ~AnalyticsManager() override;

    // The switch as the key "analytics_enabled" of the user's settings file at `path`.
    static SwitchStore userSettingsSwitch(const QString &path);
    // Created on first use, never destroyed.
    static AnalyticsManager &shared();
    // The configuration the shared manager's trackers get; before its first use (a test of the
    // whole program shortens the flush interval).
    static void useSharedConfiguration(AnalyticsConfiguration configuration);
    // The running system's trackers: build settings and `configuration`.
    static TrackerFactory
    defaultTrackerFactory(AnalyticsConfiguration configuration = AnalyticsConfiguration::defaults());

    bool isEnabled() const { return m_enabled; }
    qint64 activeTrackerCount() const { return m_trackers.size(); }
    bool isInitialized() const { return m_initialized; }
    const std::optional<AnalyticsUserProperties> &userProperties() const { return m_userProperties; }

    // Registers the GA4, PostHog and Firebase trackers in that order, then tracks the launch.
    QCoro::Task<> initialize();
    QCoro::Task<> addTracker(std::shared_ptr<AnalyticsTracker> tracker);
    QCoro::Task<> removeTracker(QString identifier);
    QCoro::Task<> removeTracker(TrackerType type);
    std::shared_ptr<AnalyticsTracker> trackerWithIdentifier(const QString &identifier) const;
    QList<std::shared_ptr<AnalyticsTracker>> registeredTrackers() const { return m_trackers; }

    QCoro::Task<> track(AnalyticsEvent event);
    // Any thread; returns at once. The event is tracked on the main thread.
    void scheduleTrack(AnalyticsEvent event);

    QCoro::Task<> setUserProperties(AnalyticsUserProperties properties);
    QCoro::Task<> updateUserProperties(std::optional<QString> userId, std::optional<QString> email,
                                       std::optional<QString> subscriptionTier, std::optional<QString> teamId);
    QCoro::Task<> setEnabled(bool enabled);
    QCoro::Task<> toggleEnabled();
    QCoro::Task<> reset();
    QCoro::Task<> flush();

    QCoro::Task<> trackCustom(QString name, QMap<QString, QString> parameters);
    QCoro::Task<> trackError(QString description, qint64 code, QString domain);
    QCoro::Task<> trackPerformance(QString name, double value, QString unit = QStringLiteral("ms"));

    // Runs the operation and, when it succeeds, tracks its duration in milliseconds
    // (monotonic clock). A failure passes through unchanged and tracks nothing.
    template<typename T>
    QCoro::Task<T> measure(QString name, std::function<QCoro::Task<T>()> operation)
    {
        const auto start = monotonicNow();
        if constexpr (std::is_void_v<T>) {
            co_await operation();
            co_await trackPerformance(name, elapsedMs(start));
        } else {
            T result = co_await operation();
            co_await trackPerformance(name, elapsedMs(start));
            co_return result;
        }
    }

    // For quitting: tracks "app_terminated", then flushes every tracker, running the event
    // loop until both are done or the limit has passed.
    void finishBeforeQuit(std::chrono::milliseconds limit = kQuitFlushLimit);

signals:
    void isEnabledChanged(bool enabled);
    void activeTrackerCountChanged(qint64 count);

private:
    template<typename Op>
    QCoro::Task<> fanOut(Op op);
    QCoro::Task<> terminateAndFlush();
    void setTrackers(QList<std::shared_ptr<AnalyticsTracker>> trackers);
    std::chrono::milliseconds monotonicNow() const;
    double elapsedMs(std::chrono::milliseconds start) const;
    static bool readSwitch(const QVariant &stored);

    SwitchStore m_switch;
    TrackerFactory m_factory;
    Sleeper *m_clock;
    bool m_enabled = true;
    bool m_initialized = false;
    bool m_initializing = false;
    QList<std::shared_ptr<AnalyticsTracker>> m_trackers;
    QSet<QString> m_registering;
    std::optional<AnalyticsUserProperties> m_userProperties;
};

} // namespace qw
