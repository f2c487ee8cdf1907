#include "FirebaseTracker.h"

#include "QueuedEventTracker.h"
#include "core/Async.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStorageInfo>

#include <execinfo.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcFirebase, "Firebase")

QString iso(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate); }

QJsonObject textObject(const QMap<QString, QString> &map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

// The stored array, or nullopt when the value has another form.
std::optional<QVariantList> pendingCrashList(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    for (const QVariant &entry : list)
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    return list;
}

bool isSuccess(int status) { return status == 200 || status == 204; }

quint64 residentMemoryBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return 0;
    bool ok = false;
    const quint64 pages = fields.at(1).toULongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return ok && pageSize > 0 ? pages * static_cast<quint64>(pageSize) : 0;
}

quint64 freeHomeBytes()
{
    const QStorageInfo storage(QDir::homePath());
    if (!storage.isValid() || storage.bytesFree() < 0)
        return 0;
    return static_cast<quint64>(storage.bytesFree());
}
} // namespace

QString callStackText()
{
    void *frames[128];
    const int count = backtrace(frames, 128);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << (symbols ? QString::fromLocal8Bit(symbols[i])
                          : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    free(symbols);
    return lines.join(QLatin1Char('\n'));
}

FirebaseTracker::FirebaseTracker(QString apiKey, QString projectId, QString appId, AnalyticsConfiguration configuration,
                                 AnalyticsEnvironment environment, QString host)
    : m_identifier(tracker_type::rawValue(TrackerType::firebase)), m_enabled(true), m_apiKey(std::move(apiKey)),
      m_projectId(std::move(projectId)), m_appId(std::move(appId)), m_configuration(configuration),
      m_environment(std::move(environment)), m_host(std::move(host))
{
    m_installationId = storedIdentifier(*m_environment.settings, kInstallationIdKey);
    m_enabled = m_configuration.isEnabled;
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
    qCDebug(lcFirebase, "Project ID: %s", qUtf8Printable(m_projectId));
    qCDebug(lcFirebase, "Installation ID: %s", qUtf8Printable(m_installationId));
    setupCrashReporting();
    auto self = weak_from_this().lock();
    co_await sendPendingCrashes();
}

QCoro::Task<> FirebaseTracker::track(AnalyticsEvent event)
{
    if (!m_enabled) {
        qCDebug(lcFirebase, "Tracker disabled, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (m_apiKey.isEmpty()) {
        qCDebug(lcFirebase, "Firebase API key not configured, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    if (m_host.isEmpty()) {
        qCDebug(lcFirebase, "Firebase host not configured, skipping event: %s", qUtf8Printable(event.name()));
        co_return;
    }
    auto self = weak_from_this().lock();
    const QVariantMap &p = event.payload();
    auto text = [&](const char *key) { return p.value(QString::fromLatin1(key)).toString(); };
    using K = AnalyticsEvent::Kind;
    switch (event.kind()) {
    case K::suggestionProcessingStarted: startTrace(QStringLiteral("suggestion_") + text("suggestion_type")); break;
    case K::suggestionProcessingCompleted:
        stopTrace(QStringLiteral("suggestion_") + text("suggestion_type"),
                  p.value(QStringLiteral("duration_seconds")).toDouble());
        break;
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

QCoro::Task<> FirebaseTracker::setUserProperties(AnalyticsUserProperties properties)
{
    m_userProperties = std::move(properties);
    qCDebug(lcFirebase, "User properties updated");
    co_return;
}

QCoro::Task<> FirebaseTracker::reset()
{
    m_activeTraces.clear();
    m_userProperties.reset();
    qCDebug(lcFirebase, "Firebase tracker reset");
    co_return;
}

QCoro::Task<> FirebaseTracker::flush()
{
    auto self = weak_from_this().lock();
    co_await flushTraces();
    co_await sendPendingCrashes();
}

QCoro::Task<> FirebaseTracker::setEnabled(bool enabled)
{
    m_enabled = enabled;
    qCDebug(lcFirebase, "Firebase tracker %s", enabled ? "enabled" : "disabled");
    co_return;
}

// --- traces -------------------------------------------------------------------------------

std::chrono::milliseconds FirebaseTracker::monotonicNow() const
{
    return m_environment.sleeper ? m_environment.sleeper->now() : RealSleeper::shared().now();
}

void FirebaseTracker::startTrace(const QString &name, QMap<QString, QString> attributes)
{
    m_activeTraces.insert(
        name, PerformanceTrace{name, QDateTime::currentDateTimeUtc(), monotonicNow(), std::move(attributes), {}});
    qCDebug(lcFirebase, "Started trace: %s", qUtf8Printable(name));
}

void FirebaseTracker::stopTrace(const QString &name, std::optional<double> durationSeconds,
                                std::optional<QString> error)
{
    auto it = m_activeTraces.find(name);
    if (it == m_activeTraces.end()) {
        qCDebug(lcFirebase, "Trace not found: %s", qUtf8Printable(name));
        return;
    }
    PerformanceTrace trace = it.value();
    m_activeTraces.erase(it);
    if (error)
        trace.attributes.insert(QStringLiteral("error"), *error);
    // Measured on the monotonic clock: a wall clock set back would give negative times.
    const double duration = durationSeconds
                                ? *durationSeconds
                                : std::chrono::duration<double>(monotonicNow() - trace.monotonicStart).count();
    uploadStoppedTrace(shared_from_this(), std::move(trace), duration);
}

QCoro::Task<> FirebaseTracker::uploadStoppedTrace(std::shared_ptr<FirebaseTracker> self, PerformanceTrace trace,
                                                  double durationSeconds)
{
    co_await self->sendTrace(std::move(trace), durationSeconds);
}

void FirebaseTracker::incrementCounter(const QString &traceName, const QString &counter, qint64 amount)
{
    auto it = m_activeTraces.find(traceName);
    if (it == m_activeTraces.end())
        return;
    qint64 &value = it->counters[counter];
    qint64 sum = 0;
    // Saturates at the ends of the range rather than wrapping.
    if (__builtin_add_overflow(value, amount, &sum))
        sum = amount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    value = sum;
}

void FirebaseTracker::setTraceAttribute(const QString &traceName, const QString &attribute, const QString &value)
{
    auto it = m_activeTraces.find(traceName);
    if (it != m_activeTraces.end())
        it->attributes.insert(attribute, value);
}

std::optional<double> FirebaseTracker::metricSeconds(double value, const QString &unit)
{
    static const QMap<QString, double> scale{
        {QStringLiteral("ns"), 1e-9},     {QStringLiteral("us"), 1e-6},  {QStringLiteral("µs"), 1e-6},
        {QStringLiteral("ms"), 1e-3},     {QStringLiteral("s"), 1.0},    {QStringLiteral("sec"), 1.0},
        {QStringLiteral("seconds"), 1.0}, {QStringLiteral("min"), 60.0},
    };
    const auto it = scale.constFind(unit.trimmed().toLower());
    if (it == scale.cend())
        return std::nullopt;
    return value * it.value();
}

QCoro::Task<> FirebaseTracker::recordMetric(QString name, double value, QString unit)
{
    if (!isConfigured())
        co_return;
    PerformanceTrace trace{name,
                           QDateTime::currentDateTimeUtc(),
                           monotonicNow(),
                           {{QStringLiteral("unit"), unit}, {QStringLiteral("value"), floatingText(value)}},
                           {}};
    // A metric that is not a time still goes out, with its value in the attributes only.
    const double seconds = metricSeconds(value, unit).value_or(0.0);
    auto self = weak_from_this().lock();
    co_await sendTrace(std::move(trace), seconds);
}

QCoro::Task<> FirebaseTracker::sendTrace(PerformanceTrace trace, double durationSeconds)
{
    if (!isConfigured())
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
        {QStringLiteral("name"), trace.name},    {QStringLiteral("start_time"), trace.startTime.toMSecsSinceEpoch()},
        {QStringLiteral("duration"), *duration}, {QStringLiteral("attributes"), textObject(trace.attributes)},
        {QStringLiteral("counters"), counters},
    };
    const QJsonObject payload{
        {QStringLiteral("app_id"), m_appId},
        {QStringLiteral("app_version"), config::appVersion()},
        {QStringLiteral("os_version"), platform_info::osVersionText()},
        {QStringLiteral("device_model"), platform_info::deviceModel()},
        {QStringLiteral("traces"), QJsonArray{tracePayload}},
    };
    co_await sendPerformanceData(payload, trace.name);
}

QCoro::Task<> FirebaseTracker::sendPerformanceData(QJsonObject payload, QString traceName)
{
    // While switched off nothing leaves the machine.
    if (!m_enabled)
        co_return;
    const QUrl url(m_host + QStringLiteral("/v0/performance/") + m_projectId, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        qCDebug(lcFirebase, "Invalid Firebase Performance URL");
        co_return;
    }
    if (m_configuration.isDebugMode)
        qCDebug(lcFirebase, "Recording performance trace: %s",
                qUtf8Printable(traceName.isNull() ? QStringLiteral("unknown") : traceName));
    const auto status = co_await post(url, std::move(payload), "performance data");
    if (!status)
        co_return;
    if (isSuccess(*status))
        qCDebug(lcFirebase, "Performance trace recorded successfully");
    else
        qCDebug(lcFirebase, "Firebase Performance returned status: %ld", static_cast<long>(*status));
}

QCoro::Task<> FirebaseTracker::flushTraces()
{
    // Finished traces go out when they stop; running ones stay.
    co_return;
}

// --- crashes and errors -------------------------------------------------------------------

FirebaseTracker::AppState FirebaseTracker::currentAppState() const
{
    return AppState{config::appVersion(), config::appBuildNumber(), platform_info::osVersionText(),
                    residentMemoryBytes(), freeHomeBytes()};
}

void FirebaseTracker::setupCrashReporting()
{
    const QVariantMap state{
        {QStringLiteral("appVersion"), config::appVersion()},
        {QStringLiteral("buildNumber"), config::appBuildNumber()},
        {QStringLiteral("osVersion"), platform_info::osVersionText()},
        {QStringLiteral("timestamp"), iso(QDateTime::currentDateTimeUtc())},
    };
    m_environment.settings->setValue(kLastAppStateKey, state);
    m_environment.settings->sync();
}

QCoro::Task<> FirebaseTracker::recordCrash(QString reason)
{
    QMap<QString, QString> keys;
    if (m_userProperties) {
        if (m_userProperties->userId)
            keys.insert(QStringLiteral("user_id"), *m_userProperties->userId);
        if (m_userProperties->subscriptionTier)
            keys.insert(QStringLiteral("subscription_tier"), *m_userProperties->subscriptionTier);
    }
    CrashReport report{QDateTime::currentDateTimeUtc(), reason, callStackText(), keys, currentAppState()};
    const QVariantMap stored = storePendingCrash(report);
    auto self = weak_from_this().lock();
    // The stored copy is the second chance; once this upload got through it is not needed.
    if (co_await sendCrashReport(std::move(report)))
        removePendingCrashes({stored});
}

QCoro::Task<> FirebaseTracker::recordError(QString domain, QString code, QString message)
{
    if (!isConfigured())
        co_return;
    QMap<QString, QString> keys{{QStringLiteral("error_domain"), domain}, {QStringLiteral("error_code"), code}};
    if (m_userProperties && m_userProperties->userId)
        keys.insert(QStringLiteral("user_id"), *m_userProperties->userId);
    const CrashReport report{QDateTime::currentDateTimeUtc(), message, callStackText(), keys, currentAppState()};
    auto self = weak_from_this().lock();
    co_await sendToCrashlytics(reportPayload(report), false);
}

QVariantMap FirebaseTracker::storePendingCrash(const CrashReport &report)
{
    QVariantMap userInfo;
    for (auto it = report.userInfo.cbegin(); it != report.userInfo.cend(); ++it)
        userInfo.insert(it.key(), it.value());
    const QVariantMap entry{
        {QStringLiteral("timestamp"), report.timestamp.toMSecsSinceEpoch() / 1000.0},
        {QStringLiteral("reason"), report.reason},
        {QStringLiteral("stackTrace"), report.stackTrace},
        {QStringLiteral("userInfo"), userInfo},
    };
    QVariantList list = pendingCrashList(m_environment.settings->value(kPendingCrashesKey)).value_or(QVariantList{});
    list.append(entry);
    if (list.size() > kMaxPendingCrashes)
        list.erase(list.begin(), list.begin() + (list.size() - kMaxPendingCrashes));
    m_environment.settings->setValue(kPendingCrashesKey, list);
    m_environment.settings->sync();
    return entry;
}

void FirebaseTracker::removePendingCrashes(const QVariantList &handled)
{
    auto current = pendingCrashList(m_environment.settings->value(kPendingCrashesKey));
    if (!current)
        return;
    // Only the entries that were dealt with go; crashes stored meanwhile stay.
    for (const QVariant &entry : handled) {
        const qsizetype at = current->indexOf(entry);
        if (at >= 0)
            current->removeAt(at);
    }
    if (current->isEmpty())
        m_environment.settings->remove(kPendingCrashesKey);
    else
        m_environment.settings->setValue(kPendingCrashesKey, *current);
    m_environment.settings->sync();
}

QCoro::Task<> FirebaseTracker::sendPendingCrashes()
{
    if (!m_enabled)
        co_return;
    const auto list = pendingCrashList(m_environment.settings->value(kPendingCrashesKey));
    if (!list)
        co_return;
    auto self = weak_from_this().lock();
    QVariantList handled;
    for (const QVariant &value : *list) {
        const QVariantMap entry = value.toMap();
        const QVariant timestamp = entry.value(QStringLiteral("timestamp"));
        const QVariant reason = entry.value(QStringLiteral("reason"));
        const QVariant stack = entry.value(QStringLiteral("stackTrace"));
        const double seconds = timestamp.toDouble();
        const auto ms = secondsToMilliseconds(seconds);
        if (!isNumber(timestamp) || !ms || reason.typeId() != QMetaType::QString ||
            stack.typeId() != QMetaType::QString) {
            handled.append(value); // can never be sent: drop it
            continue;
        }
        QMap<QString, QString> userInfo;
        const QVariant info = entry.value(QStringLiteral("userInfo"));
        if (info.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = info.toMap();
            bool texts = true;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (it.value().typeId() != QMetaType::QString) {
                    texts = false;
                    break;
                }
                userInfo.insert(it.key(), it.value().toString());
            }
            if (!texts)
                userInfo.clear();
        }
        CrashReport report{QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC), reason.toString(), stack.toString(), userInfo,
                           currentAppState()};
        if (co_await sendCrashReport(std::move(report)))
            handled.append(value);
    }
    removePendingCrashes(handled);
}

QCoro::Task<bool> FirebaseTracker::sendCrashReport(CrashReport report)
{
    if (!isConfigured())
        co_return false;
    co_return co_await sendToCrashlytics(reportPayload(report), true);
}

QJsonObject FirebaseTracker::reportPayload(const CrashReport &report) const
{
    return QJsonObject{
        {QStringLiteral("app_id"), m_appId},
        {QStringLiteral("installation_id"), m_installationId},
        {QStringLiteral("timestamp"), iso(report.timestamp)},
        {QStringLiteral("reason"), report.reason},
        {QStringLiteral("stack_trace"), report.stackTrace},
        {QStringLiteral("app_version"), report.appState.appVersion},
        {QStringLiteral("build_number"), report.appState.buildNumber},
        {QStringLiteral("os_version"), report.appState.osVersion},
        {QStringLiteral("memory_usage"), static_cast<qint64>(report.appState.memoryUsage)},
        {QStringLiteral("disk_usage"), static_cast<qint64>(report.appState.diskUsage)},
        {QStringLiteral("custom_keys"), textObject(report.userInfo)},
    };
}

QCoro::Task<bool> FirebaseTracker::sendToCrashlytics(QJsonObject payload, bool isCrash)
{
    // While switched off nothing leaves the machine.
    if (!m_enabled)
        co_return false;
    const char *word = isCrash ? "crash" : "error";
    const QUrl url(m_host + QStringLiteral("/v0/") + m_projectId + QLatin1Char('/') +
                       (isCrash ? QStringLiteral("crashes") : QStringLiteral("errors")),
                   QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        qCDebug(lcFirebase, "Invalid Crashlytics URL");
        co_return false;
    }
    // The reason is an error's text and may quote what the user wrote: only the body's size is logged.
    if (m_configuration.isDebugMode)
        qCDebug(lcFirebase, "Sending %s report: %lld bytes", word,
                static_cast<long long>(QJsonDocument(payload).toJson(QJsonDocument::Compact).size()));
    const auto status = co_await post(url, std::move(payload), isCrash ? "crash report" : "error report");
    if (!status)
        co_return false;
    if (isSuccess(*status)) {
        qCDebug(lcFirebase, "%s report sent successfully", isCrash ? "Crash" : "Error");
        co_return true;
    }
    qCDebug(lcFirebase, "Crashlytics returned status: %ld", static_cast<long>(*status));
    co_return false;
}

QCoro::Task<std::optional<int>> FirebaseTracker::post(QUrl url, QJsonObject payload, const char *what)
{
    AnalyticsRequest request{url,
                             {{"Content-Type", "application/json"}, {"X-Goog-Api-Key", m_apiKey.toUtf8()}},
                             QJsonDocument(payload).toJson(QJsonDocument::Compact)};
    auto self = weak_from_this().lock();
    AnalyticsResponse response;
    try {
        response = co_await m_environment.poster->post(std::move(request));
    } catch (const std::exception &error) {
        qCDebug(lcFirebase, "Failed to send %s: %s", what, error.what());
        co_return std::nullopt;
    }
    if (!response.isHttp)
        co_return std::nullopt;
    co_return response.statusCode;
}

} // namespace qw
