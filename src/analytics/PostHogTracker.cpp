/*
 * Queues events through the base class and posts them in batches, while user properties are also
 * sent at once in an identify request of their own. Events get their JSON form only when a batch
 * is sent, so user properties and the distinct id are those of that moment, but the timestamp is
 * the one stored with the queued event. A user id, when known, takes the place of the stored
 * distinct id in both kinds of request. Call initialize to start the flush timer.
 */
#include "PostHogTracker.h"

#include "core/Constants.h"
#include "core/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcPostHog, "PostHog")

QString iso(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate); }

// Strips every slash at both ends and leaves inner ones: "/a/b//" becomes "a/b". Text made only of
// slashes becomes empty, which track then treats as no host.
QString trimSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
} // namespace

// The host is trimmed once here, so that adding "/batch" or "/identify" later puts exactly one
// slash between them.
PostHogTracker::PostHogTracker(QString apiKey, const QString &host, AnalyticsConfiguration configuration,
                               AnalyticsEnvironment environment)
    : QueuedEventTracker(tracker_type::rawValue(TrackerType::postHog), configuration, std::move(environment),
                         &lcPostHog),
      m_apiKey(std::move(apiKey)), m_host(trimSlashes(host))
{
    m_distinctId = persistentIdentifier(kDistinctIdKey);
}

std::shared_ptr<PostHogTracker> PostHogTracker::createDefault(AnalyticsConfiguration configuration,
                                                              AnalyticsEnvironment environment)
{
    return std::make_shared<PostHogTracker>(config::postHogApiKey(), config::postHogHost(), configuration,
                                            std::move(environment));
}

QCoro::Task<> PostHogTracker::initialize()
{
    qCDebug(lcPostHog, "PostHog tracker initialized");
    qCDebug(lcPostHog, "Host: %s", qUtf8Printable(m_host));
    qCDebug(lcPostHog, "Distinct ID: %s", qUtf8Printable(m_distinctId));
    startFlushTimer();
    co_return;
}

// The switch, key and host are tested separately so that the log tells why an event was dropped. A
// dropped event is not kept for later.
QCoro::Task<> PostHogTracker::track(AnalyticsEvent event)
{
    if (!m_enabled) {
        qCDebug(lcPostHog, "Tracker disabled, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (m_apiKey.isEmpty()) {
        qCDebug(lcPostHog, "PostHog API key not configured, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (m_host.isEmpty()) {
        qCDebug(lcPostHog, "PostHog host not configured, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (m_configuration.isDebugMode)
        qCDebug(lcPostHog, "Queued event: %s", qUtf8Printable(event.name()));
    co_await enqueue(std::move(event));
}

QCoro::Task<> PostHogTracker::setUserProperties(AnalyticsUserProperties properties)
{
    // A copy is stored because the parameter itself is moved into identify. It is stored even when
    // identify sends nothing, so later events still carry the properties.
    m_userProperties = properties;
    // Keeps the tracker alive while the identify request is waiting for its answer; identify uses
    // its members.
    auto self = weak_from_this().lock();
    co_await identify(std::move(properties));
    qCDebug(lcPostHog, "User properties updated");
}

// The queue must be emptied along with the identity: events take their distinct id when they are
// sent, so any left over would go out under the new id. The new id is made under the same settings
// key the constructor reads.
QCoro::Task<> PostHogTracker::reset()
{
    clearQueue();
    m_userProperties.reset();
    m_distinctId = newIdentifier(kDistinctIdKey);
    qCDebug(lcPostHog, "PostHog tracker reset with new distinct ID");
    co_return;
}

QCoro::Task<> PostHogTracker::setEnabled(bool enabled)
{
    m_enabled = enabled;
    qCDebug(lcPostHog, "PostHog tracker %s", enabled ? "enabled" : "disabled");
    co_return;
}

// Takes the properties as an argument so that identify can use the ones it was given, while events
// use the stored ones. Without a user id the answer is m_distinctId.
QString PostHogTracker::currentDistinctId(const std::optional<AnalyticsUserProperties> &properties) const
{
    if (properties && properties->userId)
        return *properties->userId;
    return m_distinctId;
}

QJsonObject PostHogTracker::buildPostHogEvent(const QueuedEvent &queued) const
{
    QJsonObject properties = encodableParameters(queued.event);
    // The library and system values are inserted after the event's own parameters and replace any
    // of the same name.
    properties.insert(QStringLiteral("$lib"), QStringLiteral("quillderwaven-linux"));
    properties.insert(QStringLiteral("$lib_version"), config::appVersion());
    properties.insert(QStringLiteral("$os"), platform_info::osName());
    properties.insert(QStringLiteral("$os_version"), platform_info::osVersionText());
    if (m_userProperties) {
        if (m_userProperties->userId)
            properties.insert(QStringLiteral("$user_id"), *m_userProperties->userId);
        // Once properties are set, a missing tier is reported as "free". Before that, or after a
        // reset, the key is left out altogether.
        properties.insert(QStringLiteral("subscription_tier"),
                          m_userProperties->subscriptionTier.value_or(QStringLiteral("free")));
    }
    // The time is written in UTC with whole seconds, as Qt::ISODate leaves out milliseconds.
    return QJsonObject{{QStringLiteral("event"), queued.event.name()},
                       {QStringLiteral("properties"), properties},
                       {QStringLiteral("timestamp"), iso(queued.timestamp)},
                       {QStringLiteral("distinct_id"), currentDistinctId(m_userProperties)}};
}

QCoro::Task<> PostHogTracker::sendBatch(QList<QueuedEvent> batch)
{
    // Returns before building anything when there is nothing to send or the tracker lacks its
    // settings.
    if (batch.isEmpty() || !isConfigured())
        co_return;

    QJsonArray events;
    for (const auto &queued : batch)
        events.append(buildPostHogEvent(queued));
    // The key is given once for the whole batch, whereas the distinct id is repeated in each
    // event.
    QJsonObject body{{QStringLiteral("api_key"), m_apiKey}, {QStringLiteral("batch"), events}};
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The body carries the project key, the user id and event values: only its size is logged.
    if (m_configuration.isDebugMode)
        qCDebug(lcPostHog, "Sending PostHog batch: %lld bytes", static_cast<long long>(json.size()));

    AnalyticsRequest request{QUrl(m_host + QStringLiteral("/batch")), {{"Content-Type", "application/json"}}, json};
    // The events go along with the request built from them, and 200 is the status given to
    // postBatch for this service.
    co_await postBatch(std::move(request), std::move(batch), "PostHog", 200);
}

// Sent straight through the poster and not through the queue, so a failed identify is only logged
// and is not tried again here.
QCoro::Task<> PostHogTracker::identify(AnalyticsUserProperties properties)
{
    // While switched off nothing leaves the machine, identify included.
    if (!isConfigured() || !m_enabled)
        co_return;
    QJsonObject set;
    const auto dict = properties.toDictionary();
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        set.insert(it.key(), it.value());
    // The "$set" values overwrite what the service holds, while "$set_once" keeps the first value
    // it received. That is why the current time can be sent as "first_seen" on each call without
    // moving the original date.
    const QJsonObject body{
        {QStringLiteral("api_key"), m_apiKey},
        {QStringLiteral("distinct_id"), currentDistinctId(properties)},
        {QStringLiteral("$set"), set},
        {QStringLiteral("$set_once"),
         QJsonObject{{QStringLiteral("first_seen"), iso(QDateTime::currentDateTimeUtc())}}},
    };
    AnalyticsRequest request{QUrl(m_host + QStringLiteral("/identify")),
                             {{"Content-Type", "application/json"}},
                             QJsonDocument(body).toJson(QJsonDocument::Compact)};
    // Transport errors end here as a log line, so setUserProperties finishes normally even when
    // the request could not be sent.
    try {
        const AnalyticsResponse response = co_await m_environment.poster->post(std::move(request));
        if (!response.isHttp)
            co_return;
        if (response.statusCode == 200)
            qCDebug(lcPostHog, "PostHog identify successful");
        else
            qCDebug(lcPostHog, "PostHog identify returned status: %ld", static_cast<long>(response.statusCode));
    } catch (const std::exception &error) {
        qCDebug(lcPostHog, "Failed to send PostHog identify: %s", error.what());
    }
}

} // namespace qw
