// Built twice: against the in-memory backend, and (QW_REAL_SECRET_SERVICE) against the
// Secret Service of the test desktop.
#include "domain/KeychainManager.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"

#include <QtTest>

using namespace qw;

namespace {
std::shared_ptr<SecretBackend> makeBackend()
{
#ifdef QW_REAL_SECRET_SERVICE
    return std::make_shared<LibsecretBackend>();
#else
    return std::make_shared<MemorySecretBackend>();
#endif
}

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
    r.createdAt = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 456), Qt::UTC);
    r.updatedAt = QDateTime(QDate(2024, 5, 2), QTime(11, 0, 0), Qt::UTC);
    return r;
}
} // namespace

class KeychainTest : public QObject {
    Q_OBJECT
public:
    std::shared_ptr<SecretBackend> backend = makeBackend();
    // A service of its own, so a test run never touches the application's items.
    KeychainStore store{backend, QStringLiteral("QuillderWaven-test-%1").arg(QCoreApplication::applicationPid())};
    KeychainManagerImpl keychain{store};

private slots:
    void initTestCase()
    {
#ifdef QW_REAL_SECRET_SERVICE
        // Outside the test desktop no Secret Service may answer: that is a skip, not a crash.
        QByteArray data;
        m_available = backend->copy(QStringLiteral("QuillderWaven-test-probe"), QStringLiteral("probe"), data) !=
                      KeychainStatus::notAvailable;
        if (!m_available)
            QSKIP("No Secret Service answers on this session bus");
#endif
    }
    void init()
    {
        keychain.deleteUserCredentials();
        keychain.deleteEncryptionKey();
    }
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
#ifdef QW_REAL_SECRET_SERVICE
    void withoutSecretServiceFails();
#endif

private:
    bool m_available = true;
};

void KeychainTest::credentialsRoundTrip_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("all fields") << true;
    QTest::newRow("without optional fields") << false;
}

void KeychainTest::credentialsRoundTrip()
{
    QFETCH(bool, full);
    const auto saved = record(QStringLiteral("tok-1"), full);
    keychain.saveUserCredentials(saved);
    const auto loaded = keychain.loadUserCredentials();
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
    const QByteArray raw = store.loadItem(KeychainManagerKey::userCredentials);
    QCOMPARE(raw.contains("\"email\""), full);
    QCOMPARE(raw.contains("\"refreshToken\""), full);
    QVERIFY(!raw.contains("null"));
}

void KeychainTest::saveTwiceUpdates()
{
    test::LogCapture logs;
    keychain.saveUserCredentials(record(QStringLiteral("first")));
    keychain.saveUserCredentials(record(QStringLiteral("second")));
    QCOMPARE(keychain.loadUserCredentials().accessToken, QStringLiteral("second"));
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

void KeychainTest::headersAreExactlyThree()
{
    keychain.saveUserCredentials(record(QStringLiteral("abc")));
    const HeaderMap headers = keychain.requestHeaders();
    QCOMPARE(headers.size(), 3);
    QCOMPARE(headers.value("Authorization"), QStringLiteral("Bearer abc"));
    QCOMPARE(headers.value("Content-Type"), QStringLiteral("application/json"));
    QCOMPARE(headers.value("Accept"), QStringLiteral("application/json"));
    QCOMPARE(keychain.authorizationHeader().size(), 1);
}

void KeychainTest::emptyTokenGivesBareBearer()
{
    keychain.saveUserCredentials(record(QString()));
    QCOMPARE(keychain.authorizationHeader().value("Authorization"), QStringLiteral("Bearer "));
}

void KeychainTest::deleteOnEmptySucceedsAndLogs()
{
    test::LogCapture logs;
    keychain.deleteUserCredentials();
    QVERIFY(logs.linesOf("KeychainManager").contains("Successfully deleted keychain item: App credentials"));
}

void KeychainTest::undecodableItemIsKept()
{
    store.saveItem(KeychainManagerKey::userCredentials, "{\"id\": 5}", true);
    test::LogCapture logs;
    try {
        keychain.loadUserCredentials();
        QFAIL("expected dataDecodingError");
    } catch (const KeychainError &e) {
        QCOMPARE(e.kind(), KeychainError::Kind::dataDecodingError);
    }
    QCOMPARE(logs.linesOf("KeychainManager").filter("Failed to decode user credentials: ").size(), 1);
    QCOMPARE(store.loadItem(KeychainManagerKey::userCredentials), QByteArray("{\"id\": 5}"));
}

void KeychainTest::encryptionKeyRoundTrip()
{
    keychain.generateEncryptionKey();
    const QByteArray first = keychain.loadEncryptionKey();
    QCOMPARE(first.size(), 32);
    keychain.generateEncryptionKey();
    const QByteArray second = keychain.loadEncryptionKey();
    QCOMPARE(second.size(), 32);
    QVERIFY(first != second);
    QCOMPARE(store.loadItem(KeychainManagerKey::encryptionToken), second);
    keychain.deleteEncryptionKey();
    QVERIFY_THROWS_EXCEPTION(KeychainError, keychain.loadEncryptionKey());
}

void KeychainTest::otherServiceSeesNothing()
{
    keychain.saveUserCredentials(record(QStringLiteral("mine")));
    KeychainStore other(backend, store.service() + QStringLiteral("-other"));
    QVERIFY_THROWS_EXCEPTION(KeychainError, other.loadItem(KeychainManagerKey::userCredentials));
    other.deleteItem(KeychainManagerKey::userCredentials);
    QCOMPARE(keychain.loadUserCredentials().accessToken, QStringLiteral("mine"));
}

void KeychainTest::tokensNeverLogged()
{
    test::LogCapture logs;
    keychain.saveUserCredentials(record(QStringLiteral("SECRET-ACCESS-TOKEN")));
    keychain.saveUserCredentials(record(QStringLiteral("SECRET-ACCESS-TOKEN")));
    keychain.requestHeaders();
    keychain.generateEncryptionKey();
    const QByteArray key = keychain.loadEncryptionKey();
    for (const QString &line : logs.lines()) {
        QVERIFY2(!line.contains("SECRET-ACCESS-TOKEN"), qPrintable(line));
        QVERIFY(!line.contains(QString::fromLatin1(key.toHex())));
    }
}

#ifdef QW_REAL_SECRET_SERVICE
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
    if (test::childScenario() == QLatin1String("no-secret-service")) {
        KeychainStore store(std::make_shared<LibsecretBackend>(), QStringLiteral("QuillderWaven-test"));
        try {
            store.loadItem(KeychainManagerKey::userCredentials);
            return 10;
        } catch (const KeychainError &e) {
            if (e.kind() != KeychainError::Kind::loadError)
                return 11;
        }
        try {
            store.saveItem(KeychainManagerKey::userCredentials, "x", true);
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
