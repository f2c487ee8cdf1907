// What the process gives back at rest: code pages not run since drop out of the resident set,
// and nothing the process wrote (its data, relocated tables, heap) changes.
#include "app/WindowMemory.h"

#include <QFile>
#include <QLibrary>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <memory>
#include <optional>
#include <unistd.h>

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
    const char *sql = "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);"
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
} // namespace

class RestMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void idleCodeLeavesTheResidentSet_data()
    {
        QTest::addColumn<QString>("perms");
        QTest::addColumn<bool>("runAgain");
        // A library's code and its read-only constants, nothing calling into it after the trim;
        // and its code run again after it.
        QTest::newRow("code") << QStringLiteral("r-xp") << false;
        QTest::newRow("constants") << QStringLiteral("r--p") << false;
        QTest::newRow("code run again") << QStringLiteral("r-xp") << true;
    }
    void idleCodeLeavesTheResidentSet()
    {
        QFETCH(QString, perms);
        QFETCH(bool, runAgain);
        // Loaded by the store's database driver, not by the program itself.
        QLibrary library(QStringLiteral("libsqlite3.so.0"));
        QVERIFY(library.load());
        QVERIFY(exerciseDatabase(library));
        const QList<Range> ranges = unwrittenMappingsOf(QStringLiteral("libsqlite3.so"), perms);
        QVERIFY(!ranges.isEmpty());
        const qint64 before = presentPages(ranges);
        QVERIFY2(before >= 8, qPrintable(QStringLiteral("%1 pages before").arg(before)));

        const IdleCodeTrim trim = giveBackIdleCode();
        const qint64 after = presentPages(ranges);
        QVERIFY(trim.objects > 1);
        QVERIFY(trim.bytes > 0);
        QVERIFY2(after == 0, qPrintable(QStringLiteral("%1 -> %2 pages").arg(before).arg(after)));
        if (runAgain) {
            // The code comes back as it was.
            QVERIFY(exerciseDatabase(library));
            QVERIFY(presentPages(ranges) > 0);
        }
    }

    // A page written into code, as a debugger writes its breakpoints (the same byte written
    // back here), keeps its mapping resident, while another library's code still goes.
    void codeHoldingAWrittenPageStays()
    {
        QLibrary library(QStringLiteral("libsqlite3.so.0"));
        QVERIFY(library.load());
        QVERIFY(exerciseDatabase(library));
        const QList<Range> code = unwrittenMappingsOf(QStringLiteral("libsqlite3.so"), QStringLiteral("r-xp"));
        QVERIFY(!code.isEmpty());
        const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
        auto *target = reinterpret_cast<volatile unsigned char *>((code.first().start + code.first().end) / 2 / page * page);
        QCOMPARE(::mprotect(const_cast<unsigned char *>(target), page, PROT_READ | PROT_WRITE), 0);
        *target = *target;
        QCOMPARE(::mprotect(const_cast<unsigned char *>(target), page, PROT_READ | PROT_EXEC), 0);
        // The compression library, which nothing calls while trimming.
        const QByteArray text = QByteArray("a compressible text ").repeated(4096);
        QCOMPARE(qUncompress(qCompress(text)), text);
        const QList<Range> other = unwrittenMappingsOf(QStringLiteral("libz.so"), QStringLiteral("r-xp"));
        QVERIFY(presentPages(other) > 0);

        giveBackIdleCode();
        const qint64 otherAfter = presentPages(other);
        const qint64 targetAfter = presentPages({Range{quintptr(target), quintptr(target) + page}});
        const qint64 codeAfter = presentPages(code);
        QCOMPARE(otherAfter, 0);
        QCOMPARE(targetAfter, 1);
        QVERIFY(codeAfter > 1);   // the rest of that mapping too
        QVERIFY(exerciseDatabase(library));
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
            giveBackIdleCode();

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

    // Both trims together count once per call.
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
