// qw-bench-store [--records N,N,...] [--runs R]: the local store with N stored suggestions
// (1,000, 10,000 and 100,000 unless told), each size in a store of its own: one upsert of a
// stored uuid, one save of a new uuid, one history page stored (a page of 20, as a later page of
// the history arrives), one history page read (the 20 newest) and the last page of the history
// read, by its offset and after the row before it; the number of rows, and where the middle row
// stands; the store opened again, and SQLite's whole-file check (quick_check) alone. Prints one
// JSON line: per size, medians and 95th percentiles in milliseconds and the load average
// (/proc/loadavg) taken when that size's figures were; and, per size, what stays resident
// after every stored suggestion was read once, before and after a trim of the freed heap (KiB).
#include "BenchCommon.h"
#include <malloc.h>

#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "domain/Suggestion.h"
#include "store/PersistenceManagerImpl.h"
#include "store/StoreSchema.h"
#include "support/AwaitTask.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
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

template<class F>
QList<double> timed(int runs, F &&f)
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
    return QJsonObject{{QStringLiteral("median"), bench::percentile(ms, 0.5)},
                       {QStringLiteral("p95"), bench::percentile(ms, 0.95)}};
}

QJsonObject measure(int n, int r)
{
    QTemporaryDir dir;
    PersistenceManagerImpl store(dir.filePath(QStringLiteral("bench.sqlite")));
    QList<Suggestion> all;
    for (int i = 0; i < n; ++i)
        all.append(suggestion(i, QStringLiteral("stored text %1").arg(i)));
    test::awaitTask(store.insertAll(all));

    auto *random = QRandomGenerator::global();
    const QList<double> upsert =
        timed(r, [&](int) { test::awaitTask(store.save(suggestion(random->bounded(n), QStringLiteral("edited")))); });
    const QList<double> insert =
        timed(r, [&](int k) { test::awaitTask(store.save(suggestion(n + k, QStringLiteral("new")))); });
    const QList<double> pageStored = timed(r, [&](int k) {
        QList<Suggestion> page;
        for (int i = 0; i < pageSize; ++i) // half of a page stored already, half new
            page.append(suggestion(i % 2 ? random->bounded(n) : 2 * n + k * pageSize + i, QStringLiteral("page")));
        test::awaitTask(store.saveAll(page));
    });
    // The history as its screen reads it: newest first, one page at a time.
    const QList<double> pageRead = timed(r, [&](int) {
        test::awaitTask(store.fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), pageSize}));
    });
    // What a list model asks besides pages: how many rows, and where a changed one stands.
    const QList<double> rowCount = timed(r, [&](int) { test::awaitTask(store.count<Suggestion>()); });
    const qint64 stored = test::awaitTask(store.count<Suggestion>());
    const QList<Suggestion> middle =
        test::awaitTask(store.fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), 1, int(stored / 2)}));
    const QList<double> position = timed(r, [&](int) {
        test::awaitTask(store.positionOf<Suggestion>({std::nullopt, suggestionHistoryOrder(), std::nullopt},
                                                     middle.first().identifier->persistentIdentifier));
    });
    // The last page, skipped to by its offset and read after the row before it.
    const QList<double> lastPageRead = timed(r, [&](int) {
        test::awaitTask(
            store.fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), pageSize, int(stored) - pageSize}));
    });
    const QList<Suggestion> beforeLast = test::awaitTask(
        store.fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), 1, int(stored) - pageSize - 1}));
    const QList<double> lastPageAfterRow = timed(r, [&](int) {
        test::awaitTask(store.fetch<Suggestion>({std::nullopt, suggestionHistoryOrder(), pageSize, 0,
                                                 beforeLast.first().identifier->persistentIdentifier}));
    });
    // What opening the store costs at start (the program opens it before its windows), and
    // SQLite's whole-file check alone, on a connection of its own.
    const QString file = store.filePath();
    const QList<double> open = timed(r, [&](int) { PersistenceManagerImpl again(file); });
    const QList<double> quickCheck = timed(r, [&](int k) {
        const QString name = QStringLiteral("bench-check-%1").arg(k);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            QSqlQuery check(db);
            if (!db.open() || !check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next() ||
                check.value(0).toString() != QLatin1String("ok"))
                qFatal("the bench store failed its check");
        }
        QSqlDatabase::removeDatabase(name);
    });
    const qint64 fileKiB = QFileInfo(file).size() / 1024;
    // What stays resident once every stored suggestion was read and let go (the history page
    // left), and what the trim the program does after a page is left hands back.
    all = {};
    malloc_trim(0);
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 beforeFullRead = bench::residentKiB(self);
    test::awaitTask(store.fetch<Suggestion>(FetchDescriptor{}));
    const qint64 afterFullRead = bench::residentKiB(self);
    malloc_trim(0);
    const qint64 afterTrim = bench::residentKiB(self);
    return QJsonObject{{QStringLiteral("records"), n},
                       {QStringLiteral("loadAverage"), bench::loadAverage()},
                       {QStringLiteral("keptAfterFullReadKiB"), afterFullRead - beforeFullRead},
                       {QStringLiteral("keptAfterTrimKiB"), afterTrim - beforeFullRead},
                       {QStringLiteral("upsert"), figures(upsert)},
                       {QStringLiteral("insert"), figures(insert)},
                       {QStringLiteral("pageStored"), figures(pageStored)},
                       {QStringLiteral("pageRead"), figures(pageRead)},
                       {QStringLiteral("lastPageRead"), figures(lastPageRead)},
                       {QStringLiteral("lastPageAfterRow"), figures(lastPageAfterRow)},
                       {QStringLiteral("rowCount"), figures(rowCount)},
                       {QStringLiteral("fileKiB"), fileKiB},
                       {QStringLiteral("open"), figures(open)},
                       {QStringLiteral("quickCheck"), figures(quickCheck)},
                       {QStringLiteral("position"), figures(position)}};
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption records(QStringLiteral("records"), QStringLiteral("Stored suggestions, one store per size."),
                               QStringLiteral("N,N,..."), QStringLiteral("1000,10000,100000"));
    QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Timed runs of each operation."),
                            QStringLiteral("R"), QStringLiteral("30"));
    parser.addOptions({records, runs});
    parser.process(app);
    const int r = parser.value(runs).toInt();

    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    KeychainStore::shared().generateEncryptionKey();
    QJsonArray sizes;
    for (const QString &n : parser.value(records).split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.append(measure(n.toInt(), r));
    bench::printJson(QJsonObject{{QStringLiteral("sizes"), sizes}});
    return 0;
}
