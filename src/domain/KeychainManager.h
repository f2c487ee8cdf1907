#pragma once

#include "UserAPIResponse.h"
#include "core/Keychain.h"

#include <QMap>
#include <QString>

namespace qw {

using HeaderMap = QMap<QString, QString>;

// The two secrets of the signed-in user. All operations are synchronous and may throw
// KeychainError.
class KeychainManager {
public:
    virtual ~KeychainManager() = default;
    virtual HeaderMap requestHeaders() const = 0; // exactly three entries
    virtual HeaderMap authorizationHeader() const = 0;
    virtual void saveUserCredentials(const UserAPIResponse &credentials) const = 0;
    virtual UserAPIResponse loadUserCredentials() const = 0;
    virtual void deleteUserCredentials() const = 0;
    virtual void generateEncryptionKey() const = 0;
    virtual void deleteEncryptionKey() const = 0;
    virtual QByteArray loadEncryptionKey() const = 0;
};

class KeychainManagerImpl final : public KeychainManager {
public:
    explicit KeychainManagerImpl(KeychainStore &store = KeychainStore::shared());

    HeaderMap requestHeaders() const override;
    HeaderMap authorizationHeader() const override;
    void saveUserCredentials(const UserAPIResponse &credentials) const override;
    UserAPIResponse loadUserCredentials() const override;
    void deleteUserCredentials() const override;
    void generateEncryptionKey() const override;
    void deleteEncryptionKey() const override;
    QByteArray loadEncryptionKey() const override;

    static std::shared_ptr<KeychainManagerImpl> shared();

private:
    KeychainStore &m_store;
};

} // namespace qw
