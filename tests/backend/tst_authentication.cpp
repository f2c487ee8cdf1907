// The authentication manager over fakes, and once end to end against the development backend.
#include "support/AwaitTask.h"
#include "DevServer.h"
#include "backend/AuthenticationManager.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "support/FakeUserNetwork.h"
#include "support/LogCapture.h"
#include "support/TestBrowser.h"
#include "support/MemorySecretBackend.h"

#include <QCoroTimer>
#include <QTest>
#include <QUrl>

using namespace qw;
using namespace std::chrono_literals;

namespace {

// An AuthenticationStore held in plain lists that the tests seed and inspect directly. Its
// coroutines wait on nothing, so what they do to the lists is done in one go, with no other
// operation in between.
class MemoryStore final : public AuthenticationStore {
public:
    QList<Profile> profiles;
    QList<UserPreferences> preferences;
    QList<User> users;
    bool failSave = false;
    // Tells a store that was cleared from one that never held anything, since both look empty
    // afterwards.
    int clears = 0;
    QCoro::Task<> saveProfile(Profile profile) override
    {
        if (failSave)
            throw Error("store refused");
        // Saving replaces the record of the same uuid, so validating a session twice still leaves
        // one profile.
        profiles.removeIf([&](const Profile &p) { return p.model.uuid == profile.model.uuid; });
        profiles << profile;
        co_return;
    }
    QCoro::Task<bool> hasUser(QString uuid) override
    {
        co_return std::any_of(users.begin(), users.end(), [&](const User &u) { return u.model.uuid == uuid; });
    }
    QCoro::Task<UserPreferences> createPreferences(UserPreferences p) override
    {
        // Appended at the end, so the list runs from oldest to newest; unlinkedPreferences()
        // relies on that order.
        preferences << p;
        co_return UserPreferences(p);
    }
    QCoro::Task<std::optional<UserPreferences>> unlinkedPreferences() override
    {
        // Walks from the newest record back and takes the first one that no stored user links to.
        // With P-OLD and P-NEW and no users it gives P-NEW; with P-OTHER alone, linked by another
        // user, the loop runs out.
        for (auto it = preferences.crbegin(); it != preferences.crend(); ++it)
            if (std::none_of(users.begin(), users.end(),
                             [&](const User &u) { return u.model.preferenceId == it->model.uuid; }))
                co_return *it;
        co_return std::nullopt;
    }
    QCoro::Task<> createUser(User user) override
    {
        users << user;
        co_return;
    }
    QCoro::Task<> clearAll() override
    {
        ++clears;
        profiles.clear();
        preferences.clear();
        users.clear();
        co_return;
    }
    bool empty() const { return profiles.isEmpty() && preferences.isEmpty() && users.isEmpty(); }
};

// The provider's answer for one fixed user. The id is the same whatever the arguments, so users
// made from it share the uuid devserver|0001; the access token is what tells a test which step
// stored the credentials: at-old before, at-login from a login, at-renewed from a refresh.
UserAPIResponse record(const QString &access, std::optional<QString> refresh = QString("rt-1"),
                       std::optional<QString> email = QString("ada@x.test"))
{
    UserAPIResponse r;
    r.id = "devserver|0001";
    r.firstName = "Ada";
    r.lastName = "Lovelace";
    r.email = email;
    r.accessToken = access;
    r.refreshToken = refresh;
    r.createdAt = r.updatedAt = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    return r;
}

class FakeProfileNetwork final : public ProfileNetworkService {
public:
    // Read at the time of each call, so a test can set it after the manager has been built. Left
    // unset, a login ends in acceptTerms.
    std::optional<QString> acceptedTerms;
    bool fail = false;
    QCoro::Task<ProfileAPIResponse> getProfile() override
    {
        // The status matters to the tests: validateSession's table expects it in both the log line
        // and the words shown to the user.
        if (fail)
            throw NetworkError::httpError(500, "{}");
        ProfileAPIResponse p;
        p.id = "9F000000-0000-4000-8000-000000000001";
        p.defaultTenantId = p.defaultOrganisationId = p.defaultSubscriptionId = "x";
        p.defaultSuggestionGroupId = p.defaultSuggestionTypeGroupId = p.defaultTeamId = "x";
        p.acceptedTerms = acceptedTerms;
        co_return p;
    }
    // Answers with the same profile and records no acceptance; a test that wants accepted terms
    // sets acceptedTerms itself.
    QCoro::Task<ProfileAPIResponse> acceptTerms() override { co_return co_await getProfile(); }
};

class FakeRefresh final : public TokenRefreshing {
public:
    bool fail = false;
    int calls = 0;
    QCoro::Task<UserAPIResponse> refreshToken() override
    {
        // Counted before the failure is thrown, so a refused refresh counts as a call too.
        ++calls;
        // The text "offline" turns up again in the expected log line and in the reason given to
        // the user.
        if (fail)
            throw NetworkError::connectionFailed(std::make_shared<TransportError>("offline", 1));
        // Hands the new record back without storing it, so at-renewed found in the keychain
        // afterwards was put there by the manager.
        co_return record("at-renewed");
    }
};

} // namespace

// The fixture keeps one secret backend and one keychain for the whole run, while init() makes the
// store, the fakes, the container and the manager anew. State left in the backend, including a
// failure set with failWith(), therefore reaches the next test unless it is undone.
class AuthenticationTest : public QObject {
    Q_OBJECT
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    // Members are initialised in the order they are declared: the backend, the store built on it,
    // then the keychain built on that. Reordering these lines would use one of them before it
    // exists.
    KeychainStore keyStore{secrets, "QuillderWaven-test"};
    std::shared_ptr<KeychainManagerImpl> keychain = std::make_shared<KeychainManagerImpl>(keyStore);
    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<test::FakeUserNetwork> users;
    std::shared_ptr<FakeProfileNetwork> profiles;
    std::shared_ptr<FakeRefresh> refresh;
    std::unique_ptr<DependencyContainer> container;
    std::unique_ptr<AuthenticationManagerImpl> manager;

    // Neither item in memory nor in the backend.
    bool keychainEmpty() const
    {
        // A load that succeeds means the item is still there; a KeychainError is the wanted
        // answer, so it is swallowed and the check goes on.
        try {
            keychain->loadUserCredentials();
            return false;
        } catch (const KeychainError &) {
        }
        try {
            keychain->loadEncryptionKey();
            return false;
        } catch (const KeychainError &) {
        }
        QByteArray data;
        // Asks the backend itself, past the keychain object. Any status but itemNotFound counts as
        // not empty, a refusal included, so a test that set failWith() must lift it before calling
        // this.
        for (const auto key : {KeychainManagerKey::userCredentials, KeychainManagerKey::encryptionToken})
            if (secrets->copy(keyStore.service(), accountText(key), data) != KeychainStatus::itemNotFound)
                return false;
        return true;
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so the call
    // counts start from zero every time.
    void init()
    {
        store = std::make_shared<MemoryStore>();
        users = std::make_shared<test::FakeUserNetwork>();
        users->record = record("at-login");
        users->logoutDelay = 5ms;
        profiles = std::make_shared<FakeProfileNetwork>();
        refresh = std::make_shared<FakeRefresh>();
        container = std::make_unique<DependencyContainer>();
        // The container gets the very objects the fixture holds, so a flag set in a test reaches
        // the manager and the counts can be read back.
        container->registerSingleton<KeychainManager>(keychain);
        container->registerSingleton<AuthenticationStore>(store);
        container->registerSingleton<UserNetworkService>(users);
        container->registerSingleton<ProfileNetworkService>(profiles);
        manager = std::make_unique<AuthenticationManagerImpl>(*container, refresh);
        // The keychain outlives the row, so what the previous one stored has to go before the next
        // begins.
        qw::test::awaitTask(keychain->deleteUserCredentials());
        qw::test::awaitTask(keychain->deleteEncryptionKey());
    }

    void validateSession_data();
    void validateSession();
    void keptPreferencesAreLinked_data();
    void keptPreferencesAreLinked();
    void loginCreatesLocalRecords_data();
    void loginCreatesLocalRecords();
    void loginFailureLeavesNothing_data();
    void loginFailureLeavesNothing();
    void dismissedUnlockEndsTheSignIn();
    void logoutClearsEverything_data();
    void logoutClearsEverything();
    void logoutSurfacesKeychainFailure();
    void refusedSessionEndsOnlyItsOwnSession();
    void operationsDoNotInterleave();
    void browserToldWhetherTheSignInIsKept_data();
    void browserToldWhetherTheSignInIsKept();
    void endToEndAgainstDevelopmentBackend();
};

void AuthenticationTest::validateSession_data()
{
    QTest::addColumn<int>("stored"); // 0 none, 1 no refresh token, 2 full, 3 unreadable
    QTest::addColumn<bool>("refreshFails");
    QTest::addColumn<bool>("profileFails");
    QTest::addColumn<QString>("accepted"); // "" absent, "hex", "HEX", other text
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("told"); // the login page's words; empty: none
    // The states travel through the table as ints, and the test casts the result the same way
    // before comparing.
    const int out = int(AuthState::Case::loggedOut), in = int(AuthState::Case::loggedIn),
              terms = int(AuthState::Case::acceptTerms);
    // The host alone, since that is how the message names the service; taken from the
    // configuration so the expected text follows it.
    const QString oidcHost = QUrl(config::oidcDomain()).host();
    // This row and the next two end alike: logged out, no refresh tried, nothing cleared and no
    // reason given, because no usable session was there to lose.
    QTest::newRow("no record") << 0 << false << false << "" << out << false << "No stored credentials — session invalid"
                               << "";
    QTest::newRow("unreadable record") << 3 << false << false << "" << out << false
                                       << "No stored credentials — session invalid"
                                       << "";
    QTest::newRow("no refresh token") << 1 << false << false << "" << out << false
                                      << "No stored credentials — session invalid"
                                      << "";
    // A full record whose renewal fails is a session lost without the user asking: everything is
    // cleared and the login page says why.
    QTest::newRow("refresh fails") << 2 << true << false << "" << out << true
                                   << "Token refresh failed: Connection failed: offline"
                                   << "You were signed out because the sign-in service at " + oidcHost +
                                          " could not be reached to renew your sign-in (offline). Sign in again "
                                          "to go on.";
    QTest::newRow("profile fetch fails") << 2 << false << true << "" << out << true
                                         << "Local data verification failed: [500] Internal Server Error"
                                         << "You were signed out because the QuillderWaven service answered with "
                                            "status 500 Internal Server Error when your sign-in was checked. Sign "
                                            "in again to go on.";
    QTest::newRow("terms accepted") << 2 << false << false << "hex" << in << false
                                    << "Token refreshed successfully during session validation"
                                    << "";
    // The same hash in capitals does not count as acceptance, so the comparison is exact as to
    // case. The empty log line in this row means that the log is not checked.
    QTest::newRow("terms in upper case") << 2 << false << false << "HEX" << terms << false << ""
                                         << "";
    QTest::newRow("terms not accepted") << 2 << false << false << "" << terms << false << ""
                                        << "";
    QTest::newRow("other text") << 2 << false << false << "yes" << terms << false << ""
                                << "";
}

void AuthenticationTest::validateSession()
{
    QFETCH(int, stored);
    QFETCH(bool, refreshFails);
    QFETCH(bool, profileFails);
    QFETCH(QString, accepted);
    QFETCH(int, state);
    QFETCH(bool, cleared);
    QFETCH(QString, logLine);
    QFETCH(QString, told);
    if (stored == 1)
        qw::test::awaitTask(keychain->saveUserCredentials(record("at-old", std::nullopt)));
    if (stored == 2)
        qw::test::awaitTask(keychain->saveUserCredentials(record("at-old")));
    // Put into the backend directly, past the keychain manager, which would have written a
    // well-formed record.
    if (stored == 3)
        secrets->add("QuillderWaven-test", "App credentials", "not json");
    // Stored in every row, so keychainEmpty() is false unless the manager cleared it. With "no
    // record" this key is the only item there, and the cleared column would mean nothing without
    // it.
    qw::test::awaitTask(keychain->generateEncryptionKey());
    refresh->fail = refreshFails;
    profiles->fail = profileFails;
    // What acceptance looks like in the profile: the SHA-512 of the user's id in hex, for the id
    // that record() gives.
    const QString hex = sha512Hex("devserver|0001");
    if (accepted == "hex")
        profiles->acceptedTerms = hex;
    else if (accepted == "HEX")
        profiles->acceptedTerms = hex.toUpper();
    else if (!accepted.isEmpty())
        profiles->acceptedTerms = accepted;

    // Started after the setup, so the lines searched below come from the validation and not from
    // storing the records.
    test::LogCapture logs;
    const AuthState result = test::awaitTask(manager->validateSession());
    QCOMPARE(int(result.state), state);
    // A session that ends without the user asking says why.
    QCOMPARE(signedOutText(result.error), told);
    // Checked apart from the text: a row with no words must carry no error at all, not one that
    // reads as empty.
    QCOMPARE(bool(result.error), !told.isEmpty());
    if (!logLine.isEmpty())
        QVERIFY2(logs.linesOf("AuthenticationManager").contains(logLine), qPrintable(logs.lines().join("\n")));
    // Exactly one refresh for a full record, even when it fails, and none where there was no
    // refresh token to send.
    QCOMPARE(refresh->calls, stored == 2 ? 1 : 0);
    QCOMPARE(keychainEmpty(), cleared);
    QCOMPARE(store->clears, cleared ? 1 : 0);
    // Both loggedIn and acceptTerms keep the session, so the renewed token must be stored and the
    // local records made in either case.
    if (state != int(AuthState::Case::loggedOut)) {
        QCOMPARE(keychain->loadUserCredentials().accessToken, QString("at-renewed"));
        QCOMPARE(store->users.size(), 1); // the missing local user was created
        QCOMPARE(store->profiles.size(), 1);
    }
    // Runs for every row, so the failing paths are held to it too: neither access token nor the
    // refresh token may be logged.
    for (const QString &line : logs.lines())
        QVERIFY(!line.contains("at-old") && !line.contains("at-renewed") && !line.contains("rt-1"));
}

void AuthenticationTest::keptPreferencesAreLinked_data()
{
    // The local user is made again at start (the store was laid out anew, or a damaged one
    // replaced): what the store kept of the preferences, and whom the stored users link to.
    QTest::addColumn<QStringList>("kept"); // preference uuids in the store, oldest first
    QTest::addColumn<QStringList>("linkedByOthers");
    QTest::addColumn<QString>("linked"); // the uuid the new user links to; empty: a new record
    QTest::addColumn<int>("records");    // preference records after
    QTest::newRow("one kept record is linked") << QStringList{"P-KEPT"} << QStringList{} << "P-KEPT" << 1;
    QTest::newRow("nothing kept: a new record") << QStringList{} << QStringList{} << "" << 1;
    // P-OTHER belongs to a user already stored, so a new record is made beside it: one kept and
    // one new gives 2. In the next row the count is also 2, but both were kept and none was made.
    QTest::newRow("another user's record is not taken") << QStringList{"P-OTHER"} << QStringList{"P-OTHER"} << "" << 2;
    QTest::newRow("two kept: the latest is linked") << QStringList{"P-OLD", "P-NEW"} << QStringList{} << "P-NEW" << 2;
}

void AuthenticationTest::keptPreferencesAreLinked()
{
    QFETCH(QStringList, kept);
    QFETCH(QStringList, linkedByOthers);
    QFETCH(QString, linked);
    QFETCH(int, records);
    // Added in the table's order, oldest first, which is what makes P-NEW the latest.
    for (const QString &uuid : kept)
        store->preferences << UserPreferences(UserPreferencesModel{uuid, QStringList{"FIX_GRAMMAR"}});
    for (const QString &uuid : linkedByOthers) {
        UserAPIResponse other = record("at-other");
        // A different id, or the manager would take this user for the one signing in and create
        // nobody.
        other.id = "devserver|0002";
        store->users << other.toDomain(QString("p"), uuid);
    }
    qw::test::awaitTask(keychain->saveUserCredentials(record("at-old")));
    qw::test::awaitTask(keychain->generateEncryptionKey());
    profiles->acceptedTerms = sha512Hex("devserver|0001");
    QCOMPARE(test::awaitTask(manager->validateSession()).state, AuthState::Case::loggedIn);
    QCOMPARE(store->preferences.size(), records);
    // Looked up by uuid, because the list may also hold the other user's entry.
    const auto mine = std::find_if(store->users.begin(), store->users.end(),
                                   [](const User &u) { return u.model.uuid == QString("devserver|0001"); });
    QVERIFY(mine != store->users.end());
    QVERIFY(mine->model.preferenceId);
    // A new record has a uuid that cannot be known beforehand, so the test can only say it is none
    // of the kept ones.
    if (linked.isEmpty())
        QVERIFY(!kept.contains(*mine->model.preferenceId));
    else
        QCOMPARE(*mine->model.preferenceId, linked);
    // A second start finds the user and makes nothing more.
    QCOMPARE(test::awaitTask(manager->validateSession()).state, AuthState::Case::loggedIn);
    QCOMPARE(store->preferences.size(), records);
}

void AuthenticationTest::loginCreatesLocalRecords_data()
{
    QTest::addColumn<bool>("withEmail");
    QTest::newRow("with email") << true;
    QTest::newRow("without email") << false;
}

void AuthenticationTest::loginCreatesLocalRecords()
{
    QFETCH(bool, withEmail);
    if (!withEmail)
        users->record = record("at-login", QString("rt-1"), std::nullopt);
    // The argument is just the access token, so this user has the same uuid as the one logging in.
    // Were it not cleared first, it would be found as already there, with its links p and q, and
    // the checks on the links below would fail.
    store->users << record("someone-else").toDomain(QString("p"), QString("q")); // cleared first
    test::LogCapture logs;
    const AuthState state = test::awaitTask(manager->login());
    QCOMPARE(state.state, AuthState::Case::acceptTerms);
    QCOMPARE(keychain->loadUserCredentials().accessToken, QString("at-login"));
    // 32 bytes, a 256-bit key.
    QCOMPARE(keychain->loadEncryptionKey().size(), 32);
    QCOMPARE(store->users.size(), 1);
    QCOMPARE(store->preferences.size(), 1);
    const User &user = store->users.first();
    QCOMPARE(user.model.uuid, QString("devserver|0001"));
    QCOMPARE(user.model.profileId, QString("9F000000-0000-4000-8000-000000000001"));
    QCOMPARE(user.model.preferenceId, store->preferences.first().model.uuid);
    // Equal to its own upper-case form, which is to say the new uuid is written in capitals.
    QCOMPARE(store->preferences.first().model.uuid, store->preferences.first().model.uuid.toUpper());
    // Unset, which is not the same as an empty list: the user has made no choice yet.
    QVERIFY(!store->preferences.first().model.enabledSuggestionTypes);
    QVERIFY(logs.contains("Credentials and encryption key saved"));
    QVERIFY(logs.contains(withEmail ? "Local user created for <private>" : "Local user created for unknown"));
    // Looks for the user's email and names in the whole capture, not just in the manager's own
    // lines.
    for (const char *personal : {"ada@x.test", "Ada", "Lovelace"})
        QVERIFY2(!logs.contains(personal), personal);
}

void AuthenticationTest::loginFailureLeavesNothing_data()
{
    QTest::addColumn<int>("how"); // 0 provider refuses, 1 cancelled
    QTest::newRow("provider fails") << 0;
    QTest::newRow("cancelled") << 1;
}

void AuthenticationTest::loginFailureLeavesNothing()
{
    QFETCH(int, how);
    // A session from before, in the keychain and the store, so the checks at the end show that a
    // failed login wipes what was there and does not merely add nothing.
    qw::test::awaitTask(keychain->saveUserCredentials(record("at-before")));
    qw::test::awaitTask(keychain->generateEncryptionKey());
    store->users << record("x").toDomain(QString("p"), QString("q"));
    CancellationToken cancel;
    if (how == 0)
        users->loginFails = true;
    else {
        users->waitForCancel = true;
        // Fires from the event loop while the login is waiting. The lambda holds a copy of the
        // token, and cancelling the copy cancels the login's.
        QTimer::singleShot(20, [cancel] { cancel.cancel(); });
    }
    test::LogCapture logs;
    try {
        test::awaitTask(manager->login(cancel));
        QFAIL("no error");
    } catch (const AuthError &e) {
        // A refusal and a cancellation reach the caller as the same kind with the same words; the
        // log line below carries the cause.
        QCOMPARE(e.kind(), AuthError::Kind::loginFailed);
        QCOMPARE(e.description(), QString("Login failed"));
    }
    QVERIFY(keychainEmpty());
    QVERIFY(store->empty());
    QVERIFY(logs.linesOf("AuthenticationManager").filter("Auth0 login failed: ").size() == 1);
}

// A keyring whose unlock prompt the user dismisses as the sign-in begins: that answer ends the
// sign-in, told as such, with no second prompt and no browser.
void AuthenticationTest::dismissedUnlockEndsTheSignIn()
{
    secrets->failWith(KeychainStatus::userCanceled);
    // The deletions in init() have already used the backend, so only the difference counts.
    const int before = secrets->calls();
    try {
        test::awaitTask(manager->login());
        QFAIL("no error");
    } catch (const KeychainError &e) {
        QVERIFY(e.dismissed());
    }
    // Lifted at once: the backend is shared by all tests, and both the second login and
    // keychainEmpty() need it to answer.
    secrets->failWith(std::nullopt);
    QCOMPARE(secrets->calls() - before, 1);
    QCOMPARE(users->logins, 0);
    QVERIFY(store->empty());
    // The next click asks again, and signs in.
    test::awaitTask(manager->login());
    QCOMPARE(users->logins, 1);
    QVERIFY(!keychainEmpty());
}

void AuthenticationTest::logoutClearsEverything_data()
{
    QTest::addColumn<bool>("providerFails");
    QTest::newRow("provider ok") << false;
    QTest::newRow("provider fails") << true;
}

void AuthenticationTest::logoutClearsEverything()
{
    QFETCH(bool, providerFails);
    // A provider that fails does not make logout() throw, unlike the keychain failure in the next
    // test; the local side is cleared in both rows.
    users->logoutFails = providerFails;
    test::awaitTask(manager->login());
    test::awaitTask(manager->logout());
    QVERIFY(keychainEmpty());
    QVERIFY(store->empty());
    QCOMPARE(users->logouts, 1);
}

void AuthenticationTest::logoutSurfacesKeychainFailure()
{
    users->logoutFails = true;
    test::awaitTask(manager->login());
    QVERIFY(!store->empty());
    // Set only after the login, which itself needs a working keychain.
    secrets->failWith(-25291); // the keychain refuses every call
    test::LogCapture logs;
    QVERIFY_THROWS_EXCEPTION(KeychainError, test::awaitTask(manager->logout()));
    secrets->failWith(std::nullopt);
    // Every step still ran; each failed one left a warning.
    QVERIFY(store->empty());
    const QStringList lines = logs.linesOf("AuthenticationManager");
    QCOMPARE(lines.filter("Ending the provider's session failed: ").size(), 1);
    QCOMPARE(lines.filter("Deleting the stored credentials failed: ").size(), 1);
    // A later logout is not blocked by the failed one.
    test::awaitTask(manager->logout());
    QVERIFY(keychainEmpty());
    // The failed logout had already called the provider once, so the second makes two.
    QCOMPARE(users->logouts, 2);
}

void AuthenticationTest::refusedSessionEndsOnlyItsOwnSession()
{
    // Shared by the whole process, so the generation may already have moved on in earlier tests;
    // the test compares values it has read and expects no particular number.
    auto &notifications = SessionNotifications::shared();
    test::awaitTask(manager->login());
    const quint64 first = notifications.sessionGeneration();
    // Signed out and in again: a refusal of a request of the first session changes nothing.
    test::awaitTask(manager->logout());
    test::awaitTask(manager->login());
    // False means that nothing was ended: the generation passed in is that of a session already
    // over. The logout count stays at the one asked for above.
    QVERIFY(!test::awaitTask(manager->endRefusedSession(first)));
    QVERIFY(!keychainEmpty());
    QCOMPARE(users->logouts, 1);
    // One of the current session signs out.
    QVERIFY(test::awaitTask(manager->endRefusedSession(notifications.sessionGeneration())));
    QVERIFY(keychainEmpty());
    QVERIFY(store->empty());
    QCOMPARE(users->logouts, 2);
}

void AuthenticationTest::operationsDoNotInterleave()
{
    // Long enough for both logouts to be requested while the login is still under way.
    users->loginDelay = 30ms;
    // All three tasks are started before any is awaited, since a QCoro task begins running when it
    // is called. Awaiting each in turn would leave nothing to interleave.
    auto login = manager->login();
    auto logout = manager->logout();
    auto forced = manager->logout(); // a second one while the first waits: nothing more
    QCOMPARE(test::awaitTask(std::move(login)).state, AuthState::Case::acceptTerms);
    test::awaitTask(std::move(logout));
    test::awaitTask(std::move(forced));
    QCOMPARE(users->logouts, 1);
    // The logout ran after the whole login, so nothing is left behind.
    QVERIFY(keychainEmpty());
    QVERIFY(store->empty());
}

// The browser that brought the answer hears "Signed in" only once the sign-in is kept; else why
// not and what to do.
void AuthenticationTest::browserToldWhetherTheSignInIsKept_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("page");
    QTest::newRow("kept") << "" << 200 << "Signed in. You can close this tab and return to QuillderWaven.";
    QTest::newRow("no keyring keeps it") << "keyring" << 400
                                         << "QuillderWaven could not keep your sign-in: no keyring answered.";
    // Only the beginning of the message; the test looks for it anywhere in the page.
    QTest::newRow("the backend refuses the profile")
        << "profile" << 400 << "QuillderWaven could not finish the sign-in. Close this tab; the QuillderWaven window";
}

void AuthenticationTest::browserToldWhetherTheSignInIsKept()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, page);
    dev::DevServer server;
    QVERIFY(server.listen());
    auto browser = std::make_shared<test::TestBrowser>();
    const IdentityProviderSettings settings{server.oidcDomain(), "quillderwaven-desktop", "/callback"};
    auto transport = std::make_shared<HttpTransportImpl>();
    // Copies the settings and the shared pointers, so each call can build a fresh client on the
    // same browser and transport.
    auto makeClient = [=] { return std::make_shared<IdentityProviderClient>(settings, browser, transport); };
    // A container of its own, with the real user service in place of the fixture's fake one, so
    // that a true callback page is served. Keychain, store and profile service remain the
    // fixture's, which is where the faults are set.
    DependencyContainer c;
    c.registerSingleton<KeychainManager>(keychain);
    c.registerSingleton<AuthenticationStore>(store);
    c.registerSingleton<ProfileNetworkService>(profiles);
    c.registerFactory<UserNetworkService>(
        [&c, makeClient] { return std::make_shared<UserNetworkServiceImpl>(c, makeClient); });
    AuthenticationManagerImpl real(c, refresh);
    profiles->fail = fault == "profile";
    if (fault == "keyring")
        secrets->failWith(KeychainStatus::notAvailable);
    // Stays empty when login() throws. Which exception it was does not matter here, only what the
    // browser was told.
    std::optional<AuthState> state;
    try {
        state = test::awaitTask(real.login());
    } catch (const std::exception &) {
    }
    secrets->failWith(std::nullopt);
    QCOMPARE(state.has_value(), fault.isEmpty());
    // The page may reach the browser after login() has returned, so the event loop has to run
    // until it does.
    QTRY_VERIFY(browser->pageStatus.has_value());
    QCOMPARE(*browser->pageStatus, status);
    QVERIFY2(QString::fromUtf8(browser->page).contains(page), browser->page.constData());
    QCOMPARE(browser->page.contains("Signed in"), fault.isEmpty());
}

void AuthenticationTest::endToEndAgainstDevelopmentBackend()
{
    dev::DevServer server;
    QVERIFY(server.listen());
    auto browser = std::make_shared<test::TestBrowser>();
    const IdentityProviderSettings settings{server.oidcDomain(), "quillderwaven-desktop", "/callback"};
    auto transport = std::make_shared<HttpTransportImpl>();
    auto makeClient = [=] { return std::make_shared<IdentityProviderClient>(settings, browser, transport); };
    // One refresher serves both the network manager and the authentication manager, and it reads
    // the same keychain that the login writes to.
    auto realRefresh = std::make_shared<TokenRefreshManager>(keychain, makeClient);
    DependencyContainer c;
    c.registerSingleton<KeychainManager>(keychain);
    c.registerSingleton<AuthenticationStore>(store);
    c.registerSingleton<NetworkManager>(std::make_shared<NetworkManagerImpl>(transport, keychain, realRefresh));
    c.registerFactory<UserNetworkService>(
        [&c, makeClient] { return std::make_shared<UserNetworkServiceImpl>(c, makeClient); });
    c.registerFactory<ProfileNetworkService>(
        [&c, &server] { return std::make_shared<ProfileNetworkServiceImpl>(c, server.apiBaseURL()); });
    AuthenticationManagerImpl real(c, realRefresh);

    QCOMPARE(test::awaitTask(real.login()).state, AuthState::Case::acceptTerms);
    // Accepted at the backend with the credentials just stored, between the two steps, so the same
    // user moves from acceptTerms to loggedIn.
    test::awaitTask(ProfileNetworkServiceImpl(c, server.apiBaseURL()).acceptTerms());
    QCOMPARE(test::awaitTask(real.validateSession()).state, AuthState::Case::loggedIn);
    // The validation found the user that the login had made and did not add a second.
    QCOMPARE(store->users.size(), 1);
    test::awaitTask(real.logout());
    QVERIFY(keychainEmpty());
    // Waited for, as the server may count the request a little after logout() is done.
    QTRY_COMPARE(server.logoutCalls(), 1);
    // With the credentials gone there is nothing to renew, so validating again stays logged out.
    QCOMPARE(test::awaitTask(real.validateSession()).state, AuthState::Case::loggedOut);
}

// Runs on a QCoreApplication: the tasks and timers get their event loop, and no display is needed.
QTEST_GUILESS_MAIN(AuthenticationTest)
#include "tst_authentication.moc"
