/*
 * Checks what happens at program start without a real screen, clock or keychain. The store half
 * prepares a good, damaged or impossible store on disk, opens it through openLocalStore and
 * compares the returned store and the notices with the row's expectation. The sequence half runs
 * StartUpSequence against a fake window system and a fake sleeper that share one clock, so each
 * journal line begins with the millisecond at which a step ran. Time moves only when a test
 * advances the sleeper, while drainEvents lets resumed work go on without moving it. That
 * difference is how the cancellation tests tell a wait cut short from one that ran out.
 */
#include "FakeWindowSystem.h"
#include "app/MainApp.h"
#include "app/StartUpSequence.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "store/PersistenceManagerImpl.h"
#include "domain/Suggestion.h"
#include "domain/UserPreferences.h"
#include "support/AwaitTask.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
qint64 awaitTaskCount(PersistenceManagerImpl &store) { return qw::test::awaitTask(store.count<Suggestion>()); }
} // namespace

class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    // Installed once, before the first test, because the backend is shared by the whole process: a
    // key generated for one data row stays in memory for the rows after it.
    void initTestCase() { KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>()); }

    // The store at start: a damaged file is never a dead end, a folder that cannot hold the
    // store is reported with its path and the program ends instead of aborting.
    void storeAtStart_data()
    {
        // "setup" selects the branch of storeAtStart that prepares the disk, so two rows may share
        // a setup and check different sentences of the same notice. "runs" is whether a store must
        // come back.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("told"); // in the notice; "{folder}", "{aside}" filled in; empty: nothing told
        QTest::newRow("a sound store") << "sound" << true << "";
        QTest::newRow("a new store") << "none" << true << "";
        QTest::newRow("not SQLite") << "text" << true << "The damaged file was kept as {aside}.";
        QTest::newRow("zeroed") << "zeroed" << true << "could not be read, so it started with new local data";
        QTest::newRow("not SQLite: nothing of it kept")
            << "text" << true << "Not kept: your preferences, which could not be read from it.";
        QTest::newRow("a damaged table: the preferences kept")
            << "damaged table" << true
            << "Kept: your preferences (which suggestion types are enabled). Not kept here, and back from "
               "your account when you are signed in: your suggestion history, templates, profile and "
               "organisation.";
        // The expected text stops at the opening bracket, which leaves the reason that follows it
        // unchecked.
        QTest::newRow("the data folder is a file")
            << "folder is a file" << false << "cannot keep its local data in {folder} (";
        QTest::newRow("no data folder") << "no path" << false << "no folder for its local data was found";
    }
    void storeAtStart()
    {
        QFETCH(QString, setup);
        QFETCH(bool, runs);
        QFETCH(QString, told);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quillderwaven"));
        const QString file = folder + QStringLiteral("/QuillderwavenDB-prod.sqlite");
        // The store goes out of scope at once, so the file is closed again before openLocalStore
        // opens it.
        if (setup == QLatin1String("sound")) {
            PersistenceManagerImpl sound(file);
        }
        if (setup == QLatin1String("text") || setup == QLatin1String("zeroed")) {
            QVERIFY(QDir().mkpath(folder));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(setup == QLatin1String("text") ? QByteArray("not a store\n").repeated(500)
                                                   : QByteArray(8192, '\0'));
        }
        if (setup == QLatin1String("damaged table")) {
            // The key is generated before the store below is given any records to write.
            awaitTask(KeychainStore::shared().generateEncryptionKey());
            {
                // This scope closes the store before the raw connection and the plain file write
                // touch the same file.
                PersistenceManagerImpl damaged(file);
                awaitTask(damaged.create(UserPreferences(UserPreferencesModel{"PREF", QStringList{"key"}})));
                awaitTask(damaged.save(Suggestion(
                    SuggestionModel{"S1", "a", "b", "simplify", "Mousepad", QDateTime::currentDateTimeUtc()})));
            }
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Leaving write-ahead logging moves logged pages into the main file. Otherwise a log
            // left beside it could supply an intact copy of the page that is about to be
            // overwritten.
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
            // Only the root page of the suggestion table is damaged. The schema and the
            // preferences table stay readable, which is what lets the preferences be kept.
            QVERIFY(
                q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'SuggestionPersistentModel'")));
            QVERIFY(q.next());
            const int page = q.value(0).toInt();
            // The query has to let go of the connection, and db has to be reset, before
            // removeDatabase; Qt warns about a connection still in use otherwise.
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("raw"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // SQLite numbers pages from 1, so root page 5 would start at byte 4 * 4096 = 16384.
            // The offset is right only while the store uses 4096-byte pages.
            QVERIFY(f.seek(qint64(page - 1) * 4096));
            f.write(QByteArray(4096, char(0x5A)));
        }
        // A plain file takes the folder's name, so the folder can't be created and the store has
        // nowhere to go.
        if (setup == QLatin1String("folder is a file")) {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QList<StoreNotice> notices;
        std::unique_ptr<PersistenceManagerImpl> store = openLocalStore(
            setup == QLatin1String("no path") ? QString() : file, [&](const StoreNotice &n) { notices << n; });
        QCOMPARE(bool(store), runs);
        // One notice at most, even when it tells several things: what was kept, what was not and
        // where the damaged file went.
        QCOMPARE(notices.size(), told.isEmpty() ? 0 : 1);
        if (told.isEmpty())
            return;
        // A notice is fatal exactly when no store came back; a store that was started anew is only
        // reported.
        QCOMPARE(notices.first().fatal, !runs);
        const QStringList aside = QDir(folder).entryList({QStringLiteral("QuillderwavenDB-prod.sqlite.damaged-*")});
        // The name set aside has a varying ending, so it is looked up on disk. This also proves
        // that exactly one copy was kept.
        if (told.contains(QLatin1String("{aside}"))) {
            QCOMPARE(aside.size(), 1);
            told.replace(QLatin1String("{aside}"), folder + QLatin1Char('/') + aside.first());
        }
        told.replace(QLatin1String("{folder}"), folder);
        QVERIFY2(notices.first().text.contains(told), qPrintable(notices.first().text));
        // A replaced store starts without suggestions: in the damaged table row, S1 must be gone
        // although the preferences survive.
        if (runs)
            QCOMPARE(awaitTaskCount(*store), 0);
    }

    void stepsFallOnTheirTimes()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        // The usable area starts 25 below the top of the screen. The main window is centred in
        // that area, not in the full screen: x = (1440 - 900) / 2 = 270, y = 25 + (875 - 600) / 2
        // = 162.5.
        windows.m_screens = {{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}};
        StartUpSequence sequence(windows, sleeper, [&] { windows.note(QStringLiteral("flags")); });
        sequence.run();
        // Jumps from one pending sleep to the next until none is left. The limit of 20 keeps a
        // sequence that goes on scheduling from hanging the test.
        for (int i = 0; i < 20 && sleeper.advanceToNext(); ++i) {
        }

        // The whole journal is compared, so the order of steps sharing a time counts too. The
        // windows open from 100 on, the later two 50 and 100 ms after the first; configuration
        // follows at 300 with the flags last, and the delegate comes 500 ms after the opening.
        const QStringList expected{
            "100 open main-window",
            "100 light",
            "150 open overlay-render",
            "200 open action-render",
            "300 style main main-window",
            "300 frame main-window 270,162.5 900x600",
            "300 style floating overlay-render passthrough",
            "300 frame overlay-render -10000,-10000 50x50 nodisplay",
            "300 alpha overlay-render 0",
            "300 style floating action-render",
            "300 frame action-render -10000,-10000 50x50 nodisplay",
            "300 alpha action-render 0",
            "300 flags",
            "600 delegate main-window",
        };
        QCOMPARE(windows.journal, expected);
    }

    void cancelledSequenceStillRunsEveryStep()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        bool flagged = false;
        StartUpSequence sequence(windows, sleeper, [&] { flagged = true; });
        CancellationToken token;
        token.cancel();
        sequence.run(token);
        // Lets the run go through its cancelled waits while the clock stays at 0.
        drainEvents();
        // Main window opened, floating windows not yet (their openings are still 50/100 ms
        // away), configured and flagged all the same, without waiting.
        QVERIFY(flagged);
        QCOMPARE(sleeper.now(), 0ms);
        QVERIFY(windows.journal.contains("0 open main-window"));
        QVERIFY(windows.journal.contains("0 frame main-window 510,240 900x600"));
        QVERIFY(windows.journal.contains("0 style main main-window"));
        // The delayed openings and the delegate still follow on their own clocks.
        for (int i = 0; i < 10 && sleeper.advanceToNext(); ++i) {
        }
        // These are the usual 150, 200 and 600 less the 100 ms first wait, which the cancelled run
        // skipped.
        QVERIFY(windows.journal.contains("50 open overlay-render"));
        QVERIFY(windows.journal.contains("100 open action-render"));
        QVERIFY(windows.journal.contains("500 delegate main-window"));
    }

    void cancelDuringTheSecondWait()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        bool flagged = false;
        StartUpSequence sequence(windows, sleeper, [&] { flagged = true; });
        CancellationToken token;
        sequence.run(token);
        // 120 ms lies past the first wait, which ends at 100, and inside the second, which ends at
        // 300.
        sleeper.advance(120ms);
        QVERIFY(!flagged);
        token.cancel();
        drainEvents();
        QVERIFY(flagged);
        // The flags were set by the cancellation alone, as the clock has not moved since.
        QCOMPARE(sleeper.now(), 120ms);
    }

    void sequenceGoneEndsItsRun_data()
    {
        QTest::addColumn<int>("at"); // ms
        QTest::addColumn<int>("waitOfTheRun");
        QTest::newRow("in the first wait") << 50 << int(StartUpSequence::firstWait.count());
        QTest::newRow("in the second wait") << 150 << int(StartUpSequence::secondWait.count());
    }

    // The sequence going ends its run at the wait: the wait's sleep ends (its frame is not left
    // suspended) and no step runs on the windows after.
    void sequenceGoneEndsItsRun()
    {
        QFETCH(int, at);
        QFETCH(int, waitOfTheRun);
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        bool flagged = false;
        auto sequence = std::make_unique<StartUpSequence>(windows, sleeper, [&] { flagged = true; });
        sequence->run();
        sleeper.advance(std::chrono::milliseconds(at));
        // Counts pending sleeps by their length, which tells the run's own wait from the delayed
        // openings and the delegate that may be pending beside it.
        const auto runWaits = [&] {
            return std::ranges::count(sleeper.pendingDurations(), std::chrono::milliseconds(waitOfTheRun));
        };
        QCOMPARE(runWaits(), 1);
        sequence.reset();
        drainEvents();
        QCOMPARE(runWaits(), 0);
        // Taken after the sequence is gone, since in the second row windows have already been
        // opened by then. The further second passes every remaining step's time.
        const QStringList before = windows.journal;
        sleeper.advance(1s);
        QCOMPARE(windows.journal, before);
        QVERIFY(!flagged);
    }

    void missingWindowsAreSkipped()
    {
        LogCapture log;
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        // Opening a window no longer creates it, so only the two added here can be found and the
        // overlay is the one missing. The steps for the others, and the flags, must still run.
        windows.createOnOpen = false;
        windows.add(QStringLiteral("main-window"));
        windows.add(QStringLiteral("action-render"));
        bool flagged = false;
        StartUpSequence sequence(windows, sleeper, [&] { flagged = true; });
        sequence.run();
        for (int i = 0; i < 20 && sleeper.advanceToNext(); ++i) {
        }
        QVERIFY(flagged);
        QVERIFY(log.linesOf(QStringLiteral("MainApp")).contains(QStringLiteral("Overlay window not found")));
        QVERIFY(!log.contains(QStringLiteral("Action window not found")));
        QVERIFY(windows.journal.contains("300 style floating action-render"));
    }

    void windowLookupIsAPrefixMatch()
    {
        FakeWindowSystem windows;
        // A window with an empty identifier comes first in the list and must not match any name.
        windows.add(QString());
        FakeWindow *suffixed = windows.add(QStringLiteral("overlay-render-1"));
        windows.add(QStringLiteral("overlay-render"));
        windows.add(QStringLiteral("Action-render"));
        // The window's identifier has to begin with the name asked for, and the first match wins,
        // even over the exact name added after it. Case counts, so "Action-render" is not found
        // below.
        QCOMPARE(findWindow(windows, QStringLiteral("overlay-render")), suffixed);
        QCOMPARE(findWindow(windows, QStringLiteral("action-render")), nullptr);
        QCOMPARE(findWindow(windows, QStringLiteral("main-window")), nullptr);
    }

    void delayedStepsOutlivingTheSequenceDoNothing()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        {
            StartUpSequence sequence(windows, sleeper, {});
            sequence.openWindows();
            sequence.attachMainWindowDelegate();
        }
        // The main window opens at once, so the journal is not empty here. Only the delayed
        // openings and the delegate are still due, and they must find the sequence gone.
        const QStringList before = windows.journal;
        sleeper.advance(1s);
        QCOMPARE(windows.journal, before);
    }

    void existingDelegateIsKept()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        FakeWindow *main = windows.add(QStringLiteral("main-window"));
        // With a delegate already in place, the step due after 500 ms must leave the window alone
        // and journal nothing.
        main->m_delegate = true;
        StartUpSequence sequence(windows, sleeper, {});
        sequence.attachMainWindowDelegate();
        sleeper.advance(1s);
        QVERIFY(!windows.journal.join('\n').contains("delegate"));
    }
};

// A main without a GUI application is enough because the windows are fakes, so these tests need no
// display.
QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_startup.moc"
