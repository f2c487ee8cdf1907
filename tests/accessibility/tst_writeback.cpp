// What a write leaves: read back as a person sees it, undone where it went otherwise, only over
// the selection as it was and whole characters, the selection's edges kept, one undo step.
#include "InjectionFixture.h"
#include "platform/clipboard/ClipboardRestores.h"
#include "support/LogCapture.h"

#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

class WriteBackTest : public QObject {
    Q_OBJECT
private slots:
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
    void oneUndoStep_data();
    void oneUndoStep();
    void wordBetweenSpacesTakesTheSpaceAfter_data();
    void wordBetweenSpacesTakesTheSpaceAfter();
    void silentTarget_data();
    void failedReadIsNoChange_data();
    void failedReadIsNoChange();
    void silentTarget();
    void pasteAimed_data();
    void pasteAimed();
    void lateLanding_data();
    void lateLanding();
    void loadedBrowserLanding();
    void spaceNextToSuggestion_data();
    void spaceNextToSuggestion();
};

// Browsers' accessible text differs from what was pasted in ways nobody sees: an exact write is
// a success all the same, a real difference is not.
void WriteBackTest::readBackAsSeen_data()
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
    // is put back, nothing replaced); a space dropped outside the selection is not this write's
    // to undo (the write stands, and is never told as written).
    QTest::newRow("a letter changed") << field << QStringLiteral("calm")
                                      << Reading([](QString v, qsizetype) { return v.replace(u'c', u'C'); }) << false
                                      << field;
    QTest::newRow("a space dropped") << field << QStringLiteral("calm")
                                     << Reading([](QString v, qsizetype end) { return v.remove(end, 1); }) << false
                                     << "hello calmworld";
}

void WriteBackTest::readBackAsSeen()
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
        QCOMPARE(code, after == field ? refused : notVerified);
        QCOMPARE(f.field->textValue(), after);
    }
}

// A write that does not land as the suggestion is taken back, and the menu told that nothing
// was replaced; one that cannot be taken back stands, and the menu says so (never that it was
// written; a second press finds the selection changed). Nothing outside the selection is
// touched to get there.
void WriteBackTest::failedWriteUndone_data()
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

void WriteBackTest::failedWriteUndone()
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
             after.isEmpty() ? refused : notVerified);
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

void WriteBackTest::replacedRange_data()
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

void WriteBackTest::replacedRange()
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
void WriteBackTest::onlyTheSelectionAsItWas_data()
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

void WriteBackTest::onlyTheSelectionAsItWas()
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
void WriteBackTest::neverHalfACharacter_data()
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

void WriteBackTest::neverHalfACharacter()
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

void WriteBackTest::selectionEdgesKept_data()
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

void WriteBackTest::selectionEdgesKept()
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

// Where the accessible replacement is two undo steps and a paste one, the selection is pasted
// over first; one undo of the application then gives the original back. Where no key can be
// sent (a modifier that stays on, the keyboard elsewhere), the two-step write is not made:
// LibreOffice sets its paragraph's whole text instead (one step, where the paragraph has one
// format), the others write nothing and say why.
void WriteBackTest::oneUndoStep_data()
{
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("keys"); // "sent", "stuck" (a modifier stays on), "elsewhere"
    QTest::addColumn<bool>("uniform"); // the field's text has one format
    QTest::addColumn<QString>("step"); // "" = nothing written
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<Strokes>("strokes");
    const QString paste = QStringLiteral("Replaced selected text via clipboard paste");
    const QString attribute = QStringLiteral("Replaced selected text via kAXSelectedTextAttribute");
    const QString whole = QStringLiteral("Replaced selected text via the field's whole text");
    const QString stuck = InjectionRefused::modifierHeld().description();
    const QString elsewhere = InjectionRefused::keyboardElsewhere().description();
    QTest::newRow("GTK 3 (mousepad, gedit)") << "gtk"
                                             << "mousepad"
                                             << "sent" << true << paste << "" << Strokes{ctrlV};
    QTest::newRow("GTK 4 (gnome-text-editor)") << "GTK"
                                               << "gnome-text-editor"
                                               << "sent" << true << paste << "" << Strokes{ctrlV};
    QTest::newRow("Qt (FeatherPad, the Qt fixture)") << "Qt"
                                                     << "featherpad"
                                                     << "sent" << true << paste << "" << Strokes{ctrlV};
    QTest::newRow("LibreOffice") << "gtk"
                                 << "soffice"
                                 << "sent" << true << paste << "" << Strokes{ctrlV};
    QTest::newRow("KTextEditor (KWrite): its view has no editable text")
        << "Qt"
        << "kwrite"
        << "sent" << true << paste << "" << Strokes{ctrlV};
    QTest::newRow("unknown toolkit") << ""
                                     << "mousepad"
                                     << "sent" << true << attribute << "" << Strokes{};
    QTest::newRow("GTK 3, a modifier stays on: nothing") << "gtk"
                                                         << "mousepad"
                                                         << "stuck" << true << "" << stuck << Strokes{};
    QTest::newRow("Qt, keyboard elsewhere: nothing") << "Qt"
                                                     << "featherpad"
                                                     << "elsewhere" << true << "" << elsewhere << Strokes{};
    QTest::newRow("GTK 4, keyboard elsewhere: nothing") << "GTK"
                                                        << "gnome-text-editor"
                                                        << "elsewhere" << true << "" << elsewhere << Strokes{};
    QTest::newRow("LibreOffice, a modifier stays on: the paragraph set whole")
        << "gtk"
        << "soffice"
        << "stuck" << true << whole << "" << Strokes{};
    QTest::newRow("LibreOffice, more than one format: nothing") << "gtk"
                                                                << "soffice"
                                                                << "stuck" << false << "" << stuck << Strokes{};
    QTest::newRow("unknown toolkit, a modifier stays on: its write") << ""
                                                                     << "mousepad"
                                                                     << "stuck" << true << attribute << "" << Strokes{};
}

void WriteBackTest::oneUndoStep()
{
    QFETCH(QString, toolkit);
    QFETCH(QString, application);
    QFETCH(QString, keys);
    QFETCH(bool, uniform);
    QFETCH(QString, step);
    QFETCH(QString, refusal);
    QFETCH(Strokes, strokes);
    MonitorFixture f;
    f.app->set(ax::Toolkit, toolkit).set(ax::ToolkitVersion, QStringLiteral("3.24.38"));
    f.app->name = application;
    f.field->set(ax::UniformFormat, uniform);
    wirePaste(f, true, {}, true);
    f.fakes.keys->modifierStuck = keys == QLatin1String("stuck");
    if (keys == QLatin1String("elsewhere"))
        f.fakes.keys->focusProcess = [] { return std::optional<qint64>(1); };
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QString error;
    bool done = false;
    // Named: the coroutine reads its captures through the closure after its first suspension.
    const auto write = [&]() -> QCoro::Task<> {
        try {
            co_await service.injectText(QStringLiteral("calm"),
                                        infoFor(f, QStringLiteral("org.example.") + application, true));
        } catch (const AccessibilityError &e) {
            error = e.description();
        }
        done = true;
    };
    QCoro::Task<> writing = write();
    for (int i = 0; !done && i < 1000; ++i)
        if (!f.sleeper.advanceToNext())
            drainEvents();
    QVERIFY(done);
    QCOMPARE(service.lastSucceededStep(), step);
    QCOMPARE(f.fakes.keys->posted, strokes);
    if (step.isEmpty()) {
        QCOMPARE(error, refusal);
        QCOMPARE(f.field->textValue(), QStringLiteral("hello brave world"));
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(f.field->textValue(), QStringLiteral("hello calm world"));
    if (strokes.isEmpty())
        return;
    f.fakes.keys->postKeystroke(KeySynthesizer::keyZ, KeySynthesizer::commandModifier); // the user's Ctrl+Z
    QCOMPARE(f.field->textValue(), QStringLiteral("hello brave world"));
}

// A browser's editor deletes the selection before it inserts the paste: an element's word (a
// bold one) between two spaces taken alone leaves them together, and one becomes U+00A0,
// outside the selection, where it stays (Chromium, Firefox). Such a selection is widened over
// the space after it, so that the write is exact (Firefox then writes the pasted space at the
// element's end as U+00A0, inside the write, as it does the user's own typed space there).
void WriteBackTest::wordBetweenSpacesTakesTheSpaceAfter_data()
{
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("geckoTrailing"); // a pasted space at its end becomes U+00A0
    QTest::addColumn<bool>("element");       // the word is an element's (bold) text
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("after");
    QTest::addColumn<AXRange>("pastedOver");
    const QString field = QStringLiteral("hello brave world");
    QTest::newRow("Chromium, a bold word between spaces") << true << false << true << field << "brave"
                                                          << "hello Calm. world" << AXRange{6, 6};
    QTest::newRow("Firefox, a bold word between spaces") << true << true << true << field << "brave"
                                                         << "hello Calm.\u00a0world" << AXRange{6, 6};
    QTest::newRow("browser, its trailing space selected") << true << false << true << field << "brave "
                                                          << "hello Calm. world" << AXRange{6, 6};
    QTest::newRow("browser, its leading space selected") << true << false << true << field << " brave"
                                                         << "hello Calm. world" << AXRange{5, 6};
    QTest::newRow("browser, the last word") << true << false << true << QStringLiteral("hello brave") << "brave"
                                            << "hello Calm." << AXRange{6, 5};
    // Not widened (the deletion would leave two spaces still): the no-break space outside the
    // selection stays, and the write is taken back.
    QTest::newRow("browser, two spaces after it")
        << true << false << true << QStringLiteral("hello brave  world") << "brave"
        << "hello brave  world" << AXRange{6, 5};
    QTest::newRow("browser, a plain word between spaces") << true << false << false << field << "brave"
                                                          << "hello Calm. world" << AXRange{6, 5};
    QTest::newRow("editor, a bold word between spaces") << false << false << true << field << "brave"
                                                        << "hello Calm. world" << AXRange{6, 5};
}

void WriteBackTest::wordBetweenSpacesTakesTheSpaceAfter()
{
    QFETCH(bool, browser);
    QFETCH(bool, geckoTrailing);
    QFETCH(bool, element);
    QFETCH(QString, field);
    QFETCH(QString, selected);
    QFETCH(QString, after);
    QFETCH(AXRange, pastedOver);
    MonitorFixture f;
    const QString appId = browser ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("org.xfce.mousepad");
    f.fakes.workspace->apps.first().appId = appId;
    f.app->set(ax::Toolkit, browser ? QStringLiteral("Gecko") : QStringLiteral("gtk"))
        .set(ax::ToolkitVersion, QStringLiteral("3.24.38"));
    f.field->text(field, {field.indexOf(selected), selected.size()});
    const AXRange word{field.indexOf(QLatin1String("brave")), 5};
    f.field->formatChangesAtEdges = [&](const AXRange &r) {
        return element && (r.location == word.location || r.location + r.length == word.location + word.length);
    };
    // A browser's editable text takes no write through the interface (Firefox answers and
    // changes nothing): a space put right is not put right.
    if (browser)
        f.field->writeFailures.insert(ax::SelectedText, AXError::cannotComplete);
    std::optional<AXRange> seen;
    wirePaste(
        f, true,
        [&](QString v, qsizetype end) {
            if (!browser || !element)
                return v;
            const qsizetype start = end - f.fakes.clipboard->text().size();
            // The deletion left a space against a space at the element's edge: the one after
            // became U+00A0.
            if (start > 0 && v.at(start - 1) == QLatin1Char(' ') && end < v.size() && v.at(end) == QLatin1Char(' '))
                v[end] = QChar(0x00A0);
            if (geckoTrailing && end > 0 && v.at(end - 1) == QLatin1Char(' '))
                v[end - 1] = QChar(0x00A0);
            return v;
        },
        true);
    const auto paste = f.fakes.keys->onStroke;
    f.fakes.keys->onStroke = [&, paste](const FakeKeySynthesizer::Stroke &s) {
        seen = *valueAs<AXRange>(f.field->attributes.value(ax::SelectedTextRange));
        paste(s);
    };
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    const int code = inject(f, service, QStringLiteral("Calm."), infoFor(f, appId, true, selected));
    QVERIFY(seen);
    QCOMPARE(*seen, pastedOver);
    QCOMPARE(f.field->textValue(), after);
    QCOMPARE(code, after == field ? refused : -1);
}

// A target that does not answer (stopped, or busy) is waited for within the bound: before the
// write, its silence is never taken for a changed selection, and past the bound nothing is
// written; after the paste, its silence is never taken for a success, and the clipboard keeps
// the suggestion until the application has taken it (a late paste brings that, not the user's).
void WriteBackTest::silentTarget_data()
{
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("afterKeys"); // silent from the paste on, else from before the write
    QTest::addColumn<int>("silentMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("after");
    const QString calm = QStringLiteral("hello calm world");
    const QString orig = QStringLiteral("hello brave world");
    for (const bool browser : {false, true}) {
        const char *kind = browser ? "browser" : "editor";
        QTest::addRow("%s: silent 3 s before the write", kind) << browser << false << 3000 << -1 << calm;
        QTest::addRow("%s: silent 6 s before the write", kind) << browser << false << 6000 << refused << orig;
        QTest::addRow("%s: silent 3 s after the paste", kind) << browser << true << 3000 << -1 << calm;
        // Past the wait for a paste to land (its answer, were it given, would be too late).
        const int pastLanding = int(TextInjectionDelays{}.pasteLanding.count()) + 2000;
        QTest::addRow("%s: silent %d s after the paste", kind, pastLanding / 1000)
            << browser << true << pastLanding << notVerified << calm;
    }
}

void WriteBackTest::silentTarget()
{
    QFETCH(bool, browser);
    QFETCH(bool, afterKeys);
    QFETCH(int, silentMs);
    QFETCH(int, code);
    QFETCH(QString, after);
    MonitorFixture f;
    const QString appId = browser ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("org.xfce.mousepad");
    f.fakes.workspace->apps.first().appId = appId;
    f.app->set(ax::Toolkit, browser ? QStringLiteral("Gecko") : QStringLiteral("gtk"))
        .set(ax::ToolkitVersion, QStringLiteral("3.24.38"));
    f.fakes.clipboard->setText(QStringLiteral("the user's"));
    const auto silence = [&f] {
        for (const QString &a :
             {ax::Value, ax::SelectedText, ax::SelectedTextRange, ax::HasSelectedText, ax::InsertionPoint})
            f.field->failRead(a, AXError::notResponding);
    };
    const auto answer = [&f] { f.field->readFailures.clear(); };
    // The keys wait in the stopped application: the paste lands once it runs again, with what
    // the clipboard holds then.
    auto pending = std::make_shared<bool>(false);
    wirePaste(f, true);
    const auto paste = f.fakes.keys->onStroke;
    f.fakes.keys->onStroke = [&, paste, pending](const FakeKeySynthesizer::Stroke &s) {
        if (!afterKeys) {
            paste(s);
            return;
        }
        silence();
        *pending = true;
        f.fakes.clipboard->takenFlag = false;
        landLater(&f.sleeper, std::chrono::milliseconds(silentMs), [&, paste, s, pending] {
            answer();
            *pending = false;
            f.fakes.clipboard->takenFlag = true;
            paste(s);
        });
    };
    if (!afterKeys) {
        silence();
        landLater(&f.sleeper, std::chrono::milliseconds(silentMs), answer);
    }
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), infoFor(f, appId, true)), code);
    if (afterKeys && code == notVerified) {
        // Not given back while the paste may still land (past the usual restore's delay).
        f.sleeper.advance(600ms);
        QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("calm"));
        QVERIFY(*pending);
    }
    f.sleeper.advance(std::chrono::milliseconds(silentMs) + 1000ms);
    QCOMPARE(f.field->textValue(), after);
    // Once taken, the clipboard is given back.
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("the user's"));
    if (code == refused)
        QCOMPARE(f.fakes.keys->posted, Strokes{});
}

// A read of the selection that fails (not a silence: an error) tells nothing of a change: told as
// not readable, never as a changed text, and nothing is written.
void WriteBackTest::failedReadIsNoChange_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::newRow("selected text") << QString(ax::SelectedText);
    QTest::newRow("selection's range") << QString(ax::SelectedTextRange);
}

void WriteBackTest::failedReadIsNoChange()
{
    QFETCH(QString, attribute);
    MonitorFixture f;
    f.fakes.workspace->apps.first().appId = QStringLiteral("org.xfce.mousepad");
    f.app->set(ax::Toolkit, QStringLiteral("gtk")).set(ax::ToolkitVersion, QStringLiteral("3.24.38"));
    wirePaste(f, true);
    const ElementInfo info = infoFor(f, QStringLiteral("org.xfce.mousepad"), true);
    f.field->failRead(attribute, AXError::cannotComplete);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QString said;
    QCOMPARE(inject(f, service, QStringLiteral("calm"), info, &said), refused);
    QCOMPARE(said, InjectionRefused::cannotReadBack().description());
    QCOMPARE(f.field->textValue(), QStringLiteral("hello brave world"));
    QCOMPARE(f.fakes.keys->posted, Strokes{});
}

// A paste lands at the toolkit's own caret: it is made only where that caret stands at an end of
// the selection, or comes there when the selection is set again through the interface;
// elsewhere the selection is written through the accessibility interface and nothing is pasted.
void WriteBackTest::pasteAimed_data()
{
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<qint64>("caret"); // -1: the selection's end, as the toolkit reports it
    QTest::addColumn<bool>("follows"); // the caret comes to the selection set again
    QTest::addColumn<bool>("caretUnreadable");
    QTest::addColumn<QString>("step");
    QTest::addColumn<Strokes>("strokes");
    const QString pasted = QStringLiteral("Browser: Replaced selected text via clipboard paste");
    const QString written = QStringLiteral("Browser: Replaced selected text via kAXSelectedTextAttribute");
    QTest::newRow("browser, caret at the selection's end")
        << "Gecko" << qint64(-1) << false << false << pasted << Strokes{ctrlV};
    QTest::newRow("browser, caret at the selection's start")
        << "Gecko" << qint64(6) << false << false << pasted << Strokes{ctrlV};
    QTest::newRow("browser, caret elsewhere, brought by the selection set again")
        << "Gecko" << qint64(0) << true << false << pasted << Strokes{ctrlV};
    QTest::newRow("browser, caret elsewhere and staying")
        << "Gecko" << qint64(0) << false << false << written << Strokes{};
    QTest::newRow("browser, caret inside the selection")
        << "Chromium" << qint64(8) << false << false << written << Strokes{};
    QTest::newRow("browser, caret unreadable") << "Gecko" << qint64(-1) << false << true << written << Strokes{};
    // Its accessible write is two undo steps: not made, nothing written.
    QTest::newRow("GTK, one-step paste, caret elsewhere and staying")
        << "gtk" << qint64(17) << false << false << QString() << Strokes{};
}

void WriteBackTest::pasteAimed()
{
    QFETCH(QString, toolkit);
    QFETCH(qint64, caret);
    QFETCH(bool, follows);
    QFETCH(bool, caretUnreadable);
    QFETCH(QString, step);
    QFETCH(Strokes, strokes);
    MonitorFixture f;
    f.app->set(ax::Toolkit, toolkit).set(ax::ToolkitVersion, QStringLiteral("3.24.38"));
    if (caret >= 0)
        f.field->set(ax::InsertionPoint, caret);
    f.field->caretFollowsSelection = follows;
    if (caretUnreadable)
        f.field->failRead(ax::InsertionPoint);
    wirePaste(f, true, {}, true);
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), infoFor(f, QStringLiteral("org.example.app"), true)),
             step.isEmpty() ? refused : -1);
    QCOMPARE(f.fakes.keys->posted, strokes);
    QCOMPARE(f.field->textValue(),
             step.isEmpty() ? QStringLiteral("hello brave world") : QStringLiteral("hello calm world"));
    QCOMPARE(service.lastSucceededStep(), step);
    if (strokes.isEmpty())
        QVERIFY(log.linesOf(QStringLiteral("TextInjectionService"))
                    .contains(QStringLiteral("Paste would land away from the selection, not pasting")));
}

// A loaded browser shows a paste in its accessible text late. Until it reads as the suggestion
// or the deadline passes nothing else is written and the clipboard stays the suggestion (a
// late paste would meet the fallback's write, or paste the user's own clipboard); a paste that
// never lands gives way to the attribute write only over the selection as it still stands.
void WriteBackTest::lateLanding_data()
{
    QTest::addColumn<Landing>("landing");
    QTest::addColumn<bool>("pasteHasEffect"); // else Ctrl+V only collapses the selection, where `collapses`
    QTest::addColumn<bool>("collapses");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("attributeWrites"); // of the selected text: the fallback's, an undo's

    const QString pasted = QStringLiteral("Browser: Replaced selected text via clipboard paste");
    const QString written = QStringLiteral("Browser: Replaced selected text via kAXSelectedTextAttribute");
    const QString landedText = QStringLiteral("hello LONGER TEXT world");
    const QString orig = QStringLiteral("hello brave world");
    // Read back afterPaste (10 ms) apart; the old wait read five times.
    QTest::newRow("on the first read-back") << Landing{} << true << false << 0 << -1 << landedText << pasted << 0;
    QTest::newRow("after 3 read-backs") << Landing{3} << true << false << 0 << -1 << landedText << pasted << 0;
    QTest::newRow("on the fifth read-back") << Landing{4} << true << false << 0 << -1 << landedText << pasted << 0;
    QTest::newRow("on the sixth read-back") << Landing{5} << true << false << 0 << -1 << landedText << pasted << 0;
    QTest::newRow("after 20 read-backs") << Landing{20} << true << false << 0 << -1 << landedText << pasted << 0;
    QTest::newRow("announced between two read-backs")
        << Landing{0, 235ms, true} << true << false << 0 << -1 << landedText << pasted << 0;
    QTest::newRow("not announced, found by a read-back")
        << Landing{0, 235ms, false} << true << false << 0 << -1 << landedText << pasted << 0;
    QTest::newRow("cut short, late: put back, nothing more written")
        << Landing{8} << true << false << 20 << refused << orig << "" << 1;
    QTest::newRow("never, by the deadline: the attribute write")
        << Landing{} << false << false << 0 << -1 << landedText << written << 1;
    QTest::newRow("never, the selection collapsed meanwhile: refused")
        << Landing{} << false << true << 0 << refused << orig << "" << 0;
}

void WriteBackTest::lateLanding()
{
    QFETCH(Landing, landing);
    QFETCH(bool, pasteHasEffect);
    QFETCH(bool, collapses);
    QFETCH(int, maxLength);
    QFETCH(int, code);
    QFETCH(QString, after);
    QFETCH(QString, step);
    QFETCH(int, attributeWrites);

    MonitorFixture f;
    const QString appId = QStringLiteral("org.mozilla.firefox");
    f.fakes.workspace->apps.first().appId = appId;
    if (maxLength)
        f.field->maxLength = maxLength;
    const auto landedAt = wirePaste(f, pasteHasEffect, {}, false, landing);
    if (collapses)
        f.fakes.keys->onStroke = [&f](const FakeKeySynthesizer::Stroke &) {
            f.field->text(f.field->textValue(), {11, 0});
        };
    f.fakes.clipboard->setText(QStringLiteral("the user's"));

    TextInjectionDelays delays;
    delays.afterPaste = 10ms;
    delays.pasteLanding = 300ms;
    delays.clipboardRestore = 50ms;
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper), delays);
    const int got = inject(f, service, QStringLiteral("LONGER TEXT"), infoFor(f, appId, true));
    QVERIFY2(got == code, qPrintable(log.linesOf(QStringLiteral("TextInjectionService")).join(QLatin1String(" | "))));
    // Ends as the paste lands, not at the next read-back.
    if (landing.announced) {
        QVERIFY(landedAt->has_value());
        QCOMPARE(f.sleeper.now(), **landedAt);
    }
    QCOMPARE(service.lastSucceededStep(), step);
    QCOMPARE(f.fakes.keys->posted, Strokes{ctrlV});
    // Whatever was still to come has come.
    f.sleeper.advance(delays.pasteLanding + delays.clipboardRestore);
    QCOMPARE(f.field->textValue(), after);
    QCOMPARE(f.fakes.ax->writes().count(QStringLiteral("set field AXSelectedText")), attributeWrites);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("the user's"));
}

// With the shipped delays: a browser on a machine at twice its cores' load shows the paste in
// its accessible text seconds later (past 2.5 s at a load of 1.3 per core). It is waited for;
// given up on earlier, the fallback's write and then the late paste would both land, or the
// user's own clipboard, given back meanwhile, would be pasted.
void WriteBackTest::loadedBrowserLanding()
{
    using namespace std::chrono_literals;
    MonitorFixture f;
    const QString appId = QStringLiteral("org.mozilla.firefox");
    f.fakes.workspace->apps.first().appId = appId;
    wirePaste(f, true, {}, false, Landing{0, 6s, false});
    f.fakes.clipboard->setText(QStringLiteral("the user's"));
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    const int got = inject(f, service, QStringLiteral("LONGER TEXT"), infoFor(f, appId, true));
    QVERIFY2(got == -1, qPrintable(log.linesOf(QStringLiteral("TextInjectionService")).join(QLatin1String(" | "))));
    QCOMPARE(service.lastSucceededStep(), QStringLiteral("Browser: Replaced selected text via clipboard paste"));
    f.sleeper.advance(TextInjectionDelays().pasteLanding + TextInjectionDelays().clipboardRestore);
    QCOMPARE(f.field->textValue(), QStringLiteral("hello LONGER TEXT world"));
    QCOMPARE(f.fakes.ax->writes().count(QStringLiteral("set field AXSelectedText")), 0);
    QCOMPARE(f.fakes.clipboard->text(), QStringLiteral("the user's"));
}

// A browser's editor turns the plain space after the selection into U+00A0 as it inserts the
// suggestion: the space is written back plain and the write told as done; where it cannot be,
// the write is taken back and nothing is replaced. Never does the field end with a change
// outside the selection.
void WriteBackTest::spaceNextToSuggestion_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<AXRange>("selection");
    QTest::addColumn<bool>("writable"); // the accessible write works
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("swappedAt"); // where the browser puts U+00A0 for a space, from the paste's end

    QTest::newRow("space after: written back")
        << "hello brave world" << AXRange{6, 5} << true << -1 << "hello calm world" << 0;
    QTest::newRow("space before: written back")
        << "hello brave world" << AXRange{6, 5} << true << -1 << "hello calm world" << -5;
    QTest::newRow("at a line's start: written back")
        << "brave tail\nnext" << AXRange{0, 5} << true << -1 << "calm tail\nnext" << 0;
    QTest::newRow("browser keeps it: taken back, refused")
        << "hello brave world" << AXRange{6, 5} << false << refused << "hello brave world" << 0;
}

void WriteBackTest::spaceNextToSuggestion()
{
    QFETCH(QString, field);
    QFETCH(AXRange, selection);
    QFETCH(bool, writable);
    QFETCH(int, code);
    QFETCH(QString, after);
    QFETCH(int, swappedAt);

    MonitorFixture f;
    const QString appId = QStringLiteral("org.mozilla.firefox");
    f.fakes.workspace->apps.first().appId = appId;
    f.field->text(field, selection);
    if (!writable)
        f.field->failWrite(ax::SelectedText);
    wirePaste(
        f, true,
        [swappedAt](QString v, qsizetype end) {
            const qsizetype at = end + swappedAt;
            if (at >= 0 && at < v.size() && v.at(at) == QLatin1Char(' '))
                v[at] = QChar(0x00A0);
            return v;
        },
        true);
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("calm"), infoFor(f, appId, true, field.mid(selection.location, 5))),
             code);
    QCOMPARE(f.field->textValue(), after);
}

QTEST_GUILESS_MAIN(WriteBackTest)
#include "tst_writeback.moc"
