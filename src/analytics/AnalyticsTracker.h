#pragma once

#include "AnalyticsEvent.h"
#include "AnalyticsUserProperties.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace qw {

// Tuning handed to the GA4, PostHog and Firebase trackers when they are built.
struct AnalyticsConfiguration {
    bool isEnabled = true;
    bool isDebugMode = false;
    double flushInterval = 30.0; // seconds
    qint64 maxBatchSize = 20;

    static const AnalyticsConfiguration &defaults();
    bool operator==(const AnalyticsConfiguration &) const = default;
};

enum class TrackerType { googleAnalytics, postHog, firebase, console };

namespace tracker_type {
QString rawValue(TrackerType type);
QString displayName(TrackerType type);
std::optional<TrackerType> fromRawValue(const QString &text);
QList<TrackerType> allCases();
} // namespace tracker_type

// One analytics service. Operations run on the main thread and never fail: each tracker logs
// its own failures and drops or re-queues data. Arguments are taken by value (own copies).
class AnalyticsTracker {
public:
    virtual ~AnalyticsTracker() = default;
    virtual QString identifier() const = 0;
    virtual bool isEnabled() const = 0;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> track(AnalyticsEvent event) = 0;
    virtual QCoro::Task<> setUserProperties(AnalyticsUserProperties properties) = 0;
    virtual QCoro::Task<> reset() = 0;
    virtual QCoro::Task<> flush() = 0;
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
};

// Default text of a floating value: the shortest text that reads back the same, a whole
// number keeping one fractional zero ("250.0", "0.5").
QString floatingText(double value);

// What a log line may say of event parameters or user properties: their names, joined with
// ", ". Values carry user ids, e-mail domains and error texts and are never logged.
QString loggableKeys(const QStringList &keys);

} // namespace qw
