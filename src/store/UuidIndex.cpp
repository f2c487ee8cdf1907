/*
 * Derives a separate key from the store's encryption key and hashes record uuids with it. Callers
 * start at `current()`, which reads the key held in memory, or at `fromStoreKey()`; both go
 * through `hkdf`. `hash` and `fingerprint` then share `mac`, so one derived key determines both. A
 * failing OpenSSL call ends in a StoreError, never in a partial result.
 */
#include "UuidIndex.h"

#include "PersistenceManager.h"
#include "core/Keychain.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <mutex>

namespace qw {

namespace {
// Part of the derivation: changing one byte changes the derived key, and with it the hashes and
// the fingerprint.
constexpr char kInfo[] = "QuillderWaven store uuid index v1";
constexpr char kFingerprint[] = "QuillderWaven store uuid index key";

QByteArray hkdf(const QByteArray &key)
{
    QByteArray out(32, Qt::Uninitialized);
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The parameters hold pointers, not copies, so `key` and `kInfo` must outlive the derive call.
    // `sizeof kInfo - 1` leaves out the closing zero byte.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(key.constData()), size_t(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(kInfo), sizeof kInfo - 1),
        OSSL_PARAM_construct_end()};
    const bool ok =
        ctx && EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()), params) == 1;
    // Freed before the throw so that failure leaks nothing; both calls accept null.
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    if (!ok)
        throw StoreError(QStringLiteral("The uuid index key could not be derived"));
    return out;
}
} // namespace

std::optional<UuidIndexKey> UuidIndexKey::current()
{
    // Only the key in memory: the store never waits on the Secret Service (it is opened before
    // the window shows, and an unlock prompt may be open).
    const std::optional<QByteArray> inMemory = KeychainStore::shared().encryptionKeyInMemory();
    if (!inMemory || inMemory->isEmpty())
        return std::nullopt;
    const QByteArray &storeKey = *inMemory;
    // One derivation per store key, not one per look-up.
    static std::mutex mutex;
    static QByteArray lastStoreKey;
    static std::optional<UuidIndexKey> last;
    std::lock_guard lock(mutex);
    // If the derivation throws, neither static has changed, so the cached pair still matches.
    if (!last || lastStoreKey != storeKey) {
        last = fromStoreKey(storeKey);
        lastStoreKey = storeKey;
    }
    return last;
}

UuidIndexKey UuidIndexKey::fromStoreKey(const QByteArray &storeKey) { return UuidIndexKey(hkdf(storeKey)); }

QByteArray UuidIndexKey::mac(const QByteArray &data) const
{
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, m_key.constData(), size_t(m_key.size()),
                   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), out, sizeof out,
                   &length))
        throw StoreError(QStringLiteral("The uuid index hash could not be computed"));
    // Only the bytes written are kept: 32 for SHA-256, so 64 hex characters.
    return QByteArray(reinterpret_cast<const char *>(out), qsizetype(length));
}

QString UuidIndexKey::hash(const QString &uuid) const { return QString::fromLatin1(mac(uuid.toUtf8()).toHex()); }

QString UuidIndexKey::fingerprint() const { return QString::fromLatin1(mac(QByteArray(kFingerprint)).toHex()); }

} // namespace qw
