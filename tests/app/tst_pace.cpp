// On the test desktop, through the real program (signed in already, monitoring started with
// Start): the monitor keeps its pace whatever is in front. A program that is not on the
// accessibility bus (xterm) in front for half a minute costs passes that ask the bus nothing;
// editors started after it, which join the bus then, are seen at once, their selection offered
// where it is; an editor closed while in front leaves the monitor at its pace. Passes are the
// monitor's periodic waits that ran out (0.5 s each); the bus's calls are this process's
// accessibility library's, counted by wrapping libdbus (bench/AtspiCounter.cpp).
#include "../accessibility/DesktopSession.h"
#include "../ui/SessionFakes.h"
#include "ShellTestMain.h"
#include "bench/AtspiCounter.h"
#include "support/PollCountingSleeper.h"
#include "support/Waits.h"
#include "accessibility/AccessibilityManager.h"
#include "app/MainApp.h"
#include "platform/Coordinates.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/floating/ActionView.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);

DesktopEditor editorRow(const QString &program)
{
    for (const DesktopEditor &e : desktopEditors(fixture))
        if (e.program == program)
            return e;
    return {};
}

qint64 busCalls() { return bench::atspiTraffic().calls; }
} // namespace

class PaceTest : public QObject {
    Q_OBJECT
    // The program's own period: its passes are counted, and any other wait of the monitor apart.
    PollCountingSleeper sleeper{AccessibilityMonitorIntervals{}.pollInterval};
    std::unique_ptr<MainApp> app;
    std::unique_ptr<App> terminal;

    std::optional<ElementInfo> published() const { return app->overlayStateModel().elementInfo(); }
    // The floating button on the screen beside the published selection: its rectangle within a
    // button's length of the selection's.
    bool buttonAtSelection() const
    {
        ActionView *menu = app->actionWindowContent()->actionView();
        const auto info = published();
        if (!menu || !info || !menu->idleButton()->isVisible())
            return false;
        const QRect button(menu->idleButton()->mapToGlobal(QPoint()), menu->idleButton()->rect().size());
        const auto height = coords::primaryScreenHeight({QRectF(QGuiApplication::primaryScreen()->geometry())});
        if (!height)
            return false;
        const QRect selection = coords::windowGeometryForFrame(info->frame, *height);
        const int reach = std::max(button.width(), button.height());
        return selection.adjusted(-reach, -reach, reach, reach).intersects(button);
    }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            QSKIP("xterm not installed (scripts/install-deps.sh)");
        Platform platform = Platform::makeReal();
        platform.sleeper = &sleeper;
        Platform::install(platform);
        app = std::make_unique<MainApp>();
        auto auth = std::make_shared<FakeAuthentication>();
        auth->validateResult = AuthState::loggedIn();
        ViewEnvironment services = ViewEnvironment::withDefaultServices();
        services.authentication = auth;
        app->setServices(services);
        app->start();
        QTRY_VERIFY_WITH_TIMEOUT(app->mainWindowContent()->findChild<DashboardView *>(), 5000);
        auto *dashboard = app->mainWindowContent()->findChild<DashboardView *>();
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->header()->button()->isVisible(), 5000);
        QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Start"));
        dashboard->header()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(app->accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);
    }

    // Its cancelled loops end on a posted wake-up: deliver it, or their frames outlive the test.
    void cleanupTestCase()
    {
        terminal.reset();
        app.reset();
        QCoreApplication::sendPostedEvents();
    }

    // xterm in front for 30 s: the passes go on at their pace and ask the bus nothing (before,
    // each pass listed the registry's applications three times, to find xterm's).
    void programNotOnTheBusInFront()
    {
        terminal = std::make_unique<App>(QStringLiteral("xterm"), QStringList{});
        const quint64 window = waitForWindow(terminal->pid());
        QVERIFY(window);
        activateWindow(window);
        // A pass that saw xterm in front.
        const int seen = sleeper.pollsRunOut;
        QVERIFY(pollUntil([&] { return sleeper.pollsRunOut >= seen + 2; }, 10s, 50ms));
        QVERIFY(!published());

        const qint64 calls = busCalls();
        const int passes = sleeper.pollsRunOut;
        const int otherWaits = sleeper.otherSleeps;
        QElapsedTimer held;
        held.start();
        // Sixty of its periods run out: half a minute at the program's own pace. Each pass is one
        // period and nothing else (before, two retries 0.1 s apart and three walks of the registry).
        QVERIFY2(pollUntil([&] { return sleeper.pollsRunOut >= passes + 60; }, 90s, 100ms), "the passes stopped");
        const qint64 asked = busCalls() - calls;
        qInfo("xterm in front for %.1f s: 60 passes, %d other waits, %lld accessibility calls", held.elapsed() / 1000.0,
              sleeper.otherSleeps - otherWaits, static_cast<long long>(asked));
        QCOMPARE(sleeper.otherSleeps - otherWaits, 0);
        QVERIFY2(asked < 10, qPrintable(QString::number(asked)));
        QVERIFY(!published());
    }

    // mousepad, then KWrite, started while xterm was in front, each joining the bus as it
    // starts: a word selected there is offered at the word (the time from the key press to the
    // button there is printed; goal 1.5 s). The editor closed while in front: the passes go on
    // at their pace, asking the bus next to nothing.
    void editorsStartedAfterAreSeen_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("mousepad") << "mousepad";
        QTest::newRow("KWrite") << "kwrite";
    }

    void editorsStartedAfterAreSeen()
    {
        QFETCH(QString, program);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("not installed (scripts/install-deps.sh)");
        const DesktopEditor editor = editorRow(program);
        QVERIFY(!editor.program.isEmpty());
        QTemporaryDir dir;
        const QByteArray text("hello brave world\nsecond line\n");
        quint64 window = 0;
        std::unique_ptr<App> running = startEditor(editor, editor.argsOpening(writeNote(dir, text), text), &window);
        QVERIFY2(window, "its window did not appear");
        QVERIFY(waitForFieldInFront(probe, window, QStringLiteral("hello brave world")));
        // Its caret at the start, nothing selected: a pass has seen it so.
        keys({QStringLiteral("ctrl+Home")});
        QTRY_VERIFY_WITH_TIMEOUT(!published(), 5000);
        const int before = sleeper.pollsRunOut;
        QVERIFY(pollUntil([&] { return sleeper.pollsRunOut >= before + 2; }, 10s, 50ms));

        QElapsedTimer shown;
        shown.start();
        keys({QStringLiteral("ctrl+shift+Right")});
        // KTextEditor takes the space after the word along.
        QTRY_VERIFY2_WITH_TIMEOUT(published() && published()->text.trimmed() == QLatin1String("hello"),
                                  qPrintable(published() ? published()->text : QStringLiteral("(nothing)")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(buttonAtSelection(), 10000);
        qInfo("%s: the button at the word %lld ms after the key press", QTest::currentDataTag(),
              static_cast<long long>(shown.elapsed()));

        // Closed by the user while in front, through the window manager.
        QVERIFY2(hasKeyboard(window), qPrintable(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"),
                                                                                 QStringLiteral("getwindowname")})));
        keys({QStringLiteral("alt+F4")});
        QVERIFY(pollUntil([&] { return !isRunning(running->pid()); }, 20s, 100ms));
        QTRY_VERIFY_WITH_TIMEOUT(!published(), 5000);
        const qint64 calls = busCalls();
        const int passes = sleeper.pollsRunOut;
        const int otherWaits = sleeper.otherSleeps;
        QElapsedTimer pace;
        pace.start();
        QVERIFY2(pollUntil([&] { return sleeper.pollsRunOut >= passes + 10; }, 20s, 50ms), "the passes stopped");
        const qint64 asked = busCalls() - calls;
        qInfo("%s closed: 10 passes in %.1f s, %d other waits, %lld accessibility calls", QTest::currentDataTag(),
              pace.elapsed() / 1000.0, sleeper.otherSleeps - otherWaits, static_cast<long long>(asked));
        QCOMPARE(sleeper.otherSleeps - otherWaits, 0);
        QVERIFY2(asked < 20, qPrintable(QString::number(asked)));
    }
};

int main(int argc, char **argv) { return runShellTest<PaceTest>(argc, argv); }

#include "tst_pace.moc"
