/*
 * Decodes a signed JWT and hands back its claims only when the signature and the claims pass.
 * verify picks candidate RSA keys from the key set, checks the signature over the first two parts,
 * and then compares issuer, audience, times and nonce. A refusal leaves through invalidToken,
 * which throws, so the code after a check can rely on its result. Nothing is kept between calls:
 * the caller brings the keys, the expected values and the current time.
 */
#include "IdTokenVerifier.h"

#include "IdentityProvider.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace qw {

namespace {

// Strict decoding: without the abort flag Qt skips characters outside the alphabet, and different
// texts would give the same bytes. A character beyond Latin-1 becomes '?' and fails as well.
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
    // Absent and malformed differ: absent gives nullopt for the caller to judge, while a JSON null
    // or a string is refused below.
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
    // The modulus and exponent arrive as big-endian bytes. The builder reads both numbers only in
    // OSSL_PARAM_BLD_to_param, so they must live until then.
    BIGNUM *bn = BN_bin2bn(reinterpret_cast<const unsigned char *>(n.constData()), int(n.size()), nullptr);
    BIGNUM *be = BN_bin2bn(reinterpret_cast<const unsigned char *>(e.constData()), int(e.size()), nullptr);
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *keyCtx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // The order matters, as each call uses what the ones before it made. Any failure leaves ok
    // false and falls through to the single cleanup path. A modulus under 2048 bits is refused
    // before the signature is looked at.
    if (bn && be && builder && keyCtx && md && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, bn) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, be) && (params = OSSL_PARAM_BLD_to_param(builder)) &&
        EVP_PKEY_fromdata_init(keyCtx) == 1 && EVP_PKEY_fromdata(keyCtx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1 &&
        EVP_PKEY_get_bits(key) >= 2048 && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1) {
        // Only 1 means a match; 0 and negative results are both failures.
        ok = EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(signature.constData()), signature.size(),
                              reinterpret_cast<const unsigned char *>(data.constData()), data.size()) == 1;
    }
    // The OpenSSL free functions accept null, so a chain that stopped early needs no separate
    // cleanup.
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(keyCtx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(bn);
    BN_free(be);
    return ok;
}

} // namespace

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
    // The algorithm is fixed here, not chosen by the token. An unreadable header parses to an
    // empty object and is refused here too.
    if (header.value(QStringLiteral("alg")).toString() != QLatin1String("RS256"))
        invalidToken(QStringLiteral("algorithm not accepted"));
    const QString kid = header.value(QStringLiteral("kid")).toString();

    // An unreadable key set becomes an empty array and ends as "signature not verified".
    const QJsonArray keys = QJsonDocument::fromJson(jwks).object().value(QStringLiteral("keys")).toArray();
    bool verified = false;
    for (const auto &value : keys) {
        const QJsonObject key = value.toObject();
        if (key.value(QStringLiteral("kty")).toString() != QLatin1String("RSA"))
            continue;
        // With a kid only keys of that id are tried; without one, every RSA key is.
        if (!kid.isEmpty() && key.value(QStringLiteral("kid")).toString() != kid)
            continue;
        const auto n = fromB64url(key.value(QStringLiteral("n")).toString());
        const auto e = fromB64url(key.value(QStringLiteral("e")).toString());
        // The signature covers the encoded text as received, dot included, not the decoded JSON.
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
    // The claim may be one string or an array holding the audience among others.
    const bool audienceOk =
        aud.isString() ? aud.toString() == audience : aud.isArray() && aud.toArray().contains(QJsonValue(audience));
    if (!audienceOk)
        invalidToken(QStringLiteral("audience"));
    const std::optional<double> exp = numericDate(claims, QStringLiteral("exp"));
    const std::optional<double> iat = numericDate(claims, QStringLiteral("iat"));
    const std::optional<double> nbf = numericDate(claims, QStringLiteral("nbf"));
    const double now = double(nowSeconds);
    const double leeway = double(leewaySeconds);
    // Expiry is required. With exp 1000 and leeway 60, a token still passes at 1060 and is refused
    // at 1061.
    if (!exp || *exp + leeway < now)
        invalidToken(QStringLiteral("expired"));
    // The leeway works the other way here: nbf 1000 is accepted from 940 on.
    if (nbf && *nbf - leeway > now)
        invalidToken(QStringLiteral("not yet valid"));
    // Issued at a stated time not ahead of ours by more than the skew allowed for exp and nbf.
    if (!iat)
        invalidToken(QStringLiteral("iat missing"));
    if (*iat - leeway > now)
        invalidToken(QStringLiteral("issued in the future"));
    // A missing claim reads as an empty string and would equal an empty expected nonce, so an
    // empty one is refused outright.
    if (claims.value(QStringLiteral("nonce")).toString() != nonce || nonce.isEmpty())
        invalidToken(QStringLiteral("nonce"));
    return claims;
}

} // namespace qw
