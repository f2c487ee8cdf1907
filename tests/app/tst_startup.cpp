#include "FakeWindowSystem.h"
#include "app/StartUpSequence.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"

#include <QtTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void stepsFallOnTheirTimes()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        windows.m_screens = {{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}};
        StartUpSequence sequence(windows, sleeper, [&] { windows.note(QStringLiteral("flags")); });
        sequence.run();
        for (int i = 0; i < 20 && sleeper.advanceToNext(); ++i) {}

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
        drainEvents();
        // Main window opened, floating windows not yet (their openings are still 50/100 ms
        // away), configured and flagged all the same, without waiting.
        QVERIFY(flagged);
        QCOMPARE(sleeper.now(), 0ms);
        QVERIFY(windows.journal.contains("0 open main-window"));
        QVERIFY(windows.journal.contains("0 frame main-window 510,240 900x600"));
        QVERIFY(windows.journal.contains("0 style main main-window"));
        // The delayed openings and the delegate still follow on their own clocks.
        for (int i = 0; i < 10 && sleeper.advanceToNext(); ++i) {}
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
        sleeper.advance(120ms);
        QVERIFY(!flagged);
        token.cancel();
        drainEvents();
        QVERIFY(flagged);
        QCOMPARE(sleeper.now(), 120ms);
    }

    void missingWindowsAreSkipped()
    {
        LogCapture log;
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        windows.createOnOpen = false;
        windows.add(QStringLiteral("main-window"));
        windows.add(QStringLiteral("action-render"));
        bool flagged = false;
        StartUpSequence sequence(windows, sleeper, [&] { flagged = true; });
        sequence.run();
        for (int i = 0; i < 20 && sleeper.advanceToNext(); ++i) {}
        QVERIFY(flagged);
        QVERIFY(log.linesOf(QStringLiteral("MainApp")).contains(QStringLiteral("Overlay window not found")));
        QVERIFY(!log.contains(QStringLiteral("Action window not found")));
        QVERIFY(windows.journal.contains("300 style floating action-render"));
    }

    void windowLookupIsAPrefixMatch()
    {
        FakeWindowSystem windows;
        windows.add(QString());
        FakeWindow *suffixed = windows.add(QStringLiteral("overlay-render-1"));
        windows.add(QStringLiteral("overlay-render"));
        windows.add(QStringLiteral("Action-render"));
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
        const QStringList before = windows.journal;
        sleeper.advance(1s);
        QCOMPARE(windows.journal, before);
    }

    void existingDelegateIsKept()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        FakeWindow *main = windows.add(QStringLiteral("main-window"));
        main->m_delegate = true;
        StartUpSequence sequence(windows, sleeper, {});
        sequence.attachMainWindowDelegate();
        sleeper.advance(1s);
        QVERIFY(!windows.journal.join('\n').contains("delegate"));
    }
};

QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_startup.moc"
