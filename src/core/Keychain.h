#pragma once

#include "Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace qw {

// Status codes of the item primitives.
namespace KeychainStatus {
constexpr int success = 0;
constexpr int userCanceled = -128; // the user dismissed the unlock prompt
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
    // The keychain's status when it gave one; KeychainStatus::userCanceled: the user dismissed
    // the unlock prompt.
    int status() const { return m_status; }
    bool dismissed() const { return m_status == KeychainStatus::userCanceled; }

private:
    static QString describe(Kind kind, int status);
    Kind m_kind;
    int m_status;
};

enum class KeychainManagerKey { userCredentials, encryptionToken };
QString accountText(KeychainManagerKey key);
std::optional<KeychainManagerKey> keychainKeyFromAccount(const QString &account);

// Where the items live: the Secret Service in the running application, memory in unit tests.
// The primitives block (a D-Bus round trip that may wait on an unlock prompt): the store calls
// them on its worker thread only, one at a time.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual int add(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int update(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int copy(const QString &service, const QString &account, QByteArray &data) = 0;
    virtual int remove(const QString &service, const QString &account) = 0;
    // At exit, from any thread: a call waiting on an unlock prompt answers at once, not
    // available, the prompt left with the keychain for the user; no later call opens one.
    // Calls under way otherwise finish as usual.
    virtual void close() {}
};

class KeychainWorker;

// The two items of one keychain service, served from memory. The backend is only called on a
// worker thread, so nothing here waits on the Secret Service or an unlock prompt: `load` reads
// both items into memory (once, at start), reads are answered from memory, and writes change
// memory at once and reach the backend in the order they were made. A write that fails puts
// back what the keychain is known to hold. When the user dismisses the unlock prompt, that is
// the answer: both items read as not loaded and `load` asks no more, until a write gets through.
class KeychainStore {
public:
    // `exitGrace`: how long quitting waits for the calls asked for before it.
    explicit KeychainStore(std::shared_ptr<SecretBackend> backend, QString service,
                           std::chrono::milliseconds exitGrace = std::chrono::seconds(2));
    // As `finish` when it was not called; the store's worker is left to the exit when a call
    // does not end within the grace.
    ~KeychainStore();
    KeychainStore(const KeychainStore &) = delete;
    KeychainStore &operator=(const KeychainStore &) = delete;

    QCoro::Task<> load();
    // From memory: itemNotFound for an item known to be absent, loadError for one not loaded.
    QByteArray loadItem(KeychainManagerKey key) const;
    QCoro::Task<> saveItem(KeychainManagerKey key, QByteArray data, bool replace);
    QCoro::Task<> deleteItem(KeychainManagerKey key);

    QCoro::Task<> generateEncryptionKey();
    QCoro::Task<> deleteEncryptionKey();
    QByteArray loadEncryptionKey() const; // 32 bytes, from memory
    std::optional<QByteArray> encryptionKeyInMemory() const;

    const QString &service() const { return m_service; }

    // At quit, on the thread that made the store while its loop's events can still be sent: a
    // call waiting on an unlock prompt stops waiting (the prompt stays with the keychain), the
    // calls asked for before (a write under way) are waited for within the grace, and the
    // coroutines awaiting them finish now with their true outcome instead of being dropped
    // unfinished. Later calls fail at once. A call still running after the grace is left to the
    // exit, its caller not told.
    void finish();
    // The process's store, if it was ever made.
    static void finishSharedBeforeQuit();

    // The process-wide store for the application's service. The backend defaults to the
    // Secret Service; tests install another one before first use.
    static KeychainStore &shared();
    static void installSharedBackend(std::shared_ptr<SecretBackend> backend);

private:
    struct Slot {
        enum class State { unknown, present, absent, refused } state = State::unknown;
        QByteArray data;
        quint64 generation = 0; // counts writes, so an older read never overwrites a newer write
    };
    struct Held {
        Slot::State state = Slot::State::unknown;
        QByteArray data;
    };
    Slot &slot(KeychainManagerKey key) const;
    Held &held(KeychainManagerKey key) const;
    // Memory takes the value a write starts with; returns the write's number.
    quint64 begin(KeychainManagerKey key, Slot::State state, const QByteArray &data);
    // The keychain took the write: it holds that now.
    void confirm(KeychainManagerKey key, Slot::State state, const QByteArray &data);
    // The write numbered `generation` failed: memory answers what the keychain holds, unless a
    // later write is still on its way (its own outcome settles memory then).
    void restore(KeychainManagerKey key, quint64 generation);
    void clearRefusal();

    std::shared_ptr<SecretBackend> m_backend;
    QString m_service;
    std::chrono::milliseconds m_exitGrace;
    KeychainWorker *m_worker; // outlives the store when a call will not end
    mutable std::mutex m_mutex;
    mutable Slot m_credentials;
    mutable Slot m_key;
    // What the keychain is known to hold, as the outcomes of reads and writes came in (in the
    // order the worker ran them).
    mutable Held m_heldCredentials;
    mutable Held m_heldKey;
};

} // namespace qw
