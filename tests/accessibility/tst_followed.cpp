// On the test desktop: the monitor in this process follows what moves without an event it could
// trust — a held selection scrolled by the wheel or zoomed, a kept selection the focus comes back
// to, a focus moved in a toolkit that sends no events — within one pass each time; and a focus moved
// without a word by a toolkit heard announcing it before, at the pass that checks the silence.
// The passes are counted, so "within one pass" is a count of periodic waits, never a time; but
// for that check the silence of an application is trusted far longer than the test runs, so
// only a pass that reads again passes.
#include "DesktopSession.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/FocusedElementLookup.h"
#include "accessibility/SafeElement.h"
#include "support/PollCountingSleeper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);

// The monitor's intervals here: the real poll interval, and a silence trusted for good.
AccessibilityMonitorIntervals trustingIntervals()
{
    AccessibilityMonitorIntervals intervals;
    intervals.unselectedSilencePasses = 1000000;
    intervals.heldSilencePasses = 1000000;
    return intervals;
}

DesktopEditor editorRow(const QString &program)
{
    for (const DesktopEditor &e : desktopEditors(fixture))
        if (e.program == program)
            return e;
    return {};
}

// What the bus says now of the focused element: its selected text, and the frame detection gives it.
struct Fresh {
    QString text;
    QRectF frame;
    bool operator==(const Fresh &) const = default;
};
Fresh freshRead(const Platform &platform, AXElementRegistry *registry)
{
    FocusedElementLookup lookup(platform.workspace.get());
    const AXElement element = lookup.getFocusedElement();
    if (!element)
        return {};
    try {
        TextFieldDetector detector(platform.workspace.get(), platform.screens.get(), registry);
        const ElementInfo info = detector.detect(element);
        return {info.text, info.frame};
    } catch (const Error &) {
        return {};
    }
}
} // namespace

class FollowedTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scrolledSelectionIsFollowed_data();
    void scrolledSelectionIsFollowed();
    void keptSelectionIsPublishedWhenFocusReturns();
    void keptSelectionInAPageOfTwoFields();
    void silentFocusMoveIsSeen_data();
    void silentFocusMoveIsSeen();
    void unansweringApplicationDoesNotStopTheMonitor();

private:
    QTemporaryDir dir;
};

void FollowedTest::initTestCase()
{
    if (!desktopAvailable())
        QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
}

void FollowedTest::scrolledSelectionIsFollowed_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("zoom"); // else the wheel scrolls
    QTest::newRow("mousepad, scrolled") << "mousepad" << false;
    QTest::newRow("KWrite, scrolled") << "kwrite" << false;
    // mousepad announces a zoom (its text's bounds change); KWrite does not, and its place is
    // read on every pass.
    QTest::newRow("mousepad, zoomed") << "mousepad" << true;
    QTest::newRow("KWrite, zoomed") << "kwrite" << true;
}

// A line selected in the middle of a long text; the wheel scrolls the view down and up again,
// or the editor zooms in and out, six times: after each, once the bus shows the selection
// elsewhere, the published frame is there before a second periodic wait has run out.
void FollowedTest::scrolledSelectionIsFollowed()
{
    QFETCH(QString, program);
    QFETCH(bool, zoom);
    Platform platform = Platform::shared(); // first: a Qt 5 editor looks for the bus as it starts
    QString text;
    for (int line = 1; line <= 120; ++line)
        text += QStringLiteral("row %1 of the scrolled text\n").arg(line);
    const QString path = dir.filePath(program + QStringLiteral(".txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0);
    file.close();
    quint64 window = 0;
    auto editor = qw::test::startEditor(editorRow(program), {path}, &window);
    QVERIFY(editor && window);
    activateWindow(window);
    QStringList select{QStringLiteral("ctrl+Home")};
    for (int i = 1; i < 12; ++i)
        select << QStringLiteral("Down");
    select << QStringLiteral("Home") << QStringLiteral("shift+End");
    keys(select);

    PollCountingSleeper sleeper;
    platform.sleeper = &sleeper;
    AXElementRegistry registry;
    AccessibilityManagerImpl monitor(platform, trustingIntervals(), &registry);
    monitor.enableMonitoring();
    const QString line12 = QStringLiteral("row 12 of the scrolled text");
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == line12, 20000);

    const QRect area = windowGeometry(window);
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(area.center().x()), QString::number(area.center().y())});
    for (int scroll = 0; scroll < 6; ++scroll) {
        const QRectF before = monitor.elementInfo()->frame;
        if (zoom)
            keys({scroll % 2 ? QStringLiteral("ctrl+minus") : QStringLiteral("ctrl+plus")});
        else
            run(QStringLiteral("xdotool"),
                {QStringLiteral("click"), scroll % 2 ? QStringLiteral("4") : QStringLiteral("5")});
        Fresh now;
        QTRY_VERIFY_WITH_TIMEOUT((now = freshRead(platform, &registry)).text == line12 && now.frame != before, 20000);
        const int moved = sleeper.pollsRunOut;
        QTRY_VERIFY_WITH_TIMEOUT(
            monitor.elementInfo() && monitor.elementInfo()->frame == freshRead(platform, &registry).frame, 20000);
        QVERIFY2(
            sleeper.pollsRunOut - moved <= 1,
            qPrintable(QStringLiteral("scroll %1: %2 periodic waits").arg(scroll).arg(sleeper.pollsRunOut - moved)));
        QCOMPARE(monitor.elementInfo()->text, line12);
    }
    monitor.disableMonitoring();
}

// Firefox: a word selected in a textarea, Tab to the browser's own controls and Shift+Tab back:
// the field shows the selection it kept, and the pass after the bus shows it publishes it.
void FollowedTest::keptSelectionIsPublishedWhenFocusReturns()
{
    const DesktopBrowser browser = desktopBrowsers().first();
    if (QStandardPaths::findExecutable(browser.program).isEmpty())
        QSKIP("browser not installed (scripts/install-deps.sh)");
    Platform platform = Platform::shared();
    QTemporaryDir profile;
    quint64 window = 0;
    const auto app =
        startBrowser(browser, profile,
                     writeFieldPage(profile, QStringLiteral("Hello brave new world"), PageField::textarea), &window);
    QVERIFY2(window, "the browser's window did not appear");
    PollCountingSleeper sleeper;
    platform.sleeper = &sleeper;
    AXElementRegistry registry;
    AccessibilityManagerImpl monitor(platform, trustingIntervals(), &registry);
    monitor.enableMonitoring();
    // The page's tree comes well after the window on a loaded machine: select until published.
    QElapsedTimer building;
    building.start();
    while (!(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("Hello")) &&
           building.elapsed() < browser.startMs) {
        activateWindow(window);
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right"),
              QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
        (void)QTest::qWaitFor(
            [&] { return monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("Hello"); }, 3000);
    }
    QVERIFY(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("Hello"));

    keys({QStringLiteral("Tab")});
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.elementInfo() || monitor.elementInfo()->text != QLatin1String("Hello"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(freshRead(platform, &registry).text != QLatin1String("Hello"), 20000);
    keys({QStringLiteral("shift+Tab")});
    QTRY_VERIFY_WITH_TIMEOUT(freshRead(platform, &registry).text == QLatin1String("Hello"), 20000);
    const int back = sleeper.pollsRunOut;
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("Hello"), 20000);
    QVERIFY2(sleeper.pollsRunOut - back <= 1, qPrintable(QString::number(sleeper.pollsRunOut - back)));
    monitor.disableMonitoring();
}

void FollowedTest::silentFocusMoveIsSeen_data()
{
    QTest::addColumn<bool>("silent"); // the fixture sends no accessibility event at all
    QTest::newRow("a toolkit that sends no events") << true;
    QTest::newRow("a Qt 6 application heard announcing its focus before") << false;
}

// Firefox, a page of two fields: a word selected in the textarea, Tab to the second field and
// Shift+Tab back. The textarea shows the selection it kept, but Gecko answers for it as for a
// click that put the caret at the selection's end: nothing selected, the caret there, and the
// same events (focus, caret moved; no selection change). Nothing on the bus tells the two apart,
// and a selection published on a guess would be written over where none is: the monitor
// publishes nothing here. The row records that blind spot, expected to fail until Gecko answers.
void FollowedTest::keptSelectionInAPageOfTwoFields()
{
    const DesktopBrowser browser = desktopBrowsers().first();
    if (QStandardPaths::findExecutable(browser.program).isEmpty())
        QSKIP("browser not installed (scripts/install-deps.sh)");
    Platform platform = Platform::shared();
    QTemporaryDir profile;
    quint64 window = 0;
    const auto app = startBrowser(
        browser, profile, writeFieldPage(profile, QStringLiteral("Hello brave new world"), PageField::textareaAndField),
        &window);
    QVERIFY2(window, "the browser's window did not appear");
    PollCountingSleeper sleeper;
    platform.sleeper = &sleeper;
    AXElementRegistry registry;
    AccessibilityManagerImpl monitor(platform, trustingIntervals(), &registry);
    monitor.enableMonitoring();
    const auto published = [&](const char *text) {
        return monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String(text);
    };
    QElapsedTimer building;
    building.start();
    while (!published("Hello") && building.elapsed() < browser.startMs) {
        activateWindow(window);
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right"),
              QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
        (void)QTest::qWaitFor([&] { return published("Hello"); }, 3000);
    }
    QVERIFY(published("Hello"));

    // The second field takes the focus with all its text selected, which the bus shows.
    keys({QStringLiteral("Tab")});
    QTRY_VERIFY_WITH_TIMEOUT(published("second field"), 20000);
    keys({QStringLiteral("shift+Tab")});
    // Back in the textarea, as the bus shows: its focused element is the textarea again.
    const auto inTextarea = [&] {
        FocusedElementLookup lookup(platform.workspace.get());
        const AXElement element = lookup.getFocusedElement();
        AXValue start;
        return element && SafeElement::getRole(element) == ax::RoleTextArea &&
               ax::copyParameterizedAttribute(element, ax::StringForRange, AXValue(AXRange{0, 5}), &start) ==
                   AXError::success &&
               valueAs<QString>(start) && *valueAs<QString>(start) == QLatin1String("Hello");
    };
    QTRY_VERIFY_WITH_TIMEOUT(inTextarea(), 20000);
    const int back = sleeper.pollsRunOut;
    QTRY_VERIFY_WITH_TIMEOUT(sleeper.pollsRunOut - back >= 4, 20000); // passes enough to have read it
    QVERIFY2(!published("second field"), "the selection of the field left is still published");
    QEXPECT_FAIL("", "Gecko reports no selection in a textarea the focus came back to from another field", Continue);
    QVERIFY(published("Hello"));
    monitor.disableMonitoring();
}

// The Qt fixture's focus moves, without a word, to a second field with its text selected.
// Where the fixture sends no events at all, the layer itself answers the new focused element,
// and the monitor publishes the selection on the next pass. Where its focus events were heard
// before, the layer keeps the element they named while they say nothing: the rare pass that
// checks the silence asks that element again, so the selection is published at that check (the
// monitor's own intervals here: the silence is trusted only its few passes).
void FollowedTest::silentFocusMoveIsSeen()
{
    QFETCH(bool, silent);
    Platform platform = Platform::shared();
    QStringList arguments{QStringLiteral("--second-field")};
    if (silent)
        arguments << QStringLiteral("--silent");
    App editor(fixture, arguments);
    const quint64 window = waitForWindow(editor.pid(), 10000);
    QVERIFY(window);
    activateWindow(window);
    PollCountingSleeper sleeper;
    platform.sleeper = &sleeper;
    AXElementRegistry registry;
    AccessibilityManagerImpl monitor(platform, silent ? trustingIntervals() : AccessibilityMonitorIntervals(),
                                     &registry);
    monitor.enableMonitoring();
    // Passes over the editor, nothing selected: the layer has found its focused element.
    QTRY_VERIFY_WITH_TIMEOUT(sleeper.pollsRunOut >= 3, 20000);
    const AXElement app = platform.ax->createApplication(editor.pid());
    const auto focusedRole = [&] {
        AXValue focused;
        if (ax::copyAttribute(app, ax::FocusedUIElement, &focused) != AXError::success)
            return QString();
        const AXElement *element = valueAs<AXElement>(focused);
        return element ? SafeElement::getRole(*element).value_or(QString()) : QString();
    };
    QCOMPARE(focusedRole(), ax::RoleTextArea);
    QVERIFY(!monitor.elementInfo());

    editor.process().write("quiet-focus\n");
    QVERIFY(!editor.waitForLine(QStringLiteral("quietly focused")).isNull());
    // Where nothing is kept, the bus shows the move at once: the next pass publishes it.
    if (silent)
        QTRY_COMPARE_WITH_TIMEOUT(focusedRole(), ax::RoleTextField, 20000);
    const int moved = sleeper.pollsRunOut;
    const int within = silent ? 1 : AccessibilityMonitorIntervals().unselectedSilencePasses + 1;
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("second field text"),
                             1000 * within + 20000);
    qInfo("published %d periodic waits after the quiet move (at most %d)", sleeper.pollsRunOut - moved, within);
    QVERIFY2(sleeper.pollsRunOut - moved <= within, qPrintable(QString::number(sleeper.pollsRunOut - moved)));
    monitor.disableMonitoring();
}

// The fixture stops answering for 40 s, as a program busy on its main thread (a browser still
// starting): every pass asks it (it sends no events, so nothing is trusted), and a call into it
// returns only at the accessibility library's timeout. The monitor goes on all the same: its
// periodic waits keep running out while the fixture hangs, and once it answers again its
// selection is published again.
void FollowedTest::unansweringApplicationDoesNotStopTheMonitor()
{
    Platform platform = Platform::shared();
    App editor(fixture, {QStringLiteral("--silent"), QStringLiteral("--select"), QStringLiteral("gamma")});
    const quint64 window = waitForWindow(editor.pid(), 10000);
    QVERIFY(window);
    activateWindow(window);
    PollCountingSleeper sleeper;
    platform.sleeper = &sleeper;
    AXElementRegistry registry;
    AccessibilityManagerImpl monitor(platform, trustingIntervals(), &registry);
    monitor.enableMonitoring();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("gamma"), 20000);

    editor.process().write("hang 40\n");
    QVERIFY(!editor.waitForLine(QStringLiteral("hanging")).isNull());
    QElapsedTimer hung;
    hung.start();
    const int before = sleeper.pollsRunOut;
    // Ten passes end while it does not answer; each would wait for it without the guard.
    QTRY_VERIFY_WITH_TIMEOUT(sleeper.pollsRunOut - before >= 10, 30000);
    const qint64 tenPasses = hung.elapsed();
    qInfo("10 periodic waits ran out in %.1f s while the fixture did not answer", tenPasses / 1000.0);
    QVERIFY2(!editor.linesSoFar().contains(QStringLiteral("awake")), "the fixture answered again meanwhile");

    QVERIFY(!editor.waitForLine(QStringLiteral("awake"), 60000).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("gamma"), 20000);
    monitor.disableMonitoring();
}

QTEST_MAIN(FollowedTest)
#include "tst_followed.moc"
