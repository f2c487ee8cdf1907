// qw-bench-store [--records N] [--runs R]: the local store with N stored suggestions (10,000
// unless told): one upsert of a stored uuid, one save of a new uuid, one history page stored
// (a page of 20, as a later page of the history arrives) and one history page read (the 20
// newest). Prints one JSON line of medians and 95th percentiles in milliseconds.
#include "BenchCommon.h"

#include "core/Keychain.h"
#include "domain/Suggestion.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace qw;

namespace {
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
constexpr int pageSize = 20;

Suggestion suggestion(int i, const QString &text)
{
    return Suggestion(SuggestionModel{QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                                      text, QStringLiteral("suggested ") + text, QStringLiteral("simplify"),
                                      QStringLiteral("Mousepad"), t0.addSecs(i)});
}

template<class F> QList<double> timed(int runs, F &&f)
{
    QList<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f(r);
        ms.append(t.nsecsElapsed() / 1e6);
    }
    return ms;
}

QJsonObject figures(const QList<double> &ms)
{
    return QJsonObject{{QStringLiteral("median"), bench::percentile(ms, 0.5)}, {QStringLiteral("p95"), bench::percentile(ms, 0.95)}};
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption records(QStringLiteral("records"), QStringLiteral("Stored suggestions."), QStringLiteral("N"), QStringLiteral("10000"));
    QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Timed runs of each operation."), QStringLiteral("R"), QStringLiteral("30"));
    parser.addOptions({records, runs});
    parser.process(app);
    const int n = parser.value(records).toInt();
    const int r = parser.value(runs).toInt();

    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    KeychainStore::shared().generateEncryptionKey();
    QTemporaryDir dir;
    PersistenceManagerImpl store(dir.filePath(QStringLiteral("bench.sqlite")));
    QList<Suggestion> all;
    for (int i = 0; i < n; ++i)
        all.append(suggestion(i, QStringLiteral("stored text %1").arg(i)));
    test::awaitTask(store.insertAll(all));

    auto *random = QRandomGenerator::global();
    const QList<double> upsert = timed(r, [&](int) {
        test::awaitTask(store.save(suggestion(random->bounded(n), QStringLiteral("edited"))));
    });
    const QList<double> insert = timed(r, [&](int k) {
        test::awaitTask(store.save(suggestion(n + k, QStringLiteral("new"))));
    });
    const QList<double> pageStored = timed(r, [&](int k) {
        QList<Suggestion> page;
        for (int i = 0; i < pageSize; ++i)   // half of a page stored already, half new
            page.append(suggestion(i % 2 ? random->bounded(n) : 2 * n + k * pageSize + i, QStringLiteral("page")));
        test::awaitTask(store.saveAll(page));
    });
    const QList<double> pageRead = timed(r, [&](int) {
        FetchDescriptor d{std::nullopt, {SortKey{QStringLiteral("createdAt"), false}}, pageSize};
        test::awaitTask(store.fetch<Suggestion>(d));
    });

    bench::printJson(QJsonObject{{QStringLiteral("records"), n},
                                 {QStringLiteral("upsert"), figures(upsert)},
                                 {QStringLiteral("insert"), figures(insert)},
                                 {QStringLiteral("pageStored"), figures(pageStored)},
                                 {QStringLiteral("pageRead"), figures(pageRead)}});
    return 0;
}
