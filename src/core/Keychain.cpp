// glib headers first: Qt's "signals" keyword clashes with their member names.
#include <libsecret/secret.h>

#include "Keychain.h"

#include "Constants.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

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

struct CollectionHolder {
    SecretCollection *collection = nullptr;
    ~CollectionHolder()
    {
        if (collection)
            g_object_unref(collection);
    }
};

// The default collection unlocked first, so that a dismissed prompt is told apart from an
// absent item (the password calls answer both with nothing).
int unlockDefaultCollection(GCancellable *cancellable)
{
    GErrorHolder err;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &err.error);
    if (!service)
        return KeychainStatus::notAvailable;
    CollectionHolder collection;
    collection.collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                             cancellable, &err.error);
    int status = KeychainStatus::success;
    if (err.error) {
        status = KeychainStatus::notAvailable;
    } else if (collection.collection && secret_collection_get_locked(collection.collection)) {
        GList *objects = g_list_append(nullptr, collection.collection);
        GList *unlocked = nullptr;
        const gint count = secret_service_unlock_sync(service, objects, cancellable, &unlocked, &err.error);
        g_list_free(objects);
        g_list_free_full(unlocked, g_object_unref);
        if (err.error)
            status = KeychainStatus::notAvailable;
        else if (count == 0)
            status = KeychainStatus::userCanceled;
    }
    g_object_unref(service);
    return status;
}

int lookup(GCancellable *cancellable, const QString &service, const QString &account, QByteArray *data)
{
    if (const int unlocked = unlockDefaultCollection(cancellable); unlocked != KeychainStatus::success)
        return unlocked;
    GErrorHolder err;
    SecretValueHolder value;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    value.value = secret_password_lookup_binary_sync(schema(), cancellable, &err.error, "service", s.constData(),
                                                     "account", a.constData(), nullptr);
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

int store(GCancellable *cancellable, const QString &service, const QString &account, const QByteArray &data)
{
    GErrorHolder err;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const QByteArray label = (service + QStringLiteral(": ") + account).toUtf8();
    SecretValueHolder value;
    value.value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                          value.value, cancellable, &err.error, "service",
                                                          s.constData(), "account", a.constData(), nullptr);
    return (ok && !err.error) ? KeychainStatus::success : KeychainStatus::notAvailable;
}

GCancellable *cancellableOf(void *p) { return static_cast<GCancellable *>(p); }
} // namespace

LibsecretBackend::LibsecretBackend() : m_cancellable(g_cancellable_new()) {}

LibsecretBackend::~LibsecretBackend() { g_object_unref(cancellableOf(m_cancellable)); }

void LibsecretBackend::cancelPending() { g_cancellable_cancel(cancellableOf(m_cancellable)); }

int LibsecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    GCancellable *cancellable = cancellableOf(m_cancellable);
    const int existing = lookup(cancellable, service, account, nullptr);
    if (existing == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    if (existing != KeychainStatus::itemNotFound)
        return existing;
    return store(cancellable, service, account, data);
}

int LibsecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    GCancellable *cancellable = cancellableOf(m_cancellable);
    const int existing = lookup(cancellable, service, account, nullptr);
    if (existing != KeychainStatus::success)
        return existing;
    // Storing under the same attributes replaces the item's secret in place.
    return store(cancellable, service, account, data);
}

int LibsecretBackend::copy(const QString &service, const QString &account, QByteArray &data)
{
    return lookup(cancellableOf(m_cancellable), service, account, &data);
}

int LibsecretBackend::remove(const QString &service, const QString &account)
{
    GCancellable *cancellable = cancellableOf(m_cancellable);
    if (const int unlocked = unlockDefaultCollection(cancellable); unlocked != KeychainStatus::success)
        return unlocked;
    GErrorHolder err;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const gboolean removed = secret_password_clear_sync(schema(), cancellable, &err.error, "service", s.constData(),
                                                        "account", a.constData(), nullptr);
    if (err.error)
        return KeychainStatus::notAvailable;
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

// ---- memory ------------------------------------------------------------------------------

int MemorySecretBackend::answerOrWork(const std::function<int()> &work)
{
    std::unique_lock lock(m_mutex);
    ++m_calls;
    if (m_holding) {
        ++m_waiting;
        m_answered.wait(lock, [this] { return !m_holding || m_cancelled; });
        --m_waiting;
        if (m_cancelled)
            return KeychainStatus::notAvailable;
        if (m_heldAnswer)
            return *m_heldAnswer;
    }
    if (m_fail)
        return *m_fail;
    return work();
}

int MemorySecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    return answerOrWork([&] {
        auto [it, inserted] = m_items.try_emplace({service, account}, data);
        return inserted ? KeychainStatus::success : KeychainStatus::duplicateItem;
    });
}

int MemorySecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    return answerOrWork([&] {
        auto it = m_items.find({service, account});
        if (it == m_items.end())
            return KeychainStatus::itemNotFound;
        it->second = data;
        return KeychainStatus::success;
    });
}

int MemorySecretBackend::copy(const QString &service, const QString &account, QByteArray &data)
{
    return answerOrWork([&] {
        auto it = m_items.find({service, account});
        if (it == m_items.end())
            return KeychainStatus::itemNotFound;
        data = it->second;
        return KeychainStatus::success;
    });
}

int MemorySecretBackend::remove(const QString &service, const QString &account)
{
    return answerOrWork([&] {
        return m_items.erase({service, account}) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    });
}

void MemorySecretBackend::failWith(std::optional<int> status)
{
    std::lock_guard lock(m_mutex);
    m_fail = status;
}

void MemorySecretBackend::holdAnswers()
{
    std::lock_guard lock(m_mutex);
    m_holding = true;
    m_cancelled = false;
    m_heldAnswer.reset();
}

void MemorySecretBackend::answer(std::optional<int> status)
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_heldAnswer = status;
    }
    m_answered.notify_all();
}

void MemorySecretBackend::cancelPending()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_holding)
            return;
        m_cancelled = true;
        m_holding = false;
    }
    m_answered.notify_all();
}

int MemorySecretBackend::waitingCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

int MemorySecretBackend::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// ---- store -------------------------------------------------------------------------------

// One thread that runs the backend's blocking calls in the order they were asked for; the
// coroutine that asked is resumed on the thread it awaited from.
class KeychainStore::Worker {
public:
    Worker()
    {
        m_thread.setObjectName(QStringLiteral("keychain"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    struct Call {
        Worker *worker;
        std::function<void()> job;
        // Once the worker is stopped nothing would run the job or resume the caller: the
        // caller goes on at once with the "not available" its answer starts as.
        bool await_ready() const noexcept { return worker->m_stopped; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            // The worker is deleted only once its thread has ended, so `home` is there while a
            // job runs; a resumption still posted when it goes is dropped with it.
            QObject *home = &worker->m_home;
            QMetaObject::invokeMethod(
                &worker->m_context,
                [job = std::move(job), awaiting, home] {
                    job();
                    QMetaObject::invokeMethod(
                        home, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}
    };
    Call run(std::function<void()> job) { return Call{this, std::move(job)}; }

    // The thread ends after the jobs asked for before (each has a caller waiting on it); false
    // when one did not end within `grace`. A second stop only looks whether it has ended.
    bool stop(std::chrono::milliseconds grace)
    {
        if (m_stopped)
            return m_thread.wait(QDeadlineTimer(0));
        m_stopped = true;
        QMetaObject::invokeMethod(
            &m_context, [thread = &m_thread] { thread->quit(); }, Qt::QueuedConnection);
        return m_thread.wait(QDeadlineTimer(grace));
    }

    bool stopped() const { return m_stopped; }

    // Resumes the callers of the jobs that have run; on the thread that made the store.
    void deliverAnswers() { QCoreApplication::sendPostedEvents(&m_home); }

private:
    bool m_stopped = false; // read and written on the thread that made the store
    QObject m_home;         // on the thread that made the store
    QThread m_thread;
    QObject m_context; // on the worker
};

namespace {
// At exit a write under way is let finish (a few milliseconds); a call waiting on the user is
// cancelled, but libsecret does not always end one waiting on a prompt, so the wait is short.
constexpr std::chrono::milliseconds workerGrace{500};
} // namespace

KeychainStore::KeychainStore(std::shared_ptr<SecretBackend> backend, QString service)
    : m_backend(std::move(backend)), m_service(std::move(service)), m_worker(new Worker)
{}

namespace {
KeychainStore *processStore = nullptr;
} // namespace

KeychainStore::~KeychainStore()
{
    // Cancelling ends the backend's calls for good, which only the process's own store may do,
    // at exit: other stores (tests) may share the backend.
    if (this == processStore)
        m_backend->cancelPending();
    const bool finished = m_worker->stopped(); // then it has warned already
    if (m_worker->stop(workerGrace))
        delete m_worker;
    else if (!finished)
        qCWarning(lcKeychain, "A keychain call did not end; it is left to the exit");
}

void KeychainStore::finish()
{
    m_backend->cancelPending();
    if (!m_worker->stop(workerGrace)) {
        qCWarning(lcKeychain, "A keychain call did not end; it is left to the exit");
        return;
    }
    m_worker->deliverAnswers();
}

void KeychainStore::finishSharedBeforeQuit()
{
    if (processStore)
        processStore->finish();
}

KeychainStore::Slot &KeychainStore::slot(KeychainManagerKey key) const
{
    return key == KeychainManagerKey::userCredentials ? m_credentials : m_key;
}

KeychainStore::Slot KeychainStore::begin(KeychainManagerKey key, Slot::State state, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    Slot &s = slot(key);
    Slot before = s;
    s.state = state;
    s.data = data;
    before.generation = ++s.generation;
    return before;
}

void KeychainStore::restore(KeychainManagerKey key, const Slot &before, quint64 generation)
{
    std::lock_guard lock(m_mutex);
    Slot &s = slot(key);
    if (s.generation != generation)
        return;
    s.state = before.state;
    s.data = before.data;
}

void KeychainStore::clearRefusal()
{
    std::lock_guard lock(m_mutex);
    for (Slot *s : {&m_credentials, &m_key})
        if (s->state == Slot::State::refused)
            s->state = Slot::State::unknown;
}

QCoro::Task<> KeychainStore::load()
{
    for (const auto key : {KeychainManagerKey::userCredentials, KeychainManagerKey::encryptionToken}) {
        quint64 generation = 0;
        {
            std::lock_guard lock(m_mutex);
            const Slot &s = slot(key);
            // The user's answer to the prompt stands: asking again would open it again.
            if (s.state == Slot::State::refused)
                co_return;
            generation = s.generation;
        }
        auto status = std::make_shared<int>(KeychainStatus::notAvailable);
        auto data = std::make_shared<QByteArray>();
        Worker::Call reading = m_worker->run([backend = m_backend, service = m_service, account = accountText(key),
                                              status, data] { *status = backend->copy(service, account, *data); });
        co_await reading;
        std::lock_guard lock(m_mutex);
        Slot &s = slot(key);
        if (s.generation != generation)
            continue; // written meanwhile: that is newer than what was read
        if (*status == KeychainStatus::success) {
            s.state = Slot::State::present;
            s.data = *data;
        } else if (*status == KeychainStatus::itemNotFound) {
            s.state = Slot::State::absent;
            s.data.clear();
        } else if (*status == KeychainStatus::userCanceled) {
            qCInfo(lcKeychain, "Unlocking the keychain was dismissed; signed out until the next sign-in");
            for (Slot *other : {&m_credentials, &m_key}) {
                other->state = Slot::State::refused;
                other->data.clear();
            }
            co_return;
        } else {
            qCDebug(lcKeychain, "Failed to load keychain item: %d", *status);
            s.state = Slot::State::unknown;
            s.data.clear();
        }
    }
}

QByteArray KeychainStore::loadItem(KeychainManagerKey key) const
{
    std::lock_guard lock(m_mutex);
    const Slot &s = slot(key);
    switch (s.state) {
    case Slot::State::present: return s.data;
    case Slot::State::absent: throw KeychainError(KeychainError::Kind::itemNotFound);
    case Slot::State::refused:
        qCDebug(lcKeychain, "Failed to load keychain item: %d", KeychainStatus::userCanceled);
        break;
    case Slot::State::unknown: qCDebug(lcKeychain, "Keychain item not loaded: %s", qPrintable(accountText(key))); break;
    }
    throw KeychainError(KeychainError::Kind::loadError);
}

QCoro::Task<> KeychainStore::saveItem(KeychainManagerKey key, QByteArray data, bool replace)
{
    const QString account = accountText(key);
    const Slot before = begin(key, Slot::State::present, data);
    const quint64 generation = before.generation;
    auto added = std::make_shared<int>(KeychainStatus::notAvailable);
    auto updated = std::make_shared<int>(KeychainStatus::notAvailable);
    Worker::Call writing =
        m_worker->run([backend = m_backend, service = m_service, account, data, replace, added, updated] {
            *added = backend->add(service, account, data);
            if (*added == KeychainStatus::duplicateItem && replace)
                *updated = backend->update(service, account, data);
        });
    co_await writing;
    if (*added == KeychainStatus::success) {
        qCDebug(lcKeychain, "Successfully saved keychain item: %s", qPrintable(account));
        clearRefusal();
        co_return;
    }
    if (*added == KeychainStatus::duplicateItem && replace && *updated == KeychainStatus::success) {
        qCDebug(lcKeychain, "Successfully updated keychain item: %s", qPrintable(account));
        clearRefusal();
        co_return;
    }
    restore(key, before, generation);
    if (*added == KeychainStatus::duplicateItem) {
        if (!replace)
            throw KeychainError(KeychainError::Kind::duplicateItem);
        qCDebug(lcKeychain, "Failed to update keychain item: %d", *updated);
        throw KeychainError(KeychainError::Kind::unexpectedStatus, *updated);
    }
    qCDebug(lcKeychain, "Failed to save keychain item: %d", *added);
    throw KeychainError(KeychainError::Kind::savingError);
}

QCoro::Task<> KeychainStore::deleteItem(KeychainManagerKey key)
{
    const QString account = accountText(key);
    const Slot before = begin(key, Slot::State::absent, {});
    const quint64 generation = before.generation;
    auto status = std::make_shared<int>(KeychainStatus::notAvailable);
    Worker::Call removing = m_worker->run(
        [backend = m_backend, service = m_service, account, status] { *status = backend->remove(service, account); });
    co_await removing;
    if (*status == KeychainStatus::success || *status == KeychainStatus::itemNotFound) {
        qCDebug(lcKeychain, "Successfully deleted keychain item: %s", qPrintable(account));
        clearRefusal();
        co_return;
    }
    restore(key, before, generation);
    qCDebug(lcKeychain, "Failed to delete keychain item: %d", *status);
    throw KeychainError(KeychainError::Kind::deleteError);
}

QCoro::Task<> KeychainStore::generateEncryptionKey()
{
    QByteArray key(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), key.size()) != 1)
        throw KeychainError(KeychainError::Kind::dataEncodingError);
    auto saving = saveItem(KeychainManagerKey::encryptionToken, key, true);
    co_await std::move(saving);
}

QCoro::Task<> KeychainStore::deleteEncryptionKey()
{
    auto deleting = deleteItem(KeychainManagerKey::encryptionToken);
    co_await std::move(deleting);
}

QByteArray KeychainStore::loadEncryptionKey() const { return loadItem(KeychainManagerKey::encryptionToken); }

std::optional<QByteArray> KeychainStore::encryptionKeyInMemory() const
{
    std::lock_guard lock(m_mutex);
    if (m_key.state != Slot::State::present)
        return std::nullopt;
    return m_key.data;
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
    processStore = &store;
    return store;
}

} // namespace qw
