// The history page over a store that fails under it: the page says why it cannot show the
// history instead of showing the empty state.
#include "DashboardFakes.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "ui/pages/SuggestionsView.h"

#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace qw;
using namespace qw::test;

namespace {
// A folder on a file system of its own, small enough to fill; unmounted when it goes.
struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    SmallDisk() { mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=2m") == 0; }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    // Takes every byte left.
    void fill() const
    {
        const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("filler"))).constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const QByteArray block(64 * 1024, 'x');
        for (qsizetype size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.constData(), size_t(size)) == ssize_t(size)) {
            }
        ::close(fd);
    }
};

// Another program's connection to the file writes beside the store and then the file's pages
// after the first are overwritten: the store drops what it had read, and reading finds noise.
bool damageBeneath(const QString &file)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) ||
            !q.exec(QStringLiteral("INSERT OR REPLACE INTO qw_store_meta (name, value) VALUES ('beside', 'x')")))
            return false;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || f.size() <= 4096)
        return false;
    const qint64 size = f.size();
    f.seek(4096);
    QByteArray noise(int(size - 4096), Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) & 0xFF);
    return f.write(noise) == noise.size() && f.flush();
}
} // namespace

class HistoryErrorsTest : public QObject {
    Q_OBJECT
private slots:
    void aStoreThatFailsIsToldNotShownEmpty_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("storedBefore");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the disk is full as the first page is kept")
            << "full" << 0 << "could not save the history on this computer: the disk is full";
        QTest::newRow("the disk is full with a page already kept")
            << "full" << 2 << "could not save the history on this computer: the disk is full";
        QTest::newRow("the file's pages are damaged beneath the store")
            << "damaged" << 2 << "could not read the local history: the file is damaged";
    }
    void aStoreThatFailsIsToldNotShownEmpty()
    {
        QFETCH(QString, fault);
        QFETCH(int, storedBefore);
        QFETCH(QString, shown);
        DashboardFixture f;
        SmallDisk disk;
        if (fault == QLatin1String("full")) {
            if (!disk.mounted)
                QSKIP("mounting a small file system needs root");
            f.store = std::make_unique<PersistenceManagerImpl>(disk.dir.filePath(QStringLiteral("store.sqlite")));
            f.suggestions->store = f.store.get();
        }
        // The backend holds more than the page has, as after a while signed in.
        f.suggestions->history = historyItems(1, 300);
        awaitTask(f.store->saveAll(historyItems(1, storedBefore)));
        const QString file = f.store->filePath();
        if (fault == QLatin1String("full"))
            disk.fill();
        else
            QVERIFY(damageBeneath(file));

        SuggestionsView view(f.env());
        f.runOutTime();
        QVERIFY(!view.model()->isLoading());
        QCOMPARE(view.model()->loadError(), shown);
        if (storedBefore == 0 || fault == QLatin1String("damaged")) {
            QCOMPARE(view.shownArea(), QStringLiteral("error"));
            auto *label = view.findChild<QLabel *>(QStringLiteral("historyError"));
            QVERIFY(label);
            QCOMPARE(label->text(), shown);
            QCOMPARE(label->accessibleName(), shown);
        }
        QVERIFY(view.shownArea() != QStringLiteral("empty"));

        // Room again: the next first load keeps the page and the error goes.
        if (fault == QLatin1String("full")) {
            QVERIFY(QFile::remove(disk.dir.filePath(QStringLiteral("filler"))));
            SuggestionsView again(f.env());
            f.runOutTime();
            QCOMPARE(again.model()->loadError(), QString());
            QCOMPARE(again.shownArea(), QStringLiteral("list"));
        }
        f.store.reset();
    }
};

QTEST_MAIN(HistoryErrorsTest)
#include "tst_historyerrors.moc"
