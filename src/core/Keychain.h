#pragma once

#include "Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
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
// The primitives block (a D-Bus round trip that may wait on an unlock prompt): the store calls
// them on its worker thread only, one at a time.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual int add(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int update(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual int copy(const QString &service, const QString &account, QByteArray &data) = 0;
    virtual int remove(const QString &service, const QString &account) = 0;
    // Ends a call that waits on the user, and every later one, at once. From any thread, at exit.
    virtual void cancelPending() {}
};

class LibsecretBackend final : public SecretBackend {
public:
    LibsecretBackend();
    ~LibsecretBackend() override;
    int add(const QString &service, const QString &account, const QByteArray &data) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int copy(const QString &service, const QString &account, QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
    void cancelPending() override;

private:
    void *m_cancellable; // GCancellable
};

class MemorySecretBackend final : public SecretBackend {
public:
    int add(const QString &service, const QString &account, const QByteArray &data) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int copy(const QString &service, const QString &account, QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
    void cancelPending() override;
    // Test hook: every primitive answers this status instead of working.
    void failWith(std::optional<int> status);
    // Test hook for an open unlock prompt: from now on each call waits until `answer`; then it
    // answers `status`, or works as usual when none is given.
    void holdAnswers();
    void answer(std::optional<int> status);
    int waitingCalls() const;
    int calls() const;

private:
    int answerOrWork(const std::function<int()> &work);
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    std::optional<int> m_fail;
    bool m_holding = false;
    bool m_cancelled = false;
    std::optional<int> m_heldAnswer;
    int m_waiting = 0;
    int m_calls = 0;
};

// The two items of one keychain service, served from memory. The backend is only called on a
// worker thread, so nothing here waits on the Secret Service or an unlock prompt: `load` reads
// both items into memory (once, at start), reads are answered from memory, and writes change
// memory at once and reach the backend in the order they were made. A write that fails puts
// back what memory held before. When the user dismisses the unlock prompt, that is the answer:
// both items read as not loaded and `load` asks no more, until a write gets through.
class KeychainStore {
public:
    explicit KeychainStore(std::shared_ptr<SecretBackend> backend, QString service);
    // A call still waiting on the user is cancelled; the worker is given a moment, never more.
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
    // call waiting on the user is cancelled, the worker ends, and the coroutines awaiting it
    // finish now instead of being dropped unfinished. Later calls fail at once.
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
    Slot &slot(KeychainManagerKey key) const;
    // Memory takes the value a write starts with; returns what it held, numbered with the write.
    Slot begin(KeychainManagerKey key, Slot::State state, const QByteArray &data);
    // Puts `before` back unless another write came since the one numbered `generation`.
    void restore(KeychainManagerKey key, const Slot &before, quint64 generation);
    void clearRefusal();

    std::shared_ptr<SecretBackend> m_backend;
    QString m_service;
    class Worker;
    Worker *m_worker; // outlives the store when a call will not end
    mutable std::mutex m_mutex;
    mutable Slot m_credentials;
    mutable Slot m_key;
};

} // namespace qw
