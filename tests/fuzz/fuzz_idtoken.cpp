// The ID token check and the provider's key set. First byte even: the rest is
// "<token>\n<key set>" as received. Odd: the rest is a claims payload that this target signs
// with its own key, so the claim checks behind the signature are reached too.
#include "backend/IdTokenVerifier.h"
#include "core/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdlib>

using namespace qw;

namespace {
const QString issuer = QStringLiteral("https://id.example/");
const QString audience = QStringLiteral("quillderwaven-desktop");
const QString nonce = QStringLiteral("n-1");
// A fixed instant instead of the clock, so an input gives the same result on each run.
constexpr qint64 now = 1760000000;

QByteArray b64url(const QByteArray &bytes)
{
    // Unpadded URL-safe form, as JWTs and JWKs need: the bytes 01 00 01 become "AQAB", a single 01
    // becomes "AQ".
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray bignum(EVP_PKEY *key, const char *name)
{
    // Null on entry makes OpenSSL allocate the number, which is then ours to free.
    BIGNUM *bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    // The shortest big-endian form, with no leading zero byte: 256 bytes for a 2048-bit modulus.
    QByteArray out(BN_num_bytes(bn), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char *>(out.data()));
    BN_free(bn);
    return out;
}

struct Signer {
    // Must stay declared before jwks, whose initialiser reads the key.
    EVP_PKEY *key = EVP_RSA_gen(2048);
    // Holds the public half only; its kid has to match the one in the header that sign() writes.
    QByteArray jwks =
        QJsonDocument(
            QJsonObject{{"keys", QJsonArray{QJsonObject{
                                     {"kty", "RSA"},
                                     {"kid", "k1"},
                                     {"alg", "RS256"},
                                     {"use", "sig"},
                                     {"n", QString::fromLatin1(b64url(bignum(key, OSSL_PKEY_PARAM_RSA_N)))},
                                     {"e", QString::fromLatin1(b64url(bignum(key, OSSL_PKEY_PARAM_RSA_E)))}}}}})
            .toJson();

    QString sign(const QByteArray &payload) const
    {
        // The signature covers the encoded header and payload with the dot between them. The
        // payload may be any bytes, not just JSON.
        const QByteArray input = b64url(R"({"alg":"RS256","typ":"JWT","kid":"k1"})") + '.' + b64url(payload);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        size_t length = 0;
        QByteArray signature;
        // With no output buffer, EVP_DigestSign only reports the largest length; the second call
        // signs and sets the real one, to which the buffer is then cut.
        if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(md, nullptr, &length, reinterpret_cast<const unsigned char *>(input.constData()),
                           input.size()) == 1) {
            signature.resize(qsizetype(length));
            EVP_DigestSign(md, reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(input.constData()), input.size());
            signature.resize(qsizetype(length));
        }
        EVP_MD_CTX_free(md);
        return QString::fromLatin1(input + '.' + b64url(signature));
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Made on the first call and kept, since generating an RSA key for each input would be slow.
    static const Signer signer;
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    try {
        if (data[0] % 2 == 0) {
            // Without a newline the whole rest is the token and the key set is empty.
            const qsizetype split = rest.indexOf('\n');
            const QByteArray token = split < 0 ? rest : rest.left(split);
            const QByteArray keys = split < 0 ? QByteArray() : rest.mid(split + 1);
            IdTokenVerifier::decodeClaims(QString::fromLatin1(token));
            IdTokenVerifier::verify(QString::fromLatin1(token), keys, issuer, audience, nonce, now);
            // Reached only when neither call above threw; an abort is no exception, so the catch
            // below can't swallow it.
            std::abort(); // nothing unsigned by a known key may pass
        } else {
            const QJsonObject claims =
                IdTokenVerifier::verify(signer.sign(rest), signer.jwks, issuer, audience, nonce, now);
            // What passes is in its time window, issue time included (60 s of skew).
            const QJsonValue iat = claims.value(QStringLiteral("iat"));
            const QJsonValue exp = claims.value(QStringLiteral("exp"));
            // A missing claim is no double and aborts too. An iat of 1760000060 passes, 1760000061
            // aborts; an exp of 1759999940 passes, 1759999939 aborts.
            if (!iat.isDouble() || !(iat.toDouble() <= double(now + 60)) || !exp.isDouble() ||
                !(exp.toDouble() >= double(now - 60)))
                std::abort();
        }
    } catch (const Error &) {
    }
    return 0;
}
