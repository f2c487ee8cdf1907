/*
 * Maps analytics events onto traces, metrics, errors and crash reports, and passes the work to two
 * parts that share one endpoint object with this tracker. Because the endpoint is shared, a change
 * of its switch is seen by an upload already under way as well as by new calls. Start and stop
 * events are paired only by the trace name built from their payload. Asynchronous calls that wait
 * on a part hold a shared pointer to the tracker meanwhile, since the parts are its members.
 */
#include "FirebaseTracker.h"

#include "QueuedEventTracker.h"
#include "core/Constants.h"
#include "core/Logging.h"

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcFirebase, "Firebase")
} // namespace

// The endpoint has to exist before the two parts that copy its pointer; the order of the members
// in the class ensures this. Its switch starts as true and takes the configured value in the body.
FirebaseTracker::FirebaseTracker(QString apiKey, QString projectId, QString appId, AnalyticsConfiguration configuration,
                                 AnalyticsEnvironment environment, QString host)
    : m_identifier(tracker_type::rawValue(TrackerType::firebase)),
      m_endpoint(std::make_shared<FirebaseEndpoint>(FirebaseEndpoint{std::move(apiKey), std::move(projectId),
                                                                     std::move(appId), QString(), std::move(host),
                                                                     configuration, std::move(environment), true})),
      m_traces(m_endpoint), m_reports(m_endpoint)
{
    // The environment has been moved into the endpoint by now, so the settings must be reached
    // through it and not through the parameter.
    m_endpoint->installationId = storedIdentifier(*m_endpoint->environment.settings, kInstallationIdKey);
    m_endpoint->enabled = configuration.isEnabled;
}

std::shared_ptr<FirebaseTracker> FirebaseTracker::createDefault(AnalyticsConfiguration configuration,
                                                                AnalyticsEnvironment environment)
{
    return std::make_shared<FirebaseTracker>(config::firebaseApiKey(), config::firebaseProjectId(),
                                             config::firebaseAppId(), configuration, std::move(environment),
                                             config::firebaseHost());
}

QCoro::Task<> FirebaseTracker::initialize()
{
    qCDebug(lcFirebase, "Firebase tracker initialized");
    qCDebug(lcFirebase, "Project ID: %s", qUtf8Printable(m_endpoint->projectId));
    qCDebug(lcFirebase, "Installation ID: %s", qUtf8Printable(m_endpoint->installationId));
    setupCrashReporting();
    // Holds the tracker until the upload ends, even if its last outside owner lets go during the
    // wait. For an object not owned by a shared_ptr, lock gives null here, where shared_from_this
    // would throw.
    auto self = weak_from_this().lock();
    co_await sendPendingCrashes();
}

// The switch, key and host are tested one by one so that the log names the reason for a skipped
// event. An event that passes acts at once, as there is no queue to hold it.
QCoro::Task<> FirebaseTracker::track(AnalyticsEvent event)
{
    if (!m_endpoint->enabled) {
        qCDebug(lcFirebase, "Tracker disabled, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (m_endpoint->apiKey.isEmpty()) {
        qCDebug(lcFirebase, "Firebase API key not configured, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (m_endpoint->host.isEmpty()) {
        qCDebug(lcFirebase, "Firebase host not configured, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    auto self = weak_from_this().lock();
    // The event is a parameter kept in the coroutine frame, so this reference stays usable across
    // the awaits below.
    const QVariantMap &p = event.payload();
    // A missing key gives an empty string. A start and its stop must therefore carry the same
    // value: type "x" starts "suggestion_x", and only a stop with type "x" ends it.
    auto text = [&](const char *key) { return p.value(QString::fromLatin1(key)).toString(); };
    using K = AnalyticsEvent::Kind;
    switch (event.kind()) {
    case K::suggestionProcessingStarted: startTrace(QStringLiteral("suggestion_") + text("suggestion_type")); break;
    // The duration carried by the event takes the place of the time measured since the start.
    case K::suggestionProcessingCompleted:
        stopTrace(QStringLiteral("suggestion_") + text("suggestion_type"),
                  p.value(QStringLiteral("duration_seconds")).toDouble());
        break;
    // With nullopt the duration comes from the trace's own monotonic start, and the error text
    // becomes an attribute of the trace.
    case K::suggestionProcessingFailed:
        stopTrace(QStringLiteral("suggestion_") + text("suggestion_type"), std::nullopt, text("error"));
        break;
    case K::textInjectionStarted: startTrace(QStringLiteral("text_injection_") + text("application")); break;
    case K::textInjectionSucceeded: stopTrace(QStringLiteral("text_injection_") + text("application")); break;
    case K::textInjectionFailed:
        stopTrace(QStringLiteral("text_injection_") + text("application"), std::nullopt, text("error"));
        break;
    case K::errorOccurred: co_await recordError(text("error_domain"), text("error_code"), text("error_message")); break;
    case K::crashDetected: co_await recordCrash(text("crash_reason")); break;
    case K::performanceMetric:
        co_await recordMetric(text("metric_name"), p.value(QStringLiteral("metric_value")).toDouble(),
                              text("metric_unit"));
        break;
    case K::appLaunched: startTrace(QStringLiteral("app_startup")); break;
    default: break;
    }
}

// Nothing is sent here; the properties are kept and passed along with later error and crash
// reports.
QCoro::Task<> FirebaseTracker::setUserProperties(AnalyticsUserProperties properties)
{
    m_userProperties = std::move(properties);
    qCDebug(lcFirebase, "User properties updated");
    co_return;
}

// Running traces are dropped without an upload. The installation id and the switch keep their
// values.
QCoro::Task<> FirebaseTracker::reset()
{
    m_traces.clear();
    m_userProperties.reset();
    qCDebug(lcFirebase, "Firebase tracker reset");
    co_return;
}

// Finished traces were already handed to an upload when they stopped, so flushTraces has nothing
// to send and the pending crash reports are what remains.
QCoro::Task<> FirebaseTracker::flush()
{
    auto self = weak_from_this().lock();
    co_await flushTraces();
    co_await sendPendingCrashes();
}

// Writes to the shared endpoint, so the trace uploads obey it from their next check on. A request
// already handed to the poster is not recalled, and running traces stay in the map.
QCoro::Task<> FirebaseTracker::setEnabled(bool enabled)
{
    m_endpoint->enabled = enabled;
    qCDebug(lcFirebase, "Firebase tracker %s", enabled ? "enabled" : "disabled");
    co_return;
}

// The parts' asynchronous operations keep the tracker, and with it the parts, alive.

QCoro::Task<> FirebaseTracker::recordMetric(QString name, double value, QString unit)
{
    auto self = weak_from_this().lock();
    co_await m_traces.recordMetric(std::move(name), value, std::move(unit));
}

QCoro::Task<> FirebaseTracker::flushTraces()
{
    auto self = weak_from_this().lock();
    co_await m_traces.flushTraces();
}

// Can be called directly as well as from track, in which case the checks at the top of track have
// not been made.
QCoro::Task<> FirebaseTracker::recordCrash(QString reason)
{
    auto self = weak_from_this().lock();
    co_await m_reports.recordCrash(std::move(reason), m_userProperties);
}

QCoro::Task<> FirebaseTracker::recordError(QString domain, QString code, QString message)
{
    auto self = weak_from_this().lock();
    co_await m_reports.recordError(std::move(domain), std::move(code), std::move(message), m_userProperties);
}

QCoro::Task<> FirebaseTracker::sendPendingCrashes()
{
    auto self = weak_from_this().lock();
    co_await m_reports.sendPendingCrashes();
}

} // namespace qw
