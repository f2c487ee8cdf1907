// Finding a record by uuid through the keyed hash column, and files written before it existed.
#include "store/PersistenceManagerImpl.h"
#include "store/UuidIndex.h"
#include "domain/Suggestion.h"
#include "domain/UserPreferences.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "support/AwaitTask.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using test::awaitTask;

namespace {
// A fixed UTC time, so records made in different tests differ only in uuid and text.
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
const QString suggestions = QStringLiteral("SuggestionPersistentModel");

Suggestion suggestion(const QString &uuid, const QString &text = QStringLiteral("original"))
{
    return Suggestion(SuggestionModel{uuid, text, "suggested " + text, "simplify", "Mousepad", t0});
}

// Runs the command-line tool on the store's file from outside the store, so tests can look at or
// alter raw columns that the store's own calls do not expose. Only standard output comes back: a
// command that fails yields an empty string, not an error. Trimming drops the last newline, so
// splitting the output of three rows on newlines gives three parts, not four.
QString sqlite3(const QString &file, const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, command});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Returns the bytes of the key it has just made current, so that a test can bring the same key
// back later with installKey.
QByteArray newKey()
{
    qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    return KeychainStore::shared().loadEncryptionKey();
}
void installKey(const QByteArray &key)
{
    qw::test::awaitTask(KeychainStore::shared().deleteEncryptionKey()); // saving alone keeps the loaded key
    qw::test::awaitTask(KeychainStore::shared().saveItem(KeychainManagerKey::encryptionToken, key, true));
}

// Turns the missingModel error into nullopt, so that a miss can be compared like a value. Errors
// of another kind are thrown on and fail the test: a record that is found but cannot be read does
// not pass for a missing one.
std::optional<QString> originalTextOf(PersistenceManager &store, const QString &uuid)
{
    try {
        return awaitTask(store.fetchByUUID<Suggestion>(uuid)).model.originalText;
    } catch (const PersistenceManagerError &e) {
        if (e.kind() != PersistenceManagerError::Kind::missingModel)
            throw;
        return std::nullopt;
    }
}
} // namespace

// Each test writes records through the store, alters or reads the same file with sqlite3(), then
// checks what the store finds. The store is opened afresh for each test and each data row, while
// the keychain is shared by the whole run, so a test that changes the key affects the ones after
// it unless it puts the key back.
class UuidIndexTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { newKey(); }
    void init()
    {
        // Qt Test calls init before each data row too, so the counter gives each row a file of its
        // own (1/store.sqlite, 2/store.sqlite and so on) and no records leak between rows.
        m_path = m_dir.filePath(QStringLiteral("%1/store.sqlite").arg(++m_case));
        m_store = std::make_unique<PersistenceManagerImpl>(m_path);
    }
    void cleanup() { m_store.reset(); }

    void findsAndMisses_data();
    void findsAndMisses();
    void hashIsCheckedAgainstTheDecryptedUuid();
    void survivesAKeyChange();
    void fileWrittenBeforeIsUpgraded();

private:
    // Declared before m_store and so destroyed after it: the directory is removed only once the
    // store has let go of its file.
    QTemporaryDir m_dir;
    int m_case = 0;
    QString m_path;
    std::unique_ptr<PersistenceManagerImpl> m_store;
};

void UuidIndexTest::findsAndMisses_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("found"); // empty: missed
    QTest::newRow("first") << "S1"
                           << "one";
    QTest::newRow("last") << "S3"
                          << "three";
    QTest::newRow("unknown") << "S4"
                             << "";
    // The look-up is case-sensitive: S1 is stored, s1 is not found.
    QTest::newRow("case differs") << "s1"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("a nested row's uuid") << "S2"
                                         << "";
}

void UuidIndexTest::findsAndMisses()
{
    QFETCH(QString, uuid);
    QFETCH(QString, found);
    awaitTask(m_store->insertAll(
        QList<Suggestion>{suggestion("S1", "one"), suggestion("S2", "two"), suggestion("S3", "three")}));
    // The ids follow the order of insertion, so id 2 is S2. The row keeps its uuid and hash and
    // differs only in the nested flag, which alone must hide it from the look-up.
    sqlite3(m_path, QStringLiteral("UPDATE %1 SET qw_nested = 1 WHERE id = 2").arg(suggestions));
    // A miss becomes an empty string here. That is unambiguous because none of the three records
    // has an empty original text.
    QCOMPARE(originalTextOf(*m_store, uuid).value_or(QString()), found);

    // The column holds keyed hashes, never the uuid, and is indexed.
    const QString hashes = sqlite3(m_path, QStringLiteral("SELECT qw_uuid_key FROM %1 ORDER BY id").arg(suggestions));
    // The nested row is counted as well: it is hidden from the look-up but still carries a hash.
    QCOMPARE(hashes.split('\n').size(), 3);
    QCOMPARE(hashes.split('\n').first(), UuidIndexKey::current()->hash("S1"));
    QVERIFY(!hashes.contains("S1"));
    QVERIFY(sqlite3(m_path, QStringLiteral("PRAGMA index_list(%1)").arg(suggestions)).contains("qw_uuid_key"));

    // A uuid stored in the clear is found the same way.
    awaitTask(m_store->create(UserPreferences(UserPreferencesModel{"PREF", QStringList{"a"}})));
    QCOMPARE(awaitTask(m_store->fetchByUUID<UserPreferences>("PREF")).model.enabledSuggestionTypes, QStringList{"a"});
}

void UuidIndexTest::hashIsCheckedAgainstTheDecryptedUuid()
{
    // Two rows under one hash: the look-up gives the row whose uuid it is, and the upsert
    // changes that row only.
    awaitTask(m_store->insertAll(QList<Suggestion>{suggestion("OTHER", "other"), suggestion("S1", "one")}));
    // Row 1 (OTHER) takes the hash of row 2 (S1), so a search for the hash of S1 now matches both.
    // Code that took the first match without comparing the uuid could return "other".
    sqlite3(m_path, QStringLiteral("UPDATE %1 SET qw_uuid_key = (SELECT qw_uuid_key FROM %1 WHERE id = 2) WHERE id = 1")
                        .arg(suggestions));
    QCOMPARE(originalTextOf(*m_store, "S1"), QStringLiteral("one"));
    awaitTask(m_store->save(suggestion("S1", "edited")));
    QCOMPARE(originalTextOf(*m_store, "S1"), QStringLiteral("edited"));
    // Still two rows: the save found S1 and changed it instead of adding a third.
    QCOMPARE(awaitTask(m_store->fetchAll<Suggestion>()).size(), 2);
    QCOMPARE(awaitTask(m_store->fetchAll<Suggestion>()).first().model.originalText, QStringLiteral("other"));
}

void UuidIndexTest::survivesAKeyChange()
{
    const QByteArray first = KeychainStore::shared().loadEncryptionKey();
    awaitTask(m_store->save(suggestion("S1", "under the first key")));

    // Under another key the old record cannot be read, as before; new records are found and
    // upserted.
    const QByteArray second = newKey();
    // The hash depends on the key, so S1 now hashes to a value that no row holds. The result has
    // to be a plain miss, since originalTextOf would throw on a decryption error.
    QCOMPARE(originalTextOf(*m_store, "S1"), std::nullopt);
    awaitTask(m_store->save(suggestion("S2", "under the second key")));
    awaitTask(m_store->save(suggestion("S2", "edited under the second key")));
    QCOMPARE(originalTextOf(*m_store, "S2"), QStringLiteral("edited under the second key"));
    // One row per uuid: the second save of S2 updated its row, and S1 is still counted although
    // its text cannot be read under this key.
    QCOMPARE(awaitTask(m_store->fetchAll<Suggestion>()).size(), 2);

    // The first key back, also in a store opened afresh: its record is found again.
    installKey(first);
    // The new store is constructed before the assignment destroys the old one, so for a moment
    // both have the file open.
    m_store = std::make_unique<PersistenceManagerImpl>(m_path);
    QCOMPARE(originalTextOf(*m_store, "S1"), QStringLiteral("under the first key"));
    awaitTask(m_store->save(suggestion("S1", "edited")));
    QCOMPARE(originalTextOf(*m_store, "S1"), QStringLiteral("edited"));
    QCOMPARE(awaitTask(m_store->fetchAll<Suggestion>()).size(), 2);
    // The key changes under an open store this time, so the look-up must hash with the key current
    // at the call and not with one kept from when the store was opened.
    installKey(second);
    QCOMPARE(originalTextOf(*m_store, "S2"), QStringLiteral("edited under the second key"));
    // Leaves the shared keychain with the key the test started from.
    installKey(first);
}

void UuidIndexTest::fileWrittenBeforeIsUpgraded()
{
    awaitTask(m_store->insertAll(QList<Suggestion>{suggestion("S1", "one"), suggestion("S2", "two")}));
    awaitTask(m_store->create(UserPreferences(UserPreferencesModel{"PREF", std::nullopt})));
    // Closed first, so that the tool can change the tables without the store holding the file.
    m_store.reset();
    // The layout of a file written before the index: no hash column, no index, no meta table.
    QStringList downgrade{QStringLiteral("DROP TABLE qw_store_meta")};
    // Only tables with a uuid column have the hash column and its index. The index is dropped
    // first because SQLite refuses to drop a column that an index still uses.
    for (const TableDef *t : PersistenceManagerImpl::models())
        if (t->columnIndex(QStringLiteral("uuid")) >= 0)
            downgrade << QStringLiteral("DROP INDEX \"%1_qw_uuid_key\"").arg(t->name)
                      << QStringLiteral("ALTER TABLE \"%1\" DROP COLUMN qw_uuid_key").arg(t->name);
    sqlite3(m_path, downgrade.join(QStringLiteral("; ")));
    // Proves that the downgrade took place. sqlite3() does not report a failed statement, and
    // without this check the test could pass on a file that was never downgraded.
    QVERIFY(!sqlite3(m_path, QStringLiteral("PRAGMA table_info(%1)").arg(suggestions)).contains("qw_uuid_key"));

    m_store = std::make_unique<PersistenceManagerImpl>(m_path);
    // Opening the store has to fill in the hashes of existing rows, not just add the column: a row
    // left NULL could not be found by its hash.
    QCOMPARE(sqlite3(m_path, QStringLiteral("SELECT count(*) FROM %1 WHERE qw_uuid_key IS NULL").arg(suggestions)),
             QStringLiteral("0"));
    QCOMPARE(sqlite3(m_path, QStringLiteral("SELECT qw_uuid_key FROM %1 WHERE id = 2").arg(suggestions)),
             UuidIndexKey::current()->hash("S2"));
    QCOMPARE(originalTextOf(*m_store, "S2"), QStringLiteral("two"));
    // The upsert goes through the filled-in hash. Had S1 not been found, the save would have added
    // a third row.
    awaitTask(m_store->save(suggestion("S1", "edited")));
    QCOMPARE(awaitTask(m_store->fetchAll<Suggestion>()).size(), 2);
    QCOMPARE(originalTextOf(*m_store, "S1"), QStringLiteral("edited"));
    QCOMPARE(awaitTask(m_store->fetchByUUID<UserPreferences>("PREF")).model.uuid, QStringLiteral("PREF"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must come before qExec, because initTestCase already generates a key through the shared
    // keychain. The application object above is needed as well, for the event loops that awaitTask
    // runs.
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    UuidIndexTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uuidindex.moc"
