/*
 * Queues events through the base class and turns each batch handed back to it into one Measurement
 * Protocol request. An event passes the checks in track, waits in the queue, and is given its JSON
 * form only when sendBatch runs. The client id and user properties belong to the whole body, not
 * to single events, so they are read at sending time. Call initialize to start the flush timer;
 * the constructor only prepares the identity and address.
 */
#include "GoogleAnalyticsTracker.h"

#include "core/Constants.h"
#include "core/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcGA4, "GoogleAnalytics")
} // namespace

// An empty host would still leave m_baseURL as "/mp/collect", so whether a host was given is
// remembered separately in m_hasHost for isConfigured.
GoogleAnalyticsTracker::GoogleAnalyticsTracker(QString measurementId, QString apiSecret,
                                               AnalyticsConfiguration configuration, AnalyticsEnvironment environment,
                                               const QString &host)
    : QueuedEventTracker(tracker_type::rawValue(TrackerType::googleAnalytics), configuration, std::move(environment),
                         &lcGA4),
      m_measurementId(std::move(measurementId)), m_apiSecret(std::move(apiSecret)),
      m_baseURL(host + QStringLiteral("/mp/collect")), m_hasHost(!host.isEmpty())
{
    m_clientId = persistentIdentifier(kClientIdKey);
}

std::shared_ptr<GoogleAnalyticsTracker> GoogleAnalyticsTracker::createDefault(AnalyticsConfiguration configuration,
                                                                              AnalyticsEnvironment environment)
{
    return std::make_shared<GoogleAnalyticsTracker>(config::ga4MeasurementId(), config::ga4ApiSecret(), configuration,
                                                    std::move(environment), config::ga4Host());
}

QCoro::Task<> GoogleAnalyticsTracker::initialize()
{
    qCDebug(lcGA4, "Google Analytics tracker initialized");
    qCDebug(lcGA4, "Measurement ID: %s", qUtf8Printable(m_measurementId));
    qCDebug(lcGA4, "Client ID: %s", qUtf8Printable(m_clientId));
    startFlushTimer();
    co_return;
}

// An event that fails these checks is dropped, not kept for later: enabling the tracker afterwards
// does not bring it back.
QCoro::Task<> GoogleAnalyticsTracker::track(AnalyticsEvent event)
{
    if (!m_enabled) {
        qCDebug(lcGA4, "Tracker disabled, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (!isConfigured()) {
        qCDebug(lcGA4, "Google Analytics not configured, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    // Parameter values may be personal, so only their keys are passed to the log.
    if (m_configuration.isDebugMode)
        qCDebug(lcGA4, "Queued event: %s - [%s]", qUtf8Printable(event.name()),
                qUtf8Printable(loggableKeys(event.parameters().keys())));
    co_await enqueue(std::move(event));
}

QCoro::Task<> GoogleAnalyticsTracker::setUserProperties(AnalyticsUserProperties properties)
{
    m_userProperties = std::move(properties);
    qCDebug(lcGA4, "User properties updated");
    co_return;
}

// Waiting events are discarded unsent. The client id is kept, so events after a reset still count
// as coming from the same client.
QCoro::Task<> GoogleAnalyticsTracker::reset()
{
    clearQueue();
    m_userProperties.reset();
    qCDebug(lcGA4, "Google Analytics tracker reset");
    co_return;
}

// Only the flag changes: track refuses new events from now on, while those already queued are left
// in place.
QCoro::Task<> GoogleAnalyticsTracker::setEnabled(bool enabled)
{
    m_enabled = enabled;
    qCDebug(lcGA4, "Google Analytics tracker %s", enabled ? "enabled" : "disabled");
    co_return;
}

QJsonObject GoogleAnalyticsTracker::buildGA4Event(const QueuedEvent &queued) const
{
    QJsonObject params = encodableParameters(queued.event);
    // Inserted after the event's own parameters, so it replaces a parameter of the same name.
    params.insert(QStringLiteral("engagement_time_msec"), kEngagementTimeMsec);
    return QJsonObject{{QStringLiteral("name"), queued.event.name()}, {QStringLiteral("params"), params}};
}

// An empty batch or missing settings end the call before a request is built.
QCoro::Task<> GoogleAnalyticsTracker::sendBatch(QList<QueuedEvent> batch)
{
    if (batch.isEmpty() || !isConfigured())
        co_return;

    QJsonArray events;
    for (const auto &queued : batch)
        events.append(buildGA4Event(queued));

    QJsonObject body{{QStringLiteral("client_id"), m_clientId}};
    // These are the properties at sending time: events queued before setUserProperties but sent
    // after it go out with the new ones. After a reset both user keys are left out of the body.
    if (m_userProperties) {
        if (m_userProperties->userId)
            body.insert(QStringLiteral("user_id"), *m_userProperties->userId);
        // The protocol wants each property wrapped in an object, so a value "pro" is sent as
        // {"value": "pro"}.
        QJsonObject props;
        const auto dict = m_userProperties->toDictionary();
        for (auto it = dict.cbegin(); it != dict.cend(); ++it)
            props.insert(it.key(), QJsonObject{{QStringLiteral("value"), it.value()}});
        body.insert(QStringLiteral("user_properties"), props);
    }
    body.insert(QStringLiteral("events"), events);

    // The query is added only to an absolute, valid URL. For example, a secret "a+b" becomes
    // "a%2Bb"; the encoded text is plain ASCII, so fromLatin1 loses nothing.
    QUrl url(m_baseURL, QUrl::StrictMode);
    if (url.isValid() && !url.isRelative()) {
        // Encoded here so that "+", "&" or "=" in a value reach the service unchanged.
        url.setQuery(QStringLiteral("measurement_id=") + QString::fromLatin1(QUrl::toPercentEncoding(m_measurementId)) +
                     QStringLiteral("&api_secret=") + QString::fromLatin1(QUrl::toPercentEncoding(m_apiSecret)));
    }
    // Catches both a bad base address, which skipped the step above, and a URL that became invalid
    // when the query was set.
    if (!url.isValid() || url.isRelative()) {
        qCDebug(lcGA4, "Failed to build GA4 URL");
        co_return;
    }

    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The body carries the user id and event values: only its size is logged.
    if (m_configuration.isDebugMode)
        qCDebug(lcGA4, "Sending GA4 payload: %lld bytes", static_cast<long long>(json.size()));

    AnalyticsRequest request{url, {{"Content-Type", "application/json"}}, json};
    // The events travel along with the request made from them, and 204 is the status given to
    // postBatch for this service.
    co_await postBatch(std::move(request), std::move(batch), "GA4", 204);
}

} // namespace qw
