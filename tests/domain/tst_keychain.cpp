// Built twice: against the in-memory backend, and (QW_REAL_SECRET_SERVICE) against the
// Secret Service of the test desktop.
#include "core/LibsecretBackend.h"
#include "domain/KeychainManager.h"
#include "support/AwaitTask.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/MemorySecretBackend.h"

#include <QTest>

using namespace qw;
using qw::test::awaitTask;

namespace {
// The backend is chosen at compile time. The same macro decides which tests exist and whether
// memory() is compiled, so the cast there always meets the type created here. Each call makes a
// separate backend object. Tests that need two stores to see the same items therefore hand both
// the same pointer.
std::shared_ptr<SecretBackend> makeBackend()
{
#ifdef QW_REAL_SECRET_SERVICE
    return std::make_shared<LibsecretBackend>();
#else
    return std::make_shared<MemorySecretBackend>();
#endif
}

// Builds the credentials the tests save. The refresh token is derived from the access token, so
// "tok-1" gives "refresh-tok-1". With full set to false, email, refresh token and photo URL stay
// unset, which is how the round trip covers the optional fields.
UserAPIResponse record(const QString &token, bool full = true)
{
    UserAPIResponse r;
    r.id = QStringLiteral("auth0|user-1");
    r.firstName = QStringLiteral("Ada");
    r.lastName = QStringLiteral("Lovelace");
    r.accessToken = token;
    if (full) {
        r.email = QStringLiteral("ada@example.org");
        r.refreshToken = QStringLiteral("refresh-%1").arg(token);
        r.photoURL = QStringLiteral("https://example.org/ada.png");
    }
    // The 456 ms are there to be lost: credentialsRoundTrip saves 10:20:30.456 and expects
    // 10:20:30 back. The update time below has no fraction and has to come back unchanged.
    r.createdAt = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 456), Qt::UTC);
    r.updatedAt = QDateTime(QDate(2024, 5, 2), QTime(11, 0, 0), Qt::UTC);
    return r;
}
} // namespace

class KeychainTest : public QObject {
    Q_OBJECT
public:
    // These three members are initialised in the order they are declared: the store is built from
    // the backend, and the keychain from the store. Reordering them would hand a member to a
    // constructor before it exists.
    std::shared_ptr<SecretBackend> backend = makeBackend();
    // A service of its own, so a test run never touches the application's items.
    KeychainStore store{backend, QStringLiteral("QuillderWaven-test-%1").arg(QCoreApplication::applicationPid())};
    KeychainManagerImpl keychain{store};

    // What the backend holds, read by a store of its own (memory serves the first one).
    std::unique_ptr<KeychainStore> reloaded()
    {
        // The new store shares backend and service name with the fixture's store but starts with
        // nothing in memory. What it answers after load() has therefore come from the backend,
        // which lets a test tell a real write from a value that was only cached.
        auto fresh = std::make_unique<KeychainStore>(backend, store.service());
        awaitTask(fresh->load());
        return fresh;
    }

private slots:
    void initTestCase()
    {
#ifdef QW_REAL_SECRET_SERVICE
        // Outside the test desktop no Secret Service may answer: that is a skip, not a crash.
        QByteArray data;
        // Only the status matters here, not the data. A status such as "not found" still proves
        // that a service answers; notAvailable alone counts as absent.
        m_available = backend->copy(QStringLiteral("QuillderWaven-test-probe"), QStringLiteral("probe"), data) !=
                      KeychainStatus::notAvailable;
        // A skip raised in initTestCase() keeps the test functions from running, but Qt Test still
        // calls cleanupTestCase(). That is why the result is kept in a member and not in a local
        // variable.
        if (!m_available)
            QSKIP("No Secret Service answers on this session bus");
#endif
    }
    // Qt Test runs this before each test function and each data row, so a test starts with neither
    // credentials nor encryption key in its service.
    void init()
    {
#ifndef QW_REAL_SECRET_SERVICE
        // A failure left behind by the previous test has to be lifted first, since the two
        // deletions below would otherwise throw.
        memory()->failWith(std::nullopt);
#endif
        awaitTask(keychain.deleteUserCredentials());
        awaitTask(keychain.deleteEncryptionKey());
    }
    // init() runs before tests and not after them, so the last test's items would stay in the
    // keychain. Calling it once more removes them. Without a Secret Service there is nothing to
    // delete from, and the deletions would fail.
    void cleanupTestCase()
    {
        if (m_available)
            init();
    }

    void credentialsRoundTrip_data();
    void credentialsRoundTrip();
    void saveTwiceUpdates();
    void notFound_data();
    void notFound();
    void headersAreExactlyThree();
    void emptyTokenGivesBareBearer();
    void deleteOnEmptySucceedsAndLogs();
    void undecodableItemIsKept();
    void encryptionKeyRoundTrip();
    void otherServiceSeesNothing();
    void tokensNeverLogged();
    void quitDuringASave_data();
    void quitDuringASave();
#ifdef QW_REAL_SECRET_SERVICE
    void withoutSecretServiceFails();
#else
    void answersComeWithoutBlocking_data();
    void answersComeWithoutBlocking();
    void olderReadNeverHidesANewerWrite();
    void failedWriteKeepsWhatWasThere();
    void finishEndsTheCallsUnderWay_data();
    void finishEndsTheCallsUnderWay();
    void writesInFlightLeaveWhatTheKeychainHolds_data();
    void writesInFlightLeaveWhatTheKeychainHolds();
#endif

private:
#ifndef QW_REAL_SECRET_SERVICE
    MemorySecretBackend *memory() { return static_cast<MemorySecretBackend *>(backend.get()); }
#endif
    // The in-memory build has no probe and leaves this true, so its final cleanup runs.
    bool m_available = true;
};

void KeychainTest::credentialsRoundTrip_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("all fields") << true;
    QTest::newRow("without optional fields") << false;
}

// Saves through the fixture's keychain and reads through a reloaded store, so the comparison
// covers encoding, the backend and decoding rather than the copy in memory.
void KeychainTest::credentialsRoundTrip()
{
    QFETCH(bool, full);
    const auto saved = record(QStringLiteral("tok-1"), full);
    awaitTask(keychain.saveUserCredentials(saved));
    const auto fresh = reloaded();
    const auto loaded = KeychainManagerImpl(*fresh).loadUserCredentials();
    QCOMPARE(loaded.id, saved.id);
    QCOMPARE(loaded.firstName, saved.firstName);
    QCOMPARE(loaded.lastName, saved.lastName);
    QCOMPARE(loaded.email, saved.email);
    QCOMPARE(loaded.accessToken, saved.accessToken);
    QCOMPARE(loaded.refreshToken, saved.refreshToken);
    QCOMPARE(loaded.photoURL, saved.photoURL);
    // Whole seconds: the fraction is dropped.
    QCOMPARE(loaded.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    QCOMPARE(loaded.updatedAt, saved.updatedAt);
    // Optional fields that are unset must be left out of the stored JSON, not written as null. The
    // key names are searched with their quotes to avoid matching values. The search for "null"
    // covers the whole text, so record() must not contain a value with those letters.
    const QByteArray raw = fresh->loadItem(KeychainManagerKey::userCredentials);
    QCOMPARE(raw.contains("\"email\""), full);
    QCOMPARE(raw.contains("\"refreshToken\""), full);
    QVERIFY(!raw.contains("null"));
}

// init() has emptied the service, so the first save creates the item and the second replaces it;
// the two cases log different messages. The token is checked twice, once from memory and once from
// the backend, because either could be left behind on the older value.
void KeychainTest::saveTwiceUpdates()
{
    test::LogCapture logs;
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("first"))));
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("second"))));
    QCOMPARE(keychain.loadUserCredentials().accessToken, QStringLiteral("second"));
    // The temporary store returned by reloaded() lives until the end of the full expression, long
    // enough for the manager built on it to finish its read.
    QCOMPARE(KeychainManagerImpl(*reloaded()).loadUserCredentials().accessToken, QStringLiteral("second"));
    const QStringList lines = logs.linesOf("KeychainManager");
    QVERIFY(lines.contains("Successfully saved keychain item: App credentials"));
    QVERIFY(lines.contains("Successfully updated keychain item: App credentials"));
}

void KeychainTest::notFound_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("loadUserCredentials") << 0;
    QTest::newRow("requestHeaders") << 1;
    QTest::newRow("authorizationHeader") << 2;
    QTest::newRow("loadEncryptionKey") << 3;
}

// Each row picks one reading call by number. With both items deleted by init(), each of them has
// to throw; a call that returns instead reaches QFAIL. The headers depend on the stored
// credentials and so fail in the same way as a direct load.
void KeychainTest::notFound()
{
    QFETCH(int, operation);
    try {
        switch (operation) {
        case 0: keychain.loadUserCredentials(); break;
        case 1: keychain.requestHeaders(); break;
        case 2: keychain.authorizationHeader(); break;
        case 3: keychain.loadEncryptionKey(); break;
        }
        QFAIL("expected itemNotFound");
    } catch (const KeychainError &e) {
        QCOMPARE(e.kind(), KeychainError::Kind::itemNotFound);
        QCOMPARE(e.description(), QStringLiteral("Item not found in keychain"));
    }
}

// The token is read from the stored credentials, so "abc" becomes "Bearer abc". The size is
// compared as well as the values, so that an extra header fails the test. authorizationHeader() is
// the narrower form, with a single entry.
void KeychainTest::headersAreExactlyThree()
{
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("abc"))));
    const HeaderMap headers = keychain.requestHeaders();
    QCOMPARE(headers.size(), 3);
    QCOMPARE(headers.value("Authorization"), QStringLiteral("Bearer abc"));
    QCOMPARE(headers.value("Content-Type"), QStringLiteral("application/json"));
    QCOMPARE(headers.value("Accept"), QStringLiteral("application/json"));
    QCOMPARE(keychain.authorizationHeader().size(), 1);
}

// An empty access token is neither refused on saving nor treated as a missing item on reading. The
// header keeps its prefix and the trailing space.
void KeychainTest::emptyTokenGivesBareBearer()
{
    awaitTask(keychain.saveUserCredentials(record(QString())));
    QCOMPARE(keychain.authorizationHeader().value("Authorization"), QStringLiteral("Bearer "));
}

// Deleting something that isn't there is a success and is logged like one. init() relies on this
// too, since it deletes before the first test has stored anything.
void KeychainTest::deleteOnEmptySucceedsAndLogs()
{
    test::LogCapture logs;
    awaitTask(keychain.deleteUserCredentials());
    QVERIFY(logs.linesOf("KeychainManager").contains("Successfully deleted keychain item: App credentials"));
}

void KeychainTest::undecodableItemIsKept()
{
    // Written through the store to bypass the manager's encoding. It is valid JSON, but its id is
    // a number where a saved record has a string, so the read fails in decoding and not in
    // fetching.
    awaitTask(store.saveItem(KeychainManagerKey::userCredentials, "{\"id\": 5}", true));
    const auto fresh = reloaded();
    test::LogCapture logs;
    try {
        KeychainManagerImpl(*fresh).loadUserCredentials();
        QFAIL("expected dataDecodingError");
    } catch (const KeychainError &e) {
        QCOMPARE(e.kind(), KeychainError::Kind::dataDecodingError);
    }
    QCOMPARE(logs.linesOf("KeychainManager").filter("Failed to decode user credentials: ").size(), 1);
    // A further store reads the bytes again to show that the failed decode neither deleted nor
    // rewrote the item.
    QCOMPARE(reloaded()->loadItem(KeychainManagerKey::userCredentials), QByteArray("{\"id\": 5}"));
}

// Generating again replaces the key: both have 32 bytes but differ, and the backend holds the
// second. Whatever was encrypted with the first key can't be opened with the one now stored, so a
// caller must not generate a new key casually.
void KeychainTest::encryptionKeyRoundTrip()
{
    awaitTask(keychain.generateEncryptionKey());
    const QByteArray first = keychain.loadEncryptionKey();
    QCOMPARE(first.size(), 32);
    awaitTask(keychain.generateEncryptionKey());
    const QByteArray second = keychain.loadEncryptionKey();
    QCOMPARE(second.size(), 32);
    QVERIFY(first != second);
    // The store returns the same bytes as the manager, so the key is kept as raw bytes without a
    // text encoding around it.
    QCOMPARE(reloaded()->loadItem(KeychainManagerKey::encryptionToken), second);
    awaitTask(keychain.deleteEncryptionKey());
    // The deletion is checked in both places: the first line asks the fixture's memory, the next a
    // store that has just read the backend.
    QVERIFY_THROWS_EXCEPTION(KeychainError, keychain.loadEncryptionKey());
    QVERIFY_THROWS_EXCEPTION(KeychainError, reloaded()->loadEncryptionKey());
}

void KeychainTest::otherServiceSeesNothing()
{
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("mine"))));
    // Backend and item key are the same and only the service name differs. The other name begins
    // with the first one, so matching services by prefix would also be caught. The deletion below
    // must succeed without touching the first service's item.
    KeychainStore other(backend, store.service() + QStringLiteral("-other"));
    awaitTask(other.load());
    QVERIFY_THROWS_EXCEPTION(KeychainError, other.loadItem(KeychainManagerKey::userCredentials));
    awaitTask(other.deleteItem(KeychainManagerKey::userCredentials));
    QCOMPARE(KeychainManagerImpl(*reloaded()).loadUserCredentials().accessToken, QStringLiteral("mine"));
}

// Saves twice because creating and updating log different lines, then reads the headers and
// generates a key while logs are still captured. The check goes through the captured lines of
// every category, not just those of KeychainManager.
void KeychainTest::tokensNeverLogged()
{
    test::LogCapture logs;
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("SECRET-ACCESS-TOKEN"))));
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("SECRET-ACCESS-TOKEN"))));
    keychain.requestHeaders();
    awaitTask(keychain.generateEncryptionKey());
    const QByteArray key = keychain.loadEncryptionKey();
    for (const QString &line : logs.lines()) {
        QVERIFY2(!line.contains("SECRET-ACCESS-TOKEN"), qPrintable(line));
        // toHex() gives lower-case digits, 64 of them for a key of 32 bytes, and that is the form
        // searched for here.
        QVERIFY(!line.contains(QString::fromLatin1(key.toHex())));
    }
}

#ifndef QW_REAL_SECRET_SERVICE
void KeychainTest::answersComeWithoutBlocking_data()
{
    // How the backend answers the start-up read: at once, or after the user's time at an
    // unlock prompt (held until the test answers for them).
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("answer");   // 0: the backend works as usual
    QTest::addColumn<int>("expected"); // -1: the record; else the error kind
    const int notFound = int(KeychainError::Kind::itemNotFound), failed = int(KeychainError::Kind::loadError);
    QTest::newRow("found") << true << false << 0 << -1;
    QTest::newRow("not found") << false << false << 0 << notFound;
    // The item exists but can't be read. The caller must get loadError and not itemNotFound, since
    // an unreachable keychain says nothing about whether the user has credentials.
    QTest::newRow("unavailable") << true << false << KeychainStatus::notAvailable << failed;
    QTest::newRow("pending, then unlocked") << true << true << 0 << -1;
    QTest::newRow("pending, then cancelled") << true << true << KeychainStatus::userCanceled << failed;
}

// The fixture's keychain prepares the items, then a second store on the same backend plays an
// application that is starting up with empty memory. Its load is answered at once or held, and the
// reads that follow must give the record or the expected kind of error.
void KeychainTest::answersComeWithoutBlocking()
{
    QFETCH(bool, stored);
    QFETCH(bool, held);
    QFETCH(int, answer);
    QFETCH(int, expected);
    if (stored)
        awaitTask(keychain.saveUserCredentials(record(QStringLiteral("at-stored"))));
    awaitTask(keychain.generateEncryptionKey());
    KeychainStore starting(backend, store.service());
    KeychainManagerImpl startingKeychain(starting);
    if (held)
        memory()->holdAnswers();
    else if (answer)
        memory()->failWith(answer);
    // Counted after the preparation, so later differences show only the calls made for the
    // starting store.
    const int callsBefore = memory()->calls();

    bool loaded = false;
    // The coroutine reaches its captures through the closure object, not through its own frame.
    // The lambda therefore needs a name that outlives the task; calling a temporary one would
    // leave the references dangling after the first suspension.
    auto body = [&]() -> QCoro::Task<> {
        auto task = startingKeychain.load();
        co_await std::move(task);
        loaded = true;
    };
    auto loading = body();
    if (held) {
        // The caller's thread goes on while the backend waits on the user: its timers fire and
        // reads answer at once, from memory, that nothing is loaded yet.
        QTRY_COMPARE(memory()->waitingCalls(), 1);
        bool ticked = false;
        QTimer::singleShot(0, this, [&] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(!loaded);
        QVERIFY_THROWS_EXCEPTION(KeychainError, startingKeychain.loadUserCredentials());
        // An answer of 0 becomes nullopt, which lets the held call go on as usual. Another value
        // is handed over as the status of that call.
        memory()->answer(answer ? std::optional<int>(answer) : std::nullopt);
    }
    QTRY_VERIFY(loaded);
    // The backend works again from here on, yet the "unavailable" row still expects loadError. The
    // read below thus reports how the load ended and doesn't try the backend anew.
    memory()->failWith(std::nullopt);

    try {
        const UserAPIResponse found = startingKeychain.loadUserCredentials();
        QCOMPARE(expected, -1);
        QCOMPARE(found.accessToken, QStringLiteral("at-stored"));
        QCOMPARE(startingKeychain.loadEncryptionKey(), keychain.loadEncryptionKey());
    } catch (const KeychainError &e) {
        QCOMPARE(int(e.kind()), expected);
    }
    if (answer == KeychainStatus::userCanceled) {
        // The dismissal is the answer for both items: no second prompt, nor on a later load.
        QCOMPARE(memory()->calls() - callsBefore, 1);
        QVERIFY(!starting.encryptionKeyInMemory());
        awaitTask(startingKeychain.load());
        QCOMPARE(memory()->calls() - callsBefore, 1);
        // Until the user signs in again, which asks the keychain anew.
        awaitTask(startingKeychain.saveUserCredentials(record(QStringLiteral("at-new"))));
        awaitTask(startingKeychain.load());
        // The save carried only the credentials. A key in memory now means that the keychain was
        // read again, which the two loads after the dismissal had avoided.
        QVERIFY(starting.encryptionKeyInMemory());
    }
}

// The read of "at-old" starts first and is held, then "at-renewed" is saved. Memory shows the new
// token at once. When the read is released its answer is already out of date, so the store has to
// drop it for that item instead of overwriting the newer value.
void KeychainTest::olderReadNeverHidesANewerWrite()
{
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("at-old"))));
    KeychainStore starting(backend, store.service());
    KeychainManagerImpl startingKeychain(starting);
    memory()->holdAnswers();
    auto loading = startingKeychain.load();
    QTRY_COMPARE(memory()->waitingCalls(), 1);
    // A token renewed while the read still waits: the read's older answer must not win.
    auto saving = startingKeychain.saveUserCredentials(record(QStringLiteral("at-renewed")));
    QCOMPARE(startingKeychain.loadUserCredentials().accessToken, QStringLiteral("at-renewed"));
    memory()->answer(std::nullopt);
    awaitTask(std::move(loading));
    awaitTask(std::move(saving));
    QCOMPARE(startingKeychain.loadUserCredentials().accessToken, QStringLiteral("at-renewed"));
    QCOMPARE(KeychainManagerImpl(*reloaded()).loadUserCredentials().accessToken, QStringLiteral("at-renewed"));
}

// A write shows in memory before the backend has confirmed it, so a failure has to undo it there.
// Without that, "at-lost" would be served until the next start, and the key would seem deleted
// while the keychain still held it.
void KeychainTest::failedWriteKeepsWhatWasThere()
{
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("at-kept"))));
    awaitTask(keychain.generateEncryptionKey());
    const QByteArray key = keychain.loadEncryptionKey();
    memory()->failWith(KeychainStatus::notAvailable);
    QVERIFY_THROWS_EXCEPTION(KeychainError, awaitTask(keychain.saveUserCredentials(record(QStringLiteral("at-lost")))));
    QVERIFY_THROWS_EXCEPTION(KeychainError, awaitTask(keychain.deleteEncryptionKey()));
    memory()->failWith(std::nullopt);
    QCOMPARE(keychain.loadUserCredentials().accessToken, QStringLiteral("at-kept"));
    QCOMPARE(keychain.loadEncryptionKey(), key);
}

void KeychainTest::finishEndsTheCallsUnderWay_data()
{
    // At quit: the start-up read waiting on an unlock prompt, or a write the backend is doing.
    QTest::addColumn<bool>("waitingOnTheUser");
    QTest::newRow("read waiting on the user") << true;
    QTest::newRow("write under way") << false;
}

// Starts a read or a write on a second store, calls finish() and checks at once that the waiting
// coroutine has ended. The two cases end differently: a read waiting on the user is given up,
// while a write is carried through to the backend.
void KeychainTest::finishEndsTheCallsUnderWay()
{
    QFETCH(bool, waitingOnTheUser);
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("at-stored"))));
    KeychainStore quitting(backend, store.service());
    KeychainManagerImpl quittingKeychain(quitting);
    bool ended = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            if (waitingOnTheUser) {
                auto loading = quittingKeychain.load();
                co_await std::move(loading);
            } else {
                auto saving = quittingKeychain.saveUserCredentials(record(QStringLiteral("at-written")));
                co_await std::move(saving);
            }
        } catch (const KeychainError &) {
        }
        // Reached after success and after a KeychainError alike, because this test asks whether
        // the caller was resumed, not how the call ended.
        ended = true;
    };
    if (waitingOnTheUser)
        memory()->holdAnswers();
    auto task = body();
    if (waitingOnTheUser)
        QTRY_COMPARE(memory()->waitingCalls(), 1);
    // No event loop runs after it: the callers have finished when it returns.
    quitting.finish();
    QVERIFY(ended);
    if (waitingOnTheUser) {
        // The backend does hold "at-stored", but the read was ended before it was answered, so
        // nothing may appear as loaded.
        QVERIFY_THROWS_EXCEPTION(KeychainError, quittingKeychain.loadUserCredentials());
    } else {
        QCOMPARE(quittingKeychain.loadUserCredentials().accessToken, QStringLiteral("at-written"));
        QCOMPARE(KeychainManagerImpl(*reloaded()).loadUserCredentials().accessToken, QStringLiteral("at-written"));
    }
    // Later calls fail at once, without the backend, and memory keeps what it held.
    const int calls = memory()->calls();
    QVERIFY_THROWS_EXCEPTION(KeychainError,
                             awaitTask(quittingKeychain.saveUserCredentials(record(QStringLiteral("at-late")))));
    QCOMPARE(memory()->calls(), calls);
    if (waitingOnTheUser)
        QVERIFY_THROWS_EXCEPTION(KeychainError, quittingKeychain.loadUserCredentials());
    else
        QCOMPARE(quittingKeychain.loadUserCredentials().accessToken, QStringLiteral("at-written"));
}
#endif

#ifndef QW_REAL_SECRET_SERVICE
void KeychainTest::writesInFlightLeaveWhatTheKeychainHolds_data()
{
    // Two saves of the record on their way at once (a renewal while signing in), each
    // answered by the keychain in turn.
    QTest::addColumn<bool>("firstStored");
    QTest::addColumn<bool>("secondStored");
    QTest::addColumn<QString>("held"); // what the keychain holds after both; empty: nothing
    QTest::newRow("both fail") << false << false << "";
    QTest::newRow("the first fails, the second is stored") << false << true << "at-second";
    // The hard case for undoing a write: memory has to go back to "at-first", which was stored in
    // the meantime, and not to the state from before both saves.
    QTest::newRow("the first is stored, the second fails") << true << false << "at-first";
    QTest::newRow("both are stored") << true << true << "at-second";
}

void KeychainTest::writesInFlightLeaveWhatTheKeychainHolds()
{
    QFETCH(bool, firstStored);
    QFETCH(bool, secondStored);
    QFETCH(QString, held);
    memory()->holdAnswers();
    int failed = 0;
    // The token is taken by value, so it is copied into the coroutine's frame and stays valid
    // after a suspension. A reference to the caller's temporary string would not.
    auto saving = [&](QString token) -> QCoro::Task<> {
        try {
            auto save = keychain.saveUserCredentials(record(token));
            co_await std::move(save);
        } catch (const KeychainError &) {
            ++failed;
        }
    };
    auto first = saving(QStringLiteral("at-first"));
    auto second = saving(QStringLiteral("at-second"));
    // Only one call waits although two saves were asked for: the second is not sent to the backend
    // before the first is answered.
    QTRY_COMPARE(memory()->waitingCalls(), 1);
    // Memory answers the latest write at once.
    QCOMPARE(keychain.loadUserCredentials().accessToken, QStringLiteral("at-second"));
    // The order matters. The held first save gets the status passed to answer(), while the second
    // meets the state set by failWith(), which must be in place before the first is released. For
    // "the first fails, the second is stored" that is nullopt here and notAvailable on the next
    // line.
    memory()->failWith(secondStored ? std::nullopt : std::optional<int>(KeychainStatus::notAvailable));
    memory()->answer(firstStored ? std::nullopt : std::optional<int>(KeychainStatus::notAvailable));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    memory()->failWith(std::nullopt);
    QCOMPARE(failed, int(!firstStored) + int(!secondStored));
    // Memory answers what the keychain holds, nothing when it holds nothing.
    const std::unique_ptr<KeychainStore> fresh = reloaded();
    // The same check runs on the fixture's store, which went through both saves, and on one just
    // read from the backend. They must agree in each row, also when neither save was stored.
    for (KeychainStore *holder : {&store, fresh.get()}) {
        const KeychainManagerImpl reading(*holder);
        if (held.isEmpty())
            QVERIFY_THROWS_EXCEPTION(KeychainError, reading.loadUserCredentials());
        else
            QCOMPARE(reading.loadUserCredentials().accessToken, held);
    }
}
#endif

void KeychainTest::quitDuringASave_data()
{
    // Quit with a save of the record on its way: the caller learns what the keychain did.
    QTest::addColumn<int>("slowMs"); // each keychain call takes this long (the in-memory one)
    QTest::addColumn<int>("saves");
    QTest::newRow("one save asked for just before quit") << 0 << 1;
    QTest::newRow("two saves asked for just before quit") << 0 << 2;
#ifndef QW_REAL_SECRET_SERVICE
    QTest::newRow("a slow save under way at quit") << 150 << 1;
#endif
}

// Starts one or two saves and calls finish() without awaiting them. By the time finish() returns,
// each caller must have been told its outcome, in the order of the saves, and the last token must
// be in memory and in the keychain.
void KeychainTest::quitDuringASave()
{
    QFETCH(int, slowMs);
    QFETCH(int, saves);
    Q_UNUSED(slowMs); // the Secret Service takes its own time
    awaitTask(keychain.saveUserCredentials(record(QStringLiteral("at-before"))));
    // The quitting store closes its backend: on the Secret Service, a backend of its own.
#ifdef QW_REAL_SECRET_SERVICE
    const std::shared_ptr<SecretBackend> quittingBackend = makeBackend();
#else
    const std::shared_ptr<SecretBackend> quittingBackend = backend;
#endif
    KeychainStore quitting(quittingBackend, store.service());
    KeychainManagerImpl quittingKeychain(quitting);
    awaitTask(quitting.load());
#ifndef QW_REAL_SECRET_SERVICE
    memory()->slowDown(std::chrono::milliseconds(slowMs));
    const int callsBefore = memory()->calls();
#endif
    QStringList told;
    auto saving = [&](QString token) -> QCoro::Task<> {
        try {
            auto save = quittingKeychain.saveUserCredentials(record(token));
            co_await std::move(save);
            told << QStringLiteral("stored %1").arg(token);
        } catch (const KeychainError &) {
            told << QStringLiteral("failed %1").arg(token);
        }
    };
    std::vector<QCoro::Task<>> tasks;
    QStringList expected;
    for (int i = 1; i <= saves; ++i) {
        // The tasks are started and kept but not awaited, so it is finish() that has to bring them
        // to their end.
        tasks.push_back(saving(QStringLiteral("at-quit-%1").arg(i)));
        expected << QStringLiteral("stored at-quit-%1").arg(i);
    }
#ifndef QW_REAL_SECRET_SERVICE
    // Waits until the backend has been called, so that finish() meets a write already in progress.
    // In the rows without delay no event loop runs between asking for the save and quitting.
    if (slowMs > 0)
        QTRY_VERIFY(memory()->calls() > callsBefore); // the keychain is at it
#endif
    quitting.finish();
#ifndef QW_REAL_SECRET_SERVICE
    memory()->slowDown(std::chrono::milliseconds(0));
#endif
    // Told now, as the keychain answered, and that is what it holds.
    QCOMPARE(told, expected);
    const QString last = QStringLiteral("at-quit-%1").arg(saves);
    QCOMPARE(quittingKeychain.loadUserCredentials().accessToken, last);
    QCOMPARE(KeychainManagerImpl(*reloaded()).loadUserCredentials().accessToken, last);
}

#ifdef QW_REAL_SECRET_SERVICE
// The program starts itself again with a bus address that leads nowhere. Using a child process
// keeps the changed environment away from this one, whose tests need the real bus. Exit code 0
// means both checks in main() passed.
void KeychainTest::withoutSecretServiceFails()
{
    const auto r = test::runChild(QStringLiteral("no-secret-service"),
                                  {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
}
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // In the child run no tests are executed; the exit code tells what went wrong. 10 means that
    // the read succeeded, 11 that it failed with another error kind, 12 and 13 say the same of the
    // save, and 0 means both failed as they should.
    if (test::childScenario() == QLatin1String("no-secret-service")) {
        KeychainStore store(std::make_shared<LibsecretBackend>(), QStringLiteral("QuillderWaven-test"));
        try {
            awaitTask(store.load());
            store.loadItem(KeychainManagerKey::userCredentials);
            return 10;
        } catch (const KeychainError &e) {
            if (e.kind() != KeychainError::Kind::loadError)
                return 11;
        }
        try {
            awaitTask(store.saveItem(KeychainManagerKey::userCredentials, "x", true));
            return 12;
        } catch (const KeychainError &e) {
            if (e.kind() != KeychainError::Kind::savingError)
                return 13;
        }
        return 0;
    }
    KeychainTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain.moc"
