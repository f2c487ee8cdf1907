// The monitor over a held selection: followed by its application's notices, read again where one
// came or one may be missed, and detected again only where its offsets, place or text changed;
// and the pass decision alone, step by step.
#include "MonitorFixture.h"
#include "accessibility/PassDecision.h"

#include <QRegularExpression>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(qw::AXRange)
Q_DECLARE_METATYPE(qw::PassDecision)
Q_DECLARE_METATYPE(qw::PassDecision::Read)

class HeldTest : public QObject {
    Q_OBJECT
private slots:
    void heldSelectionFollowsNotices_data();
    void heldSelectionFollowsNotices();
    void overLongSelectionIsNotMeasured_data();
    void overLongSelectionIsNotMeasured();
    void failedDetectionIsTriedAgain_data();
    void failedDetectionIsTriedAgain();
    void selectionMadeByKeysIsReportedWhole_data();
    void selectionMadeByKeysIsReportedWhole();
    void passDecision_data();
    void passDecision();
};

void HeldTest::heldSelectionFollowsNotices_data()
{
    QTest::addColumn<QString>("change");      // made while the selection is held
    QTest::addColumn<qint64>("configured");   // whose window the window system says moved; 0: none
    QTest::addColumn<QString>("toolkit");     // "trusted": it announces all that moves a selection;
                                              // "view silent": not its view's moves; "KTextEditor":
                                              // nor its selections, but by its caret
    QTest::addColumn<int>("seenWithin");      // passes from the change to its publication
    QTest::addColumn<bool>("readAfterwards"); // the selection's offsets are read on every pass after that
    // The check is the pass after heldSilencePasses that stood on the silence since the selection
    // was last read; two of them are gone by the change.
    const int check = AccessibilityMonitorIntervals().heldSilencePasses + 1 - 2;
    const QString trusted = QStringLiteral("trusted");
    QTest::newRow("selection moved, announced") << "announced" << qint64(0) << trusted << 1 << false;
    QTest::newRow("window moved: its configure notice") << "moved" << qint64(42) << trusted << 1 << false;
    QTest::newRow("view scrolled: its scroll bar's notice") << "scrolled" << qint64(0) << trusted << 1 << false;
    // Another application's window: no notice of this one; the silence is checked, and the
    // move without a notice found there.
    QTest::newRow("moved, another application's window configured")
        << "moved" << qint64(77) << trusted << check << true;
    QTest::newRow("view moved without a notice: seen at the check") << "moved" << qint64(0) << trusted << check << true;
    QTest::newRow("selection moved without a notice: seen at the check")
        << "silent" << qint64(0) << trusted << check << true;
    // A toolkit whose view moves without an event (KTextEditor's zoom): its place is read on
    // every pass, alone.
    QTest::newRow("view moved, a toolkit that does not announce it")
        << "moved" << qint64(0) << QStringLiteral("view silent") << 1 << false;
    QTest::newRow("view moved, KTextEditor") << "moved" << qint64(0) << QStringLiteral("KTextEditor") << 1 << false;
    QTest::newRow("selection moved by its caret, KTextEditor")
        << "announced" << qint64(0) << QStringLiteral("KTextEditor") << 1 << false;
}

// A held selection is followed by its application's notices, and the window system's of its
// window: without one since it was last read where it was published, a pass reads nothing
// (its toolkit announces whatever moves it), or only its place where the toolkit moves its
// view without a notice. A rare pass reads it all the same; a process found moving it without
// a notice there has it read on every pass. Whatever moved it, the pass that reads it publishes
// where it is now; one that finds it where it was reads no text and publishes nothing.
void HeldTest::heldSelectionFollowsNotices()
{
    QFETCH(QString, change);
    QFETCH(qint64, configured);
    QFETCH(QString, toolkit);
    QFETCH(int, seenWithin);
    QFETCH(bool, readAfterwards);
    MonitorFixture f;
    ToolkitQuirks quirks;
    const bool viewAnnounced = toolkit == QLatin1String("trusted");
    quirks.announcesViewMoves = viewAnnounced;
    if (toolkit == QLatin1String("KTextEditor")) {
        quirks.announcesSelections = false;
        quirks.caretAnnouncesSelections = true;
    }
    f.fakes.ax->quirks = quirks;
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 5});
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
    const QRectF frame = m->elementInfo()->frame;

    const auto count = [&](const char *pattern) {
        return int(f.fakes.ax->calls.filter(QRegularExpression(QLatin1String(pattern))).size());
    };
    int notes = 0;
    connect(m.get(), &AccessibilityManagerImpl::objectWillChange, this, [&] { ++notes; });
    f.fakes.ax->calls.clear();
    // Three passes over the selection where it was: the first reads it (what moves it is heard
    // from then on); after it, only a toolkit that moves its view silently has its place read,
    // alone: no lookup, no offsets.
    f.sleeper.advance(1500ms);
    QCOMPARE(passes(f), 1);
    QCOMPARE(count("^copy field AXSelectedTextRange$"), 1);
    QCOMPARE(count("^param field AXBoundsForRange"), viewAnnounced ? 1 : 3);
    QCOMPARE(count("^copy field AX(SelectedText|Value)$"), 0); // not detected again
    QCOMPARE(notes, 0);

    if (change == QLatin1String("announced")) {
        f.field->text(QStringLiteral("hello brave world"), {12, 5});
        f.fakes.ax->sendEvent(42, AXBackend::Notice::content);
    } else if (change == QLatin1String("moved") || change == QLatin1String("scrolled")) {
        f.field->selectionBounds(QRectF(300, 250, 50, 20));
        if (configured)
            emit f.fakes.workspace->activeWindowConfigured(configured);
        if (change == QLatin1String("scrolled"))
            f.fakes.ax->sendEvent(42, AXBackend::Notice::content);
    } else {
        f.field->text(QStringLiteral("hello brave world"), {12, 5});
    }
    const bool placeOnly = change == QLatin1String("moved") || change == QLatin1String("scrolled");
    const auto seen = [&] {
        return placeOnly ? m->elementInfo()->frame == frame.translated(200, -50)
                         : m->elementInfo()->text == QStringLiteral("world");
    };
    int passesToSeen = 0;
    while (!seen() && passesToSeen < 40) {
        f.sleeper.advance(500ms);
        ++passesToSeen;
    }
    QVERIFY2(seen(), qPrintable(change));
    QCOMPARE(passesToSeen, seenWithin);
    QCOMPARE(m->elementInfo()->text, placeOnly ? QStringLiteral("brave") : QStringLiteral("world"));

    // Quiet again: read on every pass where its silence is not trusted (anymore), else not;
    // its place alone where its view moves silently.
    f.sleeper.advance(500ms); // the pass that reads it where it now is
    f.fakes.ax->calls.clear();
    f.sleeper.advance(1500ms);
    QCOMPARE(count("^copy field AXSelectedTextRange$"), readAfterwards ? 3 : 0);
    QCOMPARE(count("^param field AXBoundsForRange"), readAfterwards || !viewAnnounced ? 3 : 0);
    disconnect(m.get(), nullptr, this, nullptr);
    m->disableMonitoring();
}

void HeldTest::overLongSelectionIsNotMeasured_data()
{
    QTest::addColumn<int>("length"); // characters selected
    QTest::addColumn<bool>("measured");
    QTest::newRow("at the bound") << int(ax::selectionLengthBound) << true;
    QTest::newRow("one over the bound") << int(ax::selectionLengthBound) + 1 << false;
    QTest::newRow("a megabyte") << 1024 * 1024 << false;
}

// The selection's extents are not asked for over the bound (a toolkit takes seconds over a
// megabyte): the field's frame stands for it, and the selection is still published, so the
// menu shows that it is too long.
void HeldTest::overLongSelectionIsNotMeasured()
{
    QFETCH(int, length);
    QFETCH(bool, measured);
    MonitorFixture f;
    const QString text = QString(length, QLatin1Char('a'));
    auto m = announcingMonitor(f, text + QStringLiteral(" tail"), {0, length});
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text.size(), length);
    const int extents = int(f.fakes.ax->calls.filter(QStringLiteral("param field AXBoundsForRange")).size());
    QCOMPARE(extents > 0, measured);
    // The selection's rectangle (100, 200, 50, 20) or the field's (10, 10, 700, 500), padded
    // by 4 and flipped on the fake's 1080-high screen.
    const QRectF drawn = measured ? QRectF(100, 200, 50, 20) : QRectF(10, 10, 700, 500);
    QCOMPARE(m->elementInfo()->frame.width(), drawn.width() + 8);
    QCOMPARE(m->elementInfo()->frame.height(), drawn.height() + 8);

    // Held: its place read again on the next pass, still not measured where it is over-long
    // (the field's place stands for it), and not detected again.
    f.fakes.ax->calls.clear();
    f.sleeper.advance(500ms);
    QCOMPARE(f.fakes.ax->calls.filter(QStringLiteral("param field AXBoundsForRange")).isEmpty(), !measured);
    // The range, and no read of the text.
    QCOMPARE(f.fakes.ax->calls.filter(QRegularExpression(QStringLiteral("^copy field AXSelectedText"))).size(), 1);
    QVERIFY(m->elementInfo());
    m->disableMonitoring();
}

void HeldTest::failedDetectionIsTriedAgain_data()
{
    QTest::addColumn<QString>("failure"); // on the pass that first meets the selection
    QTest::newRow("selected text unreadable") << "unreadable";
    QTest::newRow("selected text read empty") << "empty";
    // A browser still fetching its bounds: neither the field's frame nor a frame elsewhere is
    // published meanwhile.
    QTest::newRow("selection's place not known yet") << "placeNotYet";
}

// A pass whose detection failed over a selection found nothing to hold: the selection, still
// there, is detected again on a later pass and published, without a notice or any change.
void HeldTest::failedDetectionIsTriedAgain()
{
    QFETCH(QString, failure);
    MonitorFixture f;
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    QVERIFY(!m->elementInfo());

    // Selected, announced; the toolkit fails the detection's read of the text this once.
    f.field->text(QStringLiteral("hello brave world"), {6, 5});
    if (failure == QLatin1String("unreadable"))
        f.field->failRead(ax::SelectedText);
    else if (failure == QLatin1String("placeNotYet"))
        f.field->failRead(ax::BoundsForRange, AXError::cannotComplete);
    else
        f.field->set(ax::SelectedText, QString());
    ++*f.fakes.ax->selectionNotices;
    f.sleeper.advance(500ms);
    QVERIFY(!m->elementInfo());

    f.field->readFailures.clear();
    f.field->text(QStringLiteral("hello brave world"), {6, 5});
    f.sleeper.advance(500ms);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
    // Where the selection is (100, 200, 50, 20), padded by 4; not the field's (10, 10, 700, 500).
    QCOMPARE(m->elementInfo()->frame.size(), QSizeF(58, 28));
    m->disableMonitoring();
}

void HeldTest::selectionMadeByKeysIsReportedWhole_data()
{
    QTest::addColumn<int>("keyPeriodMs"); // between two Shift+Right presses
    QTest::newRow("keys at typing speed") << 80;
    QTest::newRow("keys held, repeating") << 30;
    QTest::newRow("keys slower than the spacing") << 150;
}

// A word selected a character at a time brings a pass forward per key: the button follows each
// step, and the selection it stays for, the whole word, is the one reported, once.
void HeldTest::selectionMadeByKeysIsReportedWhole()
{
    QFETCH(int, keyPeriodMs);
    MonitorFixture f;
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 0});
    f.takeEvents();
    for (int length = 1; length <= 5; ++length) {
        f.field->text(QStringLiteral("hello brave world"), {6, length});
        f.fakes.ax->sendEvent(42, AXBackend::Notice::content);
        drainEvents();
        f.sleeper.advance(std::chrono::milliseconds(keyPeriodMs));
    }
    f.sleeper.advance(1000ms);
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
    const QStringList detected = f.takeEvents().filter(QStringLiteral("selected_text_detected"));
    QCOMPARE(detected.size(), 1);
    QVERIFY2(detected.first().contains(QStringLiteral("text_length=5")), qPrintable(detected.first()));
    m->disableMonitoring();
}

namespace {
using Saw = PassDecision::Saw;
using Read = PassDecision::Read;

// A pass after one that found nothing selected, in the application still in front, which said
// nothing since and whose toolkit announces its moves.
PassDecision quietAfterUnselected(int skipped = 0)
{
    PassDecision p;
    p.saw = Saw::unselected;
    p.passesSkipped = skipped;
    p.sameFront = true;
    p.noticesStood = true;
    p.announces = true;
    return p;
}
// The same after one that found a selection.
PassDecision quietAfterSelection()
{
    PassDecision p;
    p.saw = Saw::selection;
    p.noticesStood = true;
    p.announces = true;
    return p;
}
// The same where its toolkit announces every move of its view too, all of it heard since the
// selection was read, in the application still in front.
PassDecision quietHeld(int skipped = 0)
{
    PassDecision p = quietAfterSelection();
    p.passesSkipped = skipped;
    p.sameFront = true;
    p.announcesViewMoves = true;
    p.viewMovesHeard = true;
    return p;
}
template<class F>
PassDecision with(PassDecision p, F change)
{
    change(p);
    return p;
}
PassDecision found(PassDecision p, bool same)
{
    p.sameElement = same;
    return p;
}
PassDecision read(PassDecision p, bool selected, bool sameOffsets, bool sameSelection)
{
    p.selected = selected;
    p.sameOffsets = sameOffsets;
    p.sameSelection = sameSelection;
    return p;
}
} // namespace

// The decision alone, step by step: before the lookup, once the element is found, once its
// offsets are read. The limits are the monitor's (19 passes stand on an application's silence,
// without a selection or over a held one).
void HeldTest::passDecision_data()
{
    QTest::addColumn<PassDecision>("pass");
    QTest::addColumn<Read>("next");
    QTest::addColumn<bool>("caught"); // the process is not trusted again
    const auto noNotice = [](PassDecision &p) { p.noticesStood = false; };
    const auto caughtBefore = [](PassDecision &p) { p.caughtSilent = true; };

    // Before the lookup.
    QTest::newRow("first pass: looks") << PassDecision() << Read::lookup << false;
    QTest::newRow("nothing selected, silence trusted") << quietAfterUnselected() << Read::stop << false;
    QTest::newRow("nothing selected, 19th pass trusted") << quietAfterUnselected(18) << Read::stop << false;
    QTest::newRow("nothing selected, the 20th pass checks") << quietAfterUnselected(19) << Read::lookup << false;
    QTest::newRow("nothing selected, a notice since")
        << with(quietAfterUnselected(), noNotice) << Read::lookup << false;
    QTest::newRow("nothing selected, another application in front")
        << with(quietAfterUnselected(), [](auto &p) { p.sameFront = false; }) << Read::lookup << false;
    QTest::newRow("nothing selected, no application known in front")
        << with(quietAfterUnselected(), [](auto &p) { p.frontKnown = false; }) << Read::lookup << false;
    QTest::newRow("nothing selected, a toolkit that does not announce")
        << with(quietAfterUnselected(), [](auto &p) { p.announces = false; }) << Read::lookup << false;
    QTest::newRow("nothing selected, a process caught moving silently")
        << with(quietAfterUnselected(), caughtBefore) << Read::lookup << false;
    QTest::newRow("a selection, its view's moves not announced: looked up")
        << quietAfterSelection() << Read::lookup << false;
    QTest::newRow("selection held, every move announced and heard") << quietHeld() << Read::stop << false;
    QTest::newRow("selection held, 19th pass trusted") << quietHeld(18) << Read::stop << false;
    QTest::newRow("selection held, the 20th pass checks") << quietHeld(19) << Read::lookup << false;
    QTest::newRow("selection held, a notice since") << with(quietHeld(), noNotice) << Read::lookup << false;
    QTest::newRow("selection held, not read since its moves are listened to")
        << with(quietHeld(), [](auto &p) { p.viewMovesHeard = false; }) << Read::lookup << false;
    const auto viewSilent = [](PassDecision &p) { p.announcesViewMoves = false; };
    QTest::newRow("selection held, a toolkit whose view moves silently: its place alone")
        << with(quietHeld(), viewSilent) << Read::place << false;
    QTest::newRow("selection held, its place read where it was")
        << with(quietHeld(), [&](auto &p) { viewSilent(p), p.samePlace = true; }) << Read::stop << false;
    QTest::newRow("selection held, its place read elsewhere: looked up")
        << with(quietHeld(), [&](auto &p) { viewSilent(p), p.samePlace = false; }) << Read::lookup << false;
    QTest::newRow("selection held, its view silent, the 20th pass checks")
        << with(quietHeld(19), viewSilent) << Read::lookup << false;
    QTest::newRow("selection held, its view silent, a notice since")
        << with(with(quietHeld(), viewSilent), noNotice) << Read::lookup << false;
    QTest::newRow("selection held, another application in front")
        << with(quietHeld(), [](auto &p) { p.sameFront = false; }) << Read::lookup << false;
    QTest::newRow("selection held, a process caught moving silently")
        << with(quietHeld(), caughtBefore) << Read::lookup << false;

    // Once the focused element is found.
    QTest::newRow("nothing selected, same element, quiet: one question")
        << found(quietAfterUnselected(19), true) << Read::hasSelectedText << false;
    QTest::newRow("nothing selected, same element, a notice: the range")
        << found(with(quietAfterUnselected(), noNotice), true) << Read::selectionRange << false;
    QTest::newRow("nothing selected, same element, caught before: the range")
        << found(with(quietAfterUnselected(), caughtBefore), true) << Read::selectionRange << false;
    QTest::newRow("focus moved without a notice: caught")
        << found(quietAfterUnselected(19), false) << Read::selectionRange << true;
    QTest::newRow("focus moved while another application came in front: not caught")
        << found(with(quietAfterUnselected(), [](auto &p) { p.sameFront = false; }), false) << Read::selectionRange
        << false;
    QTest::newRow("focus moved with a notice: not caught")
        << found(with(quietAfterUnselected(), noNotice), false) << Read::selectionRange << false;
    // Once looked up, a held selection's offsets are read.
    QTest::newRow("selection held, quiet: read again")
        << found(quietAfterSelection(), true) << Read::selectionRange << false;
    QTest::newRow("selection held, a notice")
        << found(with(quietAfterSelection(), noNotice), true) << Read::selectionRange << false;
    QTest::newRow("selection held, a process caught before")
        << found(with(quietAfterSelection(), caughtBefore), true) << Read::selectionRange << false;
    QTest::newRow("selection, another element focused")
        << found(quietAfterSelection(), false) << Read::selectionRange << false;
    QTest::newRow("first pass, an element found") << found(PassDecision(), false) << Read::selectionRange << false;

    // Once the offsets are read.
    QTest::newRow("nothing selected: the pass concludes")
        << read(found(PassDecision(), false), false, false, false) << Read::stop << false;
    QTest::newRow("a new selection: detected")
        << read(found(PassDecision(), false), true, false, false) << Read::detection << false;
    QTest::newRow("the same selection again: not detected again")
        << read(found(quietAfterSelection(), true), true, true, true) << Read::stop << false;
    QTest::newRow("the same offsets elsewhere (scrolled): detected")
        << read(found(quietAfterSelection(), true), true, true, false) << Read::detection << false;
    QTest::newRow("moved without a notice where every move is announced: caught")
        << read(found(quietHeld(19), true), true, true, false) << Read::detection << true;
    QTest::newRow("where it was at the check: not caught")
        << read(found(quietHeld(19), true), true, true, true) << Read::stop << false;
    QTest::newRow("a held selection moved without a notice: caught")
        << read(found(quietAfterSelection(), true), true, false, false) << Read::detection << true;
    QTest::newRow("a selection moved with a notice: not caught")
        << read(found(with(quietAfterSelection(), noNotice), true), true, false, false) << Read::detection << false;
    QTest::newRow("a selection where the question said none would be: caught")
        << read(found(quietAfterUnselected(19), true), true, false, false) << Read::detection << true;
}

void HeldTest::passDecision()
{
    QFETCH(PassDecision, pass);
    QFETCH(Read, next);
    QFETCH(bool, caught);
    const PassDecision::Answer answer = pass.decide({19, 19});
    QCOMPARE(int(answer.read), int(next));
    QCOMPARE(answer.caughtSilent, caught);
    // A pass that reads nothing more names what proves that nothing changed; one that reads names
    // nothing.
    QCOMPARE(answer.proof != PassDecision::Proof::none, next == Read::stop);
}

QTEST_GUILESS_MAIN(HeldTest)
#include "tst_held.moc"
