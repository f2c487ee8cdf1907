// On the test desktop: the monitor in this process follows what moves without an event it could
// trust — a held selection scrolled by the wheel, a kept selection the focus comes back to, a
// focus moved in a toolkit that sends no events — within one pass each time. The passes are
// counted, so "within one pass" is a count of periodic waits, never a time; the silence of an
// application is trusted far longer than the test runs, so only a pass that reads again passes.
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
    void silentFocusMoveIsSeen();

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
    QTest::newRow("mousepad") << "mousepad";
    QTest::newRow("KWrite") << "kwrite";
}

// A line selected in the middle of a long text; the wheel scrolls the view down and up again,
// six times: after each, once the bus shows the selection elsewhere, the published frame is
// there before a second periodic wait has run out.
void FollowedTest::scrolledSelectionIsFollowed()
{
    QFETCH(QString, program);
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

// The Qt fixture sending no accessibility events at all: its focus moves, without a word, to a
// second field with its text selected. The layer itself answers the new focused element, and
// the monitor publishes the selection on the next pass.
void FollowedTest::silentFocusMoveIsSeen()
{
    Platform platform = Platform::shared();
    App editor(fixture, {QStringLiteral("--silent"), QStringLiteral("--second-field")});
    const quint64 window = waitForWindow(editor.pid(), 10000);
    QVERIFY(window);
    activateWindow(window);
    PollCountingSleeper sleeper;
    platform.sleeper = &sleeper;
    AXElementRegistry registry;
    AccessibilityManagerImpl monitor(platform, trustingIntervals(), &registry);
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
    QTRY_COMPARE_WITH_TIMEOUT(focusedRole(), ax::RoleTextField, 20000);
    const int moved = sleeper.pollsRunOut;
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("second field text"),
                             20000);
    QVERIFY2(sleeper.pollsRunOut - moved <= 1, qPrintable(QString::number(sleeper.pollsRunOut - moved)));
    monitor.disableMonitoring();
}

QTEST_MAIN(FollowedTest)
#include "tst_followed.moc"
