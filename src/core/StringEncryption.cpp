/*
 * Seals text with AES-256-GCM into base64 and opens it again. sealText and openText do the cipher
 * work on a key passed in; encryptThrowing and decryptThrowing fetch the key from the shared
 * keychain store and call them. Opening reverses sealing step by step: base64, length check,
 * decryption with tag check, then UTF-8, where a failure at any stage gives no text. decrypted
 * sits on top and turns a failure into a fallback reading.
 */
#include "StringEncryption.h"

#include "Keychain.h"
#include "Logging.h"

#include <QStringDecoder>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

QW_LOGGING_CATEGORY(lcSecureString, "SecureString")

namespace qw {

namespace {
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

QString describe(StringEncryptionError::Kind kind)
{
    using K = StringEncryptionError::Kind;
    switch (kind) {
    case K::failedEncodingStringToData: return QStringLiteral("Failed to encode string to data");
    case K::failedBase64Encoding: return QStringLiteral("Failed to encode data to base64");
    case K::failedBase64Decoding: return QStringLiteral("Failed to decode base64 string");
    case K::decryptionFailed: return QStringLiteral("Failed to decrypt data");
    case K::encryptionKeyNotAvailable: return QStringLiteral("Encryption key is not available");
    case K::invalidCiphertext: return QStringLiteral("Invalid ciphertext format");
    }
    return {};
}

// Frees the context on each way out, including the throws. EVP_CIPHER_CTX_new may return null, so
// both users test ctx first in their chain; a copy of this struct would free the same context
// twice.
struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<QByteArray> strictBase64(const QString &text)
{
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The length test demands full padding: "QQ==" decodes to "A", while "QQ" is refused. Empty
    // text passes and gives an empty array.
    if (!result || text.size() % 4 != 0)
        return std::nullopt;
    return *result;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

StringEncryptionError::StringEncryptionError(Kind kind) : Error(describe(kind)), m_kind(kind) {}

QString sealText(const QString &text, const QByteArray &key)
{
    // AES-256 takes exactly 32 key bytes, and OpenSSL reads that many through the bare pointer
    // without knowing the array's size.
    if (key.size() != 32)
        throw StringEncryptionError(StringEncryptionError::Kind::encryptionKeyNotAvailable);
    const QByteArray plain = text.toUtf8();
    // GCM ciphertext is as long as its plaintext, so the size is known beforehand: "hello" takes
    // 12 + 5 + 16 = 33 bytes, or 44 base64 characters.
    QByteArray box(kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    // A nonce must not repeat under one key in GCM. Drawing a new one per call also makes equal
    // texts seal to different results.
    if (RAND_bytes(out, kNonceSize) != 1)
        throw StringEncryptionError(StringEncryptionError::Kind::failedBase64Encoding);

    CipherCtx c;
    int len = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    // The order matters: cipher first, then nonce length, then key and nonce, and the tag can be
    // fetched only after the final step. The first failing call ends the chain.
    const bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, k, out) == 1 &&
        EVP_EncryptUpdate(c.ctx, out + kNonceSize, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, out + kNonceSize + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plain.size()) == 1;
    if (!ok)
        throw StringEncryptionError(StringEncryptionError::Kind::failedBase64Encoding);
    return QString::fromLatin1(box.toBase64());
}

std::optional<QString> openText(const QString &text, const QByteArray &key)
{
    const auto box = strictBase64(text);
    // Checking the length first keeps cipherLen from going negative; exactly 28 bytes is a sealed
    // empty text.
    if (!box || box->size() < kNonceSize + kTagSize || key.size() != 32)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(box->constData());
    const int cipherLen = static_cast<int>(box->size()) - kNonceSize - kTagSize;
    QByteArray plain(cipherLen, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());

    CipherCtx c;
    int len = 0;
    // The control call wants a non-const pointer, hence a copy of the tag.
    QByteArray tag = box->right(kTagSize);
    // The bytes in plain count for nothing until the final call has matched the tag, so they are
    // read only once the whole chain succeeded.
    const bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                    EVP_DecryptInit_ex(c.ctx, nullptr, nullptr,
                                       reinterpret_cast<const unsigned char *>(key.constData()), in) == 1 &&
                    EVP_DecryptUpdate(c.ctx, out, &len, in + kNonceSize, cipherLen) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, out + len, &len) == 1;
    if (!ok)
        return std::nullopt;
    return strictUtf8(plain);
}

QString encryptThrowing(const QString &text)
{
    try {
        return sealText(text, KeychainStore::shared().loadEncryptionKey());
    } catch (const Error &e) {
        qCDebug(lcSecureString, "Encryption failed: %s", e.what());
        // A bare throw passes on the same exception object, so callers still see its real type.
        throw;
    }
}

QString decryptThrowing(const QString &text)
{
    // A key that cannot be loaded surfaces as the store's own error; decryptionFailed covers what
    // openText rejects.
    const QByteArray key = KeychainStore::shared().loadEncryptionKey();
    if (auto plain = openText(text, key))
        return *plain;
    throw StringEncryptionError(StringEncryptionError::Kind::decryptionFailed);
}

QString decrypted(const QString &text)
{
    try {
        return decryptThrowing(text);
    } catch (const Error &e) {
        qCDebug(lcSecureString, "Decryption failed: %s", e.what());
    }
    // Reached only after a failed decryption. For example, "aGk=" comes back as "hi", while bytes
    // that are not UTF-8 give an empty string.
    const auto bytes = strictBase64(text);
    if (!bytes)
        return QString();
    return strictUtf8(*bytes).value_or(QString());
}

} // namespace qw
