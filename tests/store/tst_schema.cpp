// A store file written under another schema (an older build with a column fewer, a later one
// with a column more, another stored form or version) is laid out anew instead of stopping
// the program; a file of this schema, also one from before the layout was recorded, is kept.
#include "store/PersistenceManagerImpl.h"
#include "store/StoreSchema.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionType.h"
#include "domain/User.h"
#include "domain/UserPreferences.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "support/AwaitTask.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace qw;
using test::awaitTask;

namespace {
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
const QString rebuiltLine = QStringLiteral("it is laid out anew");
const QString suggestions = QStringLiteral("SuggestionPersistentModel");

Suggestion suggestion(int i)
{
    return Suggestion(
        SuggestionModel{QStringLiteral("S%1").arg(i), "original", "suggested", "simplify", "Mousepad", t0.addSecs(i)});
}

// The stored classes of an earlier build whose suggestions had no `application`.
const QList<const TableDef *> &olderModels()
{
    static TableDef older = [] {
        TableDef t = SuggestionPersistentModel::schema().table();
        t.columns.removeAt(t.columnIndex(QStringLiteral("application")));
        return t;
    }();
    static const QList<const TableDef *> models = [] {
        QList<const TableDef *> m = containerModels();
        m.replace(m.indexOf(&SuggestionPersistentModel::schema().table()), &older);
        return m;
    }();
    return models;
}

// The same classes with the creation time of a suggestion kept encrypted: the columns alike,
// what they hold not.
QString otherStoredFormFingerprint()
{
    TableDef other = SuggestionPersistentModel::schema().table();
    other.columns[other.columnIndex(QStringLiteral("createdAt"))].storage = Storage::Encrypted;
    QList<const TableDef *> models = containerModels();
    models.replace(models.indexOf(&SuggestionPersistentModel::schema().table()), &other);
    return PersistenceManagerImpl::layoutFingerprint(models);
}

// Plain SQL on the file, beside the store (which is closed meanwhile).
QStringList sql(const QString &file, const QStringList &statements)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(file);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        for (const QString &statement : statements) {
            QSqlQuery q(db);
            if (!q.exec(statement))
                throw std::runtime_error((statement + ": " + q.lastError().text()).toStdString());
            while (q.next())
                rows << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return rows;
}

// Writes what a store of the given build holds: types, the signed-in user and their
// preferences through the store, and three suggestions (by hand where the build's columns differ).
void writeStore(const QString &file, bool older)
{
    {
        PersistenceManagerImpl store(file, older ? olderModels() : containerModels());
        awaitTask(store.create(SuggestionType(SuggestionTypeModel{"T1", "key", "Name", "d", "Custom", "p {{TEXT}}",
                                                                  "TG", false, true, 1, t0, std::nullopt})));
        awaitTask(
            store.create(User(UserModel{"auth0|me", "me@example.org", "A", "B", std::nullopt, "P", "PREF", t0, t0})));
        awaitTask(store.create(UserPreferences(UserPreferencesModel{"PREF", QStringList{"key"}})));
        if (!older) {
            awaitTask(store.insertAll(QList<Suggestion>{suggestion(1), suggestion(2), suggestion(3)}));
            return;
        }
    }
    // This build cannot write the older class; its rows go in by hand, in its columns.
    QStringList inserts;
    for (int i = 1; i <= 3; ++i)
        inserts << QStringLiteral(
                       "INSERT INTO %1 (qw_nested, uuid, originalText, suggestedText, suggestionType, createdAt) "
                       "VALUES (0, '%2', '%3', '%3', '%3', %4)")
                       .arg(suggestions, encryptedText(QStringLiteral("S%1").arg(i)),
                            encryptedText(QStringLiteral("text")))
                       .arg(t0.toMSecsSinceEpoch());
    sql(file, inserts);
}

void changeFile(const QString &file, const QString &change)
{
    if (change.contains(QStringLiteral("unrecorded")))
        sql(file, {QStringLiteral("DELETE FROM qw_store_meta WHERE name = 'schemaLayout'")});
    if (change.contains(QStringLiteral("extra column")))
        sql(file, {QStringLiteral("ALTER TABLE %1 ADD COLUMN rating INTEGER NOT NULL DEFAULT 0").arg(suggestions)});
    if (change.contains(QStringLiteral("later layout")))
        sql(file, {QStringLiteral("UPDATE qw_store_meta SET value = 'a later build' WHERE name = 'schemaLayout'")});
    if (change.contains(QStringLiteral("stored form")))
        sql(file, {QStringLiteral("UPDATE qw_store_meta SET value = '%1' WHERE name = 'schemaLayout'")
                       .arg(otherStoredFormFingerprint())});
    if (change.contains(QStringLiteral("version")))
        sql(file, {QStringLiteral("UPDATE qw_schema_versions SET version = '1.1.0' WHERE schema = 'container'")});
}
} // namespace

class SchemaTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        QVERIFY(m_dir.isValid());
    }

    void fileOfAnotherSchemaIsLaidOutAnew_data();
    void fileOfAnotherSchemaIsLaidOutAnew();
    void theProgramGoesOnWithARebuiltStore();
    void damagedFileIsSetAsideAndANewStoreMade_data();
    void damagedFileIsSetAsideAndANewStoreMade();
    void aFolderThatCannotHoldTheStoreIsReported_data();
    void aFolderThatCannotHoldTheStoreIsReported();
    void linksPlantedForTheStoreAreRefused_data();
    void linksPlantedForTheStoreAreRefused();
    void damageIsSetAsideBeforeAnythingWrites_data();
    void damageIsSetAsideBeforeAnythingWrites();

private:
    QTemporaryDir m_dir;
    int m_case = 0;
};

void SchemaTest::fileOfAnotherSchemaIsLaidOutAnew_data()
{
    QTest::addColumn<bool>("older");     // written by a build whose suggestions had a column fewer
    QTest::addColumn<QString>("change"); // made to the file afterwards
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("a build with one column fewer") << true << "" << true;
    QTest::newRow("one column fewer, layout not recorded") << true << "unrecorded" << true;
    QTest::newRow("a later build's extra column") << false << "extra column, later layout" << true;
    QTest::newRow("an extra column, layout not recorded") << false << "extra column, unrecorded" << true;
    QTest::newRow("the same columns, another stored form") << false << "stored form" << true;
    QTest::newRow("another container version") << false << "version" << true;
    QTest::newRow("this build's file") << false << "" << false;
    QTest::newRow("this build's file, layout not recorded yet") << false << "unrecorded" << false;
}

void SchemaTest::fileOfAnotherSchemaIsLaidOutAnew()
{
    QFETCH(bool, older);
    QFETCH(QString, change);
    QFETCH(bool, rebuilt);
    const QString file = m_dir.filePath(QStringLiteral("%1/QuillderwavenDB-prod.sqlite").arg(++m_case));
    writeStore(file, older);
    changeFile(file, change);

    test::LogCapture log;
    std::unique_ptr<PersistenceManagerImpl> store;
    QVERIFY_THROWS_NO_EXCEPTION(store = std::make_unique<PersistenceManagerImpl>(file));
    QCOMPARE(log.linesOf(QStringLiteral("PersistenceManager")).filter(rebuiltLine).size(), rebuilt ? 1 : 0);
    // What mirrors the backend is not kept from a file laid out anew: the backend fills it again.
    QCOMPARE(awaitTask(store->count<Suggestion>()), rebuilt ? 0 : 3);
    QCOMPARE(awaitTask(store->fetchAll<SuggestionType>()).size(), rebuilt ? 0 : 1);
    QCOMPARE(awaitTask(store->fetchAll<User>()).size(), rebuilt ? 0 : 1);
    if (!rebuilt)
        QCOMPARE(awaitTask(store->fetchByUUID<Suggestion>("S2")).model.application, QStringLiteral("Mousepad"));
    // The preferences exist only here: they are copied across a rebuild, found by their uuid.
    QCOMPARE(awaitTask(store->fetchAll<UserPreferences>()).size(), 1);
    QCOMPARE(awaitTask(store->fetchByUUID<UserPreferences>("PREF")).model.enabledSuggestionTypes,
             std::optional(QStringList{"key"}));
    // Every column of this build is there and holds what it is given.
    awaitTask(store->save(suggestion(9)));
    QCOMPARE(awaitTask(store->fetchByUUID<Suggestion>("S9")).model.application, QStringLiteral("Mousepad"));
    QCOMPARE(awaitTask(store->fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), 1})).first().model.uuid,
             QStringLiteral("S9"));
    store.reset();
    QCOMPARE(sql(file, {QStringLiteral("SELECT value FROM qw_store_meta WHERE name = 'schemaLayout'")}),
             QStringList{PersistenceManagerImpl::layoutFingerprint(containerModels())});
    QCOMPARE(
        sql(file,
            {QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name = 'rating'").arg(suggestions)}),
        QStringList{"0"});
    struct stat mode {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &mode), 0);
    QCOMPARE(mode.st_mode & 0777, 0600u);

    // Opened again, the file is this build's own: kept as it is.
    log.clear();
    store = std::make_unique<PersistenceManagerImpl>(file);
    QVERIFY(log.linesOf(QStringLiteral("PersistenceManager")).filter(rebuiltLine).isEmpty());
    QCOMPARE(awaitTask(store->count<Suggestion>()), rebuilt ? 1 : 4);
}

namespace {
QByteArray fileContents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the test file");
}
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}
} // namespace

void SchemaTest::damagedFileIsSetAsideAndANewStoreMade_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated inside its second page") << "truncated";
    QTest::newRow("header only") << "header";
    QTest::newRow("zeroed") << "zeroed";
    QTest::newRow("noise") << "noise";
    QTest::newRow("a page overwritten with noise") << "page";
    QTest::newRow("not SQLite: a text file") << "text";
}

void SchemaTest::damagedFileIsSetAsideAndANewStoreMade()
{
    QFETCH(QString, damage);
    const QString file = m_dir.filePath(QStringLiteral("%1/QuillderwavenDB-prod.sqlite").arg(++m_case));
    writeStore(file, false);
    QByteArray bytes = fileContents(file);
    QVERIFY(bytes.size() >= 4 * 4096);
    if (damage == QLatin1String("truncated"))
        bytes.truncate(4096 + 1500);
    else if (damage == QLatin1String("header"))
        bytes.truncate(100);
    else if (damage == QLatin1String("zeroed"))
        bytes.fill('\0');
    else if (damage == QLatin1String("noise"))
        bytes = noise(bytes.size(), 7);
    else if (damage == QLatin1String("page"))
        bytes.replace(bytes.size() - 4096, 4096, noise(4096, 11));
    else if (damage == QLatin1String("text"))
        bytes = QByteArray("Notes to self: buy milk.\n").repeated(400);
    writeFile(file, bytes);
    // What the journal held at the time goes with it.
    writeFile(file + QStringLiteral("-wal"), noise(3000, 13));
    writeFile(file + QStringLiteral("-shm"), noise(32768, 17));

    test::LogCapture log;
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 5, 7));
    PersistenceManagerImpl::Opening opening;
    QVERIFY_THROWS_NO_EXCEPTION(opening = PersistenceManagerImpl::openSettingDamageAside(file, now));
    const QString aside = file + QStringLiteral(".damaged-20261216-090507");
    QCOMPARE(opening.setAsideAs, aside);
    QVERIFY(!opening.damage.isEmpty());
    QVERIFY(!log.linesOf(QStringLiteral("PersistenceManager")).filter(QStringLiteral("set aside")).isEmpty());
    // Kept as it was, beside the new store.
    QCOMPARE(fileContents(aside), bytes);
    QCOMPARE(fileContents(aside + QStringLiteral("-wal")), noise(3000, 13));
    QCOMPARE(fileContents(aside + QStringLiteral("-shm")), noise(32768, 17));
    // A fresh mirror that works.
    PersistenceManagerImpl &store = *opening.manager;
    QCOMPARE(awaitTask(store.count<Suggestion>()), 0);
    awaitTask(store.save(suggestion(9)));
    QCOMPARE(awaitTask(store.fetchByUUID<Suggestion>("S9")).model.application, QStringLiteral("Mousepad"));
    opening.manager.reset();
    struct stat mode {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &mode), 0);
    QCOMPARE(mode.st_mode & 0777, 0600u);

    // Damaged again the same second: the first one set aside stays.
    writeFile(file, QByteArray("still not a store").repeated(300));
    opening = PersistenceManagerImpl::openSettingDamageAside(file, now);
    QCOMPARE(opening.setAsideAs, aside + QStringLiteral("-2"));
    QCOMPARE(fileContents(aside), bytes);
}

void SchemaTest::aFolderThatCannotHoldTheStoreIsReported_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("the data folder is a file") << "folder is a file";
    QTest::newRow("the disk is full") << "full";
}

void SchemaTest::aFolderThatCannotHoldTheStoreIsReported()
{
    QFETCH(QString, scenario);
    const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(++m_case));
    QVERIFY(QDir().mkpath(home));
    if (scenario == QLatin1String("folder is a file"))
        writeFile(home + QStringLiteral("/Quillderwaven"), "a file where the folder belongs");
    const auto child =
        test::runChild(QStringLiteral("unavailable"), {"XDG_DATA_HOME=" + home, "QW_SCENARIO=" + scenario});
    QVERIFY2(child.exitCode == 0 && !child.crashed, qPrintable(child.output));
    QVERIFY2(child.output.contains(QStringLiteral("unavailable in ") + home + QStringLiteral("/Quillderwaven:")),
             qPrintable(child.output));
    if (scenario == QLatin1String("full"))
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Quillderwaven/QuillderwavenDB-prod.sqlite.damaged")));
}

void SchemaTest::linksPlantedForTheStoreAreRefused_data()
{
    QTest::addColumn<QString>("planted"); // what is a link to somewhere else
    QTest::newRow("the folder") << "Quillderwaven";
    QTest::newRow("the store file") << "Quillderwaven/QuillderwavenDB-prod.sqlite";
    QTest::newRow("the write-ahead journal") << "Quillderwaven/QuillderwavenDB-prod.sqlite-wal";
}

void SchemaTest::linksPlantedForTheStoreAreRefused()
{
    QFETCH(QString, planted);
    const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(++m_case));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere-%1").arg(m_case));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Quillderwaven")));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString victim = elsewhere + QStringLiteral("/victim");
    writeFile(victim, "somebody else's file");
    QVERIFY(QFile::setPermissions(victim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const QString link = home + QLatin1Char('/') + planted;
    if (planted == QLatin1String("Quillderwaven"))
        QVERIFY(QDir(link).removeRecursively());
    QVERIFY(QFile::link(planted == QLatin1String("Quillderwaven") ? elsewhere : victim, link));
    const QString file = home + QStringLiteral("/Quillderwaven/QuillderwavenDB-prod.sqlite");
    try {
        PersistenceManagerImpl::openSettingDamageAside(file);
        QFAIL("a store was opened through a link");
    } catch (const StoreUnavailableError &e) {
        QVERIFY2(e.description().contains(QLatin1String("symbolic link")), qPrintable(e.description()));
    }
    // Nothing reached through the link: the other folder and its file are as they were.
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("victim")});
    QFile read(victim);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), QByteArray("somebody else's file"));
    QVERIFY(QFileInfo(victim).permissions() & QFileDevice::ReadOther);
    QVERIFY(QFileInfo(link).isSymLink());
}

void SchemaTest::damageIsSetAsideBeforeAnythingWrites_data()
{
    // Opened as the program opens it (its check of every page beside the first window): a file
    // in the rollback journal's mode is read through before the switch to the write-ahead
    // journal writes to it; one already in that mode has its first pages read at once and
    // every page beside, its writes held in the journal meanwhile.
    QTest::addColumn<bool>("rollbackJournal");
    QTest::addColumn<bool>("damaged"); // the suggestions' first page overwritten
    QTest::newRow("rollback journal, a table's page damaged") << true << true;
    QTest::newRow("rollback journal, sound") << true << false;
    QTest::newRow("write-ahead journal, damage found beside") << false << true;
    QTest::newRow("write-ahead journal, sound") << false << false;
}

void SchemaTest::damageIsSetAsideBeforeAnythingWrites()
{
    QFETCH(bool, rollbackJournal);
    QFETCH(bool, damaged);
    const QString file = m_dir.filePath(QStringLiteral("%1/QuillderwavenDB-prod.sqlite").arg(++m_case));
    writeStore(file, false);
    if (rollbackJournal)
        sql(file, {QStringLiteral("PRAGMA journal_mode=DELETE")});
    const int page =
        sql(file, {QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(suggestions)})
            .value(0)
            .toInt();
    QVERIFY(page > 1);
    QByteArray bytes = fileContents(file);
    if (damaged) {
        bytes.replace((page - 1) * 4096, 4096, noise(4096, 23));
        writeFile(file, bytes);
    }
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));

    const QDateTime now(QDate(2026, 12, 17), QTime(8, 0, 0));
    PersistenceManagerImpl::Opening opening =
        PersistenceManagerImpl::openSettingDamageAside(file, now, PersistenceManagerImpl::Check::beside);
    QVERIFY(opening.manager);
    PersistenceManagerImpl &store = *opening.manager;
    QString aside = opening.setAsideAs;
    PersistenceManagerImpl::CarriedRows carried = opening.carried;
    // The rollback file was read through at once; the other one waits for its check.
    QCOMPARE(store.isCheckPending(), !rollbackJournal);
    QCOMPARE(aside.isEmpty(), !(rollbackJournal && damaged));
    if (store.isCheckPending()) {
        // The program writes while the check runs (beside the damaged table).
        awaitTask(store.create(SuggestionType(SuggestionTypeModel{"T2", "key2", "Name", "d", "Custom", "p {{TEXT}}",
                                                                  "TG", false, true, 2, t0, std::nullopt})));
        QSignalSpy checked(&store, &PersistenceManagerImpl::checkedBeside);
        store.checkBeside();
        QTRY_COMPARE(checked.size(), 1);
        QCOMPARE(checked.first().first().toString().isEmpty(), !damaged);
        if (damaged) {
            const PersistenceManagerImpl::Replacement replaced = store.replaceDamagedFile(now);
            aside = replaced.setAsideAs;
            carried = replaced.carried;
        }
    }
    if (!damaged) {
        QCOMPARE(awaitTask(store.count<Suggestion>()), 3);
        QCOMPARE(awaitTask(store.count<SuggestionType>()), rollbackJournal ? 1 : 2);
        return;
    }
    QCOMPARE(aside, file + QStringLiteral(".damaged-20261217-080000"));
    // Byte for byte what was there before the program opened it.
    QCOMPARE(fileContents(aside), bytes);
    QVERIFY(!QFileInfo::exists(aside + QStringLiteral("-wal")));
    // The preferences, only this machine's, are carried into the new store; nothing else is.
    QVERIFY(carried.readable);
    QCOMPARE(carried.found, 1);
    QCOMPARE(carried.kept, 1);
    const QList<UserPreferences> kept = awaitTask(store.fetchAll<UserPreferences>());
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().model.uuid, QStringLiteral("PREF"));
    QCOMPARE(kept.first().model.enabledSuggestionTypes, std::optional<QStringList>(QStringList{"key"}));
    QCOMPARE(awaitTask(store.fetchByUUID<UserPreferences>("PREF")).model.uuid, QStringLiteral("PREF"));
    QCOMPARE(awaitTask(store.count<Suggestion>()), 0);
    QCOMPARE(awaitTask(store.count<User>()), 0);
    // The new store works.
    awaitTask(store.save(suggestion(9)));
    QCOMPARE(awaitTask(store.count<Suggestion>()), 1);
}

void SchemaTest::theProgramGoesOnWithARebuiltStore()
{
    const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(++m_case));
    writeStore(home + QStringLiteral("/Quillderwaven/QuillderwavenDB-prod.sqlite"), true);
    const auto child = test::runChild(QStringLiteral("open"), {"XDG_DATA_HOME=" + home});
    QVERIFY2(child.exitCode == 0 && !child.crashed, qPrintable(child.output));
    QVERIFY2(child.output.contains(rebuiltLine), qPrintable(child.output));
    QVERIFY2(child.output.contains(QStringLiteral("stored Mousepad")), qPrintable(child.output));
    QVERIFY(!child.output.contains(QStringLiteral("Could not create ModelContainer")));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    if (test::childScenario() == QStringLiteral("open")) {
        // The program's own store, as it is opened at start.
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        PersistenceManagerImpl &store = PersistenceManagerImpl::shared();
        awaitTask(store.save(suggestion(1)));
        qInfo("stored %s", qPrintable(awaitTask(store.fetchByUUID<Suggestion>("S1")).model.application));
        return 0;
    }
    if (test::childScenario() == QStringLiteral("unavailable")) {
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        if (qEnvironmentVariable("QW_SCENARIO") == QLatin1String("full")) {
            // Every write past the first byte fails, as on a full disk.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1, 1};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        try {
            PersistenceManagerImpl::openSettingDamageAside(PersistenceManagerImpl::defaultFilePath());
            qInfo("opened");
        } catch (const StoreUnavailableError &e) {
            qInfo("unavailable in %s: %s", qPrintable(e.folder()), qPrintable(e.description()));
        }
        return 0;
    }
    SchemaTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_schema.moc"
