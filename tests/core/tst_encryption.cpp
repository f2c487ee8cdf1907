/*
 * Exercises text encryption at two levels: sealText and openText with a key passed in, and
 * encryptThrowing, decryptThrowing and decrypted, which depend on the key in the shared
 * KeychainStore. main() installs an in-memory backend before any test runs, and the tests keep a
 * handle to it so they can make it fail on demand. init() deletes the stored key each time, so a
 * test that needs one generates it first. The cases cover round trips, output size, rejected
 * input, fallbacks, key replacement and what reaches the log.
 */
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "support/AwaitTask.h"
#include "core/StringEncryption.h"
#include "support/LogCapture.h"

#include <QTest>

using namespace qw;

namespace {
// The same object serves the store and the tests: failWith() sets the status to fail with, and
// std::nullopt clears it.
std::shared_ptr<MemorySecretBackend> g_backend = std::make_shared<MemorySecretBackend>();
// Two different fixed keys for the calls that take a key directly, so those checks need nothing in
// the keychain.
const QByteArray kKeyA(32, 'A');
const QByteArray kKeyB(32, 'B');
} // namespace

class EncryptionTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so rows of one
    // table do not inherit a key from the row before.
    void init()
    {
        qw::test::awaitTask(KeychainStore::shared().deleteEncryptionKey());
        g_backend->failWith(std::nullopt);
    }

    void roundTrip_data();
    void roundTrip();
    void emptyTextIsFortyCharacters();
    void twoEncryptionsDiffer();
    void openRejects_data();
    void openRejects();
    void noKeyRefusesWrite();
    void decryptedFallbacks_data();
    void decryptedFallbacks();
    void keyCacheFollowsRegeneration();
    void noSecretInLogs();
};

void EncryptionTest::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << "Hello, world";
    QTest::newRow("unicode") << QString::fromUtf8("Grüße 👋🏽 — 日本語");
    QTest::newRow("long") << QString(5000, QChar('x'));
    QTest::newRow("empty") << QString();
}

void EncryptionTest::roundTrip()
{
    QFETCH(QString, text);
    const QString sealed = sealText(text, kKeyA);
    // The fallback string makes a rejected input differ from the text even in the empty row, where
    // an empty fallback would hide the failure.
    QCOMPARE(openText(sealed, kKeyA).value_or("<none>"), text);
    qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    // Both decrypting calls must agree on valid input; they part ways only when something is
    // wrong.
    QCOMPARE(decryptThrowing(encryptThrowing(text)), text);
    QCOMPARE(decrypted(encryptThrowing(text)), text);
}

void EncryptionTest::emptyTextIsFortyCharacters()
{
    // Empty text still gives 28 bytes, which is ten groups of three rounded up, so 40 characters.
    // With four bytes of text there are 32 bytes, eleven groups and 44 characters.
    const QString sealed = sealText(QString(), kKeyA);
    QCOMPARE(sealed.size(), 40);
    // 4 * ceil((28 + n) / 3) characters for n UTF-8 bytes.
    QCOMPARE(sealText(QStringLiteral("abcd"), kKeyA).size(), 44);
}

void EncryptionTest::twoEncryptionsDiffer()
{
    const QString a = sealText(QStringLiteral("same"), kKeyA);
    const QString b = sealText(QStringLiteral("same"), kKeyA);
    // Equal text under an equal key must not give equal output, otherwise stored values would
    // reveal which texts match.
    QVERIFY(a != b);
    QCOMPARE(*openText(a, kKeyA), QStringLiteral("same"));
    QCOMPARE(*openText(b, kKeyA), QStringLiteral("same"));
}

void EncryptionTest::openRejects_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("key");
    const QString good = sealText(QStringLiteral("secret text"), kKeyA);
    // The damage is done on decoded bytes and encoded again, so the input stays valid base64 and
    // the rejection has to come from the decryption check. The 11-byte text seals to 39 bytes, so
    // index 14 lies inside the data and index 38 is the last byte.
    QByteArray tampered = QByteArray::fromBase64(good.toLatin1());
    tampered[14] = static_cast<char>(tampered[14] ^ 0x01);
    QByteArray badTag = QByteArray::fromBase64(good.toLatin1());
    badTag[badTag.size() - 1] = static_cast<char>(badTag[badTag.size() - 1] ^ 0x80);
    QTest::newRow("wrong key") << good << kKeyB;
    QTest::newRow("tampered ciphertext") << QString::fromLatin1(tampered.toBase64()) << kKeyA;
    QTest::newRow("tampered tag") << QString::fromLatin1(badTag.toBase64()) << kKeyA;
    // 20 bytes is less than the 28 that even empty text produces.
    QTest::newRow("too short") << QString::fromLatin1(QByteArray(20, 'z').toBase64()) << kKeyA;
    QTest::newRow("not base64") << QStringLiteral("not base64!") << kKeyA;
    // Dropping four characters removes exactly three bytes. The 36 left still decode and exceed
    // the minimum of 28, so a length check alone would not catch this.
    QTest::newRow("truncated") << good.left(good.size() - 4) << kKeyA;
}

void EncryptionTest::openRejects()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, key);
    QVERIFY(!openText(input, key).has_value());
}

void EncryptionTest::noKeyRefusesWrite()
{
    try {
        encryptThrowing(QStringLiteral("private"));
        QFAIL("encryption without a key must fail");
    } catch (const KeychainError &e) {
        // The kind matters: a missing key must be reported as such and not be replaced by a
        // silently created one.
        QCOMPARE(e.kind(), KeychainError::Kind::itemNotFound);
    }
    g_backend->failWith(KeychainStatus::notAvailable);
    QVERIFY_THROWS_EXCEPTION(KeychainError, encryptThrowing(QStringLiteral("private")));
    // Nothing was created by the failed attempts.
    g_backend->failWith(std::nullopt);
    // The fault is cleared first, because otherwise this throw could come from the backend and
    // would not prove that no key exists.
    QVERIFY_THROWS_EXCEPTION(KeychainError, KeychainStore::shared().loadEncryptionKey());
}

void EncryptionTest::decryptedFallbacks_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Base64 of unencrypted text. decrypted() returns the decoded text for it, with or without a
    // stored key.
    const QString plainForm = QString::fromLatin1(QByteArray("plain text").toBase64());
    QTest::newRow("plain form, no key") << false << plainForm << "plain text";
    QTest::newRow("plain form, key") << true << plainForm << "plain text";
    QTest::newRow("blank inside, key") << true << "ab cd"
                                       << "";
    QTest::newRow("blank inside, no key") << false << "ab cd"
                                          << "";
    // These bytes decode from base64 but are not valid UTF-8, so the result is empty rather than
    // garbled text.
    QTest::newRow("base64 of invalid utf8") << true << QString::fromLatin1(QByteArray("\xff\xfe", 2).toBase64()) << "";
}

void EncryptionTest::decryptedFallbacks()
{
    QFETCH(bool, withKey);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    if (withKey)
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    QCOMPARE(decrypted(input), expected);
}

void EncryptionTest::keyCacheFollowsRegeneration()
{
    qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    // Encrypting here puts the first key to use before it is replaced; if a cached copy outlived
    // the replacement, the decryption below would succeed.
    const QString sealed = encryptThrowing(QStringLiteral("under first key"));
    qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    // A key does exist at this point, so the error is a decryption failure and not a
    // KeychainError.
    QVERIFY_THROWS_EXCEPTION(StringEncryptionError, decryptThrowing(sealed));
    QVERIFY(decrypted(sealed) != QStringLiteral("under first key"));
}

void EncryptionTest::noSecretInLogs()
{
    test::LogCapture logs;
    qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    // The key has to be read before it is deleted below, since the loop searches the log for its
    // base64 and hex forms.
    const QByteArray key = KeychainStore::shared().loadEncryptionKey();
    const QString sealed = encryptThrowing(QStringLiteral("confidential words"));
    decrypted(QStringLiteral("garbage"));
    qw::test::awaitTask(KeychainStore::shared().deleteEncryptionKey());
    // With the key gone this call fails, which exercises the error path that is most likely to log
    // its input.
    QVERIFY_THROWS_EXCEPTION(KeychainError, encryptThrowing(QStringLiteral("confidential words")));
    for (const QString &line : logs.lines()) {
        QVERIFY(!line.contains("confidential"));
        QVERIFY(!line.contains(QString::fromLatin1(key.toBase64())));
        QVERIFY(!line.contains(QString::fromLatin1(key.toHex())));
    }
    // Proves that the capture saw the failure, so the loop above did not pass merely because
    // nothing was logged.
    QVERIFY(logs.contains("Encryption failed: Item not found in keychain"));
}

int main(int argc, char **argv)
{
    // Must precede the tests: init() deletes the key from whichever backend is installed.
    KeychainStore::installSharedBackend(g_backend);
    QCoreApplication app(argc, argv);
    EncryptionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_encryption.moc"
