// The monitor at rest: a pass that finds what the previous one found publishes nothing and reads
// no text, counted on the fake accessibility layer.
#include "MonitorFixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(qw::AXRange)

class RestTest : public QObject {
    Q_OBJECT
private slots:
    void unchangedPassesAreQuiet_data();
    void unchangedPassesAreQuiet();
    void silenceIsTrustedOnlyAFewPasses_data();
    void silenceIsTrustedOnlyAFewPasses();
    void silenceIsCheckedWithOneQuestion_data();
    void silenceIsCheckedWithOneQuestion();
    void focusMovedWithoutAnEvent_data();
    void focusMovedWithoutAnEvent();
    void silenceOfApplicationsKnownToSelectSilently_data();
    void silenceOfApplicationsKnownToSelectSilently();
    void caretMovesAreHeardWhereTheyAloneAnnounce_data();
    void caretMovesAreHeardWhereTheyAloneAnnounce();
    void noticeBringsPassForward_data();
    void noticeBringsPassForward();
    void noticeFloodIsCapped_data();
    void noticeFloodIsCapped();
    void focusMovedDuringTheLookupIsSeenNextPass();
    void frontWithNothingToFindKeepsThePace_data();
    void frontWithNothingToFindKeepsThePace();
};

void RestTest::unchangedPassesAreQuiet_data()
{
    QTest::addColumn<AXRange>("selection");
    QTest::addColumn<QString>("published"); // empty: nothing
    QTest::newRow("selection held") << AXRange{6, 5} << "brave";
    QTest::newRow("nothing selected") << AXRange{6, 0} << "";
}

void RestTest::unchangedPassesAreQuiet()
{
    QFETCH(AXRange, selection);
    QFETCH(QString, published);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.field->text(QStringLiteral("hello brave world"), selection);
    auto m = f.makeManager();
    m->enableMonitoring();
    drainEvents();
    QCOMPARE(m->elementInfo() ? m->elementInfo()->text : QString(), published);
    // Text changes and caret moves are listened to only under a selection.
    QCOMPARE(f.fakes.ax->textEventsWanted, !published.isEmpty());

    int notes = 0;
    connect(m.get(), &AccessibilityManagerImpl::objectWillChange, this, [&] { ++notes; });
    f.fakes.ax->calls.clear();
    f.sleeper.advance(1500ms); // three passes
    QCOMPARE(notes, 0);
    QCOMPARE(f.fakes.ax->calls.filter(QStringLiteral("copy field AXSelectedTextRange")).size(), 3);
    const QStringList textReads =
        f.fakes.ax->calls.filter(QRegularExpression(QStringLiteral(" (AXValue|AXSelectedText)$")));
    QVERIFY2(textReads.isEmpty(), qPrintable(textReads.join(QLatin1String(", "))));

    // A change is still seen on the next pass: another selection, then the same one moved.
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    f.sleeper.advance(500ms);
    QVERIFY(notes > 0);
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));
    f.field->selectionBounds(QRectF(300, 200, 50, 20));
    const QRectF before = m->elementInfo()->frame;
    f.sleeper.advance(500ms);
    QCOMPARE(m->elementInfo()->frame.translated(-200, 0), before);
    disconnect(m.get(), nullptr, this, nullptr);
    m->disableMonitoring();
}

void RestTest::silenceIsTrustedOnlyAFewPasses_data()
{
    QTest::addColumn<QString>("change"); // made once nothing has been selected for a while
    QTest::addColumn<int>("passes");     // until the selection is published
    QTest::newRow("selection announced") << "announced" << 1;
    QTest::newRow("focus moved to another field") << "other field" << 1;
    QTest::newRow("selection without a notice")
        << "silent" << AccessibilityMonitorIntervals().unselectedSilencePasses + 1;
}

// With nothing selected and no notice from the application, a pass asks nothing; a notice (a
// focus move is one) is read on the next pass. An application that selected without a notice is
// found within a few passes, and is read on every pass from then on.
void RestTest::silenceIsTrustedOnlyAFewPasses()
{
    QFETCH(QString, change);
    QFETCH(int, passes);
    MonitorFixture f;
    const int trusted = AccessibilityMonitorIntervals().unselectedSilencePasses;
    QCOMPARE(trusted, 19);
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    QVERIFY(!m->elementInfo());

    // The first pass read; the next ones trust the silence, and then one asks again.
    const auto questions = [&] { return f.fakes.ax->calls.filter(QStringLiteral(" AXHasSelectedText")).size(); };
    f.fakes.ax->calls.clear();
    f.sleeper.advance(500ms * trusted);
    QVERIFY2(f.fakes.ax->calls.isEmpty(),
             qPrintable(f.fakes.ax->calls.join(QLatin1String(", ")))); // not even the lookup
    f.sleeper.advance(500ms);
    QCOMPARE(questions(), 1);
    // The check doubts the focus the layer kept on the same silence, once.
    QCOMPARE(f.fakes.ax->calls.filter(QStringLiteral("doubt focus 42")).size(), 1);

    if (change == QLatin1String("announced")) {
        f.field->text(QStringLiteral("hello brave world"), {0, 5});
        ++*f.fakes.ax->selectionNotices;
    } else if (change == QLatin1String("other field")) {
        auto other = f.window->add(QStringLiteral("other"), ax::RoleTextArea);
        other->frame(QRectF(10, 520, 700, 50)).text(QStringLiteral("hello there"), {0, 5});
        other->selectionBounds(QRectF(100, 530, 50, 20));
        f.app->link(ax::FocusedUIElement, other);
        ++*f.fakes.ax->selectionNotices; // a focus move comes with its event, as the layer's focus relies on
    } else {
        f.field->text(QStringLiteral("hello brave world"), {0, 5});
    }
    for (int pass = 1; pass < passes; ++pass) {
        f.sleeper.advance(500ms);
        QVERIFY2(!m->elementInfo(), qPrintable(QStringLiteral("published on pass %1").arg(pass)));
    }
    f.sleeper.advance(500ms);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));

    if (change == QLatin1String("silent")) {
        // Found selecting without a word: its next selection is read on the very next pass.
        f.field->text(QStringLiteral("hello brave world"), {6, 0});
        f.sleeper.advance(500ms);
        QVERIFY(!m->elementInfo());
        f.field->text(QStringLiteral("hello brave world"), {12, 5});
        f.sleeper.advance(500ms);
        QVERIFY(m->elementInfo());
        QCOMPARE(m->elementInfo()->text, QStringLiteral("world"));
    }
    m->disableMonitoring();
}

void RestTest::silenceIsCheckedWithOneQuestion_data()
{
    QTest::addColumn<bool>("answered"); // the application says whether anything is selected
    QTest::newRow("answered: nothing selected") << true;
    QTest::newRow("no answer") << false;
}

// When the trust in the silence runs out, whether anything is selected is one question: the
// range (and the caret's place with it) is read only where that question gets no answer.
void RestTest::silenceIsCheckedWithOneQuestion()
{
    QFETCH(bool, answered);
    MonitorFixture f;
    const int trusted = AccessibilityMonitorIntervals().unselectedSilencePasses;
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    if (!answered)
        f.field->readFailures.insert(ax::HasSelectedText, AXError::cannotComplete);
    const auto count = [&](const char *attribute) {
        return f.fakes.ax->calls.filter(QLatin1String(" ") + QLatin1String(attribute)).size();
    };
    for (int round = 0; round < 2; ++round) { // the trust starts again after each check
        f.fakes.ax->calls.clear();
        f.sleeper.advance(500ms * (trusted + 1));
        QCOMPARE(count("AXHasSelectedText"), 1);
        QCOMPARE(count("AXSelectedTextRange"), answered ? 0 : 1);
        QVERIFY(!m->elementInfo());
    }
    // A selection the check finds is read and published on that pass.
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    f.sleeper.advance(500ms * (trusted + 1));
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));
    m->disableMonitoring();
}

void RestTest::focusMovedWithoutAnEvent_data()
{
    QTest::addColumn<bool>("known"); // its quirks say its focus may move without an event
    QTest::addColumn<int>("passes"); // until the selection in the newly focused field is published
    const int trusted = AccessibilityMonitorIntervals().unselectedSilencePasses;
    QTest::newRow("application known to move its focus silently") << true << 1;
    QTest::newRow("application found moving it silently") << false << trusted; // one trusted pass before the move
}

// Focus moved to another field, with a selection in it, and the application sent no event: an
// application whose quirks say it may is examined on every pass; one that is found doing it is
// examined on every pass from then on.
void RestTest::focusMovedWithoutAnEvent()
{
    QFETCH(bool, known);
    QFETCH(int, passes);
    MonitorFixture f;
    if (known) {
        ToolkitQuirks quirks;
        quirks.announcesFocus = false;
        f.fakes.ax->quirks = quirks;
    }
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    QVERIFY(!m->elementInfo());
    f.sleeper.advance(500ms);

    auto other = f.window->add(QStringLiteral("other"), ax::RoleTextArea);
    other->frame(QRectF(10, 520, 700, 50)).text(QStringLiteral("hello there"), {0, 5});
    other->selectionBounds(QRectF(100, 530, 50, 20));
    f.app->link(ax::FocusedUIElement, other);
    for (int pass = 1; pass < passes; ++pass) {
        f.sleeper.advance(500ms);
        QVERIFY2(!m->elementInfo(), qPrintable(QStringLiteral("published on pass %1").arg(pass)));
    }
    f.sleeper.advance(500ms);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));

    // Back to the first field and again to the other, silently: each seen on the next pass.
    f.app->link(ax::FocusedUIElement, f.field);
    f.sleeper.advance(500ms);
    QVERIFY(!m->elementInfo());
    f.sleeper.advance(500ms);
    f.app->link(ax::FocusedUIElement, other);
    f.sleeper.advance(500ms);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));
    m->disableMonitoring();
}

void RestTest::silenceOfApplicationsKnownToSelectSilently_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("reads"); // of the selection in the two passes after the first
    QTest::newRow("GTK 3 editor") << "mousepad"
                                  << "gtk"
                                  << "3.24.38" << 0;
    QTest::newRow("Qt 5 editor") << "FeatherPad"
                                 << "Qt"
                                 << "5.15.8" << 0;
    QTest::newRow("KTextEditor (KWrite)") << "kwrite"
                                          << "Qt"
                                          << "5.15.8" << 2;
}

// An application whose toolkit is known to select without a notice is read on every pass from
// the start; the others' silence is trusted.
void RestTest::silenceOfApplicationsKnownToSelectSilently()
{
    QFETCH(QString, application);
    QFETCH(QString, toolkit);
    QFETCH(QString, version);
    QFETCH(int, reads);
    MonitorFixture f;
    f.app->name = application;
    f.app->set(ax::Toolkit, toolkit).set(ax::ToolkitVersion, version);
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    QVERIFY(!m->elementInfo());

    f.fakes.ax->calls.clear();
    f.sleeper.advance(1000ms);
    QCOMPARE(f.fakes.ax->calls.filter(QStringLiteral(" AXSelectedTextRange")).size(), reads);
    // Selected without a notice: the third pass sees it only where silence is not trusted.
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    f.sleeper.advance(500ms);
    QCOMPARE(m->elementInfo().has_value(), reads > 0);
    m->disableMonitoring();
}

void RestTest::caretMovesAreHeardWhereTheyAloneAnnounce_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("toolkit");
    // How the selection is told: "caret" (its own caret move), or by the window system, "primary"
    // (the primary selection taken: by the mouse) or "shift" (Shift released: by the keyboard).
    QTest::addColumn<QString>("toldBy");
    QTest::addColumn<bool>("caretHeard"); // with nothing selected
    QTest::newRow("KTextEditor (KWrite)") << "kwrite"
                                          << "Qt"
                                          << "caret" << true;
    QTest::newRow("KTextEditor (Kate)") << "kate"
                                        << "Qt"
                                        << "caret" << true;
    QTest::newRow("GTK 3 editor: typing costs nothing") << "mousepad"
                                                        << "gtk"
                                                        << "caret" << false;
    QTest::newRow("Qt 5 editor") << "FeatherPad"
                                 << "Qt"
                                 << "caret" << false;
    // The window system tells of selections: typing costs nothing there either.
    QTest::newRow("KWrite, by the mouse, told by the window system") << "kwrite"
                                                                     << "Qt"
                                                                     << "primary" << false;
    QTest::newRow("KWrite, by the keyboard, told by the window system") << "kwrite"
                                                                        << "Qt"
                                                                        << "shift" << false;
}

// An application that announces its selections only by moving its caret has its caret moves
// heard while it is in front, also with nothing selected: the caret move of a selection it
// makes brings the pass that publishes it. Another application in front, or monitoring off,
// and they are not heard again.
void RestTest::caretMovesAreHeardWhereTheyAloneAnnounce()
{
    QFETCH(QString, application);
    QFETCH(QString, toolkit);
    QFETCH(QString, toldBy);
    QFETCH(bool, caretHeard);
    MonitorFixture f;
    f.app->name = application;
    f.app->set(ax::Toolkit, toolkit).set(ax::ToolkitVersion, QStringLiteral("5.15.8"));
    f.fakes.workspace->selectionsAnnounced = toldBy != QLatin1String("caret");
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    QVERIFY(!m->elementInfo());
    QCOMPARE(f.fakes.ax->caretEventsWanted, caretHeard);
    QVERIFY(!f.fakes.ax->textEventsWanted); // text changes stay unheard: nothing is held

    // Selected by keys: its caret moves (or it takes the primary selection), and the pass
    // that brings comes before the periodic one.
    const AccessibilityMonitorIntervals intervals;
    f.sleeper.advance(100ms);
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    if (toldBy == QLatin1String("primary"))
        emit f.fakes.workspace->primarySelectionTaken();
    else if (toldBy == QLatin1String("shift"))
        emit f.fakes.workspace->shiftReleased();
    else
        f.fakes.ax->sendEvent(42, AXBackend::Notice::content);
    f.sleeper.advance(intervals.noticeSettleDelay);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));
    QVERIFY(f.fakes.ax->textEventsWanted);
    QCOMPARE(f.fakes.ax->caretEventsWanted, caretHeard);

    // Another application in front: its caret is not listened to.
    f.fakes.workspace->apps.append({77, QStringLiteral("Other"), QStringLiteral("org.example.Other")});
    auto other = f.fakes.ax->addApplication(77, QStringLiteral("other"));
    auto field = other->add(QStringLiteral("window"), ax::RoleWindow)->add(QStringLiteral("entry"), ax::RoleTextArea);
    field->frame(QRectF(10, 10, 300, 30)).text(QStringLiteral("elsewhere"), {0, 0});
    other->link(ax::FocusedUIElement, field);
    f.fakes.workspace->activeIndex = 1;
    f.fakes.ax->sendEvent(77, AXBackend::Notice::focus);
    f.sleeper.advance(intervals.noticePassSpacing);
    QVERIFY(!m->elementInfo());
    QVERIFY(!f.fakes.ax->caretEventsWanted);

    // Back, then monitoring off.
    f.fakes.workspace->activeIndex = 0;
    f.fakes.ax->sendEvent(42, AXBackend::Notice::focus);
    f.sleeper.advance(intervals.noticePassSpacing);
    QCOMPARE(f.fakes.ax->caretEventsWanted, caretHeard);
    m->disableMonitoring();
    QVERIFY(!f.fakes.ax->caretEventsWanted);
}

void RestTest::noticeBringsPassForward_data()
{
    QTest::addColumn<qint64>("pid");          // of the application that announces
    QTest::addColumn<bool>("focus");          // a focus move, else a selection move
    QTest::addColumn<int>("burst");           // notices in a row
    QTest::addColumn<bool>("broughtForward"); // a pass before the periodic one
    QTest::addColumn<QString>("source");      // "application", or the window system's "primary" or "shift"
    QTest::newRow("selection in the focused editor") << qint64(42) << false << 1 << true << "application";
    QTest::newRow("burst of notices: one pass") << qint64(42) << false << 5 << true << "application";
    QTest::newRow("focus moved, application not known yet") << qint64(0) << true << 1 << true << "application";
    QTest::newRow("caret of an application behind") << qint64(77) << false << 3 << false << "application";
    QTest::newRow("unknown application's caret") << qint64(0) << false << 1 << false << "application";
    // Its silence was trusted: the window system's notice breaks it.
    QTest::newRow("primary selection taken, the editor silent") << qint64(0) << false << 1 << true << "primary";
    QTest::newRow("primary selection taken thrice: one pass") << qint64(0) << false << 3 << true << "primary";
    // The editor announces its selections itself: a Shift released (a capital typed) brings no pass.
    QTest::newRow("Shift released") << qint64(0) << false << 2 << false << "shift";
}

// A notice of the focused application brings one pass forward, whatever the number of notices
// in its burst; the periodic pass then follows one poll interval after it.
void RestTest::noticeBringsPassForward()
{
    QFETCH(qint64, pid);
    QFETCH(bool, focus);
    QFETCH(int, burst);
    QFETCH(bool, broughtForward);
    QFETCH(QString, source);
    MonitorFixture f;
    f.fakes.workspace->selectionsAnnounced = source != QLatin1String("application");
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    QVERIFY(!m->elementInfo());
    const AccessibilityMonitorIntervals intervals;

    f.fakes.ax->calls.clear();
    f.sleeper.advance(100ms);
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    for (int i = 0; i < burst; ++i) {
        if (source == QLatin1String("primary")) {
            emit f.fakes.workspace->primarySelectionTaken();
            continue;
        }
        if (source == QLatin1String("shift")) {
            emit f.fakes.workspace->shiftReleased();
            continue;
        }
        ++*f.fakes.ax->selectionNotices;
        f.fakes.ax->announce(pid, focus ? AXBackend::Notice::focus : AXBackend::Notice::content);
    }
    drainEvents();
    QCOMPARE(passes(f), 0); // the burst settles first
    f.sleeper.advance(intervals.noticeSettleDelay);
    QCOMPARE(passes(f), broughtForward ? 1 : 0);
    QCOMPARE(m->elementInfo().has_value(), broughtForward);
    if (broughtForward)
        QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));

    // The periodic passes go on: the next one a poll interval after the last pass.
    const auto last = broughtForward ? 100ms + intervals.noticeSettleDelay : 0ms;
    f.sleeper.advance(last + intervals.pollInterval - f.sleeper.now() - 1ms);
    QCOMPARE(passes(f), broughtForward ? 1 : 0);
    f.sleeper.advance(1ms);
    // Without any notice since, the periodic pass trusts the editor's silence and looks up nothing.
    const bool noticed = source != QLatin1String("shift");
    QCOMPARE(passes(f), broughtForward ? 2 : noticed ? 1 : 0);

    // A notice while monitoring is off brings nothing.
    m->disableMonitoring();
    f.fakes.ax->calls.clear();
    f.fakes.ax->announce(42, AXBackend::Notice::content);
    f.sleeper.advance(intervals.noticeSettleDelay);
    QCOMPARE(passes(f), 0);
}

void RestTest::noticeFloodIsCapped_data()
{
    QTest::addColumn<qint64>("pid");      // of the application that announces
    QTest::addColumn<int>("periodMs");    // between two notices
    QTest::addColumn<int>("maxPasses");   // over the two seconds of notices
    QTest::addColumn<bool>("eachAtOnce"); // every notice has its pass within the settle delay
    const int cap = int(2000 / AccessibilityMonitorIntervals().noticePassSpacing.count()) + 1;
    QTest::newRow("editor receiving text, a notice every 10 ms") << qint64(42) << 10 << cap << false;
    QTest::newRow("terminal printing, a notice every millisecond") << qint64(42) << 1 << cap << false;
    QTest::newRow("notices at the spacing") << qint64(42) << 100 << cap << true;
    QTest::newRow("a selection now and then") << qint64(42) << 300 << 7 << true;
    QTest::newRow("flood from an application behind: periodic passes only") << qint64(77) << 10 << 4 << false;
}

// A stream of notices brings passes forward no more often than the spacing, whatever its pace;
// a notice after a quiet spell still has its pass at once, also right after a flood.
void RestTest::noticeFloodIsCapped()
{
    QFETCH(qint64, pid);
    QFETCH(int, periodMs);
    QFETCH(int, maxPasses);
    QFETCH(bool, eachAtOnce);
    MonitorFixture f;
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    const AccessibilityMonitorIntervals intervals;
    const std::chrono::milliseconds period(periodMs);

    f.fakes.ax->calls.clear();
    int late = 0; // notices of the focused editor whose pass did not follow within the settle
    for (auto t = 0ms; t < 2000ms; t += period) {
        const int before = passes(f);
        ++*f.fakes.ax->selectionNotices;
        f.fakes.ax->announce(pid, AXBackend::Notice::content);
        drainEvents();
        f.sleeper.advance(std::min(period, intervals.noticeSettleDelay));
        if (passes(f) == before)
            ++late;
        if (period > intervals.noticeSettleDelay)
            f.sleeper.advance(period - intervals.noticeSettleDelay);
    }
    const int flood = passes(f);
    QVERIFY2(flood <= maxPasses, qPrintable(QStringLiteral("%1 passes").arg(flood)));
    QVERIFY2(flood >= maxPasses - 2, qPrintable(QStringLiteral("%1 passes").arg(flood)));
    if (eachAtOnce)
        QCOMPARE(late, 0);

    // Quiet for a spacing, then a selection of the focused editor: seen at once.
    f.sleeper.advance(intervals.noticePassSpacing);
    f.fakes.ax->calls.clear();
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    ++*f.fakes.ax->selectionNotices;
    f.fakes.ax->announce(42, AXBackend::Notice::content);
    drainEvents();
    f.sleeper.advance(intervals.noticeSettleDelay);
    QCOMPARE(passes(f), 1);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));
    m->disableMonitoring();
}

// The focus moves back to a tab whose selection was kept, and its notice comes while a pass's
// lookup waits for an answer that still names the element it leaves: that pass finds nothing
// selected, and the next one, which the notice brings, looks again (the notice is not taken as
// seen by the pass it came during).
void RestTest::focusMovedDuringTheLookupIsSeenNextPass()
{
    MonitorFixture f;
    auto m = announcingMonitor(f, QStringLiteral("other tab"), {0, 0});
    QVERIFY(!m->elementInfo());
    auto kept = f.window->add(QStringLiteral("kept"), ax::RoleTextArea);
    kept->frame(QRectF(10, 10, 700, 500)).text(QStringLiteral("hello brave world"), {6, 5});
    kept->selectionBounds(QRectF(100, 200, 50, 20));

    // A pass whose first attempt finds no focused element: its retry waits.
    f.app->unset(ax::FocusedUIElement);
    f.fakes.ax->sendEvent(42, AXBackend::Notice::focus);
    const auto retryWaits = [&] {
        return std::ranges::count(f.sleeper.pendingDurations(), FocusedElementLookup::retryDelay);
    };
    for (int step = 0; step < 10 && retryWaits() == 0; ++step)
        f.sleeper.advanceToNext();
    QCOMPARE(retryWaits(), 1);
    // Meanwhile the focus moves to the kept selection, announced; the answer still names the
    // element left.
    f.fakes.ax->sendEvent(42, AXBackend::Notice::focus);
    f.app->link(ax::FocusedUIElement, f.field);
    f.sleeper.advance(FocusedElementLookup::retryDelay);
    QVERIFY(!m->elementInfo());
    f.app->link(ax::FocusedUIElement, kept);

    f.sleeper.advance(500ms); // the pass the notice brought
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
    m->disableMonitoring();
}

void RestTest::frontWithNothingToFindKeepsThePace_data()
{
    QTest::addColumn<QString>("front");
    QTest::newRow("a process not on the layer") << "absent";
    QTest::newRow("no window in front") << "none";
    QTest::newRow("an application that stopped answering") << "unanswering";
}

// What is in front cannot be read, and the layer hears applications join: a pass is one lookup
// in what is known, with no retry after it, so the loop keeps its period. The application joins
// later (or answers again), still in front: the notice of that brings the pass that publishes
// its selection.
void RestTest::frontWithNothingToFindKeepsThePace()
{
    QFETCH(QString, front);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.fakes.ax->hearsJoins = true;
    const bool unanswering = front == QLatin1String("unanswering");
    FakeAXBackend::NodePtr joined;
    if (unanswering) {
        // On the layer with a selection, but asked nothing while it does not answer.
        joined = f.fakes.ax->addApplication(77, QStringLiteral("xterm"));
        f.fakes.ax->unanswering.insert(77);
    }
    if (front != QLatin1String("none"))
        f.fakes.workspace->apps.append({77, QStringLiteral("xterm"), QStringLiteral("xterm")});
    f.fakes.workspace->activeIndex = front != QLatin1String("none") ? 1 : -1;
    auto m = f.makeManager();
    m->enableMonitoring();
    drainEvents();
    const auto retryWaits = [&] {
        return std::ranges::count(f.sleeper.pendingDurations(), FocusedElementLookup::retryDelay);
    };
    f.fakes.ax->calls.clear();
    for (int pass = 0; pass < 6; ++pass) {
        QCOMPARE(retryWaits(), 0);
        QVERIFY(f.sleeper.advanceToNext());
        QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{500ms});
    }
    QVERIFY(!m->elementInfo());
    const QStringList lookups = f.fakes.ax->calls.filter(QStringLiteral("app "));
    QCOMPARE(lookups.size(), front != QLatin1String("none") ? 6 : 0);
    // Nothing else is asked (the application's process is known of it already).
    QCOMPARE(f.fakes.ax->calls.size(), lookups.size() + f.fakes.ax->calls.filter(QStringLiteral("pid ")).size());

    // It joins (or answers again), in front: announced, and read at once, not a period later.
    f.fakes.ax->unanswering.clear();
    if (!joined)
        joined = f.fakes.ax->addApplication(77, QStringLiteral("xterm"));
    auto field = joined->add(QStringLiteral("joined field"), ax::RoleTextArea);
    field->frame(QRectF(10, 10, 700, 500)).text(QStringLiteral("hello brave world"), {0, 5});
    field->selectionBounds(QRectF(100, 200, 50, 20));
    joined->link(ax::FocusedUIElement, field);
    if (front == QLatin1String("none")) {
        f.fakes.workspace->apps.append({77, QStringLiteral("xterm"), QStringLiteral("xterm")});
        f.fakes.workspace->activeIndex = 1;
    }
    f.fakes.ax->announce(0, AXBackend::Notice::focus);
    f.sleeper.advance(AccessibilityMonitorIntervals().noticeSettleDelay);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));
    m->disableMonitoring();
}

QTEST_GUILESS_MAIN(RestTest)
#include "tst_rest.moc"
