// The monitor over a held selection: its place is read on every pass, and it is detected
// again only where its offsets, place or text changed; and the pass decision alone, step by step.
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
    void heldSelectionIsReadEveryPass_data();
    void heldSelectionIsReadEveryPass();
    void overLongSelectionIsNotMeasured_data();
    void overLongSelectionIsNotMeasured();
    void failedDetectionIsTriedAgain_data();
    void failedDetectionIsTriedAgain();
    void selectionMadeByKeysIsReportedWhole_data();
    void selectionMadeByKeysIsReportedWhole();
    void passDecision_data();
    void passDecision();
};

void HeldTest::heldSelectionIsReadEveryPass_data()
{
    QTest::addColumn<QString>("change");    // made while the selection is held
    QTest::addColumn<qint64>("configured"); // whose window the window system says moved; 0: none
    QTest::newRow("selection moved, announced") << "announced" << qint64(0);
    QTest::newRow("window moved: its configure notice") << "moved" << qint64(42);
    QTest::newRow("window moved, another application's notice") << "moved" << qint64(77);
    QTest::newRow("view scrolled: the same offsets elsewhere, no notice") << "moved" << qint64(0);
    QTest::newRow("selection moved without a notice") << "silent" << qint64(0);
}

// A held selection's offsets and place are read on every pass, since a scroll, a resize or new
// text in its view moves it with no event: whatever moved it, the next pass publishes where it
// is now. A pass that finds it where it was reads no text and publishes nothing.
void HeldTest::heldSelectionIsReadEveryPass()
{
    QFETCH(QString, change);
    QFETCH(qint64, configured);
    MonitorFixture f;
    auto m = announcingMonitor(f, QStringLiteral("hello brave world"), {6, 5});
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
    const QRectF frame = m->elementInfo()->frame;

    const auto count = [&](const char *pattern) {
        return f.fakes.ax->calls.filter(QRegularExpression(QLatin1String(pattern))).size();
    };
    int notes = 0;
    connect(m.get(), &AccessibilityManagerImpl::objectWillChange, this, [&] { ++notes; });
    f.fakes.ax->calls.clear();
    f.sleeper.advance(1500ms); // three passes over the selection where it was
    QCOMPARE(count("^copy field AXSelectedTextRange$"), 3);
    QCOMPARE(count("^param field AXBoundsForRange"), 3);
    QCOMPARE(count("^copy field AX(SelectedText|Value)$"), 0); // not detected again
    QCOMPARE(notes, 0);

    if (change == QLatin1String("announced")) {
        f.field->text(QStringLiteral("hello brave world"), {12, 5});
        ++*f.fakes.ax->selectionNotices;
    } else if (change == QLatin1String("moved")) {
        f.field->selectionBounds(QRectF(300, 250, 50, 20));
        if (configured)
            emit f.fakes.workspace->activeWindowConfigured(configured);
    } else {
        f.field->text(QStringLiteral("hello brave world"), {12, 5});
    }
    f.sleeper.advance(500ms);
    if (change == QLatin1String("moved")) {
        QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));
        QCOMPARE(m->elementInfo()->frame, frame.translated(200, -50));
    } else {
        QCOMPARE(m->elementInfo()->text, QStringLiteral("world"));
    }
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
// offsets are read. The limit is the monitor's (19 passes without a selection stand on its silence).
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
    QTest::newRow("a selection is looked up each pass") << quietAfterSelection() << Read::lookup << false;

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
    // A held selection is read again whatever was heard: a scroll moves it without an event.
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
    const PassDecision::Answer answer = pass.decide({19});
    QCOMPARE(int(answer.read), int(next));
    QCOMPARE(answer.caughtSilent, caught);
    // A pass that reads nothing more names what proves that nothing changed; one that reads names
    // nothing.
    QCOMPARE(answer.proof != PassDecision::Proof::none, next == Read::stop);
}

QTEST_GUILESS_MAIN(HeldTest)
#include "tst_held.moc"
