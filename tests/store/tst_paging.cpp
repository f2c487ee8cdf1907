// Paged reads, counts and places in a sort order; the change notification that says what a
// save touched; and the plans SQLite makes for the screens' reads.
#include "store/PersistenceManagerImpl.h"
#include "store/StoreSchema.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionType.h"
#include "domain/Team.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "support/AwaitTask.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using test::awaitTask;

namespace {
// Fixed and in UTC, so neither the clock nor the time zone of the machine changes an expected
// order.
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
// Expected counts are built from this number. It is a multiple of ten, so each creation time
// occurs equally often.
constexpr int stored = 30;
constexpr int pageSize = 20;

// Creation times repeat every ten records, so ties on `createdAt` are decided by insertion.
Suggestion suggestion(int i)
{
    // The uuids run from S00 to S29. Times are (i * 7) % 10 seconds after t0, so 0, 1, 2, 3 give
    // 0, 7, 4, 1, and each second from 0 to 9 is shared by three records. The application names
    // count down from App 30 to App 1, so their order is not that of insertion.
    return Suggestion(SuggestionModel{QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')),
                                      QStringLiteral("text %1").arg(i), "suggested", "simplify",
                                      QStringLiteral("App %1").arg(stored - i), t0.addSecs((i * 7) % 10)});
}
SuggestionType type(int i)
{
    // Sort orders repeat; every third type has no `updatedAt`.
    return SuggestionType(SuggestionTypeModel{QStringLiteral("T%1").arg(i), "key", "Name", "d", "Custom", "p {{TEXT}}",
                                              "TG", false, i % 2 == 0, i % 4, t0,
                                              i % 3 ? std::optional(t0.addSecs(i % 5)) : std::nullopt});
}
User user(const QString &uuid)
{
    return User(UserModel{uuid, "m@example.org", "A", "B", std::nullopt, "P", "PREF", t0, t0});
}

// Reduces a list to its uuids, so that a failed comparison shows which records came in which
// order.
QStringList uuidsOf(const auto &values)
{
    QStringList out;
    for (const auto &v : values)
        out << v.model.uuid;
    return out;
}
} // namespace

// Needed to carry these types in the data tables. The macro must stand outside of any namespace.
Q_DECLARE_METATYPE(QList<qw::SortKey>)
Q_DECLARE_METATYPE(qw::Predicate)

class PagingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // One key for all cases, made before init() opens the first store, because some of the
        // stored fields are encrypted.
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        QVERIFY(m_dir.isValid());
    }
    void init()
    {
        // Runs before every data row as well as every case, so each row starts with a file of its
        // own and cannot see another row's changes.
        m_store = std::make_unique<PersistenceManagerImpl>(m_dir.filePath(QStringLiteral("%1.sqlite").arg(++m_case)));
        QList<Suggestion> all;
        for (int i = 0; i < stored; ++i)
            all << suggestion(i);
        // Inserted in the order of i, which is the order that decides between records with equal
        // times.
        awaitTask(m_store->insertAll(all));
        QList<SuggestionType> types;
        for (int i = 0; i < 12; ++i)
            types << type(i);
        awaitTask(m_store->insertAll(types));
        // The history as the screens order it, sorted here independently of the store.
        m_history = awaitTask(m_store->fetchAll<Suggestion>());
        // The stable sort leaves equal times in the order they were fetched. The first three are
        // S07, S17 and S27, all at second 9, and the last is S20 at second 0.
        std::stable_sort(m_history.begin(), m_history.end(), [](const Suggestion &a, const Suggestion &b) {
            return a.model.createdAt > b.model.createdAt;
        });
    }
    void cleanup() { m_store.reset(); }

    void pagesFollowTheOrder_data();
    void pagesFollowTheOrder();
    void placesAgreeWithTheFetch_data();
    void placesAgreeWithTheFetch();
    void positionOfWhatIsNotListed_data();
    void positionOfWhatIsNotListed();
    void counts_data();
    void counts();
    void changesNameWhatASaveTouched_data();
    void changesNameWhatASaveTouched();
    void screensReadThroughIndexes_data();
    void screensReadThroughIndexes();

private:
    QTemporaryDir m_dir;
    int m_case = 0;
    std::unique_ptr<PersistenceManagerImpl> m_store;
    // The expected history, newest first. Its values come from the store and so carry identifiers,
    // which the cases use to remove, update and page after records.
    QList<Suggestion> m_history;
};

void PagingTest::pagesFollowTheOrder_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("limit"); // -1: none
    QTest::newRow("first page") << 0 << 20;
    QTest::newRow("a page in the middle, across ties") << 7 << 5;
    QTest::newRow("last page, short") << 25 << 20;
    QTest::newRow("past the end") << 40 << 20;
    QTest::newRow("no rows asked for") << 3 << 0;
    QTest::newRow("the rest, no limit") << 28 << -1;
    // The store is given the -5 as it is and has to treat it like 0, so the first three records
    // are expected.
    QTest::newRow("negative offset reads from the start") << -5 << 3;
}

void PagingTest::pagesFollowTheOrder()
{
    QFETCH(int, offset);
    QFETCH(int, limit);
    const std::optional<int> lim = limit < 0 ? std::nullopt : std::optional(limit);
    // Brings the offset into the list's range for the expected value only: -5 becomes 0 and 40
    // becomes 30, from where mid() yields an empty list.
    const qsizetype from = std::clamp<qsizetype>(offset, 0, m_history.size());
    // For mid(), -1 means the rest of the list. Offset 25 with limit 20 leaves five records,
    // offset 28 without a limit leaves two.
    const QStringList expected = uuidsOf(m_history.mid(from, limit < 0 ? -1 : limit));
    QCOMPARE(uuidsOf(awaitTask(m_store->fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), lim, offset}))),
             expected);
    // Sorted by plain text in memory (an encrypted key), the same page of that order.
    QList<Suggestion> byApplication = awaitTask(m_store->fetchSorted<Suggestion>({{"application", true}}));
    // The expected page is cut from the store's own unpaged result, so this part checks the paging
    // and not the sorting.
    const QStringList inMemory = uuidsOf(byApplication.mid(from, limit < 0 ? -1 : limit));
    QCOMPARE(uuidsOf(awaitTask(m_store->fetch<Suggestion>({std::nullopt, {{"application", true}}, lim, offset}))),
             inMemory);
}

void PagingTest::placesAgreeWithTheFetch_data()
{
    // Chooses the class, since one table serves both suggestions and suggestion types.
    QTest::addColumn<bool>("types");
    QTest::addColumn<QList<SortKey>>("sort");
    QTest::addColumn<Predicate>("predicate");
    QTest::newRow("history") << false << suggestionHistoryOrder() << Predicate{};
    QTest::newRow("history, oldest first") << false << QList<SortKey>{{"createdAt", true}} << Predicate{};
    // Times below second 6 are the six values 0 to 5 with three records each, so 18 of the 30 are
    // listed.
    QTest::newRow("history, filtered") << false << suggestionHistoryOrder()
                                       << Predicate{{"createdAt", Condition::Op::Less, t0.addSecs(6)}};
    // Without a sort key the order of insertion alone has to give each record its place.
    QTest::newRow("insertion order") << false << QList<SortKey>{} << Predicate{};
    QTest::newRow("types, ties on sort order") << true << suggestionTypeOrder() << Predicate{};
    // Four types have no update time. Absent values need their own handling here, since in SQL a
    // plain comparison with NULL is neither true nor false.
    QTest::newRow("types, absent dates first") << true << QList<SortKey>{{"updatedAt", true}} << Predicate{};
    QTest::newRow("types, absent dates last") << true << QList<SortKey>{{"updatedAt", false}} << Predicate{};
    // Each key has its own direction, so "after this row" cannot be one comparison in one
    // direction over all keys.
    QTest::newRow("types, mixed directions")
        << true << QList<SortKey>{{"isEnabled", true}, {"updatedAt", false}, {"sortOrder", false}} << Predicate{};
    QTest::newRow("types, enabled only") << true << suggestionTypeOrder()
                                         << Predicate{{"isEnabled", Condition::Op::Equal, true}};
}

void PagingTest::placesAgreeWithTheFetch()
{
    QFETCH(bool, types);
    QFETCH(QList<SortKey>, sort);
    QFETCH(Predicate, predicate);
    // An empty predicate in the table stands for none, because a column cannot be left out of a
    // row.
    const FetchDescriptor d{predicate.isEmpty() ? std::nullopt : std::optional(predicate), sort, std::nullopt};
    // Offset and limit do not change where a record stands.
    const FetchDescriptor paged{d.predicate, sort, 2, 5};
    const auto check = [&]<class T>(const QList<T> &listed) {
        // More than three rows are needed: the walk below reads pages of three and must cross at
        // least one boundary, and the last check looks at the rows with index 2 and 3.
        QVERIFY(listed.size() > 3);
        for (qsizetype i = 0; i < listed.size(); ++i) {
            const PersistentIdentifier id = listed.at(i).identifier->persistentIdentifier;
            // The index in the full list is the expected position. Ties are covered too, since
            // rows with equal keys must still get different places.
            QCOMPARE(awaitTask(m_store->positionOf<T>(d, id)), std::optional<qint64>(i));
            QCOMPARE(awaitTask(m_store->positionOf<T>(paged, id)), std::optional<qint64>(i));
        }
        // Page by page, each after the last row of the one before, the same list.
        QList<T> walked = awaitTask(m_store->fetch<T>({d.predicate, sort, 3}));
        // Starts with the first page already in the result, fetches the page after its last row
        // and appends it. The walk ends at an empty page: for twelve types it reads 3, 3, 3 and 3
        // rows and then none.
        for (QList<T> page = walked; !page.isEmpty(); walked << page)
            page =
                awaitTask(m_store->fetch<T>({d.predicate, sort, 3, 0, page.last().identifier->persistentIdentifier}));
        QCOMPARE(uuidsOf(walked), uuidsOf(listed));
        // The offset counts from the row paged after.
        const FetchDescriptor skipping{d.predicate, sort, 2, 1, listed.at(0).identifier->persistentIdentifier};
        // Paging after row 0 starts at row 1, and the offset of 1 skips that one, so the rows with
        // index 2 and 3 are expected.
        QCOMPARE(uuidsOf(awaitTask(m_store->fetch<T>(skipping))), uuidsOf(listed.mid(2, 2)));
    };
    if (types)
        check(awaitTask(m_store->fetch<SuggestionType>(d)));
    else
        check(awaitTask(m_store->fetch<Suggestion>(d)));
}

void PagingTest::positionOfWhatIsNotListed_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a deleted record") << "deleted";
    QTest::newRow("a record of another class") << "other class";
    QTest::newRow("a record the predicate leaves out") << "filtered";
    QTest::newRow("a row kept inside another record") << "nested";
}

void PagingTest::positionOfWhatIsNotListed()
{
    QFETCH(QString, what);
    FetchDescriptor d{std::nullopt, suggestionHistoryOrder(), std::nullopt};
    // Starts as the id of a listed record. Except for the nested one, each case below then makes
    // it unlisted in its own way.
    PersistentIdentifier id = m_history.first().identifier->persistentIdentifier;
    // True only for a missingModel error. Another kind or a normal end gives false, and an
    // exception of another type goes through, so the check cannot pass for the wrong reason.
    const auto missing = [](auto &&run) {
        try {
            run();
        } catch (const PersistenceManagerError &e) {
            return e.kind() == PersistenceManagerError::Kind::missingModel;
        }
        return false;
    };
    if (what == "nested") {
        awaitTask(m_store->create(
            Team(TeamModel{"TM", "Team", std::nullopt, std::nullopt, QList<User>{user("auth0|m")}, "active", t0, t0})));
        const Team team = awaitTask(m_store->fetchByUUID<Team>("TM"));
        // The member has a row and an identifier of its own, but it belongs to the team, so a list
        // of users does not contain it.
        const PersistentIdentifier member = team.model.members->first().identifier->persistentIdentifier;
        QCOMPARE(awaitTask(m_store->positionOf<User>({}, member)), std::nullopt);
        QVERIFY(missing([&] { awaitTask(m_store->fetch<User>({std::nullopt, {}, 5, 0, member})); }));
        return;
    }
    // Three ways to leave the list: the row is deleted, the id names the table of another class,
    // or the predicate asks for times before the record's own and so shuts it out.
    if (what == "deleted")
        awaitTask(m_store->remove(m_history.first()));
    else if (what == "other class")
        id.entityName = SuggestionTypePersistentModel::schema().table().name;
    else
        d.predicate = Predicate{{"createdAt", Condition::Op::Less, m_history.first().model.createdAt}};
    // Asking for the position of an unlisted record is a normal question with an empty answer,
    // while paging after it is an error.
    QCOMPARE(awaitTask(m_store->positionOf<Suggestion>(d, id)), std::nullopt);
    // No page can follow it: that is told, not shown as the end of the list.
    d.after = id;
    QVERIFY(missing([&] { awaitTask(m_store->fetch<Suggestion>(d)); }));
    // A key that is cipher text has no order the store could place a record by.
    const PersistentIdentifier listed = m_history.last().identifier->persistentIdentifier;
    QVERIFY_THROWS_EXCEPTION(
        StoreError, awaitTask(m_store->positionOf<Suggestion>({std::nullopt, {{"application", true}}, {}}, listed)));
    // The same sort key is accepted for an offset page in the first case above, but a page after a
    // given row is refused.
    QVERIFY_THROWS_EXCEPTION(
        StoreError, awaitTask(m_store->fetch<Suggestion>({std::nullopt, {{"application", true}}, 3, 0, listed})));
}

void PagingTest::counts_data()
{
    QTest::addColumn<Predicate>("predicate");
    QTest::addColumn<int>("expected");
    QTest::newRow("all") << Predicate{} << stored;
    // Before second 3 lie the seconds 0, 1 and 2 with three records each, which makes 9.
    QTest::newRow("before a time") << Predicate{{"createdAt", Condition::Op::Less, t0.addSecs(3)}} << 9;
    QTest::newRow("none") << Predicate{{"createdAt", Condition::Op::Greater, t0.addDays(1)}} << 0;
}

void PagingTest::counts()
{
    QFETCH(Predicate, predicate);
    QFETCH(int, expected);
    const auto p = predicate.isEmpty() ? std::nullopt : std::optional(predicate);
    QCOMPARE(awaitTask(m_store->count<Suggestion>(p)), qint64(expected));
    // The count and the fetch must agree on the same predicate, so a number shown for a list
    // matches what the list can load.
    QCOMPARE(awaitTask(m_store->fetchMatching<Suggestion>(p)).size(), expected);
    // Rows kept inside a record are not records of their class.
    awaitTask(m_store->create(user("auth0|me")));
    awaitTask(m_store->create(Team(TeamModel{"TM", "Team", std::nullopt, std::nullopt,
                                             QList<User>{user("auth0|a"), user("auth0|b")}, "active", t0, t0})));
    // Three users have been written, one alone and two inside the team. Only the one that stands
    // alone is counted.
    QCOMPARE(awaitTask(m_store->count<User>()), qint64(1));
    // The application is stored encrypted, so the store cannot compare it in a query. It reports
    // an error and does not answer with a wrong count.
    QVERIFY_THROWS_EXCEPTION(
        StoreError, awaitTask(m_store->count<Suggestion>(Predicate{{"application", Condition::Op::Equal, "x"}})));
}

void PagingTest::changesNameWhatASaveTouched_data()
{
    // Of the suggestion class, and of every class (team members are users of their own).
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<int>>("suggestions"); // inserted, updated, deleted
    QTest::addColumn<QList<int>>("all");
    QTest::newRow("create") << "create" << QList<int>{1, 0, 0} << QList<int>{1, 0, 0};
    QTest::newRow("save of a stored uuid") << "save stored" << QList<int>{0, 1, 0} << QList<int>{0, 1, 0};
    QTest::newRow("save of a new uuid") << "save new" << QList<int>{1, 0, 0} << QList<int>{1, 0, 0};
    // The stored record is in the list twice but is named once as updated, so the lists hold
    // records and not write operations.
    QTest::newRow("page stored: one stored twice, one new") << "saveAll" << QList<int>{1, 1, 0} << QList<int>{1, 1, 0};
    QTest::newRow("update") << "update" << QList<int>{0, 1, 0} << QList<int>{0, 1, 0};
    QTest::newRow("remove") << "remove" << QList<int>{0, 0, 1} << QList<int>{0, 0, 1};
    // Replacing deletes all 30 old suggestions and inserts two, even though the caller makes a
    // single call.
    QTest::newRow("first history page replaces all")
        << "replaceAll" << QList<int>{2, 0, stored} << QList<int>{2, 0, stored};
    QTest::newRow("the whole class") << "deleteAllOfType" << QList<int>{0, 0, stored} << QList<int>{0, 0, stored};
    // The 30 suggestions and the 12 types make 42 deletions over all classes, of which the
    // suggestion class sees only its own 30.
    QTest::newRow("clear all") << "clearAll" << QList<int>{0, 0, stored} << QList<int>{0, 0, stored + 12};
    // Three insertions: the team itself and its two members. None of them belongs to the
    // suggestion class.
    QTest::newRow("a team with two members") << "team" << QList<int>{0, 0, 0} << QList<int>{3, 0, 0};
}

void PagingTest::changesNameWhatASaveTouched()
{
    QFETCH(QString, operation);
    QFETCH(QList<int>, suggestions);
    QFETCH(QList<int>, all);
    // The signals in the order they come; every earlier observer still sees one "did save".
    QStringList order;
    // Both signals write into one list, so their order and their number can be checked together.
    connect(m_store.get(), &PersistenceManager::didSave, this, [&] { order << "didSave"; });
    connect(m_store.get(), &PersistenceManager::didSaveChanges, this, [&] { order << "didSaveChanges"; });
    // A spy copies the changes as a queued connection would.
    QSignalSpy seen(m_store.get(), &PersistenceManager::didSaveChanges);
    const Suggestion first = m_history.first();
    QList<PersistentIdentifier> named; // what the change must name
    if (operation == "create") {
        // The uuid is S100, since the width of two is only a minimum. It is therefore new to the
        // store.
        named << awaitTask(m_store->create(suggestion(100))).identifier->persistentIdentifier;
    } else if (operation == "save stored") {
        // Made from the model without its identifier, so the save has to find the stored record by
        // uuid and update it.
        named << awaitTask(m_store->save(Suggestion(first.model))).identifier->persistentIdentifier;
    } else if (operation == "save new") {
        awaitTask(m_store->save(suggestion(100)));
    } else if (operation == "saveAll") {
        awaitTask(
            m_store->saveAll(QList<Suggestion>{Suggestion(first.model), suggestion(100), Suggestion(first.model)}));
        named << first.identifier->persistentIdentifier;
    } else if (operation == "update") {
        Suggestion changed = first;
        // One day before t0 is older than every other record, so in the newest-first order this
        // one comes last.
        changed.model.createdAt = t0.addDays(-1); // moves it to the end of the history
        awaitTask(m_store->update(changed));
        named << first.identifier->persistentIdentifier;
    } else if (operation == "remove") {
        awaitTask(m_store->remove(first));
        named << first.identifier->persistentIdentifier;
    } else if (operation == "replaceAll") {
        awaitTask(m_store->replaceAll(QList<Suggestion>{suggestion(100), suggestion(101)}));
        // The record that was replaced, which the change has to name as deleted.
        named << first.identifier->persistentIdentifier;
    } else if (operation == "deleteAllOfType") {
        awaitTask(m_store->deleteAllOfType<Suggestion>());
    } else if (operation == "clearAll") {
        awaitTask(m_store->clearAll());
    } else {
        awaitTask(m_store->create(Team(TeamModel{"TM", "Team", std::nullopt, std::nullopt,
                                                 QList<User>{user("auth0|a"), user("auth0|b")}, "active", t0, t0})));
    }
    // Exactly one pair for each operation, however many rows it writes. A signal per row would
    // make the screens reload again and again.
    QCOMPARE(order, QStringList({"didSave", "didSaveChanges"}));
    const StoreChanges changes = seen.first().first().value<StoreChanges>();
    // Keeps only what concerns suggestions, which is how a list ignores changes to other classes.
    const StoreChanges ofSuggestions = changes.of<Suggestion>();
    QCOMPARE((QList<int>{int(ofSuggestions.inserted.size()), int(ofSuggestions.updated.size()),
                         int(ofSuggestions.deleted.size())}),
             suggestions);
    QCOMPARE((QList<int>{int(changes.inserted.size()), int(changes.updated.size()), int(changes.deleted.size())}), all);
    // Counts alone could be right with the wrong ids, so the records known to be touched must
    // really be named.
    for (const PersistentIdentifier &id : named)
        QVERIFY(changes.inserted.contains(id) || changes.updated.contains(id) || changes.deleted.contains(id));
    if (operation == "team")
        QCOMPARE(changes.of<User>().inserted.size(), 2);
    // What a change names is what a list needs to place it: the moved record is now last.
    if (operation == "update")
        QCOMPARE(
            awaitTask(m_store->positionOf<Suggestion>({std::nullopt, suggestionHistoryOrder(), {}}, named.first())),
            std::optional<qint64>(stored - 1));
}

void PagingTest::screensReadThroughIndexes_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("index"); // the index the read walks; empty: any
    // Finds the index by the address of the table definition, so the names are taken from the
    // schema and not repeated here.
    const auto nameOf = [](const TableDef &table) {
        for (const IndexedOrder &o : indexedOrders())
            if (o.table == &table)
                return o.indexName();
        return QString();
    };
    const QString types = nameOf(SuggestionTypePersistentModel::schema().table());
    const QString history = nameOf(SuggestionPersistentModel::schema().table());
    // An empty name means "any index" in the table below, so a name that was not found would
    // silently turn the check off for those rows.
    QVERIFY(!types.isEmpty() && !history.isEmpty());
    // The action menu, the type list, the history's type names and the service's type list.
    QTest::newRow("suggestion types in sort order") << "types" << types;
    QTest::newRow("history, first page of 20") << "first page" << history;
    QTest::newRow("history, a page far in") << "deep page" << history;
    QTest::newRow("history, every row newest first") << "all newest first" << history;
    QTest::newRow("history, number of rows") << "count" << history;
    QTest::newRow("history, place of a row") << "position" << history;
    QTest::newRow("history, the page after a row far in") << "after" << history;
    QTest::newRow("a record by uuid") << "uuid" << QString();
}

void PagingTest::screensReadThroughIndexes()
{
    QFETCH(QString, read);
    QFETCH(QString, index);
    // Enough rows that a full scan would be a real cost.
    QList<Suggestion> more;
    // Each row is one second older than the one before, so together with the 30 from init() there
    // are 2030 rows spread over the index.
    for (int i = 0; i < 2000; ++i)
        more << Suggestion(SuggestionModel{QStringLiteral("M%1").arg(i), "o", "s", "k", "a", t0.addSecs(-i)});
    awaitTask(m_store->insertAll(more));

    QList<std::pair<QString, QStringList>> plans;
    // Set after the rows were inserted, so only the statements of the read under test are
    // collected.
    m_store->setQueryPlanObserver([&](const QString &sql, const QStringList &plan) { plans.append({sql, plan}); });
    const FetchDescriptor history{std::nullopt, suggestionHistoryOrder(), pageSize};
    if (read == "types")
        awaitTask(m_store->fetchSorted<SuggestionType>(suggestionTypeOrder()));
    else if (read == "first page")
        awaitTask(m_store->fetch<Suggestion>(history));
    else if (read == "deep page")
        awaitTask(m_store->fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), pageSize, 1500}));
    else if (read == "all newest first")
        awaitTask(m_store->fetchSorted<Suggestion>(suggestionHistoryOrder()));
    else if (read == "count")
        awaitTask(m_store->count<Suggestion>());
    else if (read == "position")
        awaitTask(m_store->positionOf<Suggestion>(history, m_history.last().identifier->persistentIdentifier));
    else if (read == "after")
        awaitTask(m_store->fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), pageSize, 0,
                                              m_history.at(stored / 2).identifier->persistentIdentifier}));
    else
        awaitTask(m_store->fetchByUUID<Suggestion>("M1000"));
    // The observer refers to the local list of plans, so it is taken off before that list goes out
    // of scope. The fetches and checks that follow then add nothing to it.
    m_store->setQueryPlanObserver({});

    // Without this check a read that reported no plan would pass the loop below unseen.
    QVERIFY(!plans.isEmpty());
    // True from the start when no particular index is asked for. Otherwise one step of one plan
    // has to name the index.
    bool walksIndex = index.isEmpty();
    for (const auto &[sql, plan] : plans) {
        // The statement with its plan, shown when a check fails, since the failing step alone
        // would not tell which query it belongs to.
        const QString where = sql + QStringLiteral("\n  ") + plan.join(QStringLiteral("\n  "));
        // Every access is a search through an index or the row id ("MULTI-INDEX OR" and its
        // "INDEX n" only group searches); nothing reads the whole table or sorts it afresh.
        int searches = 0;
        for (const QString &step : plan) {
            // SQLite names a temporary B-tree when it has to sort or group rows itself because no
            // index delivers them in order.
            QVERIFY2(!step.contains(QStringLiteral("TEMP B-TREE")), qPrintable(where));
            QVERIFY2(!step.startsWith(QStringLiteral("SCAN")), qPrintable(where));
            if (step.startsWith(QStringLiteral("SEARCH"))) {
                ++searches;
                // A search says with USING what it goes through, an index or the primary key.
                QVERIFY2(step.contains(QStringLiteral(" USING ")), qPrintable(where));
            }
            // The space after the name keeps an index whose name merely begins with this one from
            // matching.
            walksIndex = walksIndex || step.contains(QStringLiteral("INDEX ") + index + QLatin1Char(' '));
        }
        // A plan without any search step would pass the checks above, because there would be
        // nothing for them to reject.
        QVERIFY2(searches > 0, qPrintable(where));
    }
    QVERIFY2(walksIndex, qPrintable(index));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // In place before qExec() runs initTestCase(), which generates the encryption key in the
    // shared keychain.
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    PagingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_paging.moc"
