/*
 * Serves two secrets from memory and passes backend calls to one worker thread. Each item has two
 * records: its Slot is what readers see, its Held is what the keychain last reported. A write
 * changes the slot first, awaits the worker, then either confirms the new value or puts the held
 * one back. One mutex guards all four records and is not held across a wait. At quit the backend
 * is closed first, then the worker stopped, then the waiting callers resumed.
 */
#include "Keychain.h"

#include "Constants.h"
#include "KeychainWorker.h"
#include "LibsecretBackend.h"
#include "Logging.h"

#include <openssl/rand.h>

QW_LOGGING_CATEGORY(lcKeychain, "KeychainManager")

namespace qw {

KeychainError::KeychainError(Kind kind, int status) : Error(describe(kind, status)), m_kind(kind), m_status(status) {}

// Only `unexpectedStatus` puts the number into the text; for the other kinds it is available
// through `status()` alone.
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

// The text is the attribute under which the backend finds an item, so changing one leaves items
// already stored under the old text unfound.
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
    // Goes through `accountText` so that both directions use the same strings; the comparison is
    // exact, including case.
    for (auto key : {KeychainManagerKey::userCredentials, KeychainManagerKey::encryptionToken})
        if (accountText(key) == account)
            return key;
    return std::nullopt;
}

// ---- store -------------------------------------------------------------------------------

KeychainStore::KeychainStore(std::shared_ptr<SecretBackend> backend, QString service,
                             std::chrono::milliseconds exitGrace)
    : m_backend(std::move(backend)), m_service(std::move(service)), m_exitGrace(exitGrace), m_worker(new KeychainWorker)
{}

namespace {
// Set by `shared()`, so that quitting can reach the store without creating one just to finish it.
KeychainStore *processStore = nullptr;
} // namespace

KeychainStore::~KeychainStore()
{
    // Closing ends the backend's prompts for good, which only the process's own store may do,
    // at exit: other stores (tests) may share the backend.
    if (this == processStore)
        m_backend->close();
    // Read before `stop`, which sets the flag itself.
    const bool finished = m_worker->stopped(); // then it has warned already
    // The worker may only be deleted once its thread has ended, since destroying a running QThread
    // aborts the program. Otherwise it is deliberately left allocated.
    if (m_worker->stop(m_exitGrace))
        delete m_worker;
    else if (!finished)
        qCWarning(lcKeychain, "A keychain call did not end; it is left to the exit");
}

void KeychainStore::finish()
{
    // Closing comes first: a job waiting on an unlock prompt would otherwise use up the grace and
    // hold back the jobs queued behind it.
    m_backend->close();
    if (!m_worker->stop(m_exitGrace)) {
        qCWarning(lcKeychain, "A keychain call did not end; it is left to the exit");
        return;
    }
    // The thread has ended here, so the jobs' resumptions are already posted and one pass delivers
    // them.
    m_worker->deliverAnswers();
}

void KeychainStore::finishSharedBeforeQuit()
{
    if (processStore)
        processStore->finish();
}

// Returns a reference into guarded state: callers hold `m_mutex` before calling and for as long as
// they use it. The same goes for `held`.
KeychainStore::Slot &KeychainStore::slot(KeychainManagerKey key) const
{
    return key == KeychainManagerKey::userCredentials ? m_credentials : m_key;
}

KeychainStore::Held &KeychainStore::held(KeychainManagerKey key) const
{
    return key == KeychainManagerKey::userCredentials ? m_heldCredentials : m_heldKey;
}

// The first half of a write. Readers see the new value from here on, before the backend has been
// asked; the returned number is what `restore` needs if the write fails.
quint64 KeychainStore::begin(KeychainManagerKey key, Slot::State state, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    Slot &s = slot(key);
    s.state = state;
    s.data = data;
    return ++s.generation;
}

// Touches only the held record. The slot already has this value from `begin`, or a newer one from
// a later write that must not be overwritten.
void KeychainStore::confirm(KeychainManagerKey key, Slot::State state, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    held(key) = Held{state, data};
}

void KeychainStore::restore(KeychainManagerKey key, quint64 generation)
{
    std::lock_guard lock(m_mutex);
    Slot &s = slot(key);
    // Example: save A takes number 1 and save B number 2. If A fails, the slot's 2 differs from 1
    // and B's value stays; if B fails too, the slot goes back to what was held before both.
    if (s.generation != generation)
        return;
    const Held &h = held(key);
    s.state = h.state;
    s.data = h.data;
}

// A write that got through shows the keychain can be reached again, so refused items become
// unknown and `load` may ask once more. Items in other states keep their value.
void KeychainStore::clearRefusal()
{
    std::lock_guard lock(m_mutex);
    for (Slot *s : {&m_credentials, &m_key})
        if (s->state == Slot::State::refused)
            s->state = Slot::State::unknown;
    for (Held *h : {&m_heldCredentials, &m_heldKey})
        if (h->state == Slot::State::refused)
            h->state = Slot::State::unknown;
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
            // Remembered before the wait, so that a write begun during it can be recognised
            // afterwards.
            generation = s.generation;
        }
        // The results are shared with the job because it may outlive this coroutine's frame.
        // `notAvailable` is also the answer when the worker is already stopped and the job does
        // not run.
        auto status = std::make_shared<int>(KeychainStatus::notAvailable);
        auto data = std::make_shared<QByteArray>();
        KeychainWorker::Call reading =
            m_worker->run([backend = m_backend, service = m_service, account = accountText(key), status, data] {
                *status = backend->copy(service, account, *data);
            });
        co_await reading;
        std::lock_guard lock(m_mutex);
        Slot &s = slot(key);
        Held &h = held(key);
        // What was read is what the keychain held then; writes asked for later come after it.
        if (*status == KeychainStatus::success)
            h = Held{Slot::State::present, *data};
        else if (*status == KeychainStatus::itemNotFound)
            h = Held{Slot::State::absent, {}};
        // Only the slot is skipped; the held record above has taken the reading, so a failing
        // newer write can still fall back to it.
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
            // One dismissal covers both items, and returning here keeps the second item from
            // opening the prompt again.
            for (Slot *other : {&m_credentials, &m_key}) {
                other->state = Slot::State::refused;
                other->data.clear();
            }
            for (Held *other : {&m_heldCredentials, &m_heldKey})
                *other = Held{Slot::State::refused, {}};
            co_return;
        } else {
            qCDebug(lcKeychain, "Failed to load keychain item: %d", *status);
            // Other failures leave the held record alone and go on to the next item; a later
            // `load` may try again.
            s.state = Slot::State::unknown;
            s.data.clear();
        }
    }
}

// Does not touch the backend, so an item that `load` has not yet read fails with `loadError`
// rather than waiting. Only the refused case carries a status, which is how callers recognise a
// dismissed prompt.
QByteArray KeychainStore::loadItem(KeychainManagerKey key) const
{
    std::lock_guard lock(m_mutex);
    const Slot &s = slot(key);
    switch (s.state) {
    case Slot::State::present: return s.data;
    case Slot::State::absent: throw KeychainError(KeychainError::Kind::itemNotFound);
    case Slot::State::refused:
        qCDebug(lcKeychain, "Failed to load keychain item: %d", KeychainStatus::userCanceled);
        throw KeychainError(KeychainError::Kind::loadError, KeychainStatus::userCanceled);
    case Slot::State::unknown: qCDebug(lcKeychain, "Keychain item not loaded: %s", qPrintable(accountText(key))); break;
    }
    throw KeychainError(KeychainError::Kind::loadError);
}

// With `replace` false an existing item is an error and stays as it is. Until the outcome is
// known, readers already get the new data.
QCoro::Task<> KeychainStore::saveItem(KeychainManagerKey key, QByteArray data, bool replace)
{
    const QString account = accountText(key);
    const quint64 generation = begin(key, Slot::State::present, data);
    auto added = std::make_shared<int>(KeychainStatus::notAvailable);
    auto updated = std::make_shared<int>(KeychainStatus::notAvailable);
    KeychainWorker::Call writing =
        m_worker->run([backend = m_backend, service = m_service, account, data, replace, added, updated] {
            *added = backend->add(service, account, data);
            // Both steps run in one job, so no other call of this store comes between the failed
            // add and the update.
            if (*added == KeychainStatus::duplicateItem && replace)
                *updated = backend->update(service, account, data);
        });
    co_await writing;
    if (*added == KeychainStatus::success) {
        qCDebug(lcKeychain, "Successfully saved keychain item: %s", qPrintable(account));
        confirm(key, Slot::State::present, data);
        clearRefusal();
        co_return;
    }
    if (*added == KeychainStatus::duplicateItem && replace && *updated == KeychainStatus::success) {
        qCDebug(lcKeychain, "Successfully updated keychain item: %s", qPrintable(account));
        confirm(key, Slot::State::present, data);
        clearRefusal();
        co_return;
    }
    // Memory is put back before any of the throws below, so a caller that catches the error
    // already reads the old value.
    restore(key, generation);
    if (*added == KeychainStatus::duplicateItem) {
        if (!replace)
            throw KeychainError(KeychainError::Kind::duplicateItem);
        qCDebug(lcKeychain, "Failed to update keychain item: %d", *updated);
        throw KeychainError(KeychainError::Kind::unexpectedStatus, *updated);
    }
    qCDebug(lcKeychain, "Failed to save keychain item: %d", *added);
    throw KeychainError(KeychainError::Kind::savingError, *added);
}

// An item that was not there counts as deleted. Any other failure makes the old value readable
// again before the error is thrown.
QCoro::Task<> KeychainStore::deleteItem(KeychainManagerKey key)
{
    const QString account = accountText(key);
    const quint64 generation = begin(key, Slot::State::absent, {});
    auto status = std::make_shared<int>(KeychainStatus::notAvailable);
    KeychainWorker::Call removing = m_worker->run(
        [backend = m_backend, service = m_service, account, status] { *status = backend->remove(service, account); });
    co_await removing;
    if (*status == KeychainStatus::success || *status == KeychainStatus::itemNotFound) {
        qCDebug(lcKeychain, "Successfully deleted keychain item: %s", qPrintable(account));
        confirm(key, Slot::State::absent, {});
        clearRefusal();
        co_return;
    }
    restore(key, generation);
    qCDebug(lcKeychain, "Failed to delete keychain item: %d", *status);
    throw KeychainError(KeychainError::Kind::deleteError, *status);
}

QCoro::Task<> KeychainStore::generateEncryptionKey()
{
    QByteArray key(32, Qt::Uninitialized);
    // Nothing has been stored at this point, so a failed random source leaves an existing key in
    // place.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), key.size()) != 1)
        throw KeychainError(KeychainError::Kind::dataEncodingError);
    // Replaces an existing key, after which data encrypted with the old one can no longer be read
    // with the stored key.
    auto saving = saveItem(KeychainManagerKey::encryptionToken, key, true);
    co_await std::move(saving);
}

QCoro::Task<> KeychainStore::deleteEncryptionKey()
{
    auto deleting = deleteItem(KeychainManagerKey::encryptionToken);
    co_await std::move(deleting);
}

QByteArray KeychainStore::loadEncryptionKey() const { return loadItem(KeychainManagerKey::encryptionToken); }

// For callers that can do without the key: absent, refused and not loaded all give nullopt, where
// `loadEncryptionKey` throws.
std::optional<QByteArray> KeychainStore::encryptionKeyInMemory() const
{
    std::lock_guard lock(m_mutex);
    if (m_key.state != Slot::State::present)
        return std::nullopt;
    return m_key.data;
}

namespace {
// A function-local static exists from its first use, whatever the order in which other files'
// globals are set up.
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
    // The backend is chosen once, when the store is first made; installing another one afterwards
    // has no effect on it.
    static KeychainStore store(sharedBackendSlot() ? sharedBackendSlot() : std::make_shared<LibsecretBackend>(),
                               config::appDisplayName());
    processStore = &store;
    return store;
}

} // namespace qw
