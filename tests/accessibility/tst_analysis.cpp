/*
 * Runs the accessibility manager's analysis passes against fakes, covering what it publishes, what
 * it logs and when it gives up. A test shapes the fake field, workspace or clock and lets a pass
 * run. It then reads the outcome through elementInfo(), applicationInfo(), the recorded events and
 * the captured log. Time moves when a test advances the fixture's sleeper, so each step of 500 ms
 * or 100 ms stands for one wait of the manager. Trust has to be granted before monitoring is
 * enabled, and the pass that enabling starts needs drained events to get going.
 */
#include "MonitorFixture.h"
#include "core/Constants.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

// Qt Test calls the private slots in the order declared; a slot ending in _data isn't a test but
// supplies the rows of the one it is named after. Each test builds its own fixture, so no state
// passes from one to the next.
class AnalysisTest : public QObject {
    Q_OBJECT
private slots:
    void publishesOncePerAppearance();
    void graphemeLength();
    void overLongSelectionLength_data();
    void overLongSelectionLength();
    void nothingInFront();
    void ownApplicationHidesField();
    void unusableFrameOnlySetsApplication();
    void retriesThenClearsSilently();
    void slowLookupsTimeOut();
    void lookupWaitingWhenMenuOpens_data();
    void lookupWaitingWhenMenuOpens();
    void nothingPublishedAfterDisable();
    void browserWebArea();
    void passwordFieldNeverPublished();

private:
    // Monitoring on, the first pass done.
    std::unique_ptr<AccessibilityManagerImpl> start(MonitorFixture &f)
    {
        f.fakes.trust->trusted = true;
        auto m = f.makeManager();
        m->enableMonitoring();
        drainEvents();
        return m;
    }
};

void AnalysisTest::publishesOncePerAppearance()
{
    MonitorFixture f;
    LogCapture log;
    auto m = start(f);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
    QCOMPARE(m->applicationInfo(), (ApplicationInfo{QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")}));
    // takeEvents() hands over the events since the last call and empties the record, so each
    // comparison below covers just the step before it.
    QCOMPARE(f.takeEvents(),
             QStringList({QStringLiteral("monitoring_enabled"),
                          QStringLiteral("selected_text_detected application=Mousepad text_length=5")}));
    int published = 0;
    connect(m.get(), &AccessibilityManagerImpl::elementInfoChanged, this, [&] { ++published; });
    f.sleeper.advance(2000ms); // same selection: nothing new
    QCOMPARE(published, 0);

    // The range is start and length: {6, 6} takes "brave " out of "hello brave world". The changed
    // text is published, but no second detected event follows, because the selection never went
    // away in between.
    f.field->text(QStringLiteral("hello brave world"), {6, 6}); // one more character
    f.sleeper.advance(500ms);
    QCOMPARE(published, 1);
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave "));
    QCOMPARE(f.takeEvents(), QStringList());

    // A length of 0 is a bare caret at 6, which counts as no selection. It clears the element and
    // sends text_field_lost, and that is what lets the same selection be reported anew afterwards.
    f.field->text(QStringLiteral("hello brave world"), {6, 0}); // selection gone
    f.sleeper.advance(500ms);
    QVERIFY(!m->elementInfo());
    QVERIFY(log.contains(QStringLiteral("Error analyzing text field: The operation couldn't be completed. "
                                        "(TextFieldDetectorError.nonSelectedError)")));
    QCOMPARE(f.takeEvents(), QStringList{QStringLiteral("text_field_lost")});

    f.field->text(QStringLiteral("hello brave world"), {6, 5}); // the same selection again
    f.sleeper.advance(500ms);
    QVERIFY(m->elementInfo());
    QCOMPARE(f.takeEvents(), QStringList{QStringLiteral("selected_text_detected application=Mousepad text_length=5")});
    // The lambda holds `published` by reference, and that local is destroyed before the manager.
    // Cutting the connection here keeps a late signal from writing to it.
    disconnect(m.get(), nullptr, this, nullptr);
    m->disableMonitoring();
}

// The event counts characters as a reader sees them, not UTF-16 units. Here "e" with its accent is
// 2 units, the thumbs-up with its skin tone 4 and the space 1: a range of 7 units, reported as 3.
void AnalysisTest::graphemeLength()
{
    MonitorFixture f;
    // "e" + combining acute, a thumbs-up with a skin tone, a space: three characters.
    const QString text = QStringLiteral("e\u0301\U0001F44D\U0001F3FD ");
    f.field->text(text, {0, text.size()});
    auto m = start(f);
    QVERIFY(f.takeEvents().contains(QStringLiteral("selected_text_detected application=Mousepad text_length=3")));
    m->disableMonitoring();
}

void AnalysisTest::overLongSelectionLength_data()
{
    QTest::addColumn<QString>("selected"); // the whole selection
    QTest::addColumn<int>("read");         // how much of it the toolkit handed over; -1: all
    QTest::addColumn<int>("characters");   // the range's length
    QTest::addColumn<int>("reported");
    // The cut rows need a selection longer than what is read, since left() returns the whole
    // string when asked for more and the size check would then fail. With 15000 emoji (30000
    // units) and 2 * (bound + 1) units read, the bound may be 14999 at most.
    const int bound = int(ax::selectionLengthBound);
    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("short, read whole") << QStringLiteral("brave") << -1 << 5 << 5;
    QTest::newRow("at the bound, read whole") << QString(bound, QLatin1Char('a')) << -1 << bound << bound;
    QTest::newRow("over the bound, cut") << QString(25000, QLatin1Char('a')) << bound + 1 << 25000 << 25000;
    QTest::newRow("a megabyte, cut") << QString(1024 * 1024, QLatin1Char('a')) << bound + 1 << 1024 * 1024
                                     << 1024 * 1024;
    // The range counts characters, the text two units for each of these.
    QTest::newRow("emoji over the bound, cut") << emoji.repeated(15000) << 2 * (bound + 1) << 15000 << 15000;
}

// What the event reports is the selection's length, also where only its start was read.
void AnalysisTest::overLongSelectionLength()
{
    QFETCH(QString, selected);
    QFETCH(int, read);
    QFETCH(int, characters);
    QFETCH(int, reported);
    MonitorFixture f;
    f.field->text(selected + QStringLiteral(" tail"), {0, selected.size()});
    // Replaces what text() set up: the field hands over just the first `read` units, while the
    // range still tells the full length. For the emoji row text() had a range of 30000 units, and
    // this makes it 15000 characters.
    if (read >= 0)
        f.field->set(ax::SelectedText, selected.left(read)).set(ax::SelectedTextRange, AXRange{0, characters});
    auto m = start(f);
    QVERIFY(m->elementInfo());
    // The element keeps the text as it was read, cut or not, and its size is in UTF-16 units. Only
    // the event carries the whole length.
    QCOMPARE(m->elementInfo()->text.size(), read >= 0 ? read : selected.size());
    QCOMPARE(f.takeEvents().filter(QStringLiteral("selected_text_detected")),
             QStringList{QStringLiteral("selected_text_detected application=Mousepad text_length=%1").arg(reported)});
    m->disableMonitoring();
}

// No active application is an ordinary state: both infos are empty and no error is logged, unlike
// a lost selection, which does log one.
void AnalysisTest::nothingInFront()
{
    MonitorFixture f;
    f.fakes.workspace->activeIndex = -1;
    LogCapture log;
    auto m = start(f);
    QVERIFY(!m->elementInfo());
    QCOMPARE(m->applicationInfo(), ApplicationInfo::empty());
    QVERIFY(!log.contains(QStringLiteral("Error analyzing")));
    m->disableMonitoring();
}

// Our own window in front: the field of the other application is no target there (its button
// would float over ours); back in that application, its kept selection is published again.
void AnalysisTest::ownApplicationHidesField()
{
    MonitorFixture f;
    auto m = start(f);
    QVERIFY(m->elementInfo());
    f.fakes.workspace->apps.append({QCoreApplication::applicationPid(), QStringLiteral("QuillderWaven"), QString()});
    f.fakes.workspace->activeIndex = 1;
    // Forgets the queries of the first pass, so that the check below sees only those made while
    // our own window is in front.
    f.fakes.ax->calls.clear();
    f.sleeper.advance(500ms);
    QVERIFY(!m->elementInfo());
    QCOMPARE(m->applicationInfo().name, QStringLiteral("QuillderWaven"));
    QCOMPARE(m->applicationInfo().appId, config::appId());
    QVERIFY(f.fakes.ax->calls.isEmpty()); // our own process is never queried
    f.fakes.workspace->activeIndex = 0;
    f.sleeper.advance(500ms);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
    QCOMPARE(m->applicationInfo().name, QStringLiteral("Mousepad"));
    m->disableMonitoring();
}

// Calls updateElementInfo() directly, without monitoring. A frame of zero width still names the
// application but publishes no element.
void AnalysisTest::unusableFrameOnlySetsApplication()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    auto m = f.makeManager();
    ElementInfo info{QStringLiteral("t"),
                     QStringLiteral("Other"),
                     QStringLiteral("x.other"),
                     QRectF(5, 5, 0, 10),
                     std::nullopt,
                     true,
                     0,
                     {},
                     std::nullopt};
    m->updateElementInfo(info);
    QVERIFY(!m->elementInfo());
    QCOMPARE(m->applicationInfo(), (ApplicationInfo{QStringLiteral("Other"), QStringLiteral("x.other")}));
    info.frame = QRectF(5, 5, -3, 10); // negative sizes are usable
    m->updateElementInfo(info);
    QVERIFY(m->elementInfo());
    // An update that carries our own id is dropped and the element already held stays, so the text
    // is still "t". This differs from a pass that finds our window in front, which clears the
    // element.
    info.applicationId = config::appId();
    info.text = QStringLiteral("ours");
    m->updateElementInfo(info);
    QCOMPARE(m->elementInfo()->text, QStringLiteral("t"));
    QVERIFY(!AccessibilityManagerImpl::isValidFrame(QRectF()));
}

// A lookup that finds no focus tries three times, at 0, 100 and 200 ms, and then ends quietly: the
// element is empty and nothing is logged as an error.
void AnalysisTest::retriesThenClearsSilently()
{
    MonitorFixture f;
    f.app->unset(ax::FocusedUIElement);
    f.app->unset(ax::FocusedWindow);
    f.fakes.trust->trusted = true;
    LogCapture log;
    auto m = f.makeManager();
    // Lets the manager's initial polling run out before monitoring starts. The exact comparisons
    // of pending sleeps below would otherwise see its waits too.
    f.sleeper.advance(500ms);
    m->enableMonitoring();
    drainEvents();
    QCOMPARE(f.fakes.ax->calls.count(QStringLiteral("copy mousepad AXFocusedUIElement")), 1);
    QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{100ms});
    f.sleeper.advance(100ms);
    f.sleeper.advance(100ms);
    QCOMPARE(f.fakes.ax->calls.count(QStringLiteral("copy mousepad AXFocusedUIElement")), 3);
    QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{500ms}); // the loop's sleep
    QVERIFY(!m->elementInfo());
    QVERIFY(!log.contains(QStringLiteral("Error analyzing")));
    m->disableMonitoring();
}

namespace {
// Every look at the active application costs time of the clock (1.2 s unless told).
class SlowClock final : public Sleeper {
public:
    // The inner sleeper is held by reference and must outlive this clock.
    explicit SlowClock(FakeSleeper &inner) : m_inner(inner) {}
    // Sleeps go to the fixture's sleeper unchanged, so advance() still wakes them; the added time
    // shows only in now().
    QCoro::Task<bool> sleep(std::chrono::milliseconds d, CancellationToken token) override
    {
        return m_inner.sleep(d, token);
    }
    std::chrono::milliseconds now() const override { return m_inner.now() + extra; }
    // Grows with each look at the active application and is never reset. After two looks at 1200
    // ms each, now() is 2400 ms ahead of the fixture's sleeper.
    std::chrono::milliseconds extra{0};

private:
    FakeSleeper &m_inner;
};

class SlowWorkspace final : public Workspace {
public:
    SlowWorkspace(FakeWorkspace &inner, SlowClock &clock, int costMs = 1200)
        : m_inner(inner), m_clock(clock), m_cost(costMs)
    {}
    // The cost is added before the answer is returned, so a caller that compares now() before and
    // after sees the look as slow, though no sleep took place.
    std::optional<RunningApplication> activeApplication() override
    {
        m_clock.extra += m_cost;
        return m_inner.activeApplication();
    }
    QList<RunningApplication> runningApplications() override { return m_inner.runningApplications(); }
    bool activate(const RunningApplication &a) override { return m_inner.activate(a); }
    bool unhide(const RunningApplication &a) override { return m_inner.unhide(a); }

private:
    FakeWorkspace &m_inner;
    SlowClock &m_clock;
    std::chrono::milliseconds m_cost;
};
} // namespace

// The same missing focus as in retriesThenClearsSilently(), but with slow looks the lookup runs
// out of time, and that is logged as an error where finding nothing is not.
void AnalysisTest::slowLookupsTimeOut()
{
    MonitorFixture f;
    f.app->unset(ax::FocusedUIElement);
    f.app->unset(ax::FocusedWindow);
    f.fakes.trust->trusted = true;
    // Declared before the manager, so it is destroyed after it; the platform gets its address.
    SlowClock clock(f.sleeper);
    Platform platform = f.fakes.platform(&clock);
    platform.workspace = std::make_shared<SlowWorkspace>(*f.fakes.workspace, clock);
    LogCapture log;
    AccessibilityManagerImpl m(platform, AccessibilityMonitorIntervals(), &f.registry);
    f.sleeper.advance(500ms);
    m.enableMonitoring();
    drainEvents();
    f.sleeper.advance(100ms);
    f.sleeper.advance(100ms);
    QVERIFY(log.contains(QStringLiteral("Error analyzing text field: Operation timed out")));
    QVERIFY(!m.elementInfo());
    m.disableMonitoring();
}

void AnalysisTest::lookupWaitingWhenMenuOpens_data()
{
    QTest::addColumn<int>("lookupCostMs"); // of each look at the active application
    QTest::newRow("lookup finds nothing") << 0;
    QTest::newRow("lookup times out") << 1200;
}

// A pass that began before the menu opened and waits on its lookup ends without touching what
// the menu stands on, however the lookup ends.
void AnalysisTest::lookupWaitingWhenMenuOpens()
{
    QFETCH(int, lookupCostMs);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    SlowClock clock(f.sleeper);
    Platform platform = f.fakes.platform(&clock);
    platform.workspace = std::make_shared<SlowWorkspace>(*f.fakes.workspace, clock, lookupCostMs);
    AccessibilityManagerImpl m(platform, AccessibilityMonitorIntervals(), &f.registry);
    m.enableMonitoring();
    drainEvents();
    QVERIFY(m.elementInfo());

    f.app->unset(ax::FocusedUIElement); // a moment the application tells of no focus
    f.app->unset(ax::FocusedWindow);
    f.sleeper.advance(500ms);
    QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{100ms}); // the lookup waits
    // Capturing starts only now, with the lookup already waiting, so the log holds just what
    // happens from the opening of the menu on.
    LogCapture log;
    m.pauseForUserInteraction();
    f.sleeper.advance(100ms);
    f.sleeper.advance(100ms);
    // The first pass asked once. A lookup that finds nothing asks three more times, 1 + 3 = 4; one
    // that times out gives up before its third try, 1 + 2 = 3.
    QCOMPARE(f.fakes.ax->calls.count(QStringLiteral("copy mousepad AXFocusedUIElement")), lookupCostMs ? 3 : 4);
    QVERIFY(m.elementInfo());
    QVERIFY(!m.isProcessing());
    QVERIFY2(!log.contains(QStringLiteral("Error analyzing")), qPrintable(log.lines().join(QLatin1Char('\n'))));

    // Once the menu is left, the next pass finds the focus gone.
    m.resumeAfterUserInteraction();
    // Long enough for the loop's 500 ms sleep and a lookup with both its 100 ms waits. The focus
    // is still unset, so the element that survived the menu is cleared now.
    f.sleeper.advance(3000ms);
    QVERIFY(!m.elementInfo());
    m.disableMonitoring();
}

void AnalysisTest::nothingPublishedAfterDisable()
{
    MonitorFixture f;
    f.app->unset(ax::FocusedUIElement);
    f.app->unset(ax::FocusedWindow);
    f.fakes.trust->trusted = true;
    auto m = f.makeManager();
    f.sleeper.advance(500ms); // initial polling done
    m->enableMonitoring();
    drainEvents();
    QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{100ms}); // pass suspended
    m->disableMonitoring();
    // Linked after monitoring was turned off: a pass that carried on would find the field with
    // "brave" selected at its next try and publish it.
    f.app->link(ax::FocusedUIElement, f.field); // the field appears while the pass waits
    f.sleeper.advance(3000ms);
    QVERIFY(!m->elementInfo());
    QVERIFY(!m->isProcessing());
    const QStringList ev = f.takeEvents();
    QVERIFY(!ev.contains(QStringLiteral("selected_text_detected application=Mousepad text_length=5")));
    // Neither the lookup's wait nor the loop's sleep may remain once monitoring is off.
    QCOMPARE(f.sleeper.pendingSleeps(), 0);
}

// Focus is reported on the web area, which has no selection range of its own. The manager has to
// go down through the group to the input marked Focused, where {7, 5} of "search words" is
// "words".
void AnalysisTest::browserWebArea()
{
    MonitorFixture f;
    f.fakes.workspace->apps.first() = {42, QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")};
    f.field->set(ax::Role, ax::RoleWebArea); // the web area itself is focused
    f.field->unset(ax::SelectedTextRange);
    auto section = f.field->add(QStringLiteral("section"), ax::RoleGroup);
    auto input = section->add(QStringLiteral("input"), ax::RoleTextField);
    input->text(QStringLiteral("search words"), {7, 5}).set(ax::Focused, true);
    input->selectionBounds(QRectF(300, 100, 40, 18));
    auto m = start(f);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("words"));
    m->disableMonitoring();
}

// Only the role changes; the fixture's text and its selection stay as in the other tests, so the
// role alone has to keep them from being published.
void AnalysisTest::passwordFieldNeverPublished()
{
    MonitorFixture f;
    f.field->set(ax::Role, ax::RoleSecureTextField);
    auto m = start(f);
    // Two more passes of 500 ms, so that later passes are held to the rule as well as the first.
    f.sleeper.advance(1000ms);
    QVERIFY(!m->elementInfo());
    // Looks for "detected" anywhere in the joined events, so a report fails the test whatever its
    // application or length.
    QVERIFY(!f.takeEvents().join(QLatin1Char(' ')).contains(QLatin1String("detected")));
    m->disableMonitoring();
}

// Runs with a QCoreApplication and no GUI, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AnalysisTest)
#include "tst_analysis.moc"
