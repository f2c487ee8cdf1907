// What the process gives back at rest: the heap it freed, while everything it still holds
// (code, constants, written data, heap in use) stays as it was; and a trim whose owner is gone
// leaves no task behind.
#include "app/FreedMemoryTrim.h"
#include "app/WindowMemory.h"
#include "support/FakeSleeper.h"

#include <QFile>
#include <QLibrary>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace qw;

namespace {
struct Range {
    quintptr start = 0;
    quintptr end = 0;
};

// The mappings of `file` (a part of its path) with the given permissions that hold no written
// page (the relocated data made read-only after loading does).
QList<Range> unwrittenMappingsOf(const QString &file, const QString &perms)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QList<Range> out;
    if (!smaps.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression head(QStringLiteral("^([0-9a-f]+)-([0-9a-f]+) (\\S+) \\S+ \\S+ \\d+\\s*(.*)$"));
    std::optional<Range> current;
    for (const QByteArray &raw : smaps.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw);
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch()) {
            current.reset();
            if (m.captured(3) == perms && m.captured(4).contains(file))
                current = Range{m.captured(1).toULongLong(nullptr, 16), m.captured(2).toULongLong(nullptr, 16)};
        } else if (current && line.startsWith(QLatin1String("Anonymous:"))) {
            if (line.mid(10).trimmed().startsWith(QLatin1Char('0')))
                out.append(*current);
            current.reset();
        }
    }
    return out;
}

// Pages of `ranges` mapped in this process now, from the page table itself; only the C
// library runs meanwhile, so the count does not disturb what it counts.
qint64 presentPages(const QList<Range> &ranges)
{
    const int fd = ::open("/proc/self/pagemap", O_RDONLY);
    if (fd < 0)
        return -1;
    const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    qint64 present = 0;
    for (const Range &r : ranges) {
        for (quintptr a = r.start; a < r.end; a += page) {
            quint64 entry = 0;
            if (::pread(fd, &entry, sizeof entry, off_t(a / page * sizeof entry)) == sizeof entry)
                present += (entry >> 63) & 1;
        }
    }
    ::close(fd);
    return present;
}

using Open = int (*)(const char *, void **);
using Exec = int (*)(void *, const char *, void *, void *, char **);
using Close = int (*)(void *);

// Runs a good part of the database library's code: a table filled, indexed and queried.
bool exerciseDatabase(QLibrary &library)
{
    const auto open = reinterpret_cast<Open>(library.resolve("sqlite3_open"));
    const auto exec = reinterpret_cast<Exec>(library.resolve("sqlite3_exec"));
    const auto close = reinterpret_cast<Close>(library.resolve("sqlite3_close"));
    if (!open || !exec || !close)
        return false;
    void *db = nullptr;
    if (open(":memory:", &db) != 0)
        return false;
    const char *sql =
        "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000)"
        " INSERT INTO t(b) SELECT printf('%08d', x * 7919 % 2000) FROM n;"
        "CREATE INDEX tb ON t(b);"
        "SELECT count(*), max(b), group_concat(substr(b, 2, 3)) FROM t WHERE b LIKE '%1%' GROUP BY a % 7;";
    const bool ok = exec(db, sql, nullptr, nullptr, nullptr) == 0;
    close(db);
    return ok;
}

// Read through volatile pointers, so that the compiler reads memory rather than what it knows.
// Relocated when the program is loaded (a position-independent table of pointers), then made
// read-only: its pages are written ones even though they are not writable now.
const char *const relocatedTable[] = {"alpha", "beta", "gamma", "delta"};
const char *const *volatile relocated = relocatedTable;
int writtenData = 5;
volatile int *const written = &writtenData;
char zeroedData[64 * 1024];
volatile char *const zeroed = zeroedData;

// Runs a good part of the Qt core library's code.
qint64 exerciseQtCore()
{
    qint64 n = 0;
    for (int i = 0; i < 200; ++i) {
        QString s = QString::number(i * 3.25, 'g', 6).repeated(4);
        s = s.toUpper().toLower().simplified();
        n += s.split(QLatin1Char('.')).size() + QRegularExpression(QStringLiteral("[0-9]+")).match(s).capturedLength();
        n += QByteArray::number(i).toBase64().toHex().size();
    }
    return n;
}
// Resident KiB of the heap's mappings ([heap], and the anonymous ones of other arenas).
qint64 residentHeapKiB()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression head(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\d+\\s*(.*)$"));
    bool counted = false;
    qint64 kib = 0;
    for (const QByteArray &raw : smaps.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw);
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch())
            counted = m.captured(1) == QLatin1String("[heap]");
        else if (counted && line.startsWith(QLatin1String("Rss:")))
            kib += line.mid(4).trimmed().split(QLatin1Char(' ')).value(0).toLongLong();
    }
    return kib;
}
} // namespace

class RestMemoryTest : public QObject {
    Q_OBJECT
private slots:
    // The heap freed in its middle goes back to the system: small blocks (from the heap, not
    // mapped one by one) freed behind one still in use, which keeps the allocator from giving
    // the top of its heap back by itself.
    void freedHeapGoesBack()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator holds the heap, not the C library's");
#endif
#if !defined(__GLIBC__)
        QSKIP("the C library's allocator only");
#else
        mallopt(M_TRIM_THRESHOLD, 128 * 1024); // the default, whatever an earlier free made it
        constexpr int blocks = 16 * 1024;
        constexpr size_t blockSize = 2048;
        std::vector<char *> held;
        held.reserve(blocks);
        for (int i = 0; i < blocks; ++i) {
            held.push_back(static_cast<char *>(std::malloc(blockSize)));
            std::memset(held.back(), 0x5a, blockSize);
        }
        char *last = static_cast<char *>(std::malloc(blockSize));
        std::memset(last, 0x33, blockSize);
        for (char *p : held)
            std::free(p);
        const qint64 before = residentHeapKiB();
        QVERIFY2(before >= 24 * 1024, qPrintable(QStringLiteral("%1 KiB resident before").arg(before)));

        giveBackMemoryAtRest();
        const qint64 after = residentHeapKiB();
        QVERIFY2(before - after >= 16 * 1024, qPrintable(QStringLiteral("%1 -> %2 KiB").arg(before).arg(after)));
        QCOMPARE(last[0], char(0x33)); // what is still in use keeps its contents
        QCOMPARE(last[blockSize - 1], char(0x33));
        std::free(last);
#endif
    }

    // The loaded code and constants stay mapped: dropping them would only lower the resident
    // figure (they stay in the page cache, shared) and they would fault back in as they run.
    void codeStaysResident_data()
    {
        QTest::addColumn<QString>("perms");
        QTest::newRow("code") << QStringLiteral("r-xp");
        QTest::newRow("constants") << QStringLiteral("r--p");
    }
    void codeStaysResident()
    {
        QFETCH(QString, perms);
        // Loaded by the store's database driver, not by the program itself.
        QLibrary library(QStringLiteral("libsqlite3.so.0"));
        QVERIFY(library.load());
        QVERIFY(exerciseDatabase(library));
        const QList<Range> ranges = unwrittenMappingsOf(QStringLiteral("libsqlite3.so"), perms);
        QVERIFY(!ranges.isEmpty());
        const qint64 before = presentPages(ranges);
        QVERIFY2(before >= 8, qPrintable(QStringLiteral("%1 pages before").arg(before)));

        giveBackMemoryAtRest();
        const qint64 after = presentPages(ranges);
        QVERIFY2(after >= before, qPrintable(QStringLiteral("%1 -> %2 pages").arg(before).arg(after)));
    }

    // A trim scheduled and then let go with its owner: its wait ends at once, nothing stays
    // asleep (nor leaks at exit) and the trim never runs; one left alone runs once.
    void trimEndsWithItsOwner_data()
    {
        QTest::addColumn<bool>("ownerGone");
        QTest::newRow("owner destroyed") << true;
        QTest::newRow("owner kept") << false;
    }
    void trimEndsWithItsOwner()
    {
        QFETCH(bool, ownerGone);
        test::FakeSleeper sleeper;
        int trims = 0;
        auto trim = std::make_unique<FreedMemoryTrim>(sleeper, [&trims] { ++trims; });
        trim->schedule();
        QCOMPARE(sleeper.pendingSleeps(), 1);
        if (ownerGone)
            trim.reset();
        test::drainEvents();
        QCOMPARE(sleeper.pendingSleeps(), ownerGone ? 0 : 1);
        sleeper.advance(FreedMemoryTrim::settleDelay);
        QCOMPARE(trims, ownerGone ? 0 : 1);
        QCOMPARE(sleeper.pendingSleeps(), 0);
    }

    // Pages the process wrote are never dropped: writable data, tables the loader relocated
    // before making them read-only, the heap, a library loaded later and the calls into it.
    void writtenPagesKeepTheirContents_data()
    {
        QTest::addColumn<int>("trims");
        QTest::newRow("once") << 1;
        QTest::newRow("three times in a row") << 3;
    }
    void writtenPagesKeepTheirContents()
    {
        QFETCH(int, trims);
        *written = 42;
        for (size_t i = 0; i < sizeof zeroedData; ++i)
            zeroed[i] = 0x5a;
        auto heapBlock = std::make_unique<char[]>(1 << 20);
        volatile char *heap = heapBlock.get();
        for (int i = 0; i < (1 << 20); ++i)
            heap[i] = 0x33;
        // Loaded by the store's database driver, not by the program itself.
        QLibrary library(QStringLiteral("libsqlite3.so.0"));
        QVERIFY(library.load());
        using Version = const char *(*)();
        const auto libraryVersion = reinterpret_cast<Version>(library.resolve("sqlite3_libversion"));
        QVERIFY(libraryVersion);
        const QByteArray version(libraryVersion());

        for (int i = 0; i < trims; ++i)
            giveBackMemoryAtRest();

        QCOMPARE(*written, 42);
        for (size_t i = 0; i < sizeof zeroedData; i += 4096)
            QCOMPARE(zeroed[i], char(0x5a));
        for (int i = 0; i < (1 << 20); i += 4096)
            QCOMPARE(heap[i], char(0x33));
        QCOMPARE(QByteArray(relocated[0]), QByteArray("alpha"));
        QCOMPARE(QByteArray(relocated[3]), QByteArray("delta"));
        QCOMPARE(QByteArray(libraryVersion()), version);
        QVERIFY(exerciseQtCore() > 0);
    }

    // Each trim at rest is counted.
    void restTrimsAreCounted()
    {
        const int before = memoryAtRestTrims();
        giveBackMemoryAtRest();
        giveBackMemoryAtRest();
        QCOMPARE(memoryAtRestTrims(), before + 2);
    }
};

QTEST_GUILESS_MAIN(RestMemoryTest)
#include "tst_restmemory.moc"
