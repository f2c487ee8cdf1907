/*
 * Keeps named traces in a map while they run and turns each stopped trace, or each single metric,
 * into one JSON upload. Starting a trace records both a wall clock and a monotonic time, later
 * calls add counters and attributes, and stopping takes it out of the map and hands it to a static
 * upload chain. That chain holds only the shared endpoint, so it can finish after this object is
 * gone. Trace names are the keys, so start, update and stop must use the same name.
 */
#include "FirebaseTraces.h"

#include "QueuedEventTracker.h"
#include "core/Async.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QJsonArray>

#include <limits>

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcFirebase, "Firebase")
} // namespace

FirebaseTraces::FirebaseTraces(std::shared_ptr<FirebaseEndpoint> endpoint) : m_endpoint(std::move(endpoint)) {}

// Prefers the environment's sleeper as the clock and falls back to the real one. Start and stop
// both read it here, since a difference between two clocks would mean nothing.
std::chrono::milliseconds FirebaseTraces::monotonicNow() const
{
    Sleeper *sleeper = m_endpoint->environment.sleeper;
    return sleeper ? sleeper->now() : RealSleeper::shared().now();
}

// Starting a name that is already running replaces the old trace, along with its start time,
// attributes and counters, and nothing is sent for it. Traces are recorded even while the tracker
// is switched off; the switch is checked at upload.
void FirebaseTraces::startTrace(const QString &name, QMap<QString, QString> attributes)
{
    m_activeTraces.insert(
        name, PerformanceTrace{name, QDateTime::currentDateTimeUtc(), monotonicNow(), std::move(attributes), {}});
    qCDebug(lcFirebase, "Started trace: %s", qUtf8Printable(name));
}

void FirebaseTraces::stopTrace(const QString &name, std::optional<double> durationSeconds, std::optional<QString> error)
{
    auto it = m_activeTraces.find(name);
    if (it == m_activeTraces.end()) {
        qCDebug(lcFirebase, "Trace not found: %s", qUtf8Printable(name));
        return;
    }
    // Copied out first, because erase invalidates the iterator. With the entry gone, a second stop
    // of the same name finds nothing and sends nothing.
    PerformanceTrace trace = it.value();
    m_activeTraces.erase(it);
    if (error)
        trace.attributes.insert(QStringLiteral("error"), *error);
    // Measured on the monotonic clock: a wall clock set back would give negative times.
    const double duration = durationSeconds
                                ? *durationSeconds
                                : std::chrono::duration<double>(monotonicNow() - trace.monotonicStart).count();
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped. It shares ownership of the endpoint, so it needs nothing from this object.
    sendTrace(m_endpoint, std::move(trace), duration);
}

void FirebaseTraces::incrementCounter(const QString &traceName, const QString &counter, qint64 amount)
{
    auto it = m_activeTraces.find(traceName);
    if (it == m_activeTraces.end())
        return;
    // An unknown counter is created at 0 by operator[], so the first increment sets it to amount.
    qint64 &value = it->counters[counter];
    // A sum can only overflow when both operands have the same sign, so the sign of amount tells
    // which end was passed: a counter at the maximum plus 1 stays at the maximum.
    qint64 sum = 0;
    // Saturates at the ends of the range rather than wrapping.
    if (__builtin_add_overflow(value, amount, &sum))
        sum = amount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    value = sum;
}

void FirebaseTraces::setTraceAttribute(const QString &traceName, const QString &attribute, const QString &value)
{
    auto it = m_activeTraces.find(traceName);
    if (it != m_activeTraces.end())
        it->attributes.insert(attribute, value);
}

std::optional<double> FirebaseTraces::metricSeconds(double value, const QString &unit)
{
    static const QMap<QString, double> scale{
        {QStringLiteral("ns"), 1e-9},     {QStringLiteral("us"), 1e-6},  {QStringLiteral("µs"), 1e-6},
        {QStringLiteral("ms"), 1e-3},     {QStringLiteral("s"), 1.0},    {QStringLiteral("sec"), 1.0},
        {QStringLiteral("seconds"), 1.0}, {QStringLiteral("min"), 60.0},
    };
    // Case and surrounding blanks are ignored: 250 with " MS " finds "ms" and gives 250 * 1e-3 =
    // 0.25 seconds, while "percent" finds nothing and gives nullopt.
    const auto it = scale.constFind(unit.trimmed().toLower());
    if (it == scale.cend())
        return std::nullopt;
    return value * it.value();
}

// The metric's trace is built and sent directly and never enters m_activeTraces, so it cannot
// clash with a running trace of the same name.
QCoro::Task<> FirebaseTraces::recordMetric(QString name, double value, QString unit)
{
    if (!m_endpoint->isConfigured())
        co_return;
    PerformanceTrace trace{name,
                           QDateTime::currentDateTimeUtc(),
                           monotonicNow(),
                           {{QStringLiteral("unit"), unit}, {QStringLiteral("value"), floatingText(value)}},
                           {}};
    // A metric that is not a time still goes out, with its value in the attributes only.
    const double seconds = metricSeconds(value, unit).value_or(0.0);
    co_await sendTrace(m_endpoint, std::move(trace), seconds);
}

QCoro::Task<> FirebaseTraces::sendTrace(std::shared_ptr<FirebaseEndpoint> endpoint, PerformanceTrace trace,
                                        double durationSeconds)
{
    if (!endpoint->isConfigured())
        co_return;
    const auto duration = secondsToMilliseconds(durationSeconds);
    if (!duration) {
        qCDebug(lcFirebase, "Dropped trace %s: its duration cannot be sent", qUtf8Printable(trace.name));
        co_return;
    }
    QJsonObject counters;
    for (auto it = trace.counters.cbegin(); it != trace.counters.cend(); ++it)
        counters.insert(it.key(), it.value());
    const QJsonObject tracePayload{
        {QStringLiteral("name"), trace.name},
        {QStringLiteral("start_time"), trace.startTime.toMSecsSinceEpoch()},
        {QStringLiteral("duration"), *duration},
        {QStringLiteral("attributes"), FirebaseEndpoint::textObject(trace.attributes)},
        {QStringLiteral("counters"), counters},
    };
    const QJsonObject payload{
        {QStringLiteral("app_id"), endpoint->appId},
        {QStringLiteral("app_version"), config::appVersion()},
        {QStringLiteral("os_version"), platform_info::osVersionText()},
        {QStringLiteral("device_model"), platform_info::deviceModel()},
        {QStringLiteral("traces"), QJsonArray{tracePayload}},
    };
    co_await sendPerformanceData(std::move(endpoint), payload, trace.name);
}

// The switch is read when the upload is about to start, so a trace begun while enabled is still
// held back if the tracker is disabled before it stops.
QCoro::Task<> FirebaseTraces::sendPerformanceData(std::shared_ptr<FirebaseEndpoint> endpoint, QJsonObject payload,
                                                  QString traceName)
{
    // While switched off nothing leaves the machine.
    if (!endpoint->enabled)
        co_return;
    // Strict parsing turns malformed text into an invalid URL. A host without a scheme can still
    // parse as a relative URL, so that is refused separately.
    const QUrl url(endpoint->host + QStringLiteral("/v0/performance/") + endpoint->projectId, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        qCDebug(lcFirebase, "Invalid Firebase Performance URL");
        co_return;
    }
    if (endpoint->configuration.isDebugMode)
        qCDebug(lcFirebase, "Recording performance trace: %s",
                qUtf8Printable(traceName.isNull() ? QStringLiteral("unknown") : traceName));
    const auto status = co_await endpoint->post(url, std::move(payload), "performance data");
    if (!status)
        co_return;
    if (FirebaseEndpoint::isSuccess(*status))
        qCDebug(lcFirebase, "Performance trace recorded successfully");
    else
        qCDebug(lcFirebase, "Firebase Performance returned status: %ld", static_cast<long>(*status));
}

QCoro::Task<> FirebaseTraces::flushTraces()
{
    // Finished traces go out when they stop; running ones stay.
    co_return;
}

} // namespace qw
