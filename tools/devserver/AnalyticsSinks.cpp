/*
 * Plays the receiving end of several analytics services: POST routes store what arrives and answer
 * with a status that can be set per sink. registerRoutes binds the handlers, and the POST ones all
 * pass through record. The stored requests and the status table are shared under m_mutex, and
 * readers work on copies. GET /analytics/received shows the stored requests as JSON with some
 * credentials masked. The handlers capture this, so the object must outlive their use by the
 * server.
 */
#include "AnalyticsSinks.h"

#include "core/Constants.h"
#include "core/Logging.h"

#include <QHttpServer>
#include <QJsonObject>
#include <QUrl>

namespace qw::devserver {

namespace {
QW_LOGGING_CATEGORY(lcSinks, "AnalyticsSinks")

QString pathOf(const QString &host)
{
    // Trailing slashes go so that a route suffix can be appended directly: a path of "/ga4/"
    // becomes "/ga4", and "/" alone becomes empty, which puts the routes at the root.
    QString path = QUrl(host).path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

const QString kMasked = QStringLiteral("<masked>");
} // namespace

// Header names compare without regard to case, and the first match wins. An empty result means
// either an absent header or one with an empty value.
QByteArray AnalyticsSinks::Received::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

AnalyticsSinks::Prefixes AnalyticsSinks::Prefixes::fromBuildSettings()
{
    return {pathOf(config::ga4Host()), pathOf(config::postHogHost()), pathOf(config::firebaseHost())};
}

AnalyticsSinks::AnalyticsSinks(Prefixes prefixes) : m_prefixes(std::move(prefixes))
{
    // Default answers until setStatus replaces them; ga4 alone starts with 204, a success without
    // content.
    m_status = {{Sink::ga4, 204},
                {Sink::postHogBatch, 200},
                {Sink::postHogIdentify, 200},
                {Sink::firebasePerformance, 200},
                {Sink::firebaseCrashes, 200},
                {Sink::firebaseErrors, 200}};
}

QString AnalyticsSinks::sinkName(Sink sink)
{
    switch (sink) {
    case Sink::ga4: return QStringLiteral("ga4");
    case Sink::postHogBatch: return QStringLiteral("posthog_batch");
    case Sink::postHogIdentify: return QStringLiteral("posthog_identify");
    case Sink::firebasePerformance: return QStringLiteral("firebase_performance");
    case Sink::firebaseCrashes: return QStringLiteral("firebase_crashes");
    case Sink::firebaseErrors: return QStringLiteral("firebase_errors");
    }
    return {};
}

int AnalyticsSinks::record(Sink sink, const QString &path, const QUrlQuery &query,
                           const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    // Parsing comes before the lock, so a large body does not hold up other threads. A body that
    // is not valid JSON is still recorded: its bytes are kept and json stays a null document.
    QJsonParseError error{};
    QJsonDocument json = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        json = QJsonDocument();
    QMutexLocker lock(&m_mutex);
    m_received.append({sink, path, query, headers, body, json});
    qCInfo(lcSinks, "%s received %lld bytes", qUtf8Printable(sinkName(sink)), static_cast<long long>(body.size()));
    // Read under the same lock as the append, since setStatus may change the table from another
    // thread. A sink without an entry answers 200.
    return m_status.value(sink, 200);
}

void AnalyticsSinks::registerRoutes(QHttpServer &server)
{
    using Method = QHttpServerRequest::Method;
    using Status = QHttpServerResponder::StatusCode;
    // The cast lets through codes set at run time, so setStatus(sink, 503) makes that sink answer
    // 503.
    auto respond = [](int status) { return QHttpServerResponse(static_cast<Status>(status)); };

    server.route(m_prefixes.ga4 + QStringLiteral("/mp/collect"), Method::Post,
                 [this, respond](const QHttpServerRequest &req) {
                     return respond(record(Sink::ga4, req.url().path(), req.query(), req.headers(), req.body()));
                 });
    server.route(
        m_prefixes.postHog + QStringLiteral("/batch"), Method::Post, [this, respond](const QHttpServerRequest &req) {
            return respond(record(Sink::postHogBatch, req.url().path(), req.query(), req.headers(), req.body()));
        });
    server.route(
        m_prefixes.postHog + QStringLiteral("/identify"), Method::Post, [this, respond](const QHttpServerRequest &req) {
            return respond(record(Sink::postHogIdentify, req.url().path(), req.query(), req.headers(), req.body()));
        });
    // The performance route goes first: "/v0/performance/<project>" would also match the
    // report pattern below.
    server.route(m_prefixes.firebase + QStringLiteral("/v0/performance/<arg>"), Method::Post,
                 [this, respond](const QString &, const QHttpServerRequest &req) {
                     return respond(
                         record(Sink::firebasePerformance, req.url().path(), req.query(), req.headers(), req.body()));
                 });
    // The handler has to accept the segment matched by <arg>, though it ignores it; the segment
    // remains readable in the recorded path.
    server.route(m_prefixes.firebase + QStringLiteral("/v0/<arg>/crashes"), Method::Post,
                 [this, respond](const QString &, const QHttpServerRequest &req) {
                     return respond(
                         record(Sink::firebaseCrashes, req.url().path(), req.query(), req.headers(), req.body()));
                 });
    server.route(m_prefixes.firebase + QStringLiteral("/v0/<arg>/errors"), Method::Post,
                 [this, respond](const QString &, const QHttpServerRequest &req) {
                     return respond(
                         record(Sink::firebaseErrors, req.url().path(), req.query(), req.headers(), req.body()));
                 });
    server.route(QStringLiteral("/analytics/received"), Method::Get,
                 [this] { return QHttpServerResponse(receivedAsJson()); });
}

QList<AnalyticsSinks::Received> AnalyticsSinks::received() const
{
    // The lock covers the copy, so the caller can walk the list while new requests arrive.
    QMutexLocker lock(&m_mutex);
    return m_received;
}

// Filters a snapshot taken by the other overload, so the lock is not held during the loop; arrival
// order is kept.
QList<AnalyticsSinks::Received> AnalyticsSinks::received(Sink sink) const
{
    QList<Received> out;
    for (const auto &r : received())
        if (r.sink == sink)
            out.append(r);
    return out;
}

// Drops the stored requests only; statuses given through setStatus stay in force.
void AnalyticsSinks::clear()
{
    QMutexLocker lock(&m_mutex);
    m_received.clear();
}

// Holds for each later request to the sink until set again, not just for the next one.
void AnalyticsSinks::setStatus(Sink sink, int status)
{
    QMutexLocker lock(&m_mutex);
    m_status.insert(sink, status);
}

// Masking applies to this view alone: received() still returns the original values, so a caller
// can check the keys that were sent.
QJsonArray AnalyticsSinks::receivedAsJson() const
{
    QJsonArray out;
    for (const auto &r : received()) {
        QJsonObject query;
        // Inserting replaces an earlier entry of the same name, so "a=1&a=2" shows as "2".
        // Repeated headers below behave likewise, whereas Received::header returns the first.
        for (const auto &[key, value] : r.query.queryItems(QUrl::FullyDecoded))
            query.insert(key, key == QLatin1String("api_secret") ? kMasked : value);
        QJsonObject headers;
        for (const auto &[key, value] : r.headers) {
            const bool secret = key.compare("X-Goog-Api-Key", Qt::CaseInsensitive) == 0;
            headers.insert(QString::fromLatin1(key), secret ? kMasked : QString::fromUtf8(value));
        }
        // The raw text is the fallback: a JSON array or an unparsable body is shown as a string,
        // and only a JSON object is shown as structure.
        QJsonValue body = QString::fromUtf8(r.body);
        if (r.json.isObject()) {
            // This is a copy, so masking the key leaves the stored document unchanged.
            QJsonObject object = r.json.object();
            if (object.contains(QStringLiteral("api_key")))
                object.insert(QStringLiteral("api_key"), kMasked);
            body = object;
        }
        out.append(QJsonObject{{QStringLiteral("sink"), sinkName(r.sink)},
                               {QStringLiteral("path"), r.path},
                               {QStringLiteral("query"), query},
                               {QStringLiteral("headers"), headers},
                               {QStringLiteral("body"), body}});
    }
    return out;
}

} // namespace qw::devserver
