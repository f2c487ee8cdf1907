#pragma once

#include "UserAPIResponse.h"
#include "core/Keychain.h"

#include <QMap>
#include <QString>

namespace qw {

using HeaderMap = QMap<QString, QString>;

// The two secrets of the signed-in user; every operation may throw KeychainError. The Secret
// Service may wait on an unlock prompt, so nothing here waits for it on the caller's thread:
// `load` reads both items into memory once, early at start, and the reads are answered from
// memory; writes are awaited, and what they wrote is read back at once.
class KeychainManager {
public:
    virtual ~KeychainManager() = default;
    virtual QCoro::Task<> load() = 0;
    virtual HeaderMap requestHeaders() const = 0; // exactly three entries
    virtual HeaderMap authorizationHeader() const = 0;
    virtual QCoro::Task<> saveUserCredentials(UserAPIResponse credentials) const = 0;
    virtual UserAPIResponse loadUserCredentials() const = 0;
    virtual QCoro::Task<> deleteUserCredentials() const = 0;
    virtual QCoro::Task<> generateEncryptionKey() const = 0;
    virtual QCoro::Task<> deleteEncryptionKey() const = 0;
    virtual QByteArray loadEncryptionKey() const = 0;
};

class KeychainManagerImpl final : public KeychainManager {
public:
    explicit KeychainManagerImpl(KeychainStore &store = KeychainStore::shared());

    QCoro::Task<> load() override;
    HeaderMap requestHeaders() const override;
    HeaderMap authorizationHeader() const override;
    QCoro::Task<> saveUserCredentials(UserAPIResponse credentials) const override;
    UserAPIResponse loadUserCredentials() const override;
    QCoro::Task<> deleteUserCredentials() const override;
    QCoro::Task<> generateEncryptionKey() const override;
    QCoro::Task<> deleteEncryptionKey() const override;
    QByteArray loadEncryptionKey() const override;

    static std::shared_ptr<KeychainManagerImpl> shared();

private:
    KeychainStore &m_store;
};

} // namespace qw
