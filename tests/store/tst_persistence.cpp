/*
 * Exercises the encrypted SQLite store from outside, through its public calls, and then checks the
 * result in one of three ways: by fetching again, by reading the raw file with the sqlite3 tool,
 * or by opening the file in another process. Each test function, and each data row of one, gets a
 * new database file, while the encryption key is generated once and shared by them all. The
 * program has two roles: started normally it runs the tests, and started as a child with a
 * scenario name it opens or fills a store and exits. In both roles the keychain backend has to be
 * installed before the first use of a key or store.
 */
#include "store/PersistenceManagerImpl.h"
#include "store/StoreSchema.h"
#include "domain/Profile.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionGroup.h"
#include "domain/SuggestionType.h"
#include "domain/Team.h"
#include "domain/Tenant.h"
#include "domain/UserPreferences.h"
#include "core/Helpers.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "support/AwaitTask.h"
#include "support/ChildProcess.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace qw;

namespace {
// The 123 milliseconds are deliberate test data: a round trip that cut times to whole seconds
// would not give this value back.
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);

using test::awaitTask;

// Builds a value without an identifier, so the store sees it as not yet stored. The second text is
// derived from the first: suggestion("S1", "x") holds "x" and "suggested x".
Suggestion suggestion(const QString &uuid, const QString &text = QStringLiteral("original"))
{
    return Suggestion(SuggestionModel{uuid, text, "suggested " + text, "simplify", "Mousepad", t0});
}
// Only the fields that tests sort or filter by can be varied. The last field stays empty, and
// predicates() counts on that when it expects three rows with a null updatedAt.
SuggestionType type(const QString &uuid, qint64 sortOrder, const QString &name = QStringLiteral("Type"),
                    bool enabled = true)
{
    return SuggestionType(SuggestionTypeModel{uuid, "key-" + uuid, name, "describes " + uuid, "Custom",
                                              "Rewrite {{TEXT}}", "TG", false, enabled, sortOrder, t0, std::nullopt});
}
// The e-mail is built from the uuid, so two users with the same uuid differ only in profileId.
// That is the field teamMembersAreNotUsers() reads to tell which row it was given.
User user(const QString &uuid, const QString &profileId)
{
    return User(UserModel{uuid, uuid + "@example.org", "Ada", "Lovelace", std::nullopt, profileId, "PREF", t0, t0});
}

// Turns an expected failure into a value for QCOMPARE. The task has to be awaited inside the
// callable, or its exception would be thrown outside the try block. Exceptions of another type
// pass straight through.
template<class E>
PersistenceManagerError::Kind errorOf(E &&run)
{
    try {
        run();
    } catch (const PersistenceManagerError &e) {
        return e.kind();
    }
    // Reached when the callable succeeds. Throwing here keeps a call that should have failed from
    // being taken for one of the error kinds.
    throw std::runtime_error("no PersistenceManagerError");
}

// Asks the command line tool, a separate process, so the answer shows what is really in the file,
// with encrypted columns still encrypted. Only standard output is returned: if the tool is not
// installed, fails, or takes longer than ten seconds, the text may be empty or cut short. A check
// that something is absent therefore needs a second check that there was output at all.
QString sqlite3(const QString &file, const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, command});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Hex makes the binary key fit into an environment variable, which is how the child process
// receives it. installKey() is the reverse step.
QByteArray hexKey() { return KeychainStore::shared().loadItem(KeychainManagerKey::encryptionToken).toHex(); }
// Waits until the key is saved, so the next store call already finds it.
void installKey(const QByteArray &hex)
{
    qw::test::awaitTask(
        KeychainStore::shared().saveItem(KeychainManagerKey::encryptionToken, QByteArray::fromHex(hex), true));
}
} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so a test
// starts with an open, empty store in m_store and may close or reopen it freely. What the tests do
// share is the key in the keychain; one that removes it must put it back.
class PersistenceTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first init(), so the key exists by the time a store is opened.
    void initTestCase()
    {
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        QVERIFY(m_dir.isValid());
    }
    // The counter gives each run its own folder, "1/Quillderwaven/...", then
    // "2/Quillderwaven/...". None of these folders is made here; creating them is left to the
    // store's constructor, which createsFolderAndFileWithPrivateModes() relies on.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("%1/Quillderwaven/QuillderwavenDB-prod.sqlite").arg(++m_case));
        m_store = std::make_unique<PersistenceManagerImpl>(m_path);
    }
    void cleanup() { m_store.reset(); }

    void createsFolderAndFileWithPrivateModes();
    void upsertKeepsOneRowPerUuid();
    void saveAllGroupsByUuid();
    void failedSaveNeitherInsertsNorHalfWrites();
    void identifierRoundTrip();
    void lookupErrors();
    void failedBatchChangesNothing_data();
    void failedBatchChangesNothing();
    void clearAllCommitsAndSurvivesRestart();
    void sortingAndLimit();
    void predicates();
    void replaceAllAndDeleteAllOfType();
    void teamMembersAreNotUsers();
    void nestedTreesRoundTrip();
    void deletingTakesNestedRows_data();
    void deletingTakesNestedRows();
    void concurrentSavesOfOneUuid();
    void dumpHoldsNoPlainText();
    void deletedTextsLeaveNoTrace();
    void writesInAnotherProcessAreRead();
    void unusableFileStopsTheProgram_data();
    void unusableFileStopsTheProgram();

private:
    // Declared before m_store, so it is destroyed after it: the store is closed before the folder
    // with its file is deleted.
    QTemporaryDir m_dir;
    // Also numbers the home folders handed to child processes, which keeps the data rows of one
    // test apart.
    int m_case = 0;
    QString m_path;
    std::unique_ptr<PersistenceManagerImpl> m_store;
};

// Nothing is written before the first checks, so the folder and file they find come from the
// constructor that init() ran.
void PersistenceTest::createsFolderAndFileWithPrivateModes()
{
    struct stat folder {
    }, file{};
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), &folder), 0);
    QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &file), 0);
    // The mask removes the file type bits that st_mode also carries. For a plain file 0100600 &
    // 0777 gives 0600.
    QCOMPARE(folder.st_mode & 0777, 0700u);
    QCOMPARE(file.st_mode & 0777, 0600u);
    QVERIFY(awaitTask(m_store->fetchAll<Suggestion>()).isEmpty());
    QCOMPARE(sqlite3(m_path, "PRAGMA journal_mode").trimmed(), QStringLiteral("wal"));
    // SQLite compares text by bytes unless told otherwise, so the capital C of "ChannelsSchemaV1"
    // sorts before the small c of "container".
    QCOMPARE(sqlite3(m_path, "SELECT schema || '=' || version FROM qw_schema_versions ORDER BY schema")
                 .split('\n', Qt::SkipEmptyParts),
             QStringList({"ChannelsSchemaV1=2.0.0", "container=1.0.0"}));
    // One table per stored class; the two unstored families have none.
    const QString tables = sqlite3(m_path, ".tables");
    for (const TableDef *t : PersistenceManagerImpl::models())
        QVERIFY2(tables.contains(t->name), qPrintable(t->name));
    QVERIFY(!tables.contains("LLMPersistentModel"));
    QVERIFY(!tables.contains("SuggestionTypeGroupPersistentModel"));
}

// Saves the same uuid twice: the first save has to insert and the second has to change that row.
// Neither value passed in has an identifier, so the match can only come from the uuid.
void PersistenceTest::upsertKeepsOneRowPerUuid()
{
    QSignalSpy saves(m_store.get(), &PersistenceManager::didSave);
    const Suggestion first = awaitTask(m_store->save(suggestion("S1", "first")));
    QCOMPARE(saves.count(), 1);
    const Suggestion stored = awaitTask(m_store->fetchByUUID<Suggestion>("S1"));
    QVERIFY(stored.identifier);
    QVERIFY(first.identifier == stored.identifier); // an insert returns the new record's identifier

    const Suggestion second = awaitTask(m_store->save(suggestion("S1", "second")));
    QVERIFY(second.identifier == stored.identifier); // the stored record's identifier
    QCOMPARE(second.model.originalText, QStringLiteral("second"));
    const QList<Suggestion> all = awaitTask(m_store->fetchAll<Suggestion>());
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().model.originalText, QStringLiteral("second"));
    // One signal per save makes two; the fetches in between add none.
    QCOMPARE(saves.count(), 2);
}

// Follows what a batch does with a repeated uuid, which depends on whether that uuid was stored
// before the batch began.
void PersistenceTest::saveAllGroupsByUuid()
{
    QSignalSpy saves(m_store.get(), &PersistenceManager::didSave);
    awaitTask(m_store->saveAll(QList<Suggestion>{}));
    QCOMPARE(saves.count(), 0); // nothing written, nothing announced
    // "NEW" has no stored row when the batch starts, so both entries are inserted. Entries are
    // matched against the store and not against each other.
    awaitTask(m_store->saveAll(QList<Suggestion>{suggestion("NEW", "a"), suggestion("NEW", "b")}));
    QCOMPARE(awaitTask(m_store->fetchAll<Suggestion>()).size(), 2);
    awaitTask(m_store->saveAll(QList<Suggestion>{suggestion("S1", "x")}));
    // Here S1 is already stored, so "y" and "z" both go to its one row in list order and "z"
    // remains. S2 is inserted.
    awaitTask(m_store->saveAll(QList<Suggestion>{suggestion("S1", "y"), suggestion("S1", "z"), suggestion("S2")}));
    QList<Suggestion> s1;
    for (const Suggestion &s : awaitTask(m_store->fetchAll<Suggestion>()))
        if (s.model.uuid == "S1")
            s1 << s;
    QCOMPARE(s1.size(), 1);
    QCOMPARE(s1.first().model.originalText, QStringLiteral("z"));
    // Two rows for NEW, one for S1 and one for S2.
    QCOMPARE(awaitTask(m_store->fetchAll<Suggestion>()).size(), 4);
}

// Makes writing fail on an open store by taking the key away, then restores the key to see what
// the rows hold.
void PersistenceTest::failedSaveNeitherInsertsNorHalfWrites()
{
    awaitTask(m_store->save(suggestion("S1", "kept")));
    // Must be read before the key is deleted. Without this copy the row saved above could not be
    // decrypted again.
    const QByteArray key = hexKey();
    qw::test::awaitTask(KeychainStore::shared().deleteEncryptionKey());
    // Without the key nothing can be written; the failure is reported, not turned into an insert.
    QVERIFY_THROWS_EXCEPTION(Error, awaitTask(m_store->save(suggestion("S1", "changed"))));
    // S2 would be a new row, so the count of one below also shows that the failed batch inserted
    // nothing.
    QVERIFY_THROWS_EXCEPTION(Error,
                             awaitTask(m_store->saveAll(QList<Suggestion>{suggestion("S1", "x"), suggestion("S2")})));
    installKey(key);
    const auto all = awaitTask(m_store->fetchAll<Suggestion>());
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().model.originalText, QStringLiteral("kept"));
    // A stored value whose record is gone cannot be updated.
    awaitTask(m_store->remove(all.first()));
    // The copy in the list still has its identifier, but the row behind it is gone. lookupErrors()
    // covers the other way to this error, a value that never had an identifier.
    QCOMPARE(errorOf([&] { awaitTask(m_store->update(all.first())); }),
             PersistenceManagerError::Kind::missingModelForIdentifier);
}

void PersistenceTest::identifierRoundTrip()
{
    const Suggestion created = awaitTask(m_store->create(suggestion("S1")));
    QVERIFY(created.identifier);
    // The entity name is the same as the table name, and it is stored next to the row number so
    // that an identifier belongs to one class.
    QCOMPARE(created.identifier->persistentIdentifier.entityName, QStringLiteral("SuggestionPersistentModel"));
    const Suggestion fetched =
        awaitTask(m_store->fetchByIdentifier<Suggestion>(created.identifier->persistentIdentifier));
    QVERIFY(fetched == created);
    QVERIFY(awaitTask(m_store->fetchByPersistentIdentifier<Suggestion>(created.identifier->persistentIdentifier)) ==
            created);

    // The copy keeps the identifier it was fetched with, and update() finds its row through that.
    Suggestion changed = fetched;
    changed.model.suggestedText = "changed";
    awaitTask(m_store->update(changed));
    QCOMPARE(awaitTask(m_store->fetchByUUID<Suggestion>("S1")).model.suggestedText, QStringLiteral("changed"));

    // An identifier of another class names no suggestion type.
    QCOMPARE(errorOf([&] {
                 awaitTask(m_store->fetchByIdentifier<SuggestionType>(created.identifier->persistentIdentifier));
             }),
             PersistenceManagerError::Kind::missingModelForIdentifier);
    awaitTask(m_store->remove(fetched));
    QCOMPARE(
        errorOf([&] { awaitTask(m_store->fetchByIdentifier<Suggestion>(created.identifier->persistentIdentifier)); }),
        PersistenceManagerError::Kind::missingModelForIdentifier);
    // Row ids are never reused, so a stale identifier never finds a newer record.
    const Suggestion next = awaitTask(m_store->create(suggestion("S2")));
    // The table is empty again at this point. A plain SQLite row id would start over with the
    // number just freed, so a strictly larger number shows that ids are not handed out twice.
    QVERIFY(next.identifier->persistentIdentifier.rowId > created.identifier->persistentIdentifier.rowId);
}

// Fixes which error kind belongs to which failure, as callers can tell the cases apart only by the
// kind.
void PersistenceTest::lookupErrors()
{
    using K = PersistenceManagerError::Kind;
    QCOMPARE(errorOf([&] { awaitTask(m_store->fetchByUID<Suggestion>(std::nullopt)); }), K::missingDomainForUID);
    QCOMPARE(errorOf([&] { awaitTask(m_store->fetchByIdentifier<Suggestion>(std::nullopt)); }), K::missingIdentifier);
    QCOMPARE(errorOf([&] { awaitTask(m_store->fetchByUUID<Suggestion>("nope")); }), K::missingModel);
    QCOMPARE(errorOf([&] { awaitTask(m_store->fetchFirst<Suggestion>([](const Suggestion &) { return false; })); }),
             K::missingModel);
    // For a value that was never stored the two calls differ: remove() reports a missing model,
    // while update() reports that no model belongs to the identifier.
    QCOMPARE(errorOf([&] { awaitTask(m_store->remove(suggestion("S1"))); }), K::missingModel);
    QCOMPARE(errorOf([&] { awaitTask(m_store->update(suggestion("S1"))); }), K::missingModelForIdentifier);
    // A failing test ends the look-up with its own error.
    awaitTask(m_store->create(suggestion("S1")));
    // The row created just before is needed: with an empty table the test function would not be
    // called and the look-up would end with missingModel.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             awaitTask(m_store->fetchFirst<Suggestion>(
                                 [](const Suggestion &) -> bool { throw std::runtime_error("test"); })));
}

void PersistenceTest::failedBatchChangesNothing_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("updateAll") << false;
    QTest::newRow("deleteAll") << true;
}

// Places an entry that cannot be processed between two valid ones. Work on "A" comes before the
// failure, so the test notices a batch that keeps what it had done up to that point.
void PersistenceTest::failedBatchChangesNothing()
{
    QFETCH(bool, deleting);
    awaitTask(m_store->insertAll(QList<Suggestion>{suggestion("A", "a"), suggestion("C", "c")}));
    QList<Suggestion> stored = awaitTask(m_store->fetchAll<Suggestion>());
    // fetchAll() returns rows in insertion order, so index 0 is "A" and index 1 is "C".
    stored[0].model.originalText = "a changed";
    stored[1].model.originalText = "c changed";
    const QList<Suggestion> batch{stored[0], suggestion("B"), stored[1]}; // the middle one was never stored
    if (deleting)
        QCOMPARE(errorOf([&] { awaitTask(m_store->deleteAll(batch)); }), PersistenceManagerError::Kind::missingModel);
    else
        QCOMPARE(errorOf([&] { awaitTask(m_store->updateAll(batch)); }),
                 PersistenceManagerError::Kind::missingModelForIdentifier);
    // A later, unrelated save must not carry any part of the failed batch into the file.
    awaitTask(m_store->save(type("T1", 1)));
    // Reopening makes the fetch below read what was committed to the file, not something the first
    // store object still held in memory.
    m_store.reset();
    m_store = std::make_unique<PersistenceManagerImpl>(m_path);
    QStringList texts;
    for (const Suggestion &s : awaitTask(m_store->fetchAll<Suggestion>()))
        texts << s.model.originalText;
    QCOMPARE(texts, QStringList({"a", "c"}));
    // The save after the failed batch did get through, so the failure leaves the store usable.
    QCOMPARE(awaitTask(m_store->fetchAll<SuggestionType>()).size(), 1);
}

void PersistenceTest::clearAllCommitsAndSurvivesRestart()
{
    awaitTask(m_store->create(suggestion("S1")));
    awaitTask(m_store->create(type("T1", 1)));
    awaitTask(m_store->create(user("auth0|1", "P1")));
    awaitTask(m_store->create(UserPreferences(UserPreferencesModel{"PREF", std::nullopt})));
    // Created after the inserts, so the count covers clearAll() alone: one signal for the whole
    // operation, not one per class.
    QSignalSpy saves(m_store.get(), &PersistenceManager::didSave);
    awaitTask(m_store->clearAll());
    QCOMPARE(saves.count(), 1);
    QVERIFY(awaitTask(m_store->fetchAll<User>()).isEmpty());
    m_store.reset(); // quit right after logging out
    m_store = std::make_unique<PersistenceManagerImpl>(m_path);
    QVERIFY(awaitTask(m_store->fetchAll<Suggestion>()).isEmpty());
    QVERIFY(awaitTask(m_store->fetchAll<SuggestionType>()).isEmpty());
    QVERIFY(awaitTask(m_store->fetchAll<User>()).isEmpty());
    QVERIFY(awaitTask(m_store->fetchAll<UserPreferences>()).isEmpty());
}

// The five rows hold two pairs with equal sortOrder, B and D with 1, A and C with 2, so the
// results show how ties are resolved.
void PersistenceTest::sortingAndLimit()
{
    // Ties on the sort key keep insertion order; the store's own order is insertion order.
    awaitTask(
        m_store->insertAll(QList<SuggestionType>{type("A", 2, "Delta"), type("B", 1, "Charlie"), type("C", 2, "Alpha"),
                                                 type("D", 1, "Bravo"), type("E", 0, "Echo")}));
    auto uuids = [](const QList<SuggestionType> &list) {
        QStringList out;
        for (const auto &t : list)
            out << t.model.uuid;
        return out;
    };
    QCOMPARE(uuids(awaitTask(m_store->fetchAll<SuggestionType>())), QStringList({"A", "B", "C", "D", "E"}));
    QCOMPARE(uuids(awaitTask(m_store->fetchSorted<SuggestionType>({{"sortOrder", true}}))),
             QStringList({"E", "B", "D", "A", "C"}));
    // Descending is not ascending read backwards, which would give C, A, D, B, E. The keys are
    // reversed, but inside a tie A still precedes C and B still precedes D.
    QCOMPARE(uuids(awaitTask(m_store->fetchSorted<SuggestionType>({{"sortOrder", false}}))),
             QStringList({"A", "C", "B", "D", "E"}));
    // The limit applies after sorting. Cutting to the first three stored rows and sorting those
    // would give B, A, C instead.
    QCOMPARE(uuids(awaitTask(m_store->fetch<SuggestionType>({std::nullopt, {{"sortOrder", true}}, 3}))),
             QStringList({"E", "B", "D"}));
    // A limit of zero means no rows; it does not stand for "no limit".
    QCOMPARE(uuids(awaitTask(m_store->fetch<SuggestionType>({std::nullopt, {}, 0}))), QStringList());
    // Encrypted columns sort by their plain text.
    QCOMPARE(uuids(awaitTask(m_store->fetchSorted<SuggestionType>({{"name", true}}))),
             QStringList({"C", "D", "B", "A", "E"}));
    // The second key decides inside a tie: with names descending, Charlie (B) precedes Bravo (D)
    // and Delta (A) precedes Alpha (C). The limit of four then drops C.
    QCOMPARE(
        uuids(awaitTask(m_store->fetch<SuggestionType>({std::nullopt, {{"sortOrder", true}, {"name", false}}, 4}))),
        QStringList({"E", "B", "D", "A"}));
}

void PersistenceTest::predicates()
{
    awaitTask(m_store->insertAll(
        QList<SuggestionType>{type("A", 1, "a", true), type("B", 2, "b", false), type("C", 3, "c", true)}));
    const Predicate enabled{{"isEnabled", Condition::Op::Equal, true}};
    QCOMPARE(awaitTask(m_store->fetchMatching<SuggestionType>(enabled)).size(), 2);
    // Conditions in one predicate must all hold. The first admits B and C, and the second drops B
    // because it is disabled.
    const Predicate later{{"sortOrder", Condition::Op::GreaterOrEqual, 2}, {"isEnabled", Condition::Op::Equal, true}};
    const auto found = awaitTask(m_store->fetchMatching<SuggestionType>(later));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().model.uuid, QStringLiteral("C"));
    // IsNull compares with nothing, so its value is left empty.
    QCOMPARE(
        awaitTask(m_store->fetchMatching<SuggestionType>(Predicate{{"updatedAt", Condition::Op::IsNull, {}}})).size(),
        3);
    // Cipher text can never match: testing an encrypted column is refused, not silently empty.
    QVERIFY_THROWS_EXCEPTION(
        StoreError, awaitTask(m_store->fetchMatching<SuggestionType>(Predicate{{"name", Condition::Op::Equal, "a"}})));
    // A sort key that names no column is an error as well, not a request that is quietly ignored.
    QVERIFY_THROWS_EXCEPTION(StoreError, awaitTask(m_store->fetchSorted<SuggestionType>({{"nonexistent", true}})));
}

void PersistenceTest::replaceAllAndDeleteAllOfType()
{
    awaitTask(m_store->insertAll(QList<SuggestionType>{type("A", 1), type("B", 2)}));
    awaitTask(m_store->create(suggestion("S1")));
    awaitTask(m_store->replaceAll(QList<SuggestionType>{type("C", 3)}));
    QCOMPARE(awaitTask(m_store->fetchAll<SuggestionType>()).size(), 1);
    QSignalSpy saves(m_store.get(), &PersistenceManager::didSave);
    // Replacing with an empty list empties the table and still sends one signal. An empty
    // saveAll() sends none, since it changes nothing.
    awaitTask(m_store->replaceAll(QList<SuggestionType>{}));
    QCOMPARE(saves.count(), 1);
    QVERIFY(awaitTask(m_store->fetchAll<SuggestionType>()).isEmpty());
    awaitTask(m_store->deleteAllOfType<Suggestion>());
    QVERIFY(awaitTask(m_store->fetchAll<Suggestion>()).isEmpty());
}

void PersistenceTest::teamMembersAreNotUsers()
{
    // The signed-in user is also a member of their own team; the member row must never be
    // what a look-up of the signed-in user finds.
    const Team team(TeamModel{"TM", "Team", std::nullopt, std::nullopt,
                              QList<User>{user("auth0|me", "MEMBER-COPY"), user("auth0|other", "X")}, "active", t0,
                              t0});
    // At this point "auth0|me" exists only as a member row, so looking up the user has to fail.
    awaitTask(m_store->create(team));
    QCOMPARE(errorOf([&] { awaitTask(m_store->fetchByUUID<User>("auth0|me")); }),
             PersistenceManagerError::Kind::missingModel);
    awaitTask(m_store->create(user("auth0|me", "MY-PROFILE")));
    // The team is written once before and once after the user's own row. A look-up that simply
    // took the first or the last row with this uuid would therefore risk returning a member copy.
    awaitTask(m_store->create(team));
    const QList<User> users = awaitTask(m_store->fetchAll<User>());
    QCOMPARE(users.size(), 1);
    QCOMPARE(awaitTask(m_store->fetchByUUID<User>("auth0|me")).model.profileId, std::optional<QString>("MY-PROFILE"));
    QCOMPARE(awaitTask(m_store->fetchAll<Team>()).first().model.members->size(), 2);
    awaitTask(m_store->deleteAllOfType<User>()); // the whole class, members included
    // The team itself survives, and its member list comes back present but empty.
    QCOMPARE(awaitTask(m_store->fetchAll<Team>()).first().model.members->size(), 0);
}

// One create() has to write three levels, tenant, organisation and subscription, and one fetch has
// to rebuild them. The second half checks that update() can also remove nested values.
void PersistenceTest::nestedTreesRoundTrip()
{
    const Subscription sub(SubscriptionModel{"SB", "Plan", "tin", "O1", t0, t0});
    const Organisation org(OrganisationModel{"O1", "Org", "desc", QList<Subscription>{sub}, "TN", t0, t0});
    const Tenant tenant(TenantModel{"TN", "Tenant", std::nullopt, "CUST", QList<Organisation>{org}, t0, t0});
    const Tenant created = awaitTask(m_store->create(tenant));
    const Tenant back = awaitTask(m_store->fetchByUUID<Tenant>("TN"));
    QVERIFY(back.identifier == created.identifier);
    QCOMPARE(back.model.organisations->size(), 1);
    const Organisation backOrg = back.model.organisations->first();
    // Nested records are rows of their own and come back with identifiers, though the value passed
    // in had none.
    QVERIFY(backOrg.identifier);
    QCOMPARE(backOrg.model.name, QStringLiteral("Org"));
    QCOMPARE(backOrg.model.tenantUID, std::optional<QString>("TN"));
    QCOMPARE(backOrg.model.subscriptions->first().model.uuid, QStringLiteral("SB"));

    // Updating a team links the fresh subscription; an absent one clears the link.
    Team team(TeamModel{"TM", "Team", "d", sub, QList<User>{user("auth0|m", "P")}, "active", t0, t0});
    // The returned value carries the identifier, which the update() further down needs to reach
    // this row.
    Team stored = awaitTask(m_store->create(team));
    QCOMPARE(awaitTask(m_store->fetchByUUID<Team>("TM")).model.subscription->model.uuid, QStringLiteral("SB"));
    // Both optionals are emptied, but they read back differently: the subscription is absent,
    // while the members are an empty list.
    stored.model.subscription.reset();
    stored.model.members.reset();
    awaitTask(m_store->update(stored));
    const Team updated = awaitTask(m_store->fetchByUUID<Team>("TM"));
    QVERIFY(!updated.model.subscription);
    QCOMPARE(updated.model.members->size(), 0);
    QCOMPARE(updated.model.description, std::optional<QString>("d"));
}

// What a record wrote inside it (members, subscriptions, organisations) is reachable only through
// it; deleting the record must not leave those encrypted rows behind. Rows stored on their own
// only lose the link.
void PersistenceTest::deletingTakesNestedRows_data()
{
    QTest::addColumn<bool>("tenant");
    QTest::addColumn<bool>("classWide");
    // When true, the subscription is first stored on its own, so the team merely links to it and
    // deleting the team must leave it in place.
    QTest::addColumn<bool>("storedSubscription");
    // Rows left per table after the delete; a team case also stores one user on its own.
    QTest::addColumn<QString>("remaining");
    QTest::newRow("team: members and subscription")
        << false << false << false << "UserPersistentModel=1 SubscriptionPersistentModel=0";
    QTest::newRow("team, whole class") << false << true << false
                                       << "UserPersistentModel=1 SubscriptionPersistentModel=0";
    // One subscription is left here, against none in the rows above, because it was not written as
    // part of the team.
    QTest::newRow("team linking a stored subscription")
        << false << false << true << "UserPersistentModel=1 SubscriptionPersistentModel=1";
    QTest::newRow("tenant: organisations and their subscriptions")
        << true << false << false << "OrganisationPersistentModel=0 SubscriptionPersistentModel=0";
    QTest::newRow("tenant, whole class") << true << true << false
                                         << "OrganisationPersistentModel=0 SubscriptionPersistentModel=0";
}

void PersistenceTest::deletingTakesNestedRows()
{
    QFETCH(bool, tenant);
    QFETCH(bool, classWide);
    QFETCH(bool, storedSubscription);
    QFETCH(QString, remaining);
    Subscription sub(SubscriptionModel{"SB", "Plan", "tin", "O1", t0, t0});
    // The returned value replaces the plain one, so the team is built from a subscription that
    // already has an identifier.
    if (storedSubscription)
        sub = awaitTask(m_store->create(sub));
    if (tenant) {
        const Organisation org(OrganisationModel{"O1", "Org", "desc", QList<Subscription>{sub}, "TN", t0, t0});
        // The same organisation appears twice in the list, so deleting the tenant has more than
        // one nested tree to remove.
        const Tenant created = awaitTask(m_store->create(
            Tenant(TenantModel{"TN", "Tenant", std::nullopt, "CUST", QList<Organisation>{org, org}, t0, t0})));
        // A second tenant keeps its own tree.
        awaitTask(
            m_store->create(Tenant(TenantModel{"TN2", "Other", std::nullopt, "C2", QList<Organisation>{org}, t0, t0})));
        if (classWide)
            awaitTask(m_store->deleteAllOfType<Tenant>());
        else
            awaitTask(m_store->remove(created));
        // Deleting one tenant must leave the other's tree whole. With the class-wide delete TN2 is
        // gone too, so there is nothing to fetch.
        if (!classWide) {
            const Tenant other = awaitTask(m_store->fetchByUUID<Tenant>("TN2"));
            QCOMPARE(other.model.organisations->size(), 1);
            QCOMPARE(other.model.organisations->first().model.subscriptions->size(), 1);
            // Removes the second tree as well, so that the zero counts expected at the end hold
            // for both ways of deleting.
            awaitTask(m_store->remove(other));
        }
    } else {
        const Team created = awaitTask(m_store->create(Team(TeamModel{
            "TM", "Team", "d", sub, QList<User>{user("auth0|a", "P"), user("auth0|b", "Q")}, "active", t0, t0})));
        awaitTask(m_store->create(user("auth0|me", "MINE"))); // stored on its own: survives
        if (classWide)
            awaitTask(m_store->deleteAllOfType<Team>());
        else
            awaitTask(m_store->remove(created));
        QCOMPARE(awaitTask(m_store->fetchByUUID<User>("auth0|me")).model.profileId, std::optional<QString>("MINE"));
    }
    // Counts the raw rows, because a fetch would not show nested rows that lost their parent.
    // "UserPersistentModel=1" splits into the table name and the expected count, which is compared
    // as text.
    for (const QString &entry : remaining.split(' ')) {
        const QStringList kv = entry.split('=');
        QCOMPARE(sqlite3(m_path, "SELECT count(*) FROM " + kv[0]).trimmed(), kv[1]);
    }
}

// If the two saves could interleave, both might find no row for S1 and both insert one. A single
// row holding "two" shows that the second save ran after the first and updated its row.
void PersistenceTest::concurrentSavesOfOneUuid()
{
    // Started together; each save's look-up and write are one step.
    auto first = m_store->save(suggestion("S1", "one"));
    auto second = m_store->save(suggestion("S1", "two"));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    const auto all = awaitTask(m_store->fetchAll<Suggestion>());
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().model.originalText, QStringLiteral("two"));
}

void PersistenceTest::dumpHoldsNoPlainText()
{
    // The dump also prints the table definitions, so these markers have to be texts that do not
    // occur in a table or column name. They are used by index in the four records below.
    const QStringList secrets{"ada.secret@example.org", "Adasecretname",           "PROFILE-SECRET-ID",
                              "TENANT-SECRET-ID",       "my secret selected text", "secret suggested rewrite",
                              "Secret prompt {{TEXT}}", "secret-type-key",         "SECRET-TERMS-MARKER"};
    awaitTask(m_store->create(User(UserModel{"auth0|secret", secrets[0], secrets[1], "L",
                                             QUrl("https://example.org/secret.png"), secrets[2], "PREF", t0, t0})));
    awaitTask(
        m_store->create(Profile(ProfileModel{secrets[2], secrets[8], t0, secrets[3], "O", "S", "G", "TG", "TM"})));
    awaitTask(m_store->save(Suggestion(SuggestionModel{"SUG-1", secrets[4], secrets[5], secrets[7], "Mousepad", t0})));
    awaitTask(m_store->save(SuggestionType(SuggestionTypeModel{"TYPE-1", secrets[7], "Name", "Describe", "Custom",
                                                               secrets[6], "TG", false, true, 1, t0, std::nullopt})));
    const QString dump = sqlite3(m_path, ".dump");
    // Guards the checks that follow: an empty dump, for instance when the tool is not installed,
    // would contain none of the markers and pass them all.
    QVERIFY(dump.contains("INSERT INTO"));
    // Adds the uuids, the application name and part of the picture address, which must not be
    // readable either.
    for (const QString &s : secrets + QStringList{"auth0|secret", "SUG-1", "TYPE-1", "Mousepad", "secret.png"})
        QVERIFY2(!dump.contains(s), qPrintable(s));
}

void PersistenceTest::deletedTextsLeaveNoTrace()
{
    awaitTask(m_store->create(suggestion("S1", "text that must vanish")));
    // Reads the column as it lies in the file. The cipher text, not the plain text, is what has to
    // disappear.
    const QString cipher = sqlite3(m_path, "SELECT originalText FROM SuggestionPersistentModel").trimmed();
    // A very short value could turn up in the file by chance and an empty one is contained in
    // everything, so the search below needs a long one.
    QVERIFY(cipher.size() > 20);
    awaitTask(m_store->deleteAllOfType<Suggestion>());
    m_store.reset(); // checkpoints the journal into the file
    // Searches the bytes of the file instead of running a query. SQLite can leave deleted content
    // in free pages, where no SELECT would find it.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(cipher.toLatin1()));
    QFile wal(m_path + "-wal");
    // SQLite normally deletes the journal when the last connection closes. If the file cannot be
    // opened there is nothing to search, and that is not a failure.
    if (wal.open(QIODevice::ReadOnly))
        QVERIFY(!wal.readAll().contains(cipher.toLatin1()));
}

// The child fills a store and exits before the reader opens the file, so what is read here can
// only have come from disk.
void PersistenceTest::writesInAnotherProcessAreRead()
{
    const QString home = m_dir.filePath(QStringLiteral("restart-%1").arg(m_case));
    // The child has a keychain backend of its own and would not know this process's key, so the
    // key is handed over in the environment. XDG_DATA_HOME moves the child's default store under
    // the given home folder.
    const auto child =
        test::runChild("write", {"XDG_DATA_HOME=" + home, "QW_TEST_KEY=" + QString::fromLatin1(hexKey())});
    QVERIFY2(child.exitCode == 0 && !child.crashed, qPrintable(child.output));
    PersistenceManagerImpl reader(home + "/Quillderwaven/QuillderwavenDB-prod.sqlite");
    const User u = awaitTask(reader.fetchByUUID<User>("auth0|child"));
    QCOMPARE(u.model.email, QStringLiteral("child@example.org"));
    QCOMPARE(awaitTask(reader.fetchByUUID<Profile>("P-CHILD")).model.defaultTeamId, QStringLiteral("TM"));
    // The child inserts T1 before T0, so finding T0 first shows the sort at work and not the
    // insertion order.
    QCOMPARE(awaitTask(reader.fetchSorted<SuggestionType>({{"sortOrder", true}})).first().model.uuid,
             QStringLiteral("T0"));
    QCOMPARE(awaitTask(reader.fetchAll<UserPreferences>()).first().model.enabledSuggestionTypes,
             std::optional(QStringList{"a"}));
}

// A process that did not open its store itself: a damaged file is set aside and a new store
// made; a folder that cannot hold one stops it.
void PersistenceTest::unusableFileStopsTheProgram_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("stops");
    QTest::newRow("not a database: set aside") << "garbage" << false;
    QTest::newRow("folder cannot be created") << "blocked" << true;
}

// Prepares a home folder with a damaged file or a blocked path, then lets a child open its default
// store there.
void PersistenceTest::unusableFileStopsTheProgram()
{
    QFETCH(QString, setup);
    const QString home = m_dir.filePath(QStringLiteral("fatal-%1-%2").arg(setup).arg(m_case));
    QDir().mkpath(home);
    if (setup == "garbage") {
        QDir().mkpath(home + "/Quillderwaven");
        QFile f(home + "/Quillderwaven/QuillderwavenDB-prod.sqlite");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A SQLite file begins with a fixed header text, so 8192 times "x" cannot be taken for a
        // database.
        f.write(QByteArray(8192, 'x'));
    } else {
        QFile f(home + "/Quillderwaven"); // a file where the folder belongs
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFETCH(bool, stops);
    // Opening happens in a child because the blocked case ends the process, which would take the
    // test program down with it.
    const auto child = test::runChild("open", {"XDG_DATA_HOME=" + home});
    if (!stops) {
        QVERIFY2(child.exitCode == 0 && !child.crashed && child.output.contains("opened"), qPrintable(child.output));
        const QStringList aside = QDir(home + "/Quillderwaven").entryList({"QuillderwavenDB-prod.sqlite.damaged-*"});
        // Exactly one copy is set aside, and the comparison below shows that its bytes were kept
        // unchanged.
        QCOMPARE(aside.size(), 1);
        QFile kept(home + "/Quillderwaven/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray(8192, 'x'));
        return;
    }
    // Depending on how the process ends it counts as a crash or as a non-zero exit; either is
    // accepted. The message checked next makes sure it stopped for the expected reason.
    QVERIFY(child.crashed || child.exitCode != 0);
    QVERIFY2(child.output.contains("Could not create ModelContainer: "), qPrintable(child.output));
    QVERIFY(!child.output.contains("opened"));
}

namespace {
// The child's side of the two process tests. The result is the exit code, and the parent also
// reads the output. Any scenario other than "open" fills the store.
int runChildScenario(const QString &scenario)
{
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    if (scenario == "open") {
        // The first call opens the default store. If that stops the process, the line after it is
        // not printed, which is how the parent tells the two outcomes apart.
        PersistenceManagerImpl::shared();
        qInfo("opened");
        return 0;
    }
    // Has to come before the first write, so that the records are encrypted with the key the
    // parent will read them with.
    installKey(qgetenv("QW_TEST_KEY"));
    PersistenceManagerImpl &store = PersistenceManagerImpl::shared();
    awaitTask(store.create(
        User(UserModel{"auth0|child", "child@example.org", "C", "H", std::nullopt, "P-CHILD", "PREF", t0, t0})));
    awaitTask(
        store.save(Profile(ProfileModel{"P-CHILD", std::nullopt, std::nullopt, "TN", "O", "S", "G", "TG", "TM"})));
    // T1 goes in first on purpose: the parent sorts by sortOrder and expects T0.
    awaitTask(store.insertAll(QList<SuggestionType>{type("T1", 1), type("T0", 0)}));
    awaitTask(store.create(UserPreferences(UserPreferencesModel{"PREF", QStringList{"a"}})));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A child must leave here, before Qt Test starts; otherwise it would run the whole suite again
    // and start children of its own.
    if (!test::childScenario().isEmpty())
        return runChildScenario(test::childScenario());
    // Has to precede qExec(), because initTestCase() already generates a key in the shared
    // keychain store.
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    PersistenceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_persistence.moc"
