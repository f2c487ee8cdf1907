// glib headers first: Qt's "signals" keyword clashes with their member names.
#include <libsecret/secret.h>

#include "Keychain.h"

#include "Constants.h"
#include "Logging.h"

#include <openssl/rand.h>

QW_LOGGING_CATEGORY(lcKeychain, "KeychainManager")

namespace qw {

KeychainError::KeychainError(Kind kind, int status) : Error(describe(kind, status)), m_kind(kind), m_status(status) {}

QString KeychainError::describe(Kind kind, int status)
{
    switch (kind) {
    case Kind::unexpectedStatus: return QStringLiteral("Unexpected keychain error: %1").arg(status);
    case Kind::savingError: return QStringLiteral("Failed to save item to keychain");
    case Kind::loadError: return QStringLiteral("Failed to load item from keychain");
    case Kind::deleteError: return QStringLiteral("Failed to delete item from keychain");
    case Kind::dataEncodingError: return QStringLiteral("Failed to encode data for keychain storage");
    case Kind::dataDecodingError: return QStringLiteral("Failed to decode data from keychain");
    case Kind::itemNotFound: return QStringLiteral("Item not found in keychain");
    case Kind::duplicateItem: return QStringLiteral("Item already exists in keychain");
    }
    return {};
}

QString accountText(KeychainManagerKey key)
{
    switch (key) {
    case KeychainManagerKey::userCredentials: return QStringLiteral("App credentials");
    case KeychainManagerKey::encryptionToken: return QStringLiteral("Fqgghyrq Bfzwl");
    }
    return {};
}

std::optional<KeychainManagerKey> keychainKeyFromAccount(const QString &account)
{
    for (auto key : {KeychainManagerKey::userCredentials, KeychainManagerKey::encryptionToken})
        if (accountText(key) == account)
            return key;
    return std::nullopt;
}

// ---- libsecret ---------------------------------------------------------------------------

namespace {
const SecretSchema *schema()
{
    static const SecretSchema s = {"org.quillderwaven.GenericPassword",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

struct GErrorHolder {
    GError *error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

struct SecretValueHolder {
    SecretValue *value = nullptr;
    ~SecretValueHolder()
    {
        if (value)
            secret_value_unref(value);
    }
};

int lookup(const QString &service, const QString &account, QByteArray *data)
{
    GErrorHolder err;
    SecretValueHolder value;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    value.value = secret_password_lookup_binary_sync(schema(), nullptr, &err.error, "service", s.constData(), "account",
                                                     a.constData(), nullptr);
    if (err.error)
        return KeychainStatus::notAvailable;
    if (!value.value)
        return KeychainStatus::itemNotFound;
    if (data) {
        gsize length = 0;
        const gchar *bytes = secret_value_get(value.value, &length);
        *data = QByteArray(bytes, static_cast<qsizetype>(length));
    }
    return KeychainStatus::success;
}

int store(const QString &service, const QString &account, const QByteArray &data)
{
    GErrorHolder err;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const QByteArray label = (service + QStringLiteral(": ") + account).toUtf8();
    SecretValueHolder value;
    value.value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    const gboolean ok =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.value, nullptr,
                                          &err.error, "service", s.constData(), "account", a.constData(), nullptr);
    return (ok && !err.error) ? KeychainStatus::success : KeychainStatus::notAvailable;
}
} // namespace

int LibsecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    const int existing = lookup(service, account, nullptr);
    if (existing == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    if (existing != KeychainStatus::itemNotFound)
        return existing;
    return store(service, account, data);
}

int LibsecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    const int existing = lookup(service, account, nullptr);
    if (existing != KeychainStatus::success)
        return existing;
    // Storing under the same attributes replaces the item's secret in place.
    return store(service, account, data);
}

int LibsecretBackend::copy(const QString &service, const QString &account, QByteArray &data)
{
    return lookup(service, account, &data);
}

int LibsecretBackend::remove(const QString &service, const QString &account)
{
    GErrorHolder err;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &err.error, "service", s.constData(),
                                                        "account", a.constData(), nullptr);
    if (err.error)
        return KeychainStatus::notAvailable;
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

// ---- memory ------------------------------------------------------------------------------

int MemorySecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    if (m_fail)
        return *m_fail;
    auto [it, inserted] = m_items.try_emplace({service, account}, data);
    return inserted ? KeychainStatus::success : KeychainStatus::duplicateItem;
}

int MemorySecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    if (m_fail)
        return *m_fail;
    auto it = m_items.find({service, account});
    if (it == m_items.end())
        return KeychainStatus::itemNotFound;
    it->second = data;
    return KeychainStatus::success;
}

int MemorySecretBackend::copy(const QString &service, const QString &account, QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    if (m_fail)
        return *m_fail;
    auto it = m_items.find({service, account});
    if (it == m_items.end())
        return KeychainStatus::itemNotFound;
    data = it->second;
    return KeychainStatus::success;
}

int MemorySecretBackend::remove(const QString &service, const QString &account)
{
    std::lock_guard lock(m_mutex);
    if (m_fail)
        return *m_fail;
    return m_items.erase({service, account}) ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void MemorySecretBackend::failWith(std::optional<int> status)
{
    std::lock_guard lock(m_mutex);
    m_fail = status;
}

// ---- store -------------------------------------------------------------------------------

KeychainStore::KeychainStore(std::shared_ptr<SecretBackend> backend, QString service)
    : m_backend(std::move(backend)), m_service(std::move(service))
{}

QByteArray KeychainStore::loadItem(KeychainManagerKey key) const
{
    QByteArray data;
    const int status = m_backend->copy(m_service, accountText(key), data);
    if (status == KeychainStatus::success)
        return data;
    if (status == KeychainStatus::itemNotFound)
        throw KeychainError(KeychainError::Kind::itemNotFound);
    qCDebug(lcKeychain, "Failed to load keychain item: %d", status);
    throw KeychainError(KeychainError::Kind::loadError);
}

void KeychainStore::saveItem(KeychainManagerKey key, const QByteArray &data, bool replace) const
{
    const QString account = accountText(key);
    const int status = m_backend->add(m_service, account, data);
    if (status == KeychainStatus::success) {
        qCDebug(lcKeychain, "Successfully saved keychain item: %s", qPrintable(account));
        return;
    }
    if (status == KeychainStatus::duplicateItem) {
        if (!replace)
            throw KeychainError(KeychainError::Kind::duplicateItem);
        const int updated = m_backend->update(m_service, account, data);
        if (updated == KeychainStatus::success) {
            qCDebug(lcKeychain, "Successfully updated keychain item: %s", qPrintable(account));
            return;
        }
        qCDebug(lcKeychain, "Failed to update keychain item: %d", updated);
        throw KeychainError(KeychainError::Kind::unexpectedStatus, updated);
    }
    qCDebug(lcKeychain, "Failed to save keychain item: %d", status);
    throw KeychainError(KeychainError::Kind::savingError);
}

void KeychainStore::deleteItem(KeychainManagerKey key) const
{
    const QString account = accountText(key);
    const int status = m_backend->remove(m_service, account);
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) {
        qCDebug(lcKeychain, "Successfully deleted keychain item: %s", qPrintable(account));
        return;
    }
    qCDebug(lcKeychain, "Failed to delete keychain item: %d", status);
    throw KeychainError(KeychainError::Kind::deleteError);
}

void KeychainStore::generateEncryptionKey() const
{
    QByteArray key(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), key.size()) != 1)
        throw KeychainError(KeychainError::Kind::dataEncodingError);
    std::lock_guard lock(m_keyMutex);
    m_cachedKey.reset();
    saveItem(KeychainManagerKey::encryptionToken, key, true);
}

void KeychainStore::deleteEncryptionKey() const
{
    std::lock_guard lock(m_keyMutex);
    m_cachedKey.reset();
    deleteItem(KeychainManagerKey::encryptionToken);
}

QByteArray KeychainStore::loadEncryptionKey() const
{
    std::lock_guard lock(m_keyMutex);
    if (!m_cachedKey)
        m_cachedKey = loadItem(KeychainManagerKey::encryptionToken);
    return *m_cachedKey;
}

namespace {
std::shared_ptr<SecretBackend> &sharedBackendSlot()
{
    static std::shared_ptr<SecretBackend> backend;
    return backend;
}
} // namespace

void KeychainStore::installSharedBackend(std::shared_ptr<SecretBackend> backend)
{
    sharedBackendSlot() = std::move(backend);
}

KeychainStore &KeychainStore::shared()
{
    static KeychainStore store(sharedBackendSlot() ? sharedBackendSlot() : std::make_shared<LibsecretBackend>(),
                               config::appDisplayName());
    return store;
}

} // namespace qw
