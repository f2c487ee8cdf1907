#include "MonitorFixture.h"
#include "accessibility/AccessibilityError.h"
#include "accessibility/TextInjectionService.h"
#include "platform/clipboard/ClipboardRestores.h"
#include "support/LogCapture.h"

#include <QtTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
// What a field's accessible text reads after a paste, given the text and where the pasted part
// ends: a browser's artefacts, or something else changing.
using Reading = std::function<QString(QString value, qsizetype pastedEnd)>;

// What a focused field does with synthetic Ctrl+A / Ctrl+V (cut to the field's length limit,
// read through `reading`) and, where `undoes`, Ctrl+Z (takes the last paste back), unless told
// to ignore them.
void wirePaste(MonitorFixture &f, bool pasteHasEffect, const Reading &reading = {}, bool undoes = false)
{
    auto selectAll = std::make_shared<bool>(false);
    auto history = std::make_shared<QList<std::pair<QString, AXRange>>>();
    f.fakes.keys->onStroke = [&f, selectAll, history, pasteHasEffect, reading,
                              undoes](const FakeKeySynthesizer::Stroke &s) {
        if (!pasteHasEffect)
            return;
        if (s.key == KeySynthesizer::keyA) {
            *selectAll = true;
            return;
        }
        QString value = f.field->textValue();
        AXRange sel{value.size(), 0};
        const AXValue range = f.field->attributes.value(ax::SelectedTextRange);
        if (const AXRange *r = valueAs<AXRange>(range))
            sel = *r;
        if (s.key == KeySynthesizer::keyZ) {
            if (undoes && !history->isEmpty()) {
                const auto [text, selection] = history->takeLast();
                f.field->text(text, selection);
            }
            return;
        }
        history->append({value, sel});
        if (*selectAll)
            sel = {0, value.size()};
        QString pasted = f.fakes.clipboard->text();
        if (f.field->maxLength)
            pasted.truncate(std::max<qsizetype>(0, *f.field->maxLength - (value.size() - sel.length)));
        value.replace(sel.location, sel.length, pasted);
        const qsizetype end = sel.location + pasted.size();
        f.field->text(reading ? reading(value, end) : value, {end, 0});
        *selectAll = false;
    };
}

// What inject() gives for an InjectionRefused.
constexpr int refused = -3;

// Runs the injection on virtual time; gives the error code thrown, -3 for a refusal, or -1.
int inject(MonitorFixture &f, DefaultTextInjectionService &service, const QString &text,
           const std::optional<ElementInfo> &info)
{
    bool done = false;
    int code = -1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.injectText(text, info);
        } catch (const InjectionRefused &) {
            code = refused;
        } catch (const AccessibilityError &e) {
            code = e.code();
        }
        done = true;
    };
    run();
    for (int i = 0; !done && i < 1000; ++i)
        if (!f.sleeper.advanceToNext())
            drainEvents();
    return done ? code : -2;
}

// What detection would have handed on for the fixture's field.
ElementInfo infoFor(MonitorFixture &f, const QString &appId, bool selection,
                    const QString &text = QStringLiteral("brave"))
{
    ElementInfo info{text, QStringLiteral("App"), appId, QRectF(0, 0, 10, 10), std::nullopt, selection, 42,
                     {},   std::nullopt};
    info.element = f.fakes.ax->reference(f.field);
    if (selection) {
        // Held while read: the pointer points into this value.
        const AXValue range = f.field->attributes.value(ax::SelectedTextRange);
        if (const AXRange *r = valueAs<AXRange>(range); r && r->length > 0)
            info.selectionRange = *r;
    }
    return info;
}

using Strokes = QList<FakeKeySynthesizer::Stroke>;
const FakeKeySynthesizer::Stroke ctrlA{KeySynthesizer::keyA, KeySynthesizer::commandModifier};
const FakeKeySynthesizer::Stroke ctrlV{KeySynthesizer::keyV, KeySynthesizer::commandModifier};
const FakeKeySynthesizer::Stroke ctrlZ{KeySynthesizer::keyZ, KeySynthesizer::commandModifier};
} // namespace

Q_DECLARE_METATYPE(Strokes)
Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(qw::AXRange)

class InjectionTest : public QObject {
    Q_OBJECT
private slots:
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
    void readBackAsSeen_data();
    void readBackAsSeen();
    void failedWriteUndone_data();
    void failedWriteUndone();
    void replacedRange_data();
    void replacedRange();
    void onlyTheSelectionAsItWas_data();
    void onlyTheSelectionAsItWas();
    void neverHalfACharacter_data();
    void neverHalfACharacter();
    void selectionEdgesKept_data();
    void selectionEdgesKept();
    void clipboardRestoredAtQuit();
    void oneUndoStep_data();
    void oneUndoStep();
};

void InjectionTest::strategies_data()
{
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QStringList>("failing"); // "selectedText", "value", "keys", "pasteIgnored", "valueRead"
    QTest::addColumn<QString>("step");        // log line of the step that wrote; "" = error thrown
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<Strokes>("strokes");
    QTest::addColumn<QString>("fallbackLine"); // a failure line expected on the way, or ""

    const QString hi = QStringLiteral("hello hi world");
    const QString orig = QStringLiteral("hello brave world");
    QTest::newRow("selection: attribute")
        << false << true << QStringList{} << "Replaced selected text via kAXSelectedTextAttribute" << hi << Strokes{}
        << "";
    QTest::newRow("selection: attribute fails, paste")
        << false << true << QStringList{"selectedText"} << "Replaced selected text via clipboard paste" << hi
        << Strokes{ctrlV} << "Direct selected text failed (-25204), trying clipboard";
    QTest::newRow("selection: paste changes nothing")
        << false << true << QStringList{"selectedText", "pasteIgnored"} << "" << orig << Strokes{ctrlV}
        << "Paste did not change the field";
    QTest::newRow("selection: keys not posted")
        << false << true << QStringList{"selectedText", "keys"} << "" << orig << Strokes{} << "";
    QTest::newRow("browser selection: paste")
        << true << true << QStringList{} << "Browser: Replaced selected text via clipboard paste" << hi
        << Strokes{ctrlV} << "";
    QTest::newRow("browser selection: paste ignored, attribute")
        << true << true << QStringList{"pasteIgnored"} << "Browser: Replaced selected text via kAXSelectedTextAttribute"
        << hi << Strokes{ctrlV} << "";
    QTest::newRow("browser selection: all fail")
        << true << true << QStringList{"keys", "selectedText"} << "" << orig << Strokes{} << "";
    const QString whole = QStringLiteral("brave"); // without a selection flag: the field's whole text
    QTest::newRow("value: attribute") << false << false << QStringList{} << "Injected via kAXValueAttribute"
                                      << "hi" << Strokes{} << "";
    QTest::newRow("value: select-all replace")
        << false << false << QStringList{"value"} << "Injected via select-all-replace"
        << "hi" << Strokes{} << "Direct value failed (-25204), trying select-all strategy";
    QTest::newRow("value: paste with select-all")
        << false << false << QStringList{"value", "selectedText"} << "Injected via clipboard paste"
        << "hi" << Strokes{ctrlA, ctrlV} << "";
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
    QTest::newRow("browser value: select-all replace")
        << true << false << QStringList{"keys", "value"} << "Browser: Injected via select-all-replace"
        << "hi" << Strokes{} << "";
    QTest::newRow("browser value: all fail")
        << true << false << QStringList{"keys", "value", "selectedText"} << "" << whole << Strokes{} << "";
}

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
    f.fakes.workspace->apps.first().appId = appId;
    if (!selection)
        f.field->text(QStringLiteral("brave"), {0, 0});
    wirePaste(f, !failing.contains(QLatin1String("pasteIgnored")));
    if (failing.contains(QLatin1String("selectedText")))
        f.field->failWrite(ax::SelectedText);
    if (failing.contains(QLatin1String("value")))
        f.field->failWrite(ax::Value);
    if (failing.contains(QLatin1String("valueRead")))
        f.field->failRead(ax::Value);
    f.fakes.keys->fails = failing.contains(QLatin1String("keys"));

    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    const int code = inject(f, service, QStringLiteral("hi"), infoFor(f, appId, selection));
    const QStringList lines = log.linesOf(QStringLiteral("TextInjectionService"));
    QCOMPARE(f.field->textValue(), textAfter);
    if (step.isEmpty()) {
        QCOMPARE(code, int(AccessibilityError::failedToInjectText));
        QVERIFY(!lines.contains(QStringLiteral("Text injection completed successfully")));
    } else {
        QCOMPARE(code, -1);
        QVERIFY2(lines.contains(step), qPrintable(lines.join(QLatin1String(" | "))));
        QCOMPARE(service.lastSucceededStep(), step);
        QCOMPARE(lines.last(), QStringLiteral("Text injection completed successfully"));
    }
    QCOMPARE(f.fakes.keys->posted, strokes);
    if (!fallbackLine.isEmpty())
        QVERIFY2(lines.contains(fallbackLine), qPrintable(lines.join(QLatin1String(" | "))));
    QCOMPARE(lines.first(), QStringLiteral("Starting text injection, text length: 2"));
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

    const int noElement = AccessibilityError::failedToGetFocusedElement;
    const int failed = AccessibilityError::failedToInjectText;
    const QString orig = QStringLiteral("hello brave world");
    const QString calm = QStringLiteral("hello calm world");
    QTest::newRow("no element") << false << "yes" << false << false << true << "" << noElement << orig;
    QTest::newRow("no element, whole text") << false << "yes" << true << false << true << "" << noElement << "brave";
    QTest::newRow("attribute") << true << "yes" << false << false << true << "" << -1 << calm;
    QTest::newRow("paste") << true << "yes" << false << false << false << "" << -1 << calm;
    QTest::newRow("paste, whole text") << true << "yes" << true << false << false << "" << -1 << "calm";
    QTest::newRow("same text, nothing written") << true << "yes" << false << true << true << "" << -1 << orig;
    QTest::newRow("same text, paste path") << true << "yes" << false << true << false << "" << -1 << orig;
    // A selection that cannot be read back at the moment of writing is not proven the user's.
    QTest::newRow("unreadable: not proven, nothing written")
        << true << "no" << false << false << true << "" << refused << orig;
    QTest::newRow("unreadable: no blind paste") << true << "no" << false << false << false << "" << refused << orig;
    QTest::newRow("unreadable whole text: no blind paste")
        << true << "no" << true << false << false << "" << refused << "brave";
    QTest::newRow("unreadable after paste, whole text")
        << true << "before" << true << false << false << "" << -1 << "calm";
    QTest::newRow("unreadable after paste, not verified")
        << true << "before" << false << false << false << "" << failed << calm;
    QTest::newRow("selection moved since detection")
        << true << "yes" << false << false << true << "world" << refused << orig;
}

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
    if (whole)
        f.field->text(QStringLiteral("brave"), {0, 5});
    if (!selectedNow.isEmpty())
        f.field->text(f.field->textValue(), {12, 5});
    if (!attribute)
        f.field->failWrite(ax::SelectedText);
    if (readable == QLatin1String("no"))
        f.field->failRead(ax::Value).failRead(ax::SelectedText);
    wirePaste(f, true);
    if (readable == QLatin1String("before")) {
        auto paste = f.fakes.keys->onStroke;
        f.fakes.keys->onStroke = [&f, paste](const FakeKeySynthesizer::Stroke &s) {
            paste(s);
            f.field->failRead(ax::Value);
        };
    }
    std::optional<ElementInfo> info = infoFor(f, QStringLiteral("org.xfce.mousepad"), true);
    if (!element)
        info->element.reset();
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, same ? QStringLiteral("brave") : QStringLiteral("calm"), info), code);
    QCOMPARE(f.field->textValue(), after);
    if (same || code == noElement) {
        QVERIFY(f.fakes.ax->writes().isEmpty());
        QVERIFY(f.fakes.keys->posted.isEmpty());
        QVERIFY(f.fakes.workspace->calls.isEmpty());
    }
}

void InjectionTest::overLongSelectionNeverWritten_data()
{
    QTest::addColumn<int>("length");     // characters selected
    QTest::addColumn<bool>("attribute"); // the selected-text write works (else: paste)
    QTest::addColumn<bool>("written");
    const int bound = int(ax::selectionLengthBound);
    QTest::newRow("at the bound, attribute") << bound << true << true;
    QTest::newRow("over the bound, attribute") << bound + 1 << true << false;
    QTest::newRow("over the bound, paste") << bound + 1 << false << false;
}

// Only the start of an over-long selection is known: nothing is written over it, by any path.
void InjectionTest::overLongSelectionNeverWritten()
{
    QFETCH(int, length);
    QFETCH(bool, attribute);
    QFETCH(bool, written);
    MonitorFixture f;
    const QString selected(length, QLatin1Char('a'));
    const QString before = selected + QStringLiteral(" tail");
    f.field->text(before, {0, length});
    if (!attribute)
        f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    const int code =
        inject(f, service, QStringLiteral("calm"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true, selected));
    QCOMPARE(code, written ? -1 : int(AccessibilityError::failedToInjectText));
    QCOMPARE(f.field->textValue(), written ? QStringLiteral("calm tail") : before);
    if (!written) {
        QVERIFY(f.fakes.ax->writes().isEmpty());
        QVERIFY(f.fakes.keys->posted.isEmpty());
    }
}

// Two processes of one application: the text goes into the one the selection was made in.
void InjectionTest::onlyTheDetectedProcess()
{
    MonitorFixture f;
    f.fakes.workspace->apps.append({43, QStringLiteral("Mousepad 2"), QStringLiteral("org.xfce.mousepad")});
    auto other = f.fakes.ax->addApplication(43, QStringLiteral("mousepad"));
    auto otherField =
        other->add(QStringLiteral("window"), ax::RoleWindow)->add(QStringLiteral("other"), ax::RoleTextArea);
    otherField->text(QStringLiteral("hello brave world"), {6, 5});
    other->link(ax::FocusedUIElement, otherField);

    ElementInfo info = infoFor(f, QStringLiteral("org.xfce.mousepad"), true);
    info.processIdentifier = 43;
    info.element = f.fakes.ax->reference(otherField);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), info), -1);
    QCOMPARE(otherField->textValue(), QStringLiteral("hello calm world"));
    QCOMPARE(f.field->textValue(), QStringLiteral("hello brave world"));
    QCOMPARE(f.fakes.workspace->calls,
             QStringList({QStringLiteral("unhide Mousepad 2"), QStringLiteral("activate Mousepad 2")}));

    // An element that is not of the process detection named is refused.
    info.processIdentifier = 42;
    QCOMPARE(inject(f, service, QStringLiteral("x"), info), int(AccessibilityError::invalidUIElement));
    QCOMPARE(otherField->textValue(), QStringLiteral("hello calm world"));
}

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

void InjectionTest::staleOrProtectedElement()
{
    MonitorFixture f;
    f.field->failPid();
    DefaultTextInjectionService stale(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, stale, QStringLiteral("x"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true)),
             int(AccessibilityError::invalidUIElement));

    MonitorFixture g;
    g.field->set(ax::Role, ax::RoleSecureTextField);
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
    QTest::newRow("a copy made meanwhile is kept") << false << true;
}

void InjectionTest::clipboardRestored()
{
    QFETCH(bool, startEmpty);
    QFETCH(bool, copyMeanwhile);
    MonitorFixture f;
    f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    const ClipboardSnapshot before{{{QStringLiteral("text/plain"), QByteArray("mine")},
                                    {QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9)}}};
    if (!startEmpty)
        f.fakes.clipboard->contents = before;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("hi"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true)), -1);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("hi")); // restored only later
    if (copyMeanwhile)
        f.fakes.clipboard->setText(QStringLiteral("copied later"));
    f.sleeper.advance(499ms);
    QCOMPARE(f.fakes.clipboard->text(), copyMeanwhile ? QStringLiteral("copied later") : QStringLiteral("hi"));
    f.sleeper.advance(1ms);
    if (copyMeanwhile)
        QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("copied later"));
    else if (startEmpty)
        QVERIFY(f.fakes.clipboard->contents.isEmpty());
    else
        QCOMPARE(f.fakes.clipboard->contents.items, before.items);
}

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
    QCOMPARE(g.fakes.ax->writes(), QStringList{QStringLiteral("set field AXSelectedText")});
    QCOMPARE(g.field->textValue(), QStringLiteral("hello hi world"));
}

void InjectionTest::selectAllCountsUtf16()
{
    MonitorFixture f;
    f.field->text(QStringLiteral("\U0001F600"), {0, 0});
    f.field->failWrite(ax::Value);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("ok"),
                    infoFor(f, QStringLiteral("org.xfce.mousepad"), false, QStringLiteral("\U0001F600"))),
             -1);
    QCOMPARE(service.lastSucceededStep(), QStringLiteral("Injected via select-all-replace"));
    QCOMPARE(f.field->textValue(), QStringLiteral("ok"));
    QVERIFY(f.fakes.ax->writes().contains(QStringLiteral("set field AXSelectedTextRange")));
}

// Browsers' accessible text differs from what was pasted in ways nobody sees: an exact write is
// a success all the same, a real difference is not.
void InjectionTest::readBackAsSeen_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("suggestion");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<bool>("landed");
    QTest::addColumn<QString>("after"); // where it did not land
    const QString field = QStringLiteral("hello brave world");
    const QString emoji = QStringLiteral("na\u00efve caf\u00e9 \U0001F600");
    const auto feffAfterEmoji = [](QString v, qsizetype) {
        return v.replace(QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600\uFEFF"));
    };
    const auto nbspAfterPaste = [](QString v, qsizetype end) {
        if (end < v.size() && v.at(end) == QLatin1Char(' '))
            v[end] = QChar(0x00A0);
        return v;
    };
    const auto zwspAtEnd = [](QString v, qsizetype end) { return v.insert(end, QChar(0x200B)); };
    QTest::newRow("as pasted") << field << emoji << Reading{} << true << "";
    QTest::newRow("U+FEFF after the emoji") << field << emoji << Reading(feffAfterEmoji) << true << "";
    QTest::newRow("U+00A0 for the space after it")
        << field << QStringLiteral("two\nlines ") << Reading(nbspAfterPaste) << true << "";
    QTest::newRow("U+200B after it") << field << QStringLiteral("calm") << Reading(zwspAtEnd) << true << "";
    QTest::newRow("all three") << field << QStringLiteral("\U0001F600 ok ") << Reading([=](QString v, qsizetype end) {
        return zwspAtEnd(feffAfterEmoji(nbspAfterPaste(v, end), end), end);
    }) << true << "";
    QTest::newRow("a no-break space in the field already")
        << QStringLiteral("hello\u00A0brave world") << QStringLiteral("calm") << Reading{} << true << "";
    // Seen the same only where the character is one a browser swaps: a letter is a letter (and
    // is put back); a space dropped outside the selection is not this write's to undo.
    QTest::newRow("a letter changed") << field << QStringLiteral("calm")
                                      << Reading([](QString v, qsizetype) { return v.replace(u'c', u'C'); }) << false
                                      << field;
    QTest::newRow("a space dropped") << field << QStringLiteral("calm")
                                     << Reading([](QString v, qsizetype end) { return v.remove(end, 1); }) << false
                                     << "hello calmworld";
}

void InjectionTest::readBackAsSeen()
{
    QFETCH(QString, field);
    QFETCH(QString, suggestion);
    QFETCH(Reading, reading);
    QFETCH(bool, landed);
    QFETCH(QString, after);
    MonitorFixture f;
    f.fakes.workspace->apps.first().appId = QStringLiteral("org.mozilla.firefox");
    f.field->text(field, {6, 5});
    wirePaste(f, true, reading);
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    const int code = inject(f, service, suggestion, infoFor(f, QStringLiteral("org.mozilla.firefox"), true));
    if (landed) {
        QCOMPARE(code, -1);
        QCOMPARE(service.lastSucceededStep(), QStringLiteral("Browser: Replaced selected text via clipboard paste"));
        QCOMPARE(DefaultTextInjectionService::visibleText(f.field->textValue()),
                 DefaultTextInjectionService::visibleText(QString(field).replace(6, 5, suggestion)));
    } else {
        QCOMPARE(code, int(AccessibilityError::failedToInjectText));
        QCOMPARE(f.field->textValue(), after);
    }
}

// A write that does not land as the suggestion leaves the field as it was and fails; nothing
// outside the selection is touched to get there.
void InjectionTest::failedWriteUndone_data()
{
    QTest::addColumn<bool>("browser");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("selection"); // else the whole text (no selection flag)
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QStringList>("failing"); // "selectedText", "value", "range"
    QTest::addColumn<bool>("appUndoes");      // Ctrl+Z takes the last paste back
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<QString>("after"); // "" = the field as it was
    QTest::addColumn<QString>("line");  // the log line of the outcome
    QTest::addColumn<Strokes>("strokes");

    const QString field = QStringLiteral("Hello brave new world"); // 21 of 24
    const QString emojiField = QStringLiteral("Hello \U0001F600\uFEFF brave world");
    const Reading plain;
    const Reading browserArtefacts = [](QString v, qsizetype) {
        return v.replace(QStringLiteral("\U0001F600\uFEFF"), QStringLiteral("\U0001F600"))
            .replace(QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600\uFEFF"));
    };
    QTest::newRow("browser: paste cut short, put back through the interface")
        << true << field << true << 24 << QStringList{} << false << plain << ""
        << "Selection's text put back" << Strokes{ctrlV};
    QTest::newRow("browser: paste cut short, emoji and U+FEFF around it")
        << true << emojiField << true << 26 << QStringList{} << false << browserArtefacts << ""
        << "Selection's text put back" << Strokes{ctrlV};
    QTest::newRow("attribute write cut short") << false << field << true << 24 << QStringList{} << false << plain << ""
                                               << "Selection's text put back" << Strokes{};
    QTest::newRow("paste cut short, the application's undo")
        << false << field << true << 24 << QStringList{"selectedText"} << true << plain << ""
        << "Selection's text put back with the application's undo" << Strokes{ctrlV, ctrlZ};
    QTest::newRow("paste cut short, nothing can undo it")
        << false << field << true << 24 << QStringList{"selectedText"} << false << plain << "Hello LONGER S new world"
        << "Could not put the selection's text back" << Strokes{ctrlV, ctrlZ};
    QTest::newRow("paste cut short, no range can be set: the application's undo")
        << true << field << true << 24 << QStringList{"range"} << true << plain << ""
        << "Selection's text put back with the application's undo" << Strokes{ctrlV, ctrlZ};
    QTest::newRow("whole text, paste cut short")
        << true << QStringLiteral("brave") << false << 10 << QStringList{} << false << plain << ""
        << "Selection's text put back" << Strokes{ctrlA, ctrlV};
    // The paste went where the browser's own caret was, not where the accessible selection is
    // (one set through the accessibility interface): the application's undo takes it back.
    const Reading atCaret = [](QString v, qsizetype) {
        return v.remove(QStringLiteral("LONGER SUGGESTION TEXT")).prepend(QStringLiteral("LONGER SUGGESTION TEXT"));
    };
    QTest::newRow("browser: paste at the toolkit's caret, selection deleted: the application's undo")
        << true << field << true << 0 << QStringList{} << true << atCaret << ""
        << "Selection's text put back with the application's undo" << Strokes{ctrlV, ctrlZ};
    QTest::newRow("browser: paste at the toolkit's caret, selection kept: the application's undo")
        << true << field << true << 0 << QStringList{} << true << Reading([](QString v, qsizetype) {
               return v.replace(QStringLiteral("LONGER SUGGESTION TEXT"), QStringLiteral("brave"))
                   .prepend(QStringLiteral("LONGER SUGGESTION TEXT"));
           })
        << ""
        << "Selection's text put back with the application's undo" << Strokes{ctrlV, ctrlZ};
    // Something besides the paste changed the field: not ours to undo, nothing more is written.
    QTest::newRow("changed outside the selection too")
        << true << field << true << 0 << QStringList{} << true
        << Reading([](QString v, qsizetype) { return v.replace(QStringLiteral("world"), QStringLiteral("earth")); })
        << "Hello LONGER SUGGESTION TEXT new earth"
        << "Field changed outside the selection, not undoing" << Strokes{ctrlV};
}

void InjectionTest::failedWriteUndone()
{
    QFETCH(bool, browser);
    QFETCH(QString, field);
    QFETCH(bool, selection);
    QFETCH(int, maxLength);
    QFETCH(QStringList, failing);
    QFETCH(bool, appUndoes);
    QFETCH(Reading, reading);
    QFETCH(QString, after);
    QFETCH(QString, line);
    QFETCH(Strokes, strokes);

    MonitorFixture f;
    const QString appId = browser ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("org.xfce.mousepad");
    f.fakes.workspace->apps.first().appId = appId;
    const QString word = selection ? QStringLiteral("brave") : field;
    const AXRange chosen{field.indexOf(word), word.size()};
    f.field->text(field, selection ? chosen : AXRange{0, 0});
    if (maxLength)
        f.field->maxLength = maxLength;
    for (const QString &attribute : failing)
        f.field->failWrite(attribute == QLatin1String("selectedText") ? ax::SelectedText
                           : attribute == QLatin1String("value")      ? ax::Value
                                                                      : ax::SelectedTextRange);
    wirePaste(f, true, reading, appUndoes);
    f.fakes.clipboard->setText(QStringLiteral("the user's"));

    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("LONGER SUGGESTION TEXT"), infoFor(f, appId, selection, word)),
             int(AccessibilityError::failedToInjectText));
    const QStringList lines = log.linesOf(QStringLiteral("TextInjectionService"));
    QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1String(" | "))));
    QVERIFY(!lines.contains(QStringLiteral("Text injection completed successfully")));
    QCOMPARE(f.fakes.keys->posted, strokes);
    if (after.isEmpty()) {
        QCOMPARE(f.field->textValue(), field);
        // The selection as the user made it.
        if (selection && !failing.contains(QLatin1String("range")))
            QCOMPARE(*valueAs<AXRange>(f.field->attributes.value(ax::SelectedTextRange)), chosen);
    } else {
        QCOMPARE(f.field->textValue(), after);
    }
    // The clipboard goes back as after any paste.
    f.sleeper.advance(500ms);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("the user's"));
}

void InjectionTest::replacedRange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("start"); // -1: not explained by a write at the selection
    QTest::addColumn<int>("replaced");
    QTest::newRow("cut short") << "Hello brave new world" << 6 << 5 << "Hello LONGER T new world" << 6 << 8;
    QTest::newRow("selection deleted only") << "Hello brave world" << 6 << 5 << "Hello  world" << 6 << 0;
    QTest::newRow("at the start") << "brave world" << 0 << 5 << "LONG world" << 0 << 4;
    QTest::newRow("at the end") << "hello brave" << 6 << 5 << "hello LONG" << 6 << 4;
    QTest::newRow("whole text") << "brave" << 0 << 5 << "LONGER" << 0 << 6;
    // The artefacts next to the new text go with it; the emoji before it stays.
    QTest::newRow("U+FEFF after an emoji before it")
        << "a \U0001F600 brave" << 5 << 5 << "a \U0001F600\uFEFF calm\uFEFF" << 6 << 5;
    QTest::newRow("no-break space after it") << "hello brave world" << 6 << 5 << "hello calm\u00A0world" << 6 << 4;
    QTest::newRow("changed before the selection") << "hello brave world" << 6 << 5 << "Hello calm world" << -1 << 0;
    QTest::newRow("changed after the selection") << "hello brave world" << 6 << 5 << "hello calm worlds" << -1 << 0;
    QTest::newRow("shorter than what was kept") << "hello brave world" << 6 << 5 << "hello world" << -1 << 0;
}

void InjectionTest::replacedRange()
{
    QFETCH(QString, before);
    QFETCH(int, location);
    QFETCH(int, length);
    QFETCH(QString, now);
    QFETCH(int, start);
    QFETCH(int, replaced);
    const auto range = DefaultTextInjectionService::replacedRange(before, location, length, now);
    if (start < 0) {
        QVERIFY(!range);
        return;
    }
    QVERIFY(range);
    QCOMPARE(*range, (AXRange{start, replaced}));
}

// Between the selection and "Agree & Update" the user typed over it, moved it or let it
// collapse: read back at the moment of writing, the field no longer selects the detected text
// at the detected range, so nothing is written, by either path, on either press.
void InjectionTest::onlyTheSelectionAsItWas_data()
{
    QTest::addColumn<QString>("now"); // the field's text at the press
    QTest::addColumn<AXRange>("selectionNow");
    QTest::addColumn<bool>("attribute"); // the selected-text write works (else: paste)

    const QString orig = QStringLiteral("hello brave world");
    const QString typed = QStringLiteral("hello zz world");
    for (const bool attribute : {true, false}) {
        const char *path = attribute ? "attribute" : "paste";
        QTest::addRow("%s: typed over, caret after", path) << typed << AXRange{8, 0} << attribute;
        QTest::addRow("%s: typed over, text selected", path) << typed << AXRange{6, 2} << attribute;
        QTest::addRow("%s: collapsed", path) << orig << AXRange{11, 0} << attribute;
        QTest::addRow("%s: moved to other text", path) << orig << AXRange{12, 5} << attribute;
        QTest::addRow("%s: moved to the same text elsewhere", path)
            << QStringLiteral("brave hello brave") << AXRange{12, 5} << attribute;
        QTest::addRow("%s: other text at the same range", path)
            << QStringLiteral("hello bravo world") << AXRange{6, 5} << attribute;
    }
}

void InjectionTest::onlyTheSelectionAsItWas()
{
    QFETCH(QString, now);
    QFETCH(AXRange, selectionNow);
    QFETCH(bool, attribute);
    MonitorFixture f;
    if (now.startsWith(QLatin1String("brave")))
        f.field->text(now, {0, 5}); // detected at the start
    const ElementInfo info = infoFor(f, QStringLiteral("org.xfce.mousepad"), true);
    f.field->text(now, selectionNow);
    if (!attribute)
        f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    f.fakes.clipboard->setText(QStringLiteral("mine"));
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    for (int press = 1; press <= 2; ++press) {
        QCOMPARE(inject(f, service, QStringLiteral("calm"), info), refused);
        QCOMPARE(f.field->textValue(), now);
    }
    QVERIFY(!f.fakes.ax->writes().contains(QStringLiteral("set field AXSelectedText")));
    QVERIFY(f.fakes.keys->posted.isEmpty());
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("mine"));
    QVERIFY(log.contains(QStringLiteral("Selection changed since detection, nothing written")));
}

// A selection whose ends fall inside a user-perceived character is refused at write time.
void InjectionTest::neverHalfACharacter_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<AXRange>("range");
    QTest::addColumn<bool>("written");

    const QString thumb = QStringLiteral("Hi \U0001F44D\U0001F3FD ok"); // thumbs up, skin tone
    const QString flag = QStringLiteral("Hi \U0001F1E9\U0001F1EA ok");  // a flag: two regional indicators
    const QString cafe = QStringLiteral("cafe\u0301 ok");               // e + combining acute
    QTest::newRow("emoji without its modifier") << thumb << AXRange{3, 2} << false;
    QTest::newRow("emoji with its modifier") << thumb << AXRange{3, 4} << true;
    QTest::newRow("modifier alone") << thumb << AXRange{5, 2} << false;
    QTest::newRow("half a flag") << flag << AXRange{3, 2} << false;
    QTest::newRow("whole flag") << flag << AXRange{3, 4} << true;
    QTest::newRow("letter without its accent") << cafe << AXRange{0, 4} << false;
    QTest::newRow("letter with its accent") << cafe << AXRange{0, 5} << true;
    QTest::newRow("accent alone") << cafe << AXRange{4, 1} << false;
}

void InjectionTest::neverHalfACharacter()
{
    QFETCH(QString, value);
    QFETCH(AXRange, range);
    QFETCH(bool, written);
    QCOMPARE(DefaultTextInjectionService::onCharacterBoundaries(value, range), written);
    for (const bool attribute : {true, false}) {
        MonitorFixture f;
        f.field->text(value, range);
        if (!attribute)
            f.field->failWrite(ax::SelectedText);
        wirePaste(f, true);
        DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
        const ElementInfo info =
            infoFor(f, QStringLiteral("org.xfce.mousepad"), true, value.mid(range.location, range.length));
        QCOMPARE(inject(f, service, QStringLiteral("X"), info), written ? -1 : refused);
        QCOMPARE(f.field->textValue(),
                 written ? QString(value).replace(range.location, range.length, QStringLiteral("X")) : value);
    }
}

void InjectionTest::selectionEdgesKept_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    QTest::newRow("none") << "use the"
                          << "use a"
                          << "use a";
    QTest::newRow("trailing") << "use the "
                              << "use a"
                              << "use a ";
    QTest::newRow("leading") << " use the"
                             << "use a"
                             << " use a";
    QTest::newRow("both") << "  use the\t"
                          << "use a"
                          << "  use a\t";
    QTest::newRow("newline") << "use the\n"
                             << "use a"
                             << "use a\n";
    QTest::newRow("newlines both sides") << "\nuse the\n\n"
                                         << "use a"
                                         << "\nuse a\n\n";
    QTest::newRow("answer keeps its own") << "use the "
                                          << "use a\n"
                                          << "use a\n";
    QTest::newRow("answer keeps one side") << " use the "
                                           << " use a"
                                           << " use a ";
    QTest::newRow("all whitespace answer as given") << "use the "
                                                    << ""
                                                    << "";
}

void InjectionTest::selectionEdgesKept()
{
    QFETCH(QString, selection);
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QCOMPARE(DefaultTextInjectionService::withSelectionEdges(selection, answer), written);
    if (answer.isEmpty())
        return;
    // Through the write, on both paths: the field reads with the edges in place.
    for (const bool attribute : {true, false}) {
        MonitorFixture f;
        const QString value = QStringLiteral("we ") + selection + QStringLiteral("word");
        f.field->text(value, {3, selection.size()});
        if (!attribute)
            f.field->failWrite(ax::SelectedText);
        wirePaste(f, true);
        DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
        QCOMPARE(inject(f, service, answer, infoFor(f, QStringLiteral("org.xfce.mousepad"), true, selection)), -1);
        QCOMPARE(f.field->textValue(), QStringLiteral("we ") + written + QStringLiteral("word"));
    }
}

// The program quits before the restore is due: every format the user had is put back then.
void InjectionTest::clipboardRestoredAtQuit()
{
    MonitorFixture f;
    f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    const ClipboardSnapshot before{{{QStringLiteral("text/plain"), QByteArray("mine")},
                                    {QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9)}}};
    f.fakes.clipboard->contents = before;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("hi"), infoFor(f, QStringLiteral("org.xfce.mousepad"), true)), -1);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("hi"));
    QVERIFY(ClipboardRestores::shared().pending() > 0);
    ClipboardRestores::shared().runAll(); // as the quit does
    QCOMPARE(f.fakes.clipboard->contents.items, before.items);
    QCOMPARE(ClipboardRestores::shared().pending(), 0);
    // The restore due later finds nothing owed and leaves a copy made since alone.
    f.fakes.clipboard->setText(QStringLiteral("copied later"));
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
    ClipboardRestores::shared().runAll();
    QCOMPARE(g.fakes.clipboard->text(), QStringLiteral("copied later"));
}

// Where the accessible replacement is two undo steps and a paste one, the selection is pasted
// over first; one undo of the application then gives the original back.
void InjectionTest::oneUndoStep_data()
{
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("step");
    QTest::addColumn<Strokes>("strokes");
    const QString paste = QStringLiteral("Replaced selected text via clipboard paste");
    const QString attribute = QStringLiteral("Replaced selected text via kAXSelectedTextAttribute");
    QTest::newRow("GTK 3 (mousepad, gedit, Writer)") << "gtk"
                                                     << "mousepad" << paste << Strokes{ctrlV};
    QTest::newRow("GTK 4 (gnome-text-editor)") << "GTK"
                                               << "gnome-text-editor" << paste << Strokes{ctrlV};
    QTest::newRow("Qt (FeatherPad, the Qt fixture)") << "Qt"
                                                     << "featherpad" << paste << Strokes{ctrlV};
    QTest::newRow("KTextEditor (KWrite): one step already") << "Qt"
                                                            << "kwrite" << attribute << Strokes{};
    QTest::newRow("unknown toolkit") << ""
                                     << "mousepad" << attribute << Strokes{};
}

void InjectionTest::oneUndoStep()
{
    QFETCH(QString, toolkit);
    QFETCH(QString, application);
    QFETCH(QString, step);
    QFETCH(Strokes, strokes);
    MonitorFixture f;
    f.app->set(ax::Toolkit, toolkit).set(ax::ToolkitVersion, QStringLiteral("3.24.38"));
    f.app->name = application;
    wirePaste(f, true, {}, true);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), infoFor(f, QStringLiteral("org.example.") + application, true)),
             -1);
    QCOMPARE(service.lastSucceededStep(), step);
    QCOMPARE(f.fakes.keys->posted, strokes);
    QCOMPARE(f.field->textValue(), QStringLiteral("hello calm world"));
    if (strokes.isEmpty())
        return;
    f.fakes.keys->postKeystroke(KeySynthesizer::keyZ, KeySynthesizer::commandModifier); // the user's Ctrl+Z
    QCOMPARE(f.field->textValue(), QStringLiteral("hello brave world"));
}

QTEST_GUILESS_MAIN(InjectionTest)
#include "tst_injection.moc"
