/*
 * Builds crash and error reports and uploads them through the shared Firebase endpoint. A crash is
 * written to the settings first, then sent, and its stored copy is removed only after a successful
 * upload; sendPendingCrashes() retries what is left. Errors go out once and are not stored. Both
 * kinds share one payload and one sending method, whose boolean result decides whether a stored
 * crash may go.
 */
#include "FirebaseCrashReports.h"

#include "QueuedEventTracker.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QStorageInfo>

#include <execinfo.h>
#include <unistd.h>

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcFirebase, "Firebase")

QString iso(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate); }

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
    // One entry of another form rejects the whole list. Storing a crash then starts from an empty
    // list, while sending and removing leave the setting untouched.
    for (const QVariant &entry : list)
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    return list;
}

// Memory now held in RAM, or 0 when it cannot be read. The second field of statm counts resident
// pages, so 5000 pages of 4096 bytes give 20480000.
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
    // A negative count means the size is unknown; cast to unsigned it would turn into a huge
    // number, so it is reported as 0.
    if (!storage.isValid() || storage.bytesFree() < 0)
        return 0;
    return static_cast<quint64>(storage.bytesFree());
}
} // namespace

QString callStackText()
{
    void *frames[128];
    // At most 128 frames are collected; the outermost ones of a deeper stack are cut off.
    const int count = backtrace(frames, 128);
    // Gives null when it cannot allocate, and the lines then show the bare addresses in
    // hexadecimal.
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << (symbols ? QString::fromLocal8Bit(symbols[i])
                          : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    // The symbol texts lie in the same block as the array, so this one call releases them all.
    // They were copied into the lines before.
    free(symbols);
    return lines.join(QLatin1Char('\n'));
}

FirebaseCrashReports::FirebaseCrashReports(std::shared_ptr<FirebaseEndpoint> endpoint) : m_endpoint(std::move(endpoint))
{}

FirebaseCrashReports::AppState FirebaseCrashReports::currentAppState()
{
    return AppState{config::appVersion(), config::appBuildNumber(), platform_info::osVersionText(),
                    residentMemoryBytes(), freeHomeBytes()};
}

// Replaces the state left by the previous run, so anything that needs the old one must read it
// before this call.
void FirebaseCrashReports::setupCrashReporting()
{
    const QVariantMap state{
        {QStringLiteral("appVersion"), config::appVersion()},
        {QStringLiteral("buildNumber"), config::appBuildNumber()},
        {QStringLiteral("osVersion"), platform_info::osVersionText()},
        {QStringLiteral("timestamp"), iso(QDateTime::currentDateTimeUtc())},
    };
    QSettings &settings = *m_endpoint->environment.settings;
    settings.setValue(kLastAppStateKey, state);
    settings.sync();
}

// Stores the crash before the upload starts, so the record survives if the process ends while
// waiting. When the upload fails, the copy stays for sendPendingCrashes().
QCoro::Task<> FirebaseCrashReports::recordCrash(QString reason, std::optional<AnalyticsUserProperties> user)
{
    QMap<QString, QString> keys;
    if (user) {
        if (user->userId)
            keys.insert(QStringLiteral("user_id"), *user->userId);
        if (user->subscriptionTier)
            keys.insert(QStringLiteral("subscription_tier"), *user->subscriptionTier);
    }
    // The stack is taken before the first wait, while the caller's frames are still on it.
    CrashReport report{QDateTime::currentDateTimeUtc(), reason, callStackText(), keys, currentAppState()};
    // Kept exactly as stored, since removal finds the entry by comparing its full content.
    const QVariantMap stored = storePendingCrash(report);
    // The stored copy is the second chance; once this upload got through it is not needed.
    if (co_await sendCrashReport(std::move(report)))
        removePendingCrashes({stored});
}

QCoro::Task<> FirebaseCrashReports::recordError(QString domain, QString code, QString message,
                                                std::optional<AnalyticsUserProperties> user)
{
    // Without a configured endpoint the error is dropped, and a failed upload further down is not
    // retried either.
    if (!m_endpoint->isConfigured())
        co_return;
    QMap<QString, QString> keys{{QStringLiteral("error_domain"), domain}, {QStringLiteral("error_code"), code}};
    if (user && user->userId)
        keys.insert(QStringLiteral("user_id"), *user->userId);
    const CrashReport report{QDateTime::currentDateTimeUtc(), message, callStackText(), keys, currentAppState()};
    co_await sendToCrashlytics(reportPayload(report), false);
}

QVariantMap FirebaseCrashReports::storePendingCrash(const CrashReport &report)
{
    QVariantMap userInfo;
    for (auto it = report.userInfo.cbegin(); it != report.userInfo.cend(); ++it)
        userInfo.insert(it.key(), it.value());
    // The time is kept in seconds with a fraction, so 1500 ms becomes 1.5. The app state is not
    // part of the entry.
    const QVariantMap entry{
        {QStringLiteral("timestamp"), report.timestamp.toMSecsSinceEpoch() / 1000.0},
        {QStringLiteral("reason"), report.reason},
        {QStringLiteral("stackTrace"), report.stackTrace},
        {QStringLiteral("userInfo"), userInfo},
    };
    QSettings &settings = *m_endpoint->environment.settings;
    QVariantList list = pendingCrashList(settings.value(kPendingCrashesKey)).value_or(QVariantList{});
    list.append(entry);
    // New entries go to the end, so the surplus is cut from the front: with 101 entries the first,
    // oldest one goes.
    if (list.size() > kMaxPendingCrashes)
        list.erase(list.begin(), list.begin() + (list.size() - kMaxPendingCrashes));
    settings.setValue(kPendingCrashesKey, list);
    settings.sync();
    return entry;
}

void FirebaseCrashReports::removePendingCrashes(const QVariantList &handled)
{
    QSettings &settings = *m_endpoint->environment.settings;
    // Read again rather than passed in, because the list may have grown while the uploads were
    // awaited.
    auto current = pendingCrashList(settings.value(kPendingCrashesKey));
    if (!current)
        return;
    // Only the entries that were dealt with go; crashes stored meanwhile stay.
    for (const QVariant &entry : handled) {
        // Takes out one match per handled entry, so of two identical crashes the second stays
        // until it is handled too. An entry that is no longer there is skipped.
        const qsizetype at = current->indexOf(entry);
        if (at >= 0)
            current->removeAt(at);
    }
    if (current->isEmpty())
        settings.remove(kPendingCrashesKey);
    else
        settings.setValue(kPendingCrashesKey, *current);
    settings.sync();
}

// Works through a snapshot of the stored list, one upload at a time and oldest first. A failed
// upload does not stop the loop: that entry simply stays stored. The settings are rewritten once,
// at the end.
QCoro::Task<> FirebaseCrashReports::sendPendingCrashes()
{
    // While switched off the list is not even examined, so malformed entries stay as well.
    if (!m_endpoint->enabled)
        co_return;
    const auto list = pendingCrashList(m_endpoint->environment.settings->value(kPendingCrashesKey));
    if (!list)
        co_return;
    QVariantList handled;
    for (const QVariant &value : *list) {
        const QVariantMap entry = value.toMap();
        const QVariant timestamp = entry.value(QStringLiteral("timestamp"));
        const QVariant reason = entry.value(QStringLiteral("reason"));
        const QVariant stack = entry.value(QStringLiteral("stackTrace"));
        const double seconds = timestamp.toDouble();
        const auto ms = secondsToMilliseconds(seconds);
        // Checks the form of the entry: a numeric time that converts to milliseconds, and texts
        // for reason and stack. Converting first does no harm, as the result is used only after
        // this test.
        if (!isNumber(timestamp) || !ms || reason.typeId() != QMetaType::QString ||
            stack.typeId() != QMetaType::QString) {
            handled.append(value); // can never be sent: drop it
            continue;
        }
        QMap<QString, QString> userInfo;
        const QVariant info = entry.value(QStringLiteral("userInfo"));
        if (info.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = info.toMap();
            // The extra keys are all or nothing: a single value that is not text discards them,
            // and the report goes out without any.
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
        // The time is that of the crash, but the app state is read now and so describes the run
        // that sends the report.
        CrashReport report{QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC), reason.toString(), stack.toString(), userInfo,
                           currentAppState()};
        if (co_await sendCrashReport(std::move(report)))
            handled.append(value);
    }
    removePendingCrashes(handled);
}

// False covers a missing configuration as well as a failed upload; in both cases the callers keep
// the stored entry.
QCoro::Task<bool> FirebaseCrashReports::sendCrashReport(CrashReport report)
{
    if (!m_endpoint->isConfigured())
        co_return false;
    co_return co_await sendToCrashlytics(reportPayload(report), true);
}

// The memory and disk figures are cast because QJsonValue has no constructor for unsigned 64-bit
// numbers.
QJsonObject FirebaseCrashReports::reportPayload(const CrashReport &report) const
{
    return QJsonObject{
        {QStringLiteral("app_id"), m_endpoint->appId},
        {QStringLiteral("installation_id"), m_endpoint->installationId},
        {QStringLiteral("timestamp"), iso(report.timestamp)},
        {QStringLiteral("reason"), report.reason},
        {QStringLiteral("stack_trace"), report.stackTrace},
        {QStringLiteral("app_version"), report.appState.appVersion},
        {QStringLiteral("build_number"), report.appState.buildNumber},
        {QStringLiteral("os_version"), report.appState.osVersion},
        {QStringLiteral("memory_usage"), static_cast<qint64>(report.appState.memoryUsage)},
        {QStringLiteral("disk_usage"), static_cast<qint64>(report.appState.diskUsage)},
        {QStringLiteral("custom_keys"), FirebaseEndpoint::textObject(report.userInfo)},
    };
}

// Returns true only for a success status. The crash paths use that to discard the stored copy;
// recordError() ignores it.
QCoro::Task<bool> FirebaseCrashReports::sendToCrashlytics(QJsonObject payload, bool isCrash)
{
    // While switched off nothing leaves the machine.
    if (!m_endpoint->enabled)
        co_return false;
    const char *word = isCrash ? "crash" : "error";
    // For a project id "demo" the path is "/v0/demo/crashes" or "/v0/demo/errors". Strict parsing
    // makes the URL invalid on illegal characters instead of repairing them.
    const QUrl url(m_endpoint->host + QStringLiteral("/v0/") + m_endpoint->projectId + QLatin1Char('/') +
                       (isCrash ? QStringLiteral("crashes") : QStringLiteral("errors")),
                   QUrl::StrictMode);
    // A host given without a scheme can still parse as a relative URL, which could not be posted
    // to.
    if (!url.isValid() || url.isRelative()) {
        qCDebug(lcFirebase, "Invalid Crashlytics URL");
        co_return false;
    }
    // The reason is an error's text and may quote what the user wrote: only the body's size is logged.
    if (m_endpoint->configuration.isDebugMode)
        qCDebug(lcFirebase, "Sending %s report: %lld bytes", word,
                static_cast<long long>(QJsonDocument(payload).toJson(QJsonDocument::Compact).size()));
    // The payload is moved away here, so its size has to be logged before. No status in the result
    // counts as not sent.
    const auto status = co_await m_endpoint->post(url, std::move(payload), isCrash ? "crash report" : "error report");
    if (!status)
        co_return false;
    if (FirebaseEndpoint::isSuccess(*status)) {
        qCDebug(lcFirebase, "%s report sent successfully", isCrash ? "Crash" : "Error");
        co_return true;
    }
    qCDebug(lcFirebase, "Crashlytics returned status: %ld", static_cast<long>(*status));
    co_return false;
}

} // namespace qw
