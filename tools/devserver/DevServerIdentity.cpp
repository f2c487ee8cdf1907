// The provider half: authorize (auto-approved, PKCE), token (code and refresh grants, refresh
// tokens rotate), user info, logout and the published signing keys. ID tokens are RS256 JWTs.
#include "DevServer.h"

#include "core/Helpers.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace qw::dev {

namespace {
QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Makes authorization codes and refresh tokens: the prefix plus 43 characters from 32 random
// bytes. Access tokens come from mintAccessToken() instead, which also records their expiry.
QString randomText(const char *prefix)
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(prefix) + QString::fromLatin1(b64url(bytes));
}

// Returns a key number as big-endian bytes without leading zeros, the form a JWK needs before
// base64url. The exponent 65537 becomes the bytes 01 00 01, published as "AQAB". A parameter the
// key lacks gives an empty array.
QByteArray bnBytes(EVP_PKEY *key, const char *name)
{
    // Must start null: OpenSSL then allocates the number, and this function has to free it.
    BIGNUM *bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn))
        return {};
    QByteArray out(BN_num_bytes(bn), Qt::Uninitialized);
    BN_bn2bin(bn, reinterpret_cast<unsigned char *>(out.data()));
    BN_free(bn);
    return out;
}

DevServer::Answer jsonAnswer(int status, const QJsonObject &o)
{
    return {status, QJsonDocument(o).toJson(QJsonDocument::Compact)};
}

// Provider errors use the OAuth shape of "error" and "error_description", not the envelope() of
// the REST routes, because OAuth clients look for those names.
DevServer::Answer oauthError(int status, const QString &error, const QString &description)
{
    return jsonAnswer(status, {{"error", error}, {"error_description", description}});
}

// Token requests arrive form-encoded, which QUrlQuery can parse like a URL query. Values that may
// hold escapes are read with FullyDecoded by the caller.
QUrlQuery formOf(const QHttpServerRequest &request)
{
    QUrlQuery form(QString::fromUtf8(request.body()));
    return form;
}
} // namespace

// One key pair per process, made at first use (generating RSA keys is slow).
struct DevServer::SigningKey {
    EVP_PKEY *key = nullptr;
    QString kid;
    // The struct owns the key, so it must not be copied: two copies would free the same key.
    ~SigningKey() { EVP_PKEY_free(key); }

    // Signs in two passes: the first, without a buffer, asks for the space needed, and the second
    // writes the signature. If setup or the size query fails, the result is empty.
    QByteArray sign(const QByteArray &data) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t length = 0;
        QByteArray signature;
        if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                           data.size()) == 1) {
            signature.resize(static_cast<qsizetype>(length));
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(data.constData()), data.size());
            // The second pass reports the length really written, so the buffer is cut to it. A
            // 2048-bit RSA signature has 256 bytes.
            signature.resize(static_cast<qsizetype>(length));
        }
        EVP_MD_CTX_free(ctx);
        return signature;
    }
};

DevServer::~DevServer() = default;

void DevServer::initSigningKey()
{
    // Every DevServer in the process shares this key, so a token signed by one instance verifies
    // against the jwks() of another. The static keeps its own reference, so destroying a server
    // does not free the key.
    static const std::shared_ptr<SigningKey> shared = [] {
        auto k = std::make_shared<SigningKey>();
        k->key = EVP_RSA_gen(2048);
        // The number is padded to eight hex digits, so 0x1a2b gives "dev-00001a2b". A fresh id for
        // each process lets a client that caches keys by id notice the new key after a restart.
        k->kid = QStringLiteral("dev-%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        return k;
    }();
    m_key = shared;
}

QByteArray DevServer::jwks() const
{
    // Only the modulus and the public exponent are published. The kid must equal the one signJwt()
    // puts in its header, since clients pick the verification key by it.
    const QJsonObject jwk{{"kty", "RSA"},
                          {"use", "sig"},
                          {"alg", "RS256"},
                          {"kid", m_key->kid},
                          {"n", QString::fromLatin1(b64url(bnBytes(m_key->key, OSSL_PKEY_PARAM_RSA_N)))},
                          {"e", QString::fromLatin1(b64url(bnBytes(m_key->key, OSSL_PKEY_PARAM_RSA_E)))}};
    return QJsonDocument(QJsonObject{{"keys", QJsonArray{jwk}}}).toJson(QJsonDocument::Compact);
}

QByteArray DevServer::signJwt(const QJsonObject &claims) const
{
    const QJsonObject header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", m_key->kid}};
    // The signature covers the encoded text, not the JSON, so the same string has to be both
    // signed and sent.
    const QByteArray input = b64url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                             b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.' + b64url(m_key->sign(input));
}

// Compares the decoded path exactly, case included. A trailing slash leaves an empty last segment,
// so "authorize/" does not match. The names returned are the keys failRoute() takes and the ones
// answerIdentity() branches on; a new route needs both places.
std::optional<QString> DevServer::matchIdentity(const QString &method, const QStringList &s) const
{
    const QString path = s.join(QLatin1Char('/'));
    if (method == QLatin1String("GET") && path == QLatin1String("authorize"))
        return QStringLiteral("oidc.authorize");
    if (method == QLatin1String("POST") && path == QLatin1String("oauth/token"))
        return QStringLiteral("oidc.token");
    if (method == QLatin1String("GET") && path == QLatin1String("userinfo"))
        return QStringLiteral("oidc.userinfo");
    if (method == QLatin1String("GET") && path == QLatin1String("v2/logout"))
        return QStringLiteral("oidc.logout");
    if (method == QLatin1String("GET") && path == QLatin1String(".well-known/jwks.json"))
        return QStringLiteral("oidc.jwks");
    if (method == QLatin1String("GET") && path == QLatin1String(".well-known/openid-configuration"))
        return QStringLiteral("oidc.configuration");
    return std::nullopt;
}

// Shared by both grants. Each call mints an access token and a refresh token, so a client has to
// store the new pair after a refresh as well.
DevServer::Answer DevServer::issueTokens(const QString &sub, const QString &clientId, const QString &nonce,
                                         const QString &audience, bool withIdToken)
{
    Q_UNUSED(audience);
    const QString accessToken = mintAccessToken(sub);
    const QString refreshToken = randomText("dev-rt-");
    // Only the subject is kept, without an expiry: a refresh token stays usable until it is
    // redeemed.
    m_refreshTokens.insert(refreshToken, sub);
    // expires_in repeats the one-hour default lifetime of mintAccessToken(); change them together,
    // or clients will refresh too late or too early.
    QJsonObject answer{{"access_token", accessToken},
                       {"refresh_token", refreshToken},
                       {"token_type", "Bearer"},
                       {"expires_in", 3600},
                       {"scope", "openid profile email offline_access"}};
    if (withIdToken) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The issuer ends in a slash and must equal the "issuer" of the configuration answer,
        // which clients compare as text. A nonce override applies to every ID token until the test
        // empties it.
        QJsonObject claims{{"iss", oidcDomain() + QLatin1Char('/')},
                           {"aud", clientId},
                           {"iat", now},
                           {"exp", now + idTokenLifetimeSeconds},
                           {"nonce", nextIdTokenNonceOverride.isEmpty() ? nonce : nextIdTokenNonceOverride},
                           {"email", m_user.email},
                           {"given_name", m_user.givenName},
                           {"family_name", m_user.familyName},
                           {"picture", m_user.picture}};
        // Left out on request, so a test can see how a client treats an ID token without a
        // subject.
        if (!omitSubInIdToken)
            claims.insert("sub", sub);
        answer.insert("id_token", QString::fromLatin1(signJwt(claims)));
    }
    return jsonAnswer(200, answer);
}

DevServer::Answer DevServer::answerIdentity(const QString &route, const QHttpServerRequest &request)
{
    const QUrlQuery query = request.query();
    if (route == QLatin1String("oidc.jwks"))
        return {200, jwks()};
    if (route == QLatin1String("oidc.configuration")) {
        // Every endpoint is derived from the current origin, so a client that reads this document
        // follows whatever port listen() obtained.
        const QString d = oidcDomain();
        return jsonAnswer(200, {{"issuer", d + "/"},
                                {"authorization_endpoint", d + "/authorize"},
                                {"token_endpoint", d + "/oauth/token"},
                                {"userinfo_endpoint", d + "/userinfo"},
                                {"jwks_uri", d + "/.well-known/jwks.json"},
                                {"end_session_endpoint", d + "/v2/logout"},
                                {"code_challenge_methods_supported", QJsonArray{"S256"}},
                                {"id_token_signing_alg_values_supported", QJsonArray{"RS256"}}});
    }
    if (route == QLatin1String("oidc.authorize")) {
        const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        // Only loopback redirects: the code must not leave the machine.
        if (!redirect.isValid() || redirect.scheme() != QLatin1String("http") ||
            redirect.host() != QLatin1String("127.0.0.1"))
            return oauthError(400, "invalid_request", "redirect_uri must be a loopback http address");
        // Refusing other challenge methods here lets the token step assume SHA-256. These errors
        // are answered directly with 400 and do not travel through the redirect.
        if (query.queryItemValue("response_type") != QLatin1String("code") ||
            query.queryItemValue("code_challenge_method") != QLatin1String("S256") ||
            query.queryItemValue("code_challenge").isEmpty() || query.queryItemValue("client_id").isEmpty())
            return oauthError(400, "invalid_request", "code flow with an S256 challenge is required");
        QUrl target = redirect;
        QUrlQuery back;
        // Switching approval off acts like a user who declines: the redirect still happens, with
        // an error in place of the code.
        if (!autoApprove) {
            back.addQueryItem("error", "access_denied");
        } else {
            const QString code = randomText("dev-code-");
            // The code remembers what the token request must later match, and lives 300 seconds.
            // The redirect address is kept as text, so the client has to repeat it in the same
            // form.
            m_codes.insert(code,
                           {m_user.sub, query.queryItemValue("client_id"), redirect.toString(),
                            query.queryItemValue("code_challenge"), query.queryItemValue("nonce", QUrl::FullyDecoded),
                            query.queryItemValue("audience", QUrl::FullyDecoded),
                            query.queryItemValue("scope", QUrl::FullyDecoded),
                            QDateTime::currentDateTimeUtc().addSecs(300)});
            back.addQueryItem("code", code);
        }
        // The state is passed on still encoded, because QUrlQuery reads percent signs in values as
        // escapes. Decoded, "%2541" would become "%41" and reach the client as "A", failing its
        // state check.
        back.addQueryItem("state", query.queryItemValue("state", QUrl::FullyEncoded));
        target.setQuery(back);
        Answer a{302, QByteArray()};
        a.headers.append({"Location", target.toString(QUrl::FullyEncoded).toUtf8()});
        return a;
    }
    if (route == QLatin1String("oidc.token")) {
        // Counts refused requests too, since it comes before any check.
        ++m_tokenEndpointCalls;
        const QUrlQuery form = formOf(request);
        const QString grant = form.queryItemValue("grant_type");
        if (grant == QLatin1String("authorization_code")) {
            const QString code = form.queryItemValue("code", QUrl::FullyDecoded);
            const auto it = m_codes.find(code);
            if (it == m_codes.end() || it->expiresAt < QDateTime::currentDateTimeUtc())
                return oauthError(400, "invalid_grant", "unknown or expired code");
            // Copied first because erasing invalidates the iterator. The code is spent before the
            // PKCE check, so a wrong verifier uses it up and the client must authorize again.
            const PendingCode pending = *it;
            m_codes.erase(it); // one use only
            const QByteArray verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded).toUtf8();
            // Repeats the client's S256 computation: the SHA-256 of the verifier in base64url
            // without padding, 43 characters. Padding on either side would make the comparison
            // fail.
            const QString challenge =
                QString::fromLatin1(b64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)));
            if (verifier.isEmpty() || challenge != pending.codeChallenge)
                return oauthError(400, "invalid_grant", "PKCE verification failed");
            // Both values must repeat those of the authorize request, which ties the code to the
            // client and address it was issued for.
            if (form.queryItemValue("redirect_uri", QUrl::FullyDecoded) != pending.redirectUri ||
                form.queryItemValue("client_id") != pending.clientId)
                return oauthError(400, "invalid_grant", "redirect_uri or client_id does not match");
            return issueTokens(pending.sub, pending.clientId, pending.nonce, pending.audience, true);
        }
        if (grant == QLatin1String("refresh_token")) {
            const QString token = form.queryItemValue("refresh_token", QUrl::FullyDecoded);
            const auto it = m_refreshTokens.find(token);
            if (it == m_refreshTokens.end())
                return oauthError(403, "invalid_grant", "unknown refresh token");
            // Taken before the erase, which invalidates the iterator. Sending the old token again
            // gets the 403 above.
            const QString sub = *it;
            m_refreshTokens.erase(it); // rotation: a refresh token works once
            // A refresh returns no ID token, so no nonce is needed.
            return issueTokens(sub, form.queryItemValue("client_id"), QString(), QString(), false);
        }
        // A request without any grant_type ends here too.
        return oauthError(400, "unsupported_grant_type", "grant_type not supported");
    }
    if (route == QLatin1String("oidc.userinfo")) {
        const QString authorization = QString::fromUtf8(request.value("Authorization"));
        // Follows the same rule as the REST routes in dispatch(), repeated because identity routes
        // are not checked there. A missing header, another scheme and an expired token all give
        // the same 401.
        const auto sub =
            authorization.startsWith(QLatin1String("Bearer ")) ? subjectOf(authorization.mid(7)) : std::nullopt;
        if (!sub)
            return oauthError(401, "invalid_token", "access token not accepted");
        // The subject is the one the token was minted for, while the other fields describe the
        // user set at this moment.
        return jsonAnswer(200, {{"sub", *sub},
                                {"email", m_user.email},
                                {"given_name", m_user.givenName},
                                {"family_name", m_user.familyName},
                                {"picture", m_user.picture}});
    }
    if (route == QLatin1String("oidc.logout")) {
        // Logout is only counted; issued tokens remain as they are, and a test that needs them
        // gone calls revokeAllAccessTokens().
        ++m_logoutCalls;
        return {200, QByteArray("<html><body>Signed out.</body></html>"), "text/html"};
    }
    // Reached only by a route name that has no branch above.
    return {404, QByteArray()};
}

} // namespace qw::dev
