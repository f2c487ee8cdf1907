#include "store/ObservableQueryable.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionType.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "support/AwaitTask.h"
#include "support/FakeSleeper.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace std::chrono_literals;

namespace {
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);

SuggestionType type(const QString &uuid, qint64 sortOrder, bool enabled = true)
{
    return SuggestionType(SuggestionTypeModel{uuid, "key-" + uuid, "Name " + uuid, "d", "Custom", "p {{TEXT}}", "TG",
                                              false, enabled, sortOrder, t0, std::nullopt});
}
Suggestion suggestion(const QString &uuid) { return Suggestion(SuggestionModel{uuid, "o", "s", "k", "a", t0}); }
using test::awaitTask;

// Drops disabled types and types whose sort order is 99.
struct EnabledOnly {
    using SourceType = SuggestionType;
    using TargetType = SuggestionType;
    static inline int mapCalls = 0;
    static bool shouldInclude(const SuggestionType &t) { return t.model.isEnabled; }
    static std::optional<SuggestionType> map(const SuggestionType &t)
    {
        ++mapCalls;
        return t.model.sortOrder == 99 ? std::nullopt : std::optional(t);
    }
};

// A query whose fetches are counted and can be held open for a while of virtual time or fail.
class CountingQuery : public ObservableQueryable<SuggestionType> {
public:
    CountingQuery(PersistenceManager *m, test::FakeSleeper *s, std::optional<int> limit = std::nullopt)
        : ObservableQueryable({}, {{"sortOrder", true}}, limit, m, s), sleeper(s)
    {}
    int fetches = 0;
    QList<std::chrono::milliseconds> starts;
    std::chrono::milliseconds fetchDuration{0};
    bool fail = false;

protected:
    QCoro::Task<QList<SuggestionType>> fetchValues() override
    {
        ++fetches;
        starts << sleeper->now();
        // The snapshot is taken first and handed over only after the hold, so changes made
        // meanwhile are not in it.
        QList<SuggestionType> snapshot = co_await ObservableQueryable::fetchValues();
        if (fetchDuration > 0ms)
            co_await sleeper->sleep(fetchDuration);
        if (fail)
            throw StoreError("fetch failed");
        co_return snapshot;
    }

private:
    test::FakeSleeper *sleeper;
};

QStringList uuids(const QList<SuggestionType> &list)
{
    QStringList out;
    for (const auto &t : list)
        out << t.model.uuid;
    return out;
}
} // namespace

class QueriesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    }
    void init()
    {
        m_store = std::make_unique<PersistenceManagerImpl>(m_dir.filePath(QStringLiteral("q%1.sqlite").arg(++m_case)));
        m_sleeper = std::make_unique<test::FakeSleeper>();
    }
    void cleanup()
    {
        test::drainEvents();
        m_store.reset();
    }

    void firstLoadAndMapping();
    void limitAndOrder();
    void savesAreThrottled();
    void unrelatedSavesAlsoLoad();
    void saveDuringFirstLoadIsNotMissed();
    void failedFetchKeepsTheList();
    void reloadWaitsForAFreshLoad();
    void destroyedQueryLoadsNothing();

private:
    QTemporaryDir m_dir;
    int m_case = 0;
    std::unique_ptr<PersistenceManagerImpl> m_store;
    std::unique_ptr<test::FakeSleeper> m_sleeper;
};

void QueriesTest::firstLoadAndMapping()
{
    awaitTask(
        m_store->insertAll(QList<SuggestionType>{type("B", 2), type("A", 1), type("OFF", 0, false), type("DROP", 99)}));
    ObservableQueryable<SuggestionType, EnabledOnly> query({}, {{"sortOrder", true}}, std::nullopt, m_store.get(),
                                                           m_sleeper.get());
    QVERIFY(query.wrappedValue().isEmpty());
    QVERIFY(!query.hasLoaded());
    EnabledOnly::mapCalls = 0;
    test::drainEvents();
    QVERIFY(query.hasLoaded());
    QCOMPARE(uuids(query.wrappedValue()), QStringList({"A", "B"}));
    QCOMPARE(EnabledOnly::mapCalls, 3); // never for the excluded type

    ObservableQueryable<Suggestion> empty({}, {}, std::nullopt, m_store.get(), m_sleeper.get());
    test::drainEvents();
    QVERIFY(empty.hasLoaded());
    QVERIFY(empty.wrappedValue().isEmpty());
}

void QueriesTest::limitAndOrder()
{
    awaitTask(m_store->insertAll(QList<SuggestionType>{type("C", 3), type("A", 1), type("D", 4), type("B", 2)}));
    CountingQuery limited(m_store.get(), m_sleeper.get(), 3);
    test::drainEvents();
    QCOMPARE(uuids(limited.wrappedValue()), QStringList({"A", "B", "C"}));
}

void QueriesTest::savesAreThrottled()
{
    CountingQuery query(m_store.get(), m_sleeper.get());
    test::drainEvents();
    QCOMPARE(query.fetches, 1); // at t = 0

    // Two saves 100 ms apart right after the load started: one load 250 ms after the second.
    m_sleeper->advance(50ms);
    awaitTask(m_store->save(type("A", 1)));
    test::drainEvents();
    m_sleeper->advance(100ms);
    awaitTask(m_store->save(type("B", 2)));
    test::drainEvents();
    QCOMPARE(query.fetches, 1);
    m_sleeper->advance(249ms);
    QCOMPARE(query.fetches, 1);
    m_sleeper->advance(1ms);
    QCOMPARE(query.fetches, 2);
    QCOMPARE(query.starts.last(), 400ms);
    QCOMPARE(uuids(query.wrappedValue()), QStringList({"A", "B"}));

    // Exactly 0.2 s after the start of the latest load counts as "or more": at once.
    m_sleeper->advance(200ms);
    awaitTask(m_store->save(type("C", 3)));
    test::drainEvents();
    QCOMPARE(query.fetches, 3);
    QCOMPARE(query.starts.last(), 600ms);
    QCOMPARE(m_sleeper->pendingSleeps(), 0);
}

void QueriesTest::unrelatedSavesAlsoLoad()
{
    CountingQuery query(m_store.get(), m_sleeper.get());
    test::drainEvents();
    m_sleeper->advance(1s);
    awaitTask(m_store->save(suggestion("S1")));
    awaitTask(m_store->clearAll()); // commits, so the query follows it too
    test::drainEvents();
    m_sleeper->advance(250ms);
    QCOMPARE(query.fetches, 3);
}

void QueriesTest::saveDuringFirstLoadIsNotMissed()
{
    CountingQuery query(m_store.get(), m_sleeper.get());
    query.fetchDuration = 100ms;
    test::drainEvents(); // the first load is now waiting for its fetch
    QCOMPARE(query.fetches, 1);
    awaitTask(m_store->save(type("A", 1)));
    test::drainEvents();
    m_sleeper->advance(100ms); // the first fetch ends with its snapshot from before the save
    query.fetchDuration = 0ms;
    m_sleeper->advance(1s);
    QVERIFY(query.fetches >= 2);
    QCOMPARE(uuids(query.wrappedValue()), QStringList({"A"}));
}

void QueriesTest::failedFetchKeepsTheList()
{
    awaitTask(m_store->save(type("A", 1)));
    CountingQuery query(m_store.get(), m_sleeper.get());
    test::drainEvents();
    QCOMPARE(uuids(query.wrappedValue()), QStringList({"A"}));
    query.fail = true;
    m_sleeper->advance(1s);
    awaitTask(m_store->save(type("B", 2)));
    test::drainEvents();
    QCOMPARE(query.fetches, 2);
    QVERIFY(query.hasLoaded());
    QCOMPARE(uuids(query.wrappedValue()), QStringList({"A"}));
    query.fail = false;
    awaitTask(query.reload());
    QCOMPARE(uuids(query.wrappedValue()), QStringList({"A", "B"}));
}

void QueriesTest::reloadWaitsForAFreshLoad()
{
    CountingQuery query(m_store.get(), m_sleeper.get());
    query.fetchDuration = 100ms;
    test::drainEvents();                    // first load running until t = 100
    awaitTask(m_store->save(type("A", 1))); // the running load's snapshot predates this

    bool done = false;
    auto reload = [&]() -> QCoro::Task<> {
        co_await query.reload();
        done = true;
    };
    auto task = reload();
    m_sleeper->advance(100ms); // the running load ends
    QVERIFY(!done);
    m_sleeper->advance(100ms); // reload's own load, started after the running one ended
    m_sleeper->advance(100ms);
    QVERIFY(done);
    QVERIFY(query.fetches >= 2);
    QVERIFY(query.starts.at(1) >= 100ms);
    QCOMPARE(uuids(query.wrappedValue()), QStringList({"A"}));
    query.fetchDuration = 0ms;
    m_sleeper->advance(1s); // the follow-up, if any, runs and leaves no sleep behind
    QCOMPARE(m_sleeper->pendingSleeps(), 0);
}

void QueriesTest::destroyedQueryLoadsNothing()
{
    auto query = std::make_unique<CountingQuery>(m_store.get(), m_sleeper.get());
    test::drainEvents();
    m_sleeper->advance(50ms);
    awaitTask(m_store->save(type("A", 1)));
    test::drainEvents();
    QCOMPARE(m_sleeper->pendingSleeps(), 1); // the deferred load
    query.reset();
    test::drainEvents();
    m_sleeper->advance(1s);
    QCOMPARE(m_sleeper->pendingSleeps(), 0);
    // A query created later still works with the same store.
    CountingQuery next(m_store.get(), m_sleeper.get());
    test::drainEvents();
    QCOMPARE(uuids(next.wrappedValue()), QStringList({"A"}));
}

QTEST_GUILESS_MAIN(QueriesTest)
#include "tst_queries.moc"
