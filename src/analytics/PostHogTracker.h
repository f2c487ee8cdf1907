#pragma once

#include "QueuedEventTracker.h"

#include <QJsonObject>

namespace qw {

// PostHog ingestion: events are queued and posted in batches to "/batch"; user properties
// go to "/identify" as soon as they are handed over.
class PostHogTracker final : public QueuedEventTracker {
public:
    static inline const QString kDistinctIdKey = QStringLiteral("posthog_distinct_id");

    PostHogTracker(QString apiKey, const QString &host, AnalyticsConfiguration configuration,
                   AnalyticsEnvironment environment);
    static std::shared_ptr<PostHogTracker>
    createDefault(AnalyticsConfiguration configuration = AnalyticsConfiguration::defaults(),
                  AnalyticsEnvironment environment = AnalyticsEnvironment::standard());

    QCoro::Task<> initialize() override;
    QCoro::Task<> track(AnalyticsEvent event) override;
    QCoro::Task<> setUserProperties(AnalyticsUserProperties properties) override;
    QCoro::Task<> reset() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    const QString &host() const { return m_host; }
    // Without a key or a host nothing is queued or sent.
    bool isConfigured() const { return !m_apiKey.isEmpty() && !m_host.isEmpty(); }
    const QString &distinctId() const { return m_distinctId; }
    QJsonObject buildPostHogEvent(const QueuedEvent &queued) const;

protected:
    QCoro::Task<> sendBatch(QList<QueuedEvent> batch) override;

private:
    QCoro::Task<> identify(AnalyticsUserProperties properties);
    QString currentDistinctId(const std::optional<AnalyticsUserProperties> &properties) const;

    QString m_apiKey;
    QString m_host;
    QString m_distinctId;
};

} // namespace qw
