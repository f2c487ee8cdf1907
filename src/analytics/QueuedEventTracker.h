#pragma once

#include "AnalyticsPoster.h"
#include "AnalyticsTracker.h"
#include "core/Async.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>

#include <memory>

namespace qw {

// A tracked event with the moment its tracker queued it.
struct QueuedEvent {
    AnalyticsEvent event;
    QDateTime timestamp;
};

// The queue, batch threshold, put-back rule and flush timer shared by the GA4 and PostHog
// trackers. Everything runs on the main thread; a flush takes the whole queue before it
// awaits the upload, so overlapping flushes never send an event twice.
class QueuedEventTracker : public AnalyticsTracker, public std::enable_shared_from_this<QueuedEventTracker> {
public:
    // A failed batch is put back only while fewer than this many batches are queued.
    static constexpr qint64 kPutBackLimitBatches = 3;
    // The queue never holds more than this many batches; the oldest events go first.
    static constexpr qint64 kQueueLimitBatches = 10;
    // Interval used when the tracker is gone or its interval cannot be used.
    static constexpr std::chrono::milliseconds kFallbackFlushInterval{30'000};

    ~QueuedEventTracker() override;

    QString identifier() const override { return m_identifier; }
    bool isEnabled() const override { return m_enabled; }
    QCoro::Task<> flush() override;

    // Read-only views for diagnostics and tests.
    const QList<QueuedEvent> &eventQueue() const { return m_queue; }
    const std::optional<AnalyticsUserProperties> &userProperties() const { return m_userProperties; }
    const AnalyticsConfiguration &configuration() const { return m_configuration; }
    qint64 queueLimit() const;

protected:
    using Category = const QLoggingCategory &(*)();
    QueuedEventTracker(QString identifier, AnalyticsConfiguration configuration, AnalyticsEnvironment environment,
                       Category category);

    // Hands the whole former queue to the upload; never called with an empty batch.
    virtual QCoro::Task<> sendBatch(QList<QueuedEvent> batch) = 0;

    // Appends and, at the batch size, flushes; returns after that flush's upload attempt.
    QCoro::Task<> enqueue(AnalyticsEvent event);
    // After a thrown send: back at the end of the queue while it holds fewer than
    // kPutBackLimitBatches batches, else dropped.
    void putBack(QList<QueuedEvent> batch);
    void startFlushTimer();
    // Reads a stored identifier, or creates and stores a new upper-case UUID text.
    QString persistentIdentifier(const QString &key);
    QString newIdentifier(const QString &key);
    void clearQueue() { m_queue.clear(); }
    // The event's parameters as JSON; a value JSON cannot carry is dropped with a log line,
    // since keeping it would fail the whole batch every time.
    QJsonObject encodableParameters(const AnalyticsEvent &event) const;
    // Posts one batch: a thrown send puts the batch back; an HTTP answer is logged, naming
    // the service, as success when it has the service's success status.
    QCoro::Task<> postBatch(AnalyticsRequest request, QList<QueuedEvent> batch, const char *service, int successStatus);

    QString m_identifier;
    bool m_enabled;
    AnalyticsConfiguration m_configuration;
    AnalyticsEnvironment m_environment;
    Category m_log;
    std::optional<AnalyticsUserProperties> m_userProperties;

private:
    void enforceQueueLimit();
    static QCoro::Task<> flushLoop(std::weak_ptr<QueuedEventTracker> weak, Sleeper *sleeper, CancellationToken token);

    QList<QueuedEvent> m_queue;
    std::optional<CancellationToken> m_flushTask;
};

// The identifier stored under `key` when it is one (a UUID text), else a new upper-case UUID
// text stored there in its place.
QString storedIdentifier(QSettings &settings, const QString &key);
// A UUID's text (8-4-4-4-12 hexadecimal digits): the form every stored identifier is made in.
bool isIdentifierText(const QString &text);
// A new upper-case UUID text, stored under `key` at once.
QString storeNewIdentifier(QSettings &settings, const QString &key);

// Seconds to whole milliseconds, range-checked: nullopt for values that are not finite or
// do not fit a signed 64-bit count.
std::optional<qint64> secondsToMilliseconds(double seconds);

} // namespace qw
