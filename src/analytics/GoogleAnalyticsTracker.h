#pragma once

#include "QueuedEventTracker.h"

#include <QJsonObject>

namespace qw {

// GA4 Measurement Protocol: events are queued and posted in batches to "/mp/collect".
class GoogleAnalyticsTracker final : public QueuedEventTracker {
public:
    static inline const QString kClientIdKey = QStringLiteral("analytics_client_id");
    // Engagement time sent with every event.
    static constexpr qint64 kEngagementTimeMsec = 100;

    // host: scheme, host and any path prefix; "/mp/collect" is appended.
    GoogleAnalyticsTracker(QString measurementId, QString apiSecret, AnalyticsConfiguration configuration,
                           AnalyticsEnvironment environment, const QString &host);
    // The running system's tracker: build settings, default configuration.
    static std::shared_ptr<GoogleAnalyticsTracker>
    createDefault(AnalyticsConfiguration configuration = AnalyticsConfiguration::defaults(),
                  AnalyticsEnvironment environment = AnalyticsEnvironment::standard());

    QCoro::Task<> initialize() override;
    QCoro::Task<> track(AnalyticsEvent event) override;
    QCoro::Task<> setUserProperties(AnalyticsUserProperties properties) override;
    QCoro::Task<> reset() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    const QString &clientId() const { return m_clientId; }
    const QString &baseURL() const { return m_baseURL; }
    // Without a measurement id, an API secret or a host nothing is queued or sent.
    bool isConfigured() const { return m_hasHost && !m_measurementId.isEmpty() && !m_apiSecret.isEmpty(); }
    QJsonObject buildGA4Event(const QueuedEvent &queued) const;

protected:
    QCoro::Task<> sendBatch(QList<QueuedEvent> batch) override;

private:
    QString m_measurementId;
    QString m_apiSecret;
    QString m_clientId;
    QString m_baseURL;
    bool m_hasHost;
};

} // namespace qw
