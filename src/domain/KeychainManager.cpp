#include "KeychainManager.h"

#include "Json.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcKeychainManager, "KeychainManager")

namespace qw {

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
    HeaderMap headers = authorizationHeader();
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    return headers;
}

void KeychainManagerImpl::saveUserCredentials(const UserAPIResponse &credentials) const
{
    // Encoding a record cannot fail here; only the item write can.
    m_store.saveItem(KeychainManagerKey::userCredentials, credentials.toJson(), true);
}

UserAPIResponse KeychainManagerImpl::loadUserCredentials() const
{
    const QByteArray bytes = m_store.loadItem(KeychainManagerKey::userCredentials);
    try {
        return UserAPIResponse::fromJson(bytes);
    } catch (const DecodeError &e) {
        qCDebug(lcKeychainManager, "Failed to decode user credentials: %s", e.what());
        throw KeychainError(KeychainError::Kind::dataDecodingError);
    }
}

void KeychainManagerImpl::deleteUserCredentials() const { m_store.deleteItem(KeychainManagerKey::userCredentials); }

void KeychainManagerImpl::generateEncryptionKey() const { m_store.generateEncryptionKey(); }
void KeychainManagerImpl::deleteEncryptionKey() const { m_store.deleteEncryptionKey(); }
QByteArray KeychainManagerImpl::loadEncryptionKey() const { return m_store.loadEncryptionKey(); }

} // namespace qw
