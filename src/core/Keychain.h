#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace qw {

// Status codes of the item primitives.
namespace KeychainStatus {
constexpr int success = 0;
constexpr int duplicateItem = -25299;
constexpr int itemNotFound = -25300;
constexpr int notAvailable = -25291; // no Secret Service, locked or refused
} // namespace KeychainStatus

class KeychainError : public Error {
public:
    enum class Kind {
        unexpectedStatus,
        savingError,
        loadError,
        deleteError,
        dataEncodingError,
        dataDecodingError,
        itemNotFound,
        duplicateItem
    };
    explicit KeychainError(Kind kind, int status = 0);
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    static QString describe(Kind kind, int status);
    Kind m_kind;
    int m_status;
};

enum class KeychainManagerKey { userCredentials, encryptionToken };
QString accountText(KeychainManagerKey key);
std::optional<KeychainManagerKey> keychainKeyFromAccount(const QString &account);

// Where the items live: the Secret Service in the running application, memory in unit tests.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual int add(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int update(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int copy(const QString &service, const QString &account, QByteArray &data) = 0;
    virtual int remove(const QString &service, const QString &account) = 0;
};

class LibsecretBackend final : public SecretBackend {
public:
    int add(const QString &service, const QString &account, const QByteArray &data) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int copy(const QString &service, const QString &account, QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
};

class MemorySecretBackend final : public SecretBackend {
public:
    int add(const QString &service, const QString &account, const QByteArray &data) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int copy(const QString &service, const QString &account, QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
    // Test hook: every primitive answers this status instead of working.
    void failWith(std::optional<int> status);

private:
    std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    std::optional<int> m_fail;
};

// The item primitives and the encryption key of one keychain service. The loaded key is
// kept in memory and dropped whenever the key item is saved or deleted.
class KeychainStore {
public:
    explicit KeychainStore(std::shared_ptr<SecretBackend> backend, QString service);

    QByteArray loadItem(KeychainManagerKey key) const;
    void saveItem(KeychainManagerKey key, const QByteArray &data, bool replace) const;
    void deleteItem(KeychainManagerKey key) const;

    void generateEncryptionKey() const;
    void deleteEncryptionKey() const;
    QByteArray loadEncryptionKey() const; // 32 bytes

    const QString &service() const { return m_service; }

    // The process-wide store for the application's service. The backend defaults to the
    // Secret Service; tests install another one before first use.
    static KeychainStore &shared();
    static void installSharedBackend(std::shared_ptr<SecretBackend> backend);

private:
    std::shared_ptr<SecretBackend> m_backend;
    QString m_service;
    mutable std::mutex m_keyMutex;
    mutable std::optional<QByteArray> m_cachedKey;
};

} // namespace qw
