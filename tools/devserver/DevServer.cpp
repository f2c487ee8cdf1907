/*
 * Answers HTTP requests for a loopback development backend through one missing handler, so routes
 * registered elsewhere on the same QHttpServer are tried first. dispatch() captures the request,
 * derives a route name from its path, lets an injected failure override the answer, and otherwise
 * hands over to answerRest() or answerIdentity(). The finished Answer is written at once, after a
 * delay, or byte by byte, while the connection is watched for a client that leaves early. Bearer
 * tokens minted here map to a subject and gate the REST routes. listen() must succeed before URLs
 * built on origin() carry a usable port.
 */
#include "DevServer.h"

#include "core/Helpers.h"

#include <QBuffer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

namespace qw::dev {

const QString SeedIds::tenant = QStringLiteral("7A1E0000-0000-4000-8000-000000000001");
const QString SeedIds::organisation = QStringLiteral("0A9A0000-0000-4000-8000-000000000002");
const QString SeedIds::subscription = QStringLiteral("5B5C0000-0000-4000-8000-000000000003");
const QString SeedIds::team = QStringLiteral("7EA30000-0000-4000-8000-000000000004");
const QString SeedIds::suggestionGroup = QStringLiteral("56A00000-0000-4000-8000-000000000005");
const QString SeedIds::suggestionTypeGroup = QStringLiteral("57A00000-0000-4000-8000-000000000006");

namespace {
const QString apiBasePath = QStringLiteral("/tussock/api/v2");

QString methodText(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    default: return QStringLiteral("OTHER");
    }
}

QString randomToken(const char *prefix)
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the buffer size must stay a multiple of four; 32
    // bytes are eight words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    // 32 bytes become 43 base64url characters without padding, so the token fits in a header or
    // URL unescaped.
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Supplies the message text of injected failures, not the status line. A code outside the table,
// such as 418, yields "Error".
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}
// Qt's server logs whole requests, bearer tokens included, at debug level: keep that off.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
void quietHttpServer(QLoggingCategory *category)
{
    // Still null while installFilter() runs this filter over the categories that already exist.
    // Afterwards the earlier filter goes first, so its rules hold for everything not overridden
    // below.
    if (previousFilter)
        previousFilter(category);
    // 13 is the length of "qt.httpserver", which makes this a prefix match that covers
    // subcategories too. Warnings and other levels keep their setting.
    if (qstrncmp(category->categoryName(), "qt.httpserver", 13) == 0)
        category->setEnabled(QtDebugMsg, false);
}
} // namespace

QByteArray envelope(const QJsonValue &content, int statusCode, bool success, const std::optional<QString> &message,
                    const std::optional<QString> &error)
{
    // "content" is present even when null, while "message" and "error" are left out entirely when
    // they have no value.
    QJsonObject o{{"content", content}, {"status_code", statusCode}, {"success", success}};
    if (message)
        o.insert("message", *message);
    if (error)
        o.insert("error", *error);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString networkDate(const QDateTime &date)
{
    // QDateTime stops at milliseconds, so three zeros pad the fraction to six digits: 08:15:30.123
    // UTC on 31 January 2025 gives "2025-01-31T08:15:30.123000Z". Converting to UTC first is what
    // makes the literal Z true.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QStringLiteral("000Z");
}

QString secondsDate(const QDateTime &date) { return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

DevServer::DevServer(QObject *parent) : QObject(parent)
{
    // The static runs once per process. Installing the filter again for a second DevServer would
    // return quietHttpServer itself as the previous filter, and it would then call itself without
    // end.
    static const bool filterInstalled = [] {
        previousFilter = QLoggingCategory::installFilter(&quietHttpServer);
        return true;
    }();
    Q_UNUSED(filterInstalled);
    seed();
    initSigningKey();
    m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(request, std::move(responder));
    });
}

quint16 DevServer::listen(quint16 port)
{
    // With port 0 the real port is known only after this call, so the picture address cannot be
    // built earlier. On failure m_port is 0 and the picture stays as it was.
    m_port = m_server.listen(QHostAddress::LocalHost, port);
    // The user's picture is one this server can give: the dashboard shows it.
    if (m_port && m_user.picture.isEmpty())
        m_user.picture = origin() + userPicturePath();
    return m_port;
}

QString DevServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
QString DevServer::apiBaseURL() const { return origin() + apiBasePath; }
QString DevServer::oidcDomain() const { return origin() + QStringLiteral("/oidc"); }

QByteArray DevServer::userPicture()
{
    // Drawn once: a head and shoulders on a round ground, no text (no fonts without a display).
    static const QByteArray png = [] {
        QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5B, 0x7F, 0xD6));
        p.drawEllipse(QRectF(0, 0, 128, 128));
        p.setBrush(QColor(0xF4, 0xF1, 0xEA));
        p.drawEllipse(QRectF(40, 24, 48, 48));
        QPainterPath shoulders;
        // This ellipse reaches from y = 80 to y = 160, below the 128-pixel image; intersecting it
        // with the ground circle cuts the shoulders to the round edge.
        shoulders.addEllipse(QRectF(18, 80, 92, 80));
        QPainterPath ground;
        ground.addEllipse(QRectF(0, 0, 128, 128));
        p.drawPath(shoulders.intersected(ground));
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

// Restores the suggestion types only; suggestions, profiles, tokens and injected failures keep
// their current state.
void DevServer::resetToDefaults() { m_types = defaultSuggestionTypes(); }

void DevServer::seed()
{
    m_types = defaultSuggestionTypes();
    m_suggestions.clear();
    const QDateTime t0(QDate(2025, 1, 31), QTime(8, 15, 30, 123), Qt::UTC);
    m_suggestions.append({QStringLiteral("5C000000-0000-4000-8000-000000000101"), QStringLiteral("pls send teh report"),
                          QStringLiteral("Please send the report."), QStringLiteral("FIX_GRAMMAR"),
                          QStringLiteral("Mousepad"), t0});
    m_profiles.clear();
}

// Returns a copy, so a change must be inserted back, as setProfileTermsAccepted() does. The id
// comes from the map size before insertion, padded to 12 digits: the first profile ends in
// 000000000001. Removing single profiles would let ids repeat.
ProfileRecord DevServer::profileFor(const QString &sub)
{
    auto it = m_profiles.find(sub);
    if (it == m_profiles.end()) {
        // One profile per user, made on first sight, pointing at the seeded tenancy.
        ProfileRecord p{
            QStringLiteral("9F000000-0000-4000-8000-%1").arg(m_profiles.size() + 1, 12, 10, QLatin1Char('0')),
            std::nullopt, std::nullopt};
        it = m_profiles.insert(sub, p);
    }
    return *it;
}

void DevServer::setProfileTermsAccepted(const QString &sub, std::optional<QString> acceptedTerms)
{
    ProfileRecord p = profileFor(sub);
    p.acceptedTerms = std::move(acceptedTerms);
    // The date exists exactly when the terms do: passing nullopt withdraws both, and accepting
    // again stamps the current time.
    p.acceptedDate = p.acceptedTerms ? std::optional<QDateTime>(QDateTime::currentDateTimeUtc()) : std::nullopt;
    m_profiles.insert(sub, p);
}

QString DevServer::mintAccessToken(const QString &sub, std::chrono::seconds lifetime)
{
    const QString token = randomToken("dev-at-");
    // The expiry is fixed at minting. A negative lifetime gives a token that has already expired,
    // which subjectOf() refuses.
    m_accessTokens.insert(token, {sub, QDateTime::currentDateTimeUtc().addSecs(lifetime.count())});
    return token;
}

void DevServer::revokeAccessToken(const QString &token) { m_accessTokens.remove(token); }
void DevServer::revokeAllAccessTokens() { m_accessTokens.clear(); }

// Unknown, revoked and expired tokens all give nullopt, so callers cannot tell them apart. Expired
// entries stay in the map until they are revoked.
std::optional<QString> DevServer::subjectOf(const QString &accessToken) const
{
    const auto it = m_accessTokens.constFind(accessToken);
    if (it == m_accessTokens.constEnd() || it->expiresAt < QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return it->sub;
}

// Replaces an earlier failure for the same route, including what was left of its count.
void DevServer::failRoute(const QString &route, RouteFailure failure) { m_failures.insert(route, failure); }
void DevServer::clearFailures() { m_failures.clear(); }

void DevServer::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    RecordedRequest rec;
    rec.method = methodText(request.method());
    rec.path = request.url().path(QUrl::FullyEncoded);
    rec.query = request.query();
    // Names are lowered because the authorization lookup below uses a lower-case key. When a
    // header repeats, the last value wins.
    for (const auto &[name, value] : request.headers())
        rec.headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    rec.body = request.body();

    Answer answer;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds trickle{0};
    std::optional<QString> route;
    const bool isApi = rec.path.startsWith(apiBasePath + QLatin1Char('/'));
    const bool isIdentity = rec.path.startsWith(QStringLiteral("/oidc/"));
    if (isApi || isIdentity) {
        // Skips the base path and its slash; 6 is the length of "/oidc/". "/oidc/oauth/token"
        // leaves "oauth/token", hence two segments.
        const QString rest = rec.path.mid(isApi ? apiBasePath.size() + 1 : 6);
        // Splitting comes before decoding, so an encoded slash stays inside its segment: "a%2Fb/c"
        // gives "a/b" and "c".
        for (const QString &segment : rest.split(QLatin1Char('/')))
            rec.segments << QUrl::fromPercentEncoding(segment.toUtf8());
        route = isApi ? matchRest(rec.method, rec.segments) : matchIdentity(rec.method, rec.segments);
    }
    rec.route = route.value_or(QString());

    // The portrait needs no token, and failures cannot be injected for it because m_failures is
    // consulted only for matched routes.
    if (!route && rec.method == QLatin1String("GET") && rec.path == userPicturePath()) {
        rec.route = QStringLiteral("userPicture");
        answer = {200, userPicture(), "image/png"};
    } else if (!route) {
        answer = {404, envelope(QJsonValue::Null, 404, false, QStringLiteral("Not Found"))};
    } else {
        std::optional<RouteFailure> failure;
        if (auto it = m_failures.find(*route); it != m_failures.end()) {
            // Copied before the entry can be erased. With times = 2 the first request lowers it to
            // 1, and the second reaches 0 and removes it, yet both fail. Zero or a negative count
            // is never lowered.
            failure = *it;
            if (it->times > 0 && --it->times == 0)
                m_failures.erase(it);
        }
        // Taken over even when status is 0, so a normal answer can be slowed without being
        // changed.
        if (failure) {
            delay = failure->delay;
            trickle = failure->trickle;
        }
        // A malformed body wins over the plain error; with status 0 it is sent as 200, which tests
        // a client that trusts the status.
        if (failure && failure->malformedBody) {
            answer = {failure->status ? failure->status : 200, QByteArray("{\"content\": <not json"),
                      "application/json"};
        } else if (failure && failure->status) {
            // Injected errors precede the token check and the handlers, so they reach
            // unauthenticated clients and change no state, such as tokenEndpointCalls().
            answer = {failure->status,
                      envelope(QJsonValue::Null, failure->status, false, QString::fromLatin1(reason(failure->status)),
                               QStringLiteral("injected failure"))};
        } else if (isApi) {
            const QString authorization = rec.headers.value(QStringLiteral("authorization"));
            // The scheme is matched with exact case, and 7 is the length of "Bearer ".
            const std::optional<QString> sub =
                authorization.startsWith(QLatin1String("Bearer ")) ? subjectOf(authorization.mid(7)) : std::nullopt;
            if (!sub)
                answer = {401, envelope(QJsonValue::Null, 401, false, QStringLiteral("Unauthorized"),
                                        QStringLiteral("invalid_token"))};
            else
                answer = answerRest(*route, rec.segments, request, *sub);
        } else {
            // No token check here: sign-in has to work without one, and answerIdentity() checks
            // the token itself for user info.
            answer = answerIdentity(*route, request);
        }
    }
    // Appended before anything is written, so a client holding its reply can rely on the request
    // being in requests(). Unmatched requests are kept too.
    m_requests.append(rec);

    // The exchange, and its connection to see the client give up before the body is whole.
    struct Exchange {
        explicit Exchange(QHttpServerResponder &&responder_) : responder(std::move(responder_)) {}
        QHttpServerResponder responder;
        // Turns null when the socket is deleted, so listening() stays valid after a delay.
        QPointer<QTcpSocket> socket;
        QMetaObject::Connection watch;
        bool listening() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }
        void finish() { QObject::disconnect(watch); }
    };
    // Shared because the responder can only be moved, while the callbacks below are copied and may
    // run much later.
    auto exchange = std::make_shared<Exchange>(std::move(responder));
    exchange->socket = exchange->responder.socket();
    if (exchange->socket)
        exchange->watch =
            connect(exchange->socket, &QTcpSocket::disconnected, this, [this, weak = std::weak_ptr(exchange)] {
                if (auto held = weak.lock())
                    held->finish();
                ++m_abandonedAnswers;
                emit abandonedAnswersChanged(m_abandonedAnswers);
            });
    auto respond = [this, exchange, answer, trickle] {
        // The client may have left during the delay; the watcher has counted that already, so
        // there is nothing more to do.
        if (!exchange->listening())
            return;
        QHttpServerResponder &out = exchange->responder;
        out.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
        if (answer.status != 204)
            out.writeHeader("Content-Type", answer.contentType);
        // The full length goes out even when the body trickles, so the client knows how many bytes
        // to wait for.
        out.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        for (const auto &[name, value] : answer.headers)
            out.writeHeader(name, value);
        if (trickle.count() <= 0 || answer.body.isEmpty()) {
            // The watcher goes before the last write, so a client closing after a complete answer
            // is not counted.
            exchange->finish();
            out.writeBody(answer.body);
            return;
        }
        // One byte now and one each interval, while the client still listens.
        auto timer = new QTimer(this);
        timer->setInterval(trickle);
        // The offset is shared because the lambda is copied into the connection and also called
        // directly; both copies must advance the same position. A 100-byte body at 50 ms takes 99
        // intervals, about 5 seconds.
        auto next = [exchange, answer, timer, sent = std::make_shared<qsizetype>(0)] {
            if (!exchange->listening()) {
                timer->deleteLater();
                return;
            }
            exchange->responder.writeBody(answer.body.constData() + *sent, 1);
            if (++*sent == answer.body.size()) {
                exchange->finish();
                // Deleted later because this usually runs inside the timer's own signal.
                timer->deleteLater();
            }
        };
        connect(timer, &QTimer::timeout, this, next);
        timer->start();
        next();
    };
    // With this as context, a delayed answer is dropped if the server is destroyed first.
    if (delay.count() > 0)
        QTimer::singleShot(delay, this, respond);
    else
        respond();
}

} // namespace qw::dev
