/*
 * Keeps the user's credentials as a JSON record in a KeychainStore and builds HTTP headers from
 * them. Header calls go through loadUserCredentials, which reads and decodes the record each time,
 * so no copy of the token is held here. The other operations are handed to the store, and its
 * tasks are returned to the caller to await.
 */
#include "KeychainManager.h"

#include "Json.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcKeychainManager, "KeychainManager")

namespace qw {

// Only a reference is kept, so the store must outlive this object. That is also how const methods
// can change what is stored.
KeychainManagerImpl::KeychainManagerImpl(KeychainStore &store) : m_store(store) {}

std::shared_ptr<KeychainManagerImpl> KeychainManagerImpl::shared()
{
    static auto instance = std::make_shared<KeychainManagerImpl>();
    return instance;
}

HeaderMap KeychainManagerImpl::authorizationHeader() const
{
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + loadUserCredentials().accessToken}};
}

HeaderMap KeychainManagerImpl::requestHeaders() const
{
    // The bearer entry comes first, so a failure to load the credentials throws before anything
    // else is built.
    HeaderMap headers = authorizationHeader();
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return headers;
}

QCoro::Task<> KeychainManagerImpl::load() { return m_store.load(); }

QCoro::Task<> KeychainManagerImpl::saveUserCredentials(UserAPIResponse credentials) const
{
    // Encoding a record cannot fail here; only the item write can.
    return m_store.saveItem(KeychainManagerKey::userCredentials, credentials.toJson(), true);
}

UserAPIResponse KeychainManagerImpl::loadUserCredentials() const
{
    // Outside the try on purpose: the store's errors pass through unchanged, and only a record
    // that does not decode is translated to KeychainError.
    const QByteArray bytes = m_store.loadItem(KeychainManagerKey::userCredentials);
    try {
        return UserAPIResponse::fromJson(bytes);
    } catch (const DecodeError &e) {
        qCDebug(lcKeychainManager, "Failed to decode user credentials: %s", e.what());
        throw KeychainError(KeychainError::Kind::dataDecodingError);
    }
}

QCoro::Task<> KeychainManagerImpl::deleteUserCredentials() const
{
    return m_store.deleteItem(KeychainManagerKey::userCredentials);
}

QCoro::Task<> KeychainManagerImpl::generateEncryptionKey() const { return m_store.generateEncryptionKey(); }
QCoro::Task<> KeychainManagerImpl::deleteEncryptionKey() const { return m_store.deleteEncryptionKey(); }
QByteArray KeychainManagerImpl::loadEncryptionKey() const { return m_store.loadEncryptionKey(); }

} // namespace qw
