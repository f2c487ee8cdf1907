// Which strategy writes a suggestion, into what, and what is never written into; the clipboard
// a paste borrows, given back.
#include "InjectionFixture.h"
#include "platform/clipboard/ClipboardRestores.h"
#include "support/LogCapture.h"

#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

// Runs DefaultTextInjectionService against a fake accessibility tree, workspace, clipboard and
// keyboard, then checks what became of the field. The tests build a MonitorFixture, whose field
// starts as "hello brave world" with "brave" selected, arrange failures on it, take an ElementInfo
// as detection would give it, and call inject(). That returns -1 for success or an error code; the
// field's text, the posted strokes and the recorded writes show which path was taken. The order
// matters: wirePaste() and the failures have to be in place before inject(), and a handler that
// wraps onStroke has to come after wirePaste(). Pending clipboard restores live in
// ClipboardRestores::shared(), outside any one fixture.
class InjectionTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: strategies_data() fills the table, then strategies() runs
    // once for each row of it. Renaming one without the other leaves the QFETCH calls without
    // data.
    void strategies_data();
    void strategies();
    void neverOutsideSelection_data();
    void neverOutsideSelection();
    void overLongSelectionNeverWritten_data();
    void overLongSelectionNeverWritten();
    void onlyTheDetectedProcess();
    void unknownApplication();
    void staleOrProtectedElement();
    void clipboardRestored_data();
    void clipboardRestored();
    void focusOnlyWhenNeeded();
    void selectAllCountsUtf16();
    void clipboardRestoredAtQuit();
    void keysOnlyWhereTheFocusIs_data();
    void keysOnlyWhereTheFocusIs();
    void nativeWaylandTarget_data();
    void nativeWaylandTarget();
    void nativeWaylandPaste_data();
    void nativeWaylandPaste();
};

// The rows walk down the fallback chain by breaking one more step at a time. A plain application
// tries the accessible write first and pastes last; a browser pastes first and falls back to the
// accessible writes. Each row streams its values in the order of the columns.
void InjectionTest::strategies_data()
{
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QStringList>("failing"); // "selectedText", "value", "keys", "pasteIgnored", "valueRead"
    QTest::addColumn<QString>("step");        // log line of the step that wrote; "" = error thrown
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<Strokes>("strokes");
    QTest::addColumn<QString>("fallbackLine"); // a failure line expected on the way, or ""

    // Only "brave" may change: "hello " before it and " world" after it are part of the expected
    // text, so a write that took in too much would show.
    const QString hi = QStringLiteral("hello hi world");
    const QString orig = QStringLiteral("hello brave world");
    QTest::newRow("selection: attribute")
        << false << true << QStringList{} << "Replaced selected text via kAXSelectedTextAttribute" << hi << Strokes{}
        << "";
    QTest::newRow("selection: attribute fails, paste")
        << false << true << QStringList{"selectedText"} << "Replaced selected text via clipboard paste" << hi
        << Strokes{ctrlV} << "Direct selected text failed (-25204), trying clipboard";
    // The stroke is posted but the field keeps its text. The service has to notice this by looking
    // at the field after the paste, so the row ends in an error although ctrlV was sent.
    QTest::newRow("selection: paste changes nothing")
        << false << true << QStringList{"selectedText", "pasteIgnored"} << "" << orig << Strokes{ctrlV}
        << "Paste did not change the field";
    // Here the key press itself fails, so the stroke list stays empty, unlike in the row before,
    // where the key went out and had no effect.
    QTest::newRow("selection: keys not posted")
        << false << true << QStringList{"selectedText", "keys"} << "" << orig << Strokes{} << "";
    QTest::newRow("browser selection: paste")
        << true << true << QStringList{} << "Browser: Replaced selected text via clipboard paste" << hi
        << Strokes{ctrlV} << "";
    // The ctrlV stays in the expected strokes although the paste did nothing: the list records
    // what was sent, and the step names what finally wrote.
    QTest::newRow("browser selection: paste ignored, attribute")
        << true << true << QStringList{"pasteIgnored"} << "Browser: Replaced selected text via kAXSelectedTextAttribute"
        << hi << Strokes{ctrlV} << "";
    QTest::newRow("browser selection: all fail")
        << true << true << QStringList{"keys", "selectedText"} << "" << orig << Strokes{} << "";
    const QString whole = QStringLiteral("brave"); // without a selection flag: the field's whole text
    QTest::newRow("value: attribute") << false << false << QStringList{} << "Injected via kAXValueAttribute"
                                      << "hi" << Strokes{} << "";
    // Select-all replace selects the whole field through accessibility and then writes the
    // selected text, so it needs no keys. That is why the next row must break "selectedText" as
    // well to get to the paste.
    QTest::newRow("value: select-all replace")
        << false << false << QStringList{"value"} << "Injected via select-all-replace"
        << "hi" << Strokes{} << "Direct value failed (-25204), trying select-all strategy";
    // With no selection to paste over, ctrlA has to come before ctrlV; a lone ctrlV would insert
    // "hi" at the caret and leave "brave" beside it.
    QTest::newRow("value: paste with select-all")
        << false << false << QStringList{"value", "selectedText"} << "Injected via clipboard paste"
        << "hi" << Strokes{ctrlA, ctrlV} << "";
    // With the value unreadable a paste could not be checked afterwards, so no key is expected at
    // all, not even ctrlA.
    QTest::newRow("value: unreadable field, nothing written")
        << false << false << QStringList{"value", "selectedText", "valueRead", "pasteIgnored"} << "" << whole
        << Strokes{} << "";
    QTest::newRow("value: all fail") << false << false << QStringList{"value", "selectedText", "keys"} << "" << whole
                                     << Strokes{} << "";
    QTest::newRow("browser value: paste") << true << false << QStringList{} << "Browser: Injected via clipboard paste"
                                          << "hi" << Strokes{ctrlA, ctrlV} << "";
    QTest::newRow("browser value: attribute")
        << true << false << QStringList{"keys"} << "Browser: Injected via kAXValueAttribute"
        << "hi" << Strokes{} << "";
    // Both keys and the value write fail, which leaves the selected-text write over the whole
    // range as the last way in.
    QTest::newRow("browser value: select-all replace")
        << true << false << QStringList{"keys", "value"} << "Browser: Injected via select-all-replace"
        << "hi" << Strokes{} << "";
    QTest::newRow("browser value: all fail")
        << true << false << QStringList{"keys", "value", "selectedText"} << "" << whole << Strokes{} << "";
}

// Turns the words in the "failing" column into faults of the fakes, injects "hi" once, and
// compares text, result, log and strokes with the row.
void InjectionTest::strategies()
{
    QFETCH(bool, browser);
    QFETCH(bool, selection);
    QFETCH(QStringList, failing);
    QFETCH(QString, step);
    QFETCH(QString, textAfter);
    QFETCH(Strokes, strokes);
    QFETCH(QString, fallbackLine);

    MonitorFixture f;
    const QString appId = browser ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("org.xfce.mousepad");
    // The same id goes into the running application and into the ElementInfo, so the service finds
    // the application to activate, and the id decides between the browser order and the plain one.
    f.fakes.workspace->apps.first().appId = appId;
    // An empty range at position 0 stands for a caret without a selection, so the service has to
    // replace the whole value.
    if (!selection)
        f.field->text(QStringLiteral("brave"), {0, 0});
    // With false as second argument the strokes are still recorded but leave the field as it is,
    // which is how an application that ignores a paste looks from outside.
    wirePaste(f, !failing.contains(QLatin1String("pasteIgnored")));
    if (failing.contains(QLatin1String("selectedText")))
        f.field->failWrite(ax::SelectedText);
    if (failing.contains(QLatin1String("value")))
        f.field->failWrite(ax::Value);
    if (failing.contains(QLatin1String("valueRead")))
        f.field->failRead(ax::Value);
    f.fakes.keys->fails = failing.contains(QLatin1String("keys"));

    // Capturing begins before the service exists, so that the first line seen below really is the
    // first one the service wrote.
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    const int code = inject(f, service, QStringLiteral("hi"), infoFor(f, appId, selection));
    const QStringList lines = log.linesOf(QStringLiteral("TextInjectionService"));
    QCOMPARE(f.field->textValue(), textAfter);
    // An empty step means that the whole chain failed. The completion line must then be missing
    // too, or the log would report a success that the caller was told is an error.
    if (step.isEmpty()) {
        QCOMPARE(code, int(AccessibilityError::failedToInjectText));
        QVERIFY(!lines.contains(QStringLiteral("Text injection completed successfully")));
    } else {
        QCOMPARE(code, -1);
        QVERIFY2(lines.contains(step), qPrintable(lines.join(QLatin1String(" | "))));
        // The step kept by the service and the line in the log are the same string, so changing
        // the wording of one breaks this comparison.
        QCOMPARE(service.lastSucceededStep(), step);
        QCOMPARE(lines.last(), QStringLiteral("Text injection completed successfully"));
    }
    // The whole list is compared, so a missing, additional or reordered stroke fails the row:
    // {ctrlV, ctrlA} is not {ctrlA, ctrlV}.
    QCOMPARE(f.fakes.keys->posted, strokes);
    if (!fallbackLine.isEmpty())
        QVERIFY2(lines.contains(fallbackLine), qPrintable(lines.join(QLatin1String(" | "))));
    QCOMPARE(lines.first(), QStringLiteral("Starting text injection, text length: 2"));
    // This holds on the failing rows as well, since the application is activated before the
    // strategies are tried.
    QVERIFY(lines.contains(QStringLiteral("Activated application: Mousepad")));
}

// The strategy's decisions on every kind of field: whatever happens, the text outside the
// selection stays as it was.
void InjectionTest::neverOutsideSelection_data()
{
    QTest::addColumn<bool>("element");        // detection handed on its element
    QTest::addColumn<QString>("readable");    // "yes", "no", "before": readable until the paste
    QTest::addColumn<bool>("whole");          // the field's whole text is the selection
    QTest::addColumn<bool>("same");           // the suggestion equals the selection
    QTest::addColumn<bool>("attribute");      // the selected-text write works (else: paste)
    QTest::addColumn<QString>("selectedNow"); // the selection at injection time ("" = as detected)
    QTest::addColumn<int>("code");            // -1: success
    QTest::addColumn<QString>("after");

    // Kept as an int because Qt Test checks the type of each streamed value against its column,
    // and an enumerator would not match a column of int.
    const int noElement = AccessibilityError::failedToGetFocusedElement;
    const QString orig = QStringLiteral("hello brave world");
    const QString calm = QStringLiteral("hello calm world");
    // The field is readable and writable here, yet without the element from detection the service
    // must not go looking for another one to write into.
    QTest::newRow("no element") << false << "yes" << false << false << true << "" << noElement << orig;
    QTest::newRow("no element, whole text") << false << "yes" << true << false << true << "" << noElement << "brave";
    QTest::newRow("attribute") << true << "yes" << false << false << true << "" << -1 << calm;
    QTest::newRow("paste") << true << "yes" << false << false << false << "" << -1 << calm;
    QTest::newRow("paste, whole text") << true << "yes" << true << false << false << "" << -1 << "calm";
    // The text wanted is already there, so the call counts as a success without touching anything.
    QTest::newRow("same text, nothing written") << true << "yes" << false << true << true << "" << -1 << orig;
    QTest::newRow("same text, paste path") << true << "yes" << false << true << false << "" << -1 << orig;
    // A selection that cannot be read back at the moment of writing is not proven the user's.
    QTest::newRow("unreadable: not proven, nothing written")
        << true << "no" << false << false << true << "" << refused << orig;
    QTest::newRow("unreadable: no blind paste") << true << "no" << false << false << false << "" << refused << orig;
    QTest::newRow("unreadable whole text: no blind paste")
        << true << "no" << true << false << false << "" << refused << "brave";
    // What the paste wrote cannot be read back: never told as written (the field's text is what
    // the application made of the keys).
    QTest::newRow("unreadable after paste, whole text: not known")
        << true << "before" << true << false << false << "" << notVerified << "calm";
    // The text does end up as "hello calm world", but the service cannot read that, so it must
    // answer notVerified and not success.
    QTest::newRow("unreadable after paste: not known")
        << true << "before" << false << false << false << "" << notVerified << calm;
    // Detection saw "brave", while "world" is selected at the moment of writing. The write itself
    // would work, so the refusal can only come from comparing the two.
    QTest::newRow("selection moved since detection")
        << true << "yes" << false << false << true << "world" << refused << orig;
}

// The fakes are set up so that a careless write would succeed; the row passes only if the service
// itself decides against it.
void InjectionTest::neverOutsideSelection()
{
    QFETCH(bool, element);
    QFETCH(QString, readable);
    QFETCH(bool, whole);
    QFETCH(bool, same);
    QFETCH(bool, attribute);
    QFETCH(QString, selectedNow);
    QFETCH(int, code);
    QFETCH(QString, after);
    const int noElement = AccessibilityError::failedToGetFocusedElement;

    MonitorFixture f;
    // Position 0 and length 5 cover all of "brave", so the selection and the field's value are the
    // same text.
    if (whole)
        f.field->text(QStringLiteral("brave"), {0, 5});
    // Moves the selection and keeps the text: in "hello brave world" position 12 with length 5 is
    // "world".
    if (!selectedNow.isEmpty())
        f.field->text(f.field->textValue(), {12, 5});
    if (!attribute)
        f.field->failWrite(ax::SelectedText);
    // Both reads have to fail, since either the value or the selected text could otherwise serve
    // to confirm the selection.
    if (readable == QLatin1String("no"))
        f.field->failRead(ax::Value).failRead(ax::SelectedText);
    wirePaste(f, true);
    if (readable == QLatin1String("before")) {
        // A copy of the handler set by wirePaste() is kept and wrapped. The paste runs first and
        // only then do reads of the value fail, so the check before the paste passes and the one
        // after it cannot.
        auto paste = f.fakes.keys->onStroke;
        f.fakes.keys->onStroke = [&f, paste](const FakeKeySynthesizer::Stroke &s) {
            paste(s);
            f.field->failRead(ax::Value);
        };
    }
    // The info still names "brave" as the selected text, whatever the field has selected by now;
    // that difference is what the moved-selection row tests.
    std::optional<ElementInfo> info = infoFor(f, QStringLiteral("org.xfce.mousepad"), true);
    if (!element)
        info->element.reset();
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, same ? QStringLiteral("brave") : QStringLiteral("calm"), info), code);
    QCOMPARE(f.field->textValue(), after);
    // These rows must end before anything is touched. Setting the focus would count among the
    // writes, and bringing the application forward among the workspace calls, so both have to wait
    // until the decision is made.
    if (same || code == noElement) {
        QVERIFY(f.fakes.ax->writes().isEmpty());
        QVERIFY(f.fakes.keys->posted.isEmpty());
        QVERIFY(f.fakes.workspace->calls.isEmpty());
    }
}

// One length exactly at the bound and one a single character above it fix the limit as inclusive:
// selectionLengthBound characters are still replaced, one more is not.
void InjectionTest::overLongSelectionNeverWritten_data()
{
    QTest::addColumn<int>("length");     // characters selected
    QTest::addColumn<bool>("attribute"); // the selected-text write works (else: paste)
    QTest::addColumn<bool>("written");
    const int bound = int(ax::selectionLengthBound);
    QTest::newRow("at the bound, attribute") << bound << true << true;
    QTest::newRow("over the bound, attribute") << bound + 1 << true << false;
    // The failing attribute write would normally lead to the paste, so this row shows that the
    // fallback obeys the limit too.
    QTest::newRow("over the bound, paste") << bound + 1 << false << false;
}

// Only the start of an over-long selection is known: nothing is written over it, by any path.
void InjectionTest::overLongSelectionNeverWritten()
{
    QFETCH(int, length);
    QFETCH(bool, attribute);
    QFETCH(bool, written);
    MonitorFixture f;
    // The " tail" behind the run of letters shows whether a replacement stopped where the
    // selection ends.
    const QString selected(length, QLatin1Char('a'));
    const QString before = selected + QStringLiteral(" tail");
    f.field->text(before, {0, length});
    if (!attribute)
        f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    // The full selected text is handed over as detected, so the refusal comes from its length and
    // not from a mismatch with the field.
    const int code =
        inject(f, service, QStringLiteral("calm"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true, selected));
    QCOMPARE(code, written ? -1 : int(AccessibilityError::failedToInjectText));
    QCOMPARE(f.field->textValue(), written ? QStringLiteral("calm tail") : before);
    if (!written) {
        // Not even the focus is set, so the length has to be checked before the service starts to
        // prepare the field.
        QVERIFY(f.fakes.ax->writes().isEmpty());
        QVERIFY(f.fakes.keys->posted.isEmpty());
    }
}

// Two processes of one application: the text goes into the one the selection was made in.
void InjectionTest::onlyTheDetectedProcess()
{
    MonitorFixture f;
    // The second process has the same application id as the first. A search by id alone could find
    // process 42 first and bring the wrong window forward.
    f.fakes.workspace->apps.append({43, QStringLiteral("Mousepad 2"), QStringLiteral("org.xfce.mousepad")});
    auto other = f.fakes.ax->addApplication(43, QStringLiteral("mousepad"));
    auto otherField =
        other->add(QStringLiteral("window"), ax::RoleWindow)->add(QStringLiteral("other"), ax::RoleTextArea);
    // Both fields hold the same text and the same selection, so the text cannot tell them apart;
    // only the element and the process can.
    otherField->text(QStringLiteral("hello brave world"), {6, 5});
    other->link(ax::FocusedUIElement, otherField);

    ElementInfo info = infoFor(f, QStringLiteral("org.xfce.mousepad"), true);
    // The info was built for the fixture's own field; process and element are both redirected
    // here, because the service checks that they belong together.
    info.processIdentifier = 43;
    info.element = f.fakes.ax->reference(otherField);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), info), -1);
    QCOMPARE(otherField->textValue(), QStringLiteral("hello calm world"));
    QCOMPARE(f.field->textValue(), QStringLiteral("hello brave world"));
    // The exact list shows that the second process was unhidden and then activated, and that the
    // first was left alone.
    QCOMPARE(f.fakes.workspace->calls,
             QStringList({QStringLiteral("unhide Mousepad 2"), QStringLiteral("activate Mousepad 2")}));

    // An element that is not of the process detection named is refused.
    info.processIdentifier = 42;
    // The element still belongs to process 43 while the info now says 42. Were only the element
    // looked at, "x" would be written.
    QCOMPARE(inject(f, service, QStringLiteral("x"), info), int(AccessibilityError::invalidUIElement));
    QCOMPARE(otherField->textValue(), QStringLiteral("hello calm world"));
}

// With no running application to match, there is nothing to activate, but the element from
// detection is enough to write through. The missing application is logged and does not end the
// injection.
void InjectionTest::unknownApplication()
{
    MonitorFixture f;
    f.fakes.workspace->apps.clear();
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), infoFor(f, QStringLiteral("com.example.gone"), true)), -1);
    const QStringList lines = log.linesOf(QStringLiteral("TextInjectionService"));
    QVERIFY(lines.contains(QStringLiteral("Target application not found")));
    QVERIFY(f.fakes.workspace->calls.isEmpty());
    QCOMPARE(f.field->textValue(), QStringLiteral("hello calm world"));
}

// Two refusals with different codes: an element that can no longer name its process is invalid,
// while a password field is a valid element that no strategy may write into.
void InjectionTest::staleOrProtectedElement()
{
    MonitorFixture f;
    // Asking the element for its process now fails, as it does for an element whose application
    // has gone, so it cannot be matched with the process detection named.
    f.field->failPid();
    DefaultTextInjectionService stale(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, stale, QStringLiteral("x"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true)),
             int(AccessibilityError::invalidUIElement));

    MonitorFixture g;
    g.field->set(ax::Role, ax::RoleSecureTextField);
    // The paste is wired to work, so an attempt to reach the protected field by keys would leave a
    // stroke behind and fail the test.
    wirePaste(g, true);
    DefaultTextInjectionService secret(nullptr, g.fakes.platform(&g.sleeper));
    QCOMPARE(inject(g, secret, QStringLiteral("x"), infoFor(g, QStringLiteral("org.xfce.mousepad"), true)),
             int(AccessibilityError::failedToInjectText));
    QVERIFY(g.fakes.ax->writes().isEmpty());
    QVERIFY(g.fakes.keys->posted.isEmpty());
}

void InjectionTest::clipboardRestored_data()
{
    QTest::addColumn<bool>("startEmpty");
    QTest::addColumn<bool>("copyMeanwhile");
    QTest::newRow("text and image come back") << false << false;
    QTest::newRow("an empty clipboard stays empty") << true << false;
    // What the user copies after the paste is newer than the snapshot, and putting the snapshot
    // back would destroy it.
    QTest::newRow("a copy made meanwhile is kept") << false << true;
}

// A paste puts the suggestion on the clipboard, and the old contents come back 500 ms later. The
// fake clock is moved by hand, so the moment is checked to the millisecond without waiting.
void InjectionTest::clipboardRestored()
{
    QFETCH(bool, startEmpty);
    QFETCH(bool, copyMeanwhile);
    MonitorFixture f;
    // Without this failure the accessible write would succeed and the clipboard would never be
    // borrowed.
    f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    // Two formats, one of them binary, show that the whole clipboard is kept and not just its
    // text. The length 9 counts the byte \x89, "PNG", the space and "fake".
    const ClipboardSnapshot before{{{QStringLiteral("text/plain"), QByteArray("mine")},
                                    {QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9)}}};
    if (!startEmpty)
        f.fakes.clipboard->contents = before;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("hi"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true)), -1);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("hi")); // restored only later
    if (copyMeanwhile)
        f.fakes.clipboard->setText(QStringLiteral("copied later"));
    // One millisecond before the restore is due the suggestion must still be there, since an
    // application that is slow to handle the paste may read the clipboard late.
    f.sleeper.advance(499ms);
    QCOMPARE(f.fakes.clipboard->text(), copyMeanwhile ? QStringLiteral("copied later") : QStringLiteral("hi"));
    // 499 ms and 1 ms make the 500 ms at which the restore runs.
    f.sleeper.advance(1ms);
    if (copyMeanwhile)
        QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("copied later"));
    else if (startEmpty)
        QVERIFY(f.fakes.clipboard->contents.isEmpty());
    else
        QCOMPARE(f.fakes.clipboard->contents.items, before.items);
}

// The first field is not focused, so the service sets the focus before writing; the second already
// has it and must be spared the additional write.
void InjectionTest::focusOnlyWhenNeeded()
{
    MonitorFixture f;
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    inject(f, service, QStringLiteral("hi"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true));
    QVERIFY(f.fakes.ax->writes().contains(QStringLiteral("set field AXFocused")));
    QVERIFY(log.contains(QStringLiteral("Element focused successfully")));

    MonitorFixture g;
    g.field->set(ax::Focused, true);
    DefaultTextInjectionService again(nullptr, g.fakes.platform(&g.sleeper));
    inject(g, again, QStringLiteral("hi"), infoFor(g, QStringLiteral("org.xfce.mousepad"), true));
    // The comparison with the whole list rules out a focus write and also any other change to the
    // element.
    QCOMPARE(g.fakes.ax->writes(), QStringList{QStringLiteral("set field AXSelectedText")});
    QCOMPARE(g.field->textValue(), QStringLiteral("hello hi world"));
}

// U+1F600 is one character to the reader but two UTF-16 units in a QString. The range that selects
// everything must have length 2; with length 1 half of the pair would be left over and the field
// would not read "ok".
void InjectionTest::selectAllCountsUtf16()
{
    MonitorFixture f;
    f.field->text(QStringLiteral("\U0001F600"), {0, 0});
    // The value write would replace the field without any range, so it has to fail for the
    // select-all path to be taken.
    f.field->failWrite(ax::Value);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("ok"),
                    infoFor(f, QStringLiteral("org.xfce.mousepad"), false, QStringLiteral("\U0001F600"))),
             -1);
    QCOMPARE(service.lastSucceededStep(), QStringLiteral("Injected via select-all-replace"));
    QCOMPARE(f.field->textValue(), QStringLiteral("ok"));
    QVERIFY(f.fakes.ax->writes().contains(QStringLiteral("set field AXSelectedTextRange")));
}

// The program quits before the restore is due: every format the user had is put back then.
void InjectionTest::clipboardRestoredAtQuit()
{
    // The first half quits with a restore still owed, the second after the user has copied
    // something else.
    MonitorFixture f;
    f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    const ClipboardSnapshot before{{{QStringLiteral("text/plain"), QByteArray("mine")},
                                    {QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9)}}};
    f.fakes.clipboard->contents = before;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("hi"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true)), -1);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("hi"));
    // The restore has to be registered in the shared object, because the timer alone would be lost
    // when the program ends before it is due.
    QVERIFY(ClipboardRestores::shared().pending() > 0);
    // The clock has not moved since the paste, so it is this call and not the timer that brings
    // the contents back.
    ClipboardRestores::shared().runAll(); // as the quit does
    QCOMPARE(f.fakes.clipboard->contents.items, before.items);
    QCOMPARE(ClipboardRestores::shared().pending(), 0);
    // The restore due later finds nothing owed and leaves a copy made since alone.
    f.fakes.clipboard->setText(QStringLiteral("copied later"));
    // Moves on to the moment the timer was set for. Had runAll() not settled the debt, the old
    // contents would now overwrite "copied later".
    f.sleeper.advance(500ms);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("copied later"));

    // A quit after the user copied something of their own: that copy stays.
    MonitorFixture g;
    g.field->failWrite(ax::SelectedText);
    wirePaste(g, true);
    g.fakes.clipboard->contents = before;
    DefaultTextInjectionService again(nullptr, g.fakes.platform(&g.sleeper));
    QCOMPARE(inject(g, again, QStringLiteral("hi"), infoFor(g, QStringLiteral("org.xfce.mousepad"), true)), -1);
    g.fakes.clipboard->setText(QStringLiteral("copied later"));
    // The clipboard no longer holds what the service put there, so even the forced run has to
    // leave it as it is.
    ClipboardRestores::shared().runAll();
    QCOMPARE(g.fakes.clipboard->text(), QStringLiteral("copied later"));
}

// The user is in another document of the same application, or in another application, when
// the suggestion is accepted: no key is sent (it would land there), the accessible write is
// made where the field takes one, else nothing is written and the menu is told why.
void InjectionTest::keysOnlyWhereTheFocusIs_data()
{
    QTest::addColumn<bool>("browser");      // paste first
    QTest::addColumn<QString>("elsewhere"); // "document", "tab", "application", "unknown", "" (with the user)
    QTest::addColumn<bool>("attribute");    // the selected-text write works
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("after");
    QTest::addColumn<Strokes>("strokes");

    const QString orig = QStringLiteral("hello brave world");
    const QString calm = QStringLiteral("hello calm world");
    // The reference row: with the focus in the field, a browser is pasted into although the
    // accessible write would work too. The rows below expect no strokes, and the difference is
    // where the focus is.
    QTest::newRow("with the user: pasted") << true << "" << true << -1 << calm << Strokes{ctrlV};
    QTest::newRow("another document: accessible write") << true << "document" << true << -1 << calm << Strokes{};
    // A plain application tries the accessible write first; when that fails, the paste that would
    // normally follow is withheld.
    QTest::newRow("another document, no accessible write: refused")
        << false << "document" << false << refused << orig << Strokes{};
    // A browser keeps the field of a tab in the background focused, cut from its window.
    QTest::newRow("tab behind, still focused: accessible write") << true << "tab" << true << -1 << calm << Strokes{};
    QTest::newRow("tab behind, still focused, no accessible write: refused")
        << true << "tab" << false << refused << orig << Strokes{};
    QTest::newRow("another application: accessible write") << true << "application" << true << -1 << calm << Strokes{};
    QTest::newRow("another application, no accessible write: refused")
        << true << "application" << false << refused << orig << Strokes{};
    // Not knowing where the keys would land is treated like knowing that they would land
    // elsewhere.
    QTest::newRow("focus cannot be told: accessible write") << true << "unknown" << true << -1 << calm << Strokes{};
}

// Places the user's focus in a second field or application and makes the fake keyboard deliver
// keys there, so that a stroke sent wrongly would change the user's own text.
void InjectionTest::keysOnlyWhereTheFocusIs()
{
    QFETCH(bool, browser);
    QFETCH(QString, elsewhere);
    QFETCH(bool, attribute);
    QFETCH(int, code);
    QFETCH(QString, after);
    QFETCH(Strokes, strokes);

    MonitorFixture f;
    const QString appId = browser ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("org.xfce.mousepad");
    f.fakes.workspace->apps.first().appId = appId;
    // The document the user opened and typed into; the target's stays behind it.
    const QString typed = QStringLiteral("the user's own");
    FakeAXBackend::NodePtr other = f.window->add(QStringLiteral("other"), ax::RoleTextArea);
    other->text(typed, {typed.size(), 0});
    // The second text area has the focus, and the attempt to focus the target is made to fail, so
    // the service cannot simply take the focus back.
    if (elsewhere == QLatin1String("document")) {
        other->set(ax::Focused, true);
        f.field->failWrite(ax::Focused);
        f.app->link(ax::FocusedUIElement, other);
    } else if (elsewhere == QLatin1String("tab")) {
        other->set(ax::Focused, true);
        f.app->link(ax::FocusedUIElement, other);
        // Takes the target out of its window's children while its element can still be written to,
        // which is how the tab behind the visible one appears.
        f.field->remove();
    } else if (elsewhere == QLatin1String("application")) {
        // The other application is in front, and since activating the target fails, the service
        // has to check the result and not assume that its request worked.
        f.fakes.workspace->apps.append({43, QStringLiteral("Other"), QStringLiteral("org.other")});
        f.fakes.workspace->activeIndex = 1;
        f.fakes.workspace->activateSucceeds = false;
    } else if (elsewhere == QLatin1String("unknown")) {
        // An empty optional means that the process with the keyboard focus is not known.
        f.fakes.keys->focusProcess = [] { return std::optional<qint64>(); };
    }
    if (!attribute)
        f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    // Keys land where the keyboard focus is.
    const auto intoField = f.fakes.keys->onStroke;
    // Stands in for the desktop: keys are dropped while another application is active, a paste
    // goes into the other document while the target is not in front, and everything else reaches
    // the handler from wirePaste().
    f.fakes.keys->onStroke = [&f, other, intoField](const FakeKeySynthesizer::Stroke &s) {
        if (f.fakes.workspace->activeIndex != 0)
            return;
        const AXValue focused = f.field->attributes.value(ax::Focused);
        // Being focused is not enough, since the hidden tab's field can say so as well; it must
        // also still be among the window's children. The value is tested for presence first,
        // because the attribute may never have been set.
        const bool inFront = f.window->children.contains(f.field) && valueAs<bool>(focused) && *valueAs<bool>(focused);
        if (s.key == KeySynthesizer::keyV && !inFront)
            other->text(other->textValue() + f.fakes.clipboard->text(), {0, 0});
        else
            intoField(s);
    };

    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), infoFor(f, appId, true)), code);
    // The main check of this test: whatever the outcome for the target, the text the user typed
    // elsewhere is unchanged.
    QCOMPARE(other->textValue(), typed);
    QCOMPARE(f.field->textValue(), after);
    QCOMPARE(f.fakes.keys->posted, strokes);
    // Pressed again: the same, nothing lands anywhere.
    if (code == refused) {
        // A refused attempt must leave nothing behind, such as a changed focus or a half-finished
        // state, that would let the second one through.
        QCOMPARE(inject(f, service, QStringLiteral("calm"), infoFor(f, appId, true)), refused);
        QCOMPARE(other->textValue(), typed);
        QCOMPARE(f.field->textValue(), after);
    }
}

// A native Wayland client takes no synthetic key without the desktop's portal: it is written
// through the accessibility interface alone (also where a paste would be one undo step), and only
// while its element is FOCUSED inside the ACTIVE top level of its process, as read when the write
// is made; a toolkit that takes no accessible write is refused with a message that says so. Where
// the portal's keys are had without asking, the paste of one undo step comes first, as on X11;
// where the desktop would ask, no dialog comes up for a write the interface can make.
void InjectionTest::nativeWaylandTarget_data()
{
    QTest::addColumn<QString>("change"); // what differs at the moment of writing
    QTest::addColumn<QString>("portal"); // "": none; "allowed": keys without asking; "asks"
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("after");
    const QString orig = QStringLiteral("hello brave world");
    // Taken from InjectionRefused itself, so the rows check which reason is given and keep working
    // when its wording changes.
    const QString elsewhere = InjectionRefused::keyboardElsewhere().description();
    QTest::newRow("focused in the active window: accessible write") << ""
                                                                    << "" << -1 << ""
                                                                    << "hello calm world";
    QTest::newRow("the portal's keys allowed: pasted, one undo step") << ""
                                                                      << "allowed" << -1 << ""
                                                                      << "hello calm world";
    // The result is the same text as with the paste; the test tells the two apart by the strokes
    // and by the last step.
    QTest::newRow("the portal would ask: accessible write, no dialog") << ""
                                                                       << "asks" << -1 << ""
                                                                       << "hello calm world";
    QTest::newRow("focus moved to another element") << "unfocused"
                                                    << "" << refused << elsewhere << orig;
    QTest::newRow("its window no longer active") << "inactiveWindow"
                                                 << "" << refused << elsewhere << orig;
    QTest::newRow("another application's window active") << "otherActive"
                                                         << "" << refused << elsewhere << orig;
    // Having the keys is not permission to use them: the portal delivers to whatever window is
    // active, so the focus is checked even when no dialog is needed.
    QTest::newRow("another application's window active, the portal's keys allowed")
        << "otherActive"
        << "allowed" << refused << elsewhere << orig;
    QTest::newRow("the toolkit takes no accessible write (KWrite under qtwayland5)")
        << "noEditableText"
        << "" << refused << InjectionRefused::noAccessibleWrite().description() << orig;
}

void InjectionTest::nativeWaylandTarget()
{
    QFETCH(QString, change);
    QFETCH(QString, portal);
    QFETCH(int, code);
    QFETCH(QString, error);
    QFETCH(QString, after);
    MonitorFixture f;
    f.app->set(ax::Toolkit, QStringLiteral("gtk")).set(ax::ToolkitVersion, QStringLiteral("3.24.38"));
    // Makes sure that this toolkit is one for which the paste would normally come first. Otherwise
    // the rows with an accessible write would prove nothing about avoiding it.
    QVERIFY(ax::toolkitQuirks(f.fakes.ax->reference(f.field)).pasteUndoesAsOne); // pasted first on X11
    f.fakes.workspace->waylandSession = true;
    f.fakes.workspace->nativeClients = {42};
    f.fakes.ax->activeApplication = 42;
    f.field->set(ax::Focused, true).set(ax::InActiveWindow, true);
    wirePaste(f, true); // a key that reached it would paste
    // Reads the fake's active application at each call, so a change made in the middle of an
    // injection is seen by the next question about the focus.
    f.fakes.keys->focusProcess = [&f]() -> std::optional<qint64> { return f.fakes.ax->activeApplication; };
    // An empty column means a desktop that offers no keys to native clients; "allowed" and "asks"
    // both offer them, and only "asks" would bring up a dialog.
    f.fakes.keys->nativeKeys = !portal.isEmpty();
    f.fakes.keys->asks = portal == QLatin1String("asks");
    // Taken before the read handler is installed, so it describes the field as it was before
    // anything changed.
    const ElementInfo info = infoFor(f, QStringLiteral("org.xfce.mousepad"), true);
    // Changed after the selection was read again, before the write: only the write's own reads see it.
    f.field->onRead = [&f, change](const QString &attribute) {
        // Reading the selected text is the trigger, so the selection still checks out and the
        // focus is lost just after it. A service that relied on a focus check made earlier would
        // write here.
        if (attribute != ax::SelectedText)
            return;
        if (change == QLatin1String("unfocused"))
            f.field->set(ax::Focused, false);
        else if (change == QLatin1String("inactiveWindow"))
            f.field->set(ax::InActiveWindow, false);
        else if (change == QLatin1String("otherActive"))
            f.fakes.ax->activeApplication = 43;
    };
    // An unsupported attribute means that the toolkit never takes the write, which is why the
    // message expected is the one about accessible writes and not a general failure.
    if (change == QLatin1String("noEditableText"))
        f.field->failWrite(ax::SelectedText, AXError::attributeUnsupported);

    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QString description;
    QCOMPARE(inject(f, service, QStringLiteral("calm"), info, &description), code);
    QCOMPARE(description, error);
    QCOMPARE(f.field->textValue(), after);
    // Keys are requested only where they come without a dialog. That includes the row in which
    // another window is active: there they are prepared and then not used.
    QCOMPARE(f.fakes.keys->prepared, int(portal == QLatin1String("allowed")));
    const bool pasted = portal == QLatin1String("allowed") && code == -1;
    using Stroke = FakeKeySynthesizer::Stroke;
    const QList<Stroke> paste{{KeySynthesizer::keyV, KeySynthesizer::commandModifier}};
    QCOMPARE(f.fakes.keys->posted, pasted ? paste : QList<Stroke>{});
    // Both paths leave "hello calm world" in the field, so the step is needed to tell a paste from
    // an accessible write.
    if (code == -1)
        QCOMPARE(service.lastSucceededStep(),
                 pasted ? QStringLiteral("Replaced selected text via clipboard paste")
                        : QStringLiteral("Replaced selected text via kAXSelectedTextAttribute"));
}

// Where the desktop's portal takes keys, a native client without an accessible write (KWrite
// under qtwayland5) is pasted into: only once the desktop allowed the keys (the menu told why
// first, where it asks), and only while the field is FOCUSED in the ACTIVE top level of its
// process. A refused or failed portal writes nothing and says so.
void InjectionTest::nativeWaylandPaste_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("access"); // KeySynthesizer::KeyAccess
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("after");
    const QString orig = QStringLiteral("hello brave world");
    // The enumerators are converted to int for the column, and the test converts them back when it
    // sets up the fake.
    const int ready = int(KeySynthesizer::KeyAccess::ready);
    QTest::newRow("allowed: pasted") << "" << ready << -1 << ""
                                     << "hello calm world";
    QTest::newRow("the dialog dismissed") << "" << int(KeySynthesizer::KeyAccess::refused) << refused
                                          << InjectionRefused::keysRefused().description() << orig;
    QTest::newRow("no portal session") << "" << int(KeySynthesizer::KeyAccess::failed) << refused
                                       << InjectionRefused::keysUnavailable().description() << orig;
    QTest::newRow("another window in front after the dialog")
        << "otherActive" << ready << refused << InjectionRefused::keyboardElsewhere().description() << orig;
    // "brave" is still selected at the same place; only a "!" was added at the end. The service
    // has to notice that the field changed as a whole, and the user's "!" must survive.
    QTest::newRow("typed on while the dialog was up")
        << "typed" << ready << refused << InjectionRefused::selectionChanged().description() << "hello brave world!";
}

// The accessible write is unsupported and the desktop asks before it gives out keys, so each row
// goes through the notice and the request. What differs is the answer and what happens meanwhile.
void InjectionTest::nativeWaylandPaste()
{
    QFETCH(QString, change);
    QFETCH(int, access);
    QFETCH(int, code);
    QFETCH(QString, error);
    QFETCH(QString, after);
    MonitorFixture f;
    f.fakes.workspace->waylandSession = true;
    f.fakes.workspace->nativeClients = {42};
    f.fakes.ax->activeApplication = 42;
    f.fakes.keys->focusProcess = [&f]() -> std::optional<qint64> { return f.fakes.ax->activeApplication; };
    f.field->set(ax::Focused, true).set(ax::InActiveWindow, true);
    f.field->failWrite(ax::SelectedText, AXError::attributeUnsupported);
    wirePaste(f, true);
    f.fakes.keys->nativeKeys = true;
    f.fakes.keys->asks = true;
    f.fakes.keys->access = KeySynthesizer::KeyAccess(access);
    f.fakes.clipboard->setText(QStringLiteral("the user's"));
    // Counted after the test's own setText(), so any increase from here on comes from the
    // injection.
    const quint64 changesBefore = f.fakes.clipboard->changes;
    QStringList notices;
    // Runs while the service is asking for the keys, which is the time the dialog would be on
    // screen. The changes made here come after the first checks, so the service has to repeat them
    // before it pastes.
    f.fakes.keys->onPrepare = [&] {
        QVERIFY(!notices.isEmpty()); // told before the desktop asks
        if (change == QLatin1String("otherActive"))
            f.fakes.ax->activeApplication = 43;
        else if (change == QLatin1String("typed"))
            f.field->text(QStringLiteral("hello brave world!"), {6, 5});
    };
    const ElementInfo info = infoFor(f, QStringLiteral("org.kde.kwrite"), true);

    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper),
                                        TextInjectionDelays{.focusBack = std::chrono::milliseconds(300)});
    // The list is declared before the service, so it outlives the handler that refers to it.
    service.setNoticeHandler([&notices](const QString &notice) { notices << notice; });
    QString description;
    QCOMPARE(inject(f, service, QStringLiteral("calm"), info, &description), code);
    QCOMPARE(description, error);
    QCOMPARE(f.field->textValue(), after);
    // Asked exactly once on each row: a refusal or a failed session must not bring the dialog up a
    // second time.
    QCOMPARE(f.fakes.keys->prepared, 1);
    // The explanation comes first and an empty notice follows, also when the keys are refused, so
    // the message does not stay up after the request is over.
    QCOMPARE(notices, (QStringList{InjectionRefused::keysAskedNotice(), QString()}));
    using Stroke = FakeKeySynthesizer::Stroke;
    if (code == -1) {
        QCOMPARE(f.fakes.keys->posted, (QList<Stroke>{{KeySynthesizer::keyV, KeySynthesizer::commandModifier}}));
        QCOMPARE(service.lastSucceededStep(), QStringLiteral("Replaced selected text via clipboard paste"));
    } else {
        QVERIFY(f.fakes.keys->posted.isEmpty());
        // The user's clipboard was never replaced.
        QCOMPARE(f.fakes.clipboard->changes, changesBefore);
    }
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(InjectionTest)
#include "tst_injection.moc"
