#include "IdentityProvider.h"

#include "NetworkError.h"
#include "core/Constants.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace qw {

namespace {

QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> fromB64url(const QString &text)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding |
                                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

[[noreturn]] void invalidToken(const QString &why)
{
    throw IdentityProviderError(IdentityProviderError::Kind::invalidIdToken,
                                QStringLiteral("Invalid ID token: ") + why);
}

// A time claim, when present, is a finite number of seconds between 1970 and the end of 9999;
// anything else is refused. Fractions are kept (exact in a double over that range), so a
// limit is never passed by rounding.
std::optional<double> numericDate(const QJsonObject &claims, const QString &name)
{
    constexpr double latest = 253402300799.0; // 9999-12-31T23:59:59Z
    const QJsonValue value = claims.value(name);
    if (value.isUndefined())
        return std::nullopt;
    const double seconds = value.toDouble(-1.0);
    if (!value.isDouble() || !std::isfinite(seconds) || seconds < 0.0 || seconds > latest)
        invalidToken(name + QStringLiteral(" is not a valid time"));
    return seconds;
}

bool verifyRs256(const QByteArray &n, const QByteArray &e, const QByteArray &data, const QByteArray &signature)
{
    bool ok = false;
    BIGNUM *bn = BN_bin2bn(reinterpret_cast<const unsigned char *>(n.constData()), int(n.size()), nullptr);
    BIGNUM *be = BN_bin2bn(reinterpret_cast<const unsigned char *>(e.constData()), int(e.size()), nullptr);
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *keyCtx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (bn && be && builder && keyCtx && md && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, bn) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, be) && (params = OSSL_PARAM_BLD_to_param(builder)) &&
        EVP_PKEY_fromdata_init(keyCtx) == 1 && EVP_PKEY_fromdata(keyCtx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1 &&
        EVP_PKEY_get_bits(key) >= 2048 && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1) {
        ok = EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(signature.constData()), signature.size(),
                              reinterpret_cast<const unsigned char *>(data.constData()), data.size()) == 1;
    }
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(keyCtx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(bn);
    BN_free(be);
    return ok;
}

QJsonObject parseJsonObject(const QByteArray &bytes, const char *what)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw IdentityProviderError(
            IdentityProviderError::Kind::badResponse,
            QStringLiteral("The identity provider sent an unreadable %1").arg(QLatin1String(what)));
    return doc.object();
}

// One-shot loopback listener for the redirect: 127.0.0.1 only; other paths and other states are
// answered and ignored; the first request with this sign-in's state ends it and closes the port.
class RedirectListener : public QObject {
    Q_OBJECT
public:
    RedirectListener(QString callbackPath, QString state, std::chrono::milliseconds idleTimeout)
        : m_path(std::move(callbackPath)), m_state(std::move(state)), m_idleTimeout(idleTimeout)
    {}
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    void start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    if (socket != m_held) {
                        m_buffers.remove(socket);
                        socket->deleteLater();
                    }
                });
                // A connection that does not say what it wants in time (idle, or a byte at a
                // time) is closed: it must not hold the listener for the whole sign-in.
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(m_idleTimeout, this, [this, guard] {
                    if (guard && guard != m_held && guard->parent() == this) {
                        m_buffers.remove(guard);
                        guard->abort();
                        guard->deleteLater();
                    }
                });
            }
        });
    }
    // The page for the browser that brought this sign-in's answer, once the application knows
    // how the sign-in ended.
    void answer(bool signedIn)
    {
        QTcpSocket *socket = m_held;
        m_held = nullptr;
        if (!socket)
            return;
        if (signedIn)
            reply(socket, 200, "Signed in. You can close this tab and return to QuillderWaven.");
        else
            reply(socket, 400,
                  "The sign-in could not be completed. You can close this tab and try again in QuillderWaven.");
    }
    void finish(std::optional<QUrlQuery> query, std::exception_ptr error)
    {
        if (m_done)
            return;
        m_done = true;
        m_query = std::move(query);
        m_error = error;
        m_server.close();
        // Queued: the waiting login may end and destroy this listener, which must not happen
        // inside one of its own socket handlers.
        QMetaObject::invokeMethod(this, &RedirectListener::finished, Qt::QueuedConnection);
    }
    bool done() const { return m_done; }
    std::optional<QUrlQuery> m_query;
    std::exception_ptr m_error;

signals:
    void finished();

private:
    // Sends one page and lets the socket outlive the listener until the page has gone out, so
    // the browser sees it even when the sign-in ends at once.
    void reply(QTcpSocket *socket, int status, const QByteArray &text)
    {
        m_buffers.remove(socket);
        socket->disconnect(this);
        socket->setParent(QCoreApplication::instance());
        const QByteArray page = "<!doctype html><html><body><p>" + text + "</p></body></html>";
        const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(page.size()) + "\r\n\r\n" + page);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A browser that never reads the page does not keep the socket for ever.
        QTimer::singleShot(pageDeliveryTimeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (buffer.size() > 16384) {
            m_buffers.remove(socket);
            socket->abort();
            return;
        }
        const qsizetype end = buffer.indexOf("\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> parts = buffer.left(end).split(' ');
        const QUrl target(parts.size() == 3 ? QString::fromLatin1("http://127.0.0.1") + QString::fromLatin1(parts[1])
                                            : QString());
        if (m_done || parts.size() != 3 || parts[0] != "GET" || target.path() != m_path) {
            reply(socket, 404, "Not found."); // not the redirect: keep waiting
            return;
        }
        const QUrlQuery query(target);
        if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
            // Any local process can reach this port: a stray request must not end the
            // sign-in the user is doing, which waits on for its own answer or its time limit.
            reply(socket, 400, "This sign-in request was not started by QuillderWaven.");
            return;
        }
        // This sign-in's answer ends it; the page tells the browser what the application will do.
        if (query.hasQueryItem(QStringLiteral("error")))
            reply(socket, 400, "The sign-in was not completed. You can close this tab and try again in QuillderWaven.");
        else if (query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).isEmpty())
            reply(socket, 400,
                  "The sign-in answer was incomplete. You can close this tab and try again in QuillderWaven.");
        else {
            // Answered once the code has been exchanged: only then is the user signed in.
            m_buffers.remove(socket);
            socket->disconnect(this);
            m_held = socket;
        }
        finish(query, nullptr);
    }

    static constexpr int pageDeliveryTimeout = 10000;
    QTcpServer m_server;
    QString m_path;
    QString m_state;
    std::chrono::milliseconds m_idleTimeout;
    QPointer<QTcpSocket> m_held;
    bool m_done = false;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

QW_LOGGING_CATEGORY(lcSignInBrowser, "IdentityProvider")

PendingSignIn &PendingSignIn::shared()
{
    static PendingSignIn *instance = new PendingSignIn;
    return *instance;
}

void PendingSignIn::publish(const QUrl &address, bool browserFailed)
{
    m_address = address;
    m_browserFailed = browserFailed;
    emit changed();
}

void PendingSignIn::clear()
{
    if (!m_address)
        return;
    m_address.reset();
    m_browserFailed = false;
    emit changed();
}

bool DesktopBrowserLauncher::open(const QUrl &url) { return QDesktopServices::openUrl(url); }

QString randomUrlSafe(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char &c : data)
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(b64url(data));
}

QString Pkce::challengeFor(const QString &verifier)
{
    return QString::fromLatin1(b64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
}

Pkce Pkce::generate()
{
    const QString verifier = randomUrlSafe(32);
    return {verifier, challengeFor(verifier)};
}

QJsonObject IdTokenVerifier::decodeClaims(const QString &jwt)
{
    const QStringList parts = jwt.split(QLatin1Char('.'));
    if (parts.size() != 3)
        invalidToken(QStringLiteral("not a JWT"));
    const auto payload = fromB64url(parts[1]);
    if (!payload)
        invalidToken(QStringLiteral("payload is not base64url"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        invalidToken(QStringLiteral("payload is not a JSON object"));
    return doc.object();
}

QJsonObject IdTokenVerifier::verify(const QString &idToken, const QByteArray &jwks, const QString &issuer,
                                    const QString &audience, const QString &nonce, qint64 nowSeconds,
                                    qint64 leewaySeconds)
{
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        invalidToken(QStringLiteral("not a JWT"));
    const auto headerBytes = fromB64url(parts[0]);
    const auto signature = fromB64url(parts[2]);
    if (!headerBytes || !signature)
        invalidToken(QStringLiteral("not base64url"));
    const QJsonObject header = QJsonDocument::fromJson(*headerBytes).object();
    if (header.value(QStringLiteral("alg")).toString() != QLatin1String("RS256"))
        invalidToken(QStringLiteral("algorithm not accepted"));
    const QString kid = header.value(QStringLiteral("kid")).toString();

    const QJsonArray keys = QJsonDocument::fromJson(jwks).object().value(QStringLiteral("keys")).toArray();
    bool verified = false;
    for (const auto &value : keys) {
        const QJsonObject key = value.toObject();
        if (key.value(QStringLiteral("kty")).toString() != QLatin1String("RSA"))
            continue;
        if (!kid.isEmpty() && key.value(QStringLiteral("kid")).toString() != kid)
            continue;
        const auto n = fromB64url(key.value(QStringLiteral("n")).toString());
        const auto e = fromB64url(key.value(QStringLiteral("e")).toString());
        if (n && e && verifyRs256(*n, *e, (parts[0] + QLatin1Char('.') + parts[1]).toLatin1(), *signature)) {
            verified = true;
            break;
        }
    }
    if (!verified)
        invalidToken(QStringLiteral("signature not verified"));

    const QJsonObject claims = decodeClaims(idToken);
    if (claims.value(QStringLiteral("iss")).toString() != issuer)
        invalidToken(QStringLiteral("issuer"));
    const QJsonValue aud = claims.value(QStringLiteral("aud"));
    const bool audienceOk =
        aud.isString() ? aud.toString() == audience : aud.isArray() && aud.toArray().contains(QJsonValue(audience));
    if (!audienceOk)
        invalidToken(QStringLiteral("audience"));
    const std::optional<double> exp = numericDate(claims, QStringLiteral("exp"));
    const std::optional<double> iat = numericDate(claims, QStringLiteral("iat"));
    const std::optional<double> nbf = numericDate(claims, QStringLiteral("nbf"));
    const double now = double(nowSeconds);
    const double leeway = double(leewaySeconds);
    if (!exp || *exp + leeway < now)
        invalidToken(QStringLiteral("expired"));
    if (nbf && *nbf - leeway > now)
        invalidToken(QStringLiteral("not yet valid"));
    // Issued at a stated time not ahead of ours by more than the skew allowed for exp and nbf.
    if (!iat)
        invalidToken(QStringLiteral("iat missing"));
    if (*iat - leeway > now)
        invalidToken(QStringLiteral("issued in the future"));
    if (claims.value(QStringLiteral("nonce")).toString() != nonce || nonce.isEmpty())
        invalidToken(QStringLiteral("nonce"));
    return claims;
}

IdentityProviderSettings IdentityProviderSettings::fromBuildSettings()
{
    return {config::oidcDomain(), config::oidcClientId(), config::oidcCallbackPath()};
}

IdentityProviderClient::IdentityProviderClient(IdentityProviderSettings settings,
                                               std::shared_ptr<BrowserLauncher> browser,
                                               std::shared_ptr<HttpTransport> transport,
                                               std::chrono::milliseconds loginTimeout,
                                               std::chrono::milliseconds idleTimeout)
    : m_settings(std::move(settings)), m_browser(std::move(browser)), m_transport(std::move(transport)),
      m_loginTimeout(loginTimeout), m_idleTimeout(idleTimeout)
{}

QCoro::Task<QJsonObject> IdentityProviderClient::postForm(QString url, QUrlQuery form)
{
    HttpRequest request{QUrl(url)};
    request.setMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Accept"));
    request.setBody(form.toString(QUrl::FullyEncoded).toUtf8());
    HttpReply result;
    try {
        result = co_await m_transport->send(request);
    } catch (const TransportError &e) {
        throw NetworkError::connectionFailed(std::make_shared<TransportError>(e));
    }
    const int status = result.head.statusCode.value_or(0);
    if (status < 200 || status > 299) {
        // The provider's error code only; its body may echo what was sent.
        const QString code = QJsonDocument::fromJson(result.body).object().value(QStringLiteral("error")).toString();
        throw IdentityProviderError(IdentityProviderError::Kind::providerRefused,
                                    QStringLiteral("The identity provider refused the request (%1%2)")
                                        .arg(status)
                                        .arg(code.isEmpty() ? QString() : QStringLiteral(", ") + code.left(64)));
    }
    co_return parseJsonObject(result.body, "token answer");
}

QCoro::Task<WebCredentials> IdentityProviderClient::login(QString audience, QString scope, CancellationToken cancel)
{
    const Pkce pkce = Pkce::generate();
    const QString state = randomUrlSafe(24);
    const QString nonce = randomUrlSafe(24);

    RedirectListener listener(m_settings.callbackPath, state, m_idleTimeout);
    if (!listener.listen())
        throw IdentityProviderError(IdentityProviderError::Kind::browserUnavailable,
                                    QStringLiteral("Could not listen for the sign-in answer"));
    listener.start();
    const QString redirectUri =
        QStringLiteral("http://127.0.0.1:%1%2").arg(listener.port()).arg(m_settings.callbackPath);

    QUrl authorize(m_settings.domain + QStringLiteral("/authorize"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    q.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    q.addQueryItem(QStringLiteral("scope"), QString::fromLatin1(QUrl::toPercentEncoding(scope)));
    q.addQueryItem(QStringLiteral("audience"), QString::fromLatin1(QUrl::toPercentEncoding(audience)));
    q.addQueryItem(QStringLiteral("state"), state);
    q.addQueryItem(QStringLiteral("nonce"), nonce);
    q.addQueryItem(QStringLiteral("code_challenge"), pkce.challenge);
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    authorize.setQuery(q);

    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &listener, [&listener] {
        listener.finish(std::nullopt,
                        std::make_exception_ptr(IdentityProviderError(IdentityProviderError::Kind::timedOut,
                                                                      QStringLiteral("The sign-in timed out"))));
    });
    const int cancelId = cancel.onCancel([&listener] {
        listener.finish(std::nullopt,
                        std::make_exception_ptr(IdentityProviderError(IdentityProviderError::Kind::cancelled,
                                                                      QStringLiteral("The sign-in was cancelled"))));
    });
    timeout.start(m_loginTimeout);
    // A browser that cannot start does not end the sign-in: the login page offers the address
    // to open by hand, and the listener waits for it as for the browser.
    struct Offered {
        ~Offered() { PendingSignIn::shared().clear(); }
    } offered;
    if (!listener.done()) {
        const bool opened = m_browser->open(authorize);
        if (!opened)
            qCWarning(lcSignInBrowser, "Could not open the web browser for sign-in; the address is offered to copy");
        PendingSignIn::shared().publish(authorize, !opened);
    }
    if (!listener.done())
        co_await qCoro(&listener, &RedirectListener::finished);
    cancel.removeCallback(cancelId);
    timeout.stop();
    if (listener.m_error)
        std::rethrow_exception(listener.m_error);

    const QUrlQuery answer = *listener.m_query;
    if (answer.hasQueryItem(QStringLiteral("error")))
        throw IdentityProviderError(IdentityProviderError::Kind::providerRefused,
                                    QStringLiteral("The identity provider refused the sign-in (%1)")
                                        .arg(answer.queryItemValue(QStringLiteral("error")).left(64)));
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The sign-in answer has no code"));
    try {
        WebCredentials credentials = co_await exchange(code, pkce.verifier, redirectUri, nonce);
        listener.answer(true);
        co_return credentials;
    } catch (...) {
        listener.answer(false);
        throw;
    }
}

QCoro::Task<WebCredentials> IdentityProviderClient::exchange(QString code, QString verifier, QString redirectUri,
                                                             QString nonce)
{

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    form.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    form.addQueryItem(QStringLiteral("code_verifier"), verifier);
    form.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    const QJsonObject tokens = co_await postForm(m_settings.domain + QStringLiteral("/oauth/token"), form);

    WebCredentials credentials;
    credentials.accessToken = tokens.value(QStringLiteral("access_token")).toString();
    credentials.idToken = tokens.value(QStringLiteral("id_token")).toString();
    if (tokens.value(QStringLiteral("refresh_token")).isString())
        credentials.refreshToken = tokens.value(QStringLiteral("refresh_token")).toString();
    credentials.tokenType = tokens.value(QStringLiteral("token_type")).toString();
    credentials.expiresIn = tokens.value(QStringLiteral("expires_in")).toInteger();
    credentials.scope = tokens.value(QStringLiteral("scope")).toString();
    if (credentials.accessToken.isEmpty() || credentials.idToken.isEmpty())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The token answer is incomplete"));

    // The ID token is checked before anything in it is used.
    HttpRequest keysRequest{QUrl(m_settings.domain + QStringLiteral("/.well-known/jwks.json"))};
    keysRequest.setMethod(QStringLiteral("GET"));
    HttpReply keys;
    try {
        keys = co_await m_transport->send(keysRequest);
    } catch (const TransportError &e) {
        throw NetworkError::connectionFailed(std::make_shared<TransportError>(e));
    }
    if (keys.head.statusCode.value_or(0) != 200)
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The provider's keys are unavailable"));
    credentials.idTokenClaims = IdTokenVerifier::verify(credentials.idToken, keys.body, issuer(), m_settings.clientId,
                                                        nonce, QDateTime::currentSecsSinceEpoch());
    co_return credentials;
}

QCoro::Task<RenewedTokens> IdentityProviderClient::renew(QString refreshToken)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(refreshToken)));
    const QJsonObject tokens = co_await postForm(m_settings.domain + QStringLiteral("/oauth/token"), form);
    RenewedTokens renewed;
    renewed.accessToken = tokens.value(QStringLiteral("access_token")).toString();
    if (renewed.accessToken.isEmpty())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The token answer is incomplete"));
    if (tokens.value(QStringLiteral("refresh_token")).isString())
        renewed.refreshToken = tokens.value(QStringLiteral("refresh_token")).toString();
    co_return renewed;
}

QCoro::Task<QJsonObject> IdentityProviderClient::userInfo(QString accessToken)
{
    HttpRequest request{QUrl(m_settings.domain + QStringLiteral("/userinfo"))};
    request.setMethod(QStringLiteral("GET"));
    request.setValue(QStringLiteral("Bearer ") + accessToken, QStringLiteral("Authorization"));
    HttpReply result;
    try {
        result = co_await m_transport->send(request);
    } catch (const TransportError &e) {
        throw NetworkError::connectionFailed(std::make_shared<TransportError>(e));
    }
    const int status = result.head.statusCode.value_or(0);
    if (status != 200)
        throw NetworkError::httpError(status, QByteArray());
    const QJsonObject info = parseJsonObject(result.body, "user information");
    if (!info.value(QStringLiteral("sub")).isString())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The user information has no subject"));
    co_return info;
}

QCoro::Task<> IdentityProviderClient::clearSession(bool federated)
{
    QUrl url(m_settings.domain + QStringLiteral("/v2/logout"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    if (federated)
        q.addQueryItem(QStringLiteral("federated"), QString());
    url.setQuery(q);
    // The provider's sign-in lives in the cookies of the browser that signed in; a request of
    // our own carries none of them and would end nothing. So the browser opens the address.
    if (!m_browser || !m_browser->open(url))
        throw IdentityProviderError(IdentityProviderError::Kind::browserUnavailable,
                                    QStringLiteral("Could not open the web browser for sign-out"));
    co_return;
}

} // namespace qw

#include "IdentityProvider.moc"
