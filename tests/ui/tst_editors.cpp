/*
 * Drives the plain-text and prompt-template editor widgets with key, clipboard, drop and
 * input-method events, then compares their text, selection, undo history and signals with expected
 * values. Slots whose names end in _data fill a table, and Qt Test runs the slot of the same name
 * without that suffix once for each row. In the template tests a stored "{{TEXT}}" appears in the
 * document as a longer token, so expectations switch between template text and display text, and
 * positions belong to the display. Each test builds its own widgets; the clipboard is the state
 * they share, so a test fills it before it pastes.
 */
#include "ui/kit/PlaceholderTextView.h"
#include "ui/templates/PromptTemplateEditor.h"
#include "ui/kit/TextEditors.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTest>

using namespace qw::kit;

// Declaring these two as metatypes lets them travel through QVariant, which the key and modifiers
// columns of returnKey_data() and the matching QFETCH calls rely on.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Display form of one placeholder. Its length is 14 UTF-16 units: three single spaces around the
// emoji and words plus a final one, two units for the emoji, and four each for "Your" and "Text".
// Positions throughout the template tests are worked out from that 14, so changing this text means
// recalculating them.
const QString token = QStringLiteral(" \U0001F4DD Your Text ");

// Selects from one document position to another, leaving the anchor at from and the caret at to.
// Equal values just place the caret, which is how many tests use it. Positions count UTF-16 units,
// with one for each block break.
void select(QPlainTextEdit &view, int from, int to)
{
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // textCursor() hands out a copy, so the moves above have no effect on the view until the
    // cursor is set back.
    view.setTextCursor(cursor);
}

// Counts the pixels whose red, green and blue each differ by less than 40 from the wanted colour.
// The margin admits glyph edges blended slightly with the background; for pure green, (30, 230,
// 30) counts while (40, 255, 0) does not.
int countPixels(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The whole condition is a bool, so it adds 1 for a match and 0 otherwise.
            n += qAbs(c.red() - color.red()) < 40 && qAbs(c.green() - color.green()) < 40 &&
                 qAbs(c.blue() - color.blue()) < 40;
        }
    return n;
}

} // namespace

// The private slots are found through the meta-object, so a new test needs only a slot here, plus
// a _data slot beside it if it takes rows.
class EditorsTest : public QObject {
    Q_OBJECT
private slots:
    void returnKey_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("runs");
        // The text is "one two" with "two" selected.
        const Qt::KeyboardModifiers none;
        // With no action set, Return is still swallowed: the text and its selected word stay as
        // they were.
        QTest::newRow("Return without action") << Qt::Key_Return << none << false << "one two" << 0;
        QTest::newRow("Return runs the action") << Qt::Key_Return << none << true << "one two" << 1;
        QTest::newRow("Shift+Return runs the action")
            << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << "one two" << 1;
        // Control turns Return back into an edit. The break replaces "two" at 4 to 7, leaving "one
        // " and a newline, and the action does not run even though one is set.
        QTest::newRow("Ctrl+Return breaks the line")
            << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier) << true << "one \n"
            << 0;
        QTest::newRow("Ctrl+Shift+Return breaks the line")
            << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << true << "one \n"
            << 0;
        // The keypad sends Key_Enter rather than Key_Return, and only the latter triggers the
        // action, so this row expects a break and a count of 0.
        QTest::newRow("keypad Enter is the editor's own")
            << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << "one \n"
            << 0;
    }
    void returnKey()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, withAction);
        QFETCH(QString, expected);
        QFETCH(int, runs);
        PlaceholderTextView view;
        int ran = 0;
        if (withAction)
            view.setAction([&] { ++ran; });
        view.setPlainText(QStringLiteral("one two"));
        // The selection makes a key that got through easy to see: an inserted break would also
        // remove the three letters of "two", so unchanged text means nothing was inserted.
        select(view, 4, 7);
        QTest::keyClick(&view, key, modifiers);
        QCOMPARE(view.plainText(), expected);
        QCOMPARE(ran, runs);
    }

    // Each row describes what the clipboard offers. An empty html or text column means that format
    // is left off the clipboard altogether, not offered as an empty string.
    void pasteTakesPlainTextOnly_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rich text comes in plain") << "<b>new</b>"
                                                  << "new" << false << "one new!";
        QTest::newRow("a picture alone is refused") << ""
                                                    << "" << true << "one two!";
        QTest::newRow("markup alone is refused") << "<i>x</i>"
                                                 << "" << false << "one two!";
    }
    // Runs the same row against both view classes through their common base, since each must take
    // the plain text and refuse data that has none. A refused paste must also spare the selected
    // word, hence "one two!" for the picture and the bare markup.
    void pasteTakesPlainTextOnly()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(bool, image);
        QFETCH(QString, expected);
        for (int kind = 0; kind < 2; ++kind) {
            std::unique_ptr<QPlainTextEdit> view;
            if (kind == 0)
                view = std::make_unique<PlaceholderTextView>();
            else
                view = std::make_unique<PromptTemplateTextView>();
            view->setPlainText(QStringLiteral("one two!"));
            select(*view, 4, 7);
            // Allocated without an owner because setMimeData() below hands it to the clipboard,
            // which deletes it later. Each pass of the loop therefore needs a new object.
            auto *mime = new QMimeData;
            if (!html.isEmpty())
                mime->setHtml(html);
            if (!text.isEmpty())
                mime->setText(text);
            if (image)
                mime->setImageData(QImage(4, 4, QImage::Format_RGB32));
            QApplication::clipboard()->setMimeData(mime);
            view->paste();
            QCOMPARE(rawPlainText(*view->document()), expected);
            // The caret ends behind the pasted text: replacing 4 to 7 with the three letters of
            // "new" puts it at 4 + 3 = 7.
            if (!text.isEmpty())
                QCOMPARE(view->textCursor().position(), 4 + int(text.size()));
        }
    }

    // Checks the painted result rather than a property: the view is rendered to an image and
    // pixels near the placeholder colour are counted. Text must make them vanish and clearing must
    // bring them back.
    void placeholderShowsWhileEmpty()
    {
        PlaceholderTextView view;
        QCOMPARE(view.placeholder(), QStringLiteral("Enter your text here..."));
        view.setPlaceholderTextColor(Qt::red);
        view.resize(240, 60);
        view.show();
        QCOMPARE(view.accessibleName(), view.placeholder());
        // A floor of 20 is used instead of an exact number because the count depends on the font
        // and on how glyph edges are smoothed.
        QVERIFY(countPixels(view.grab().toImage(), Qt::red) > 20);
        // Changing the colour on a visible view has to reach the next rendering without the text
        // being touched.
        view.setPlaceholderTextColor(Qt::green);
        QVERIFY(countPixels(view.grab().toImage(), QColor(0, 255, 0)) > 20);
        view.setPlainText(QStringLiteral("x"));
        QCOMPARE(countPixels(view.grab().toImage(), QColor(0, 255, 0)), 0);
        view.clear();
        QVERIFY(countPixels(view.grab().toImage(), QColor(0, 255, 0)) > 20);
    }

    // Covers both directions of the text: keys must report through textEdited, while setText()
    // must change the content silently. A setText() that echoed would send the caller's own value
    // back to it as if the user had typed it.
    void editorFollowsAndFeedsTheCallersText()
    {
        ExpandingTextEditor editor;
        QCOMPARE(editor.placeholder(), QStringLiteral("Enter text or a prompt to check"));
        QCOMPARE(editor.placeholderTextColor(), QColor(0x9A, 0xA3, 0xB7));
        QCOMPARE(editor.font().pixelSize(), 16);
        QSignalSpy edits(&editor, &ResizableTextView::textEdited);
        QTest::keyClick(&editor, Qt::Key_H);
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edits.last().at(0).toString(), QStringLiteral("h"));
        // Plain Return adds nothing even though this editor has no action set, so the text is
        // still "h"; the Control variant below is what inserts a break and reports "h\n".
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(editor.text(), QStringLiteral("h"));
        QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(edits.last().at(0).toString(), QStringLiteral("h\n"));

        // The caller's value: the same text keeps the selection, another replaces the text
        // without echoing it back as an edit.
        edits.clear();
        select(editor, 0, 1);
        editor.setText(QStringLiteral("h\n"));
        QCOMPARE(editor.textCursor().selectionEnd(), 1);
        // The no-break space matters here: QPlainTextEdit::toPlainText() turns U+00A0 into an
        // ordinary space, so text() has to read the document another way for this comparison to
        // hold.
        editor.setText(QStringLiteral("caller\u00A0text"));
        QCOMPARE(editor.text(), QStringLiteral("caller\u00A0text"));
        QCOMPARE(edits.size(), 0);
    }

    // Pins the preferred height to the line count. Five lines are only three line spacings taller
    // than the empty editor, so the empty one already reserves room for two: 5 - 2 = 3.
    void expandingEditorGrowsWithItsLines()
    {
        ExpandingTextEditor editor;
        editor.resize(300, 80);
        editor.show();
        const int empty = editor.sizeHint().height();
        editor.setText(QStringLiteral("1\n2\n3\n4\n5"));
        const int five = editor.sizeHint().height();
        QCOMPARE(five - empty, 3 * editor.fontMetrics().lineSpacing());
        // The minimum has to stay below the empty preferred height, so that a layout short of
        // space can still shrink the editor.
        QVERIFY(editor.minimumSizeHint().height() < empty);
    }

    // Each row gives a template, the text shown for it, and where its tokens start in that shown
    // text. Incomplete braces stay as they are and yield no token.
    void templateMapping_data()
    {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QList<qsizetype>>("tokenStarts");
        QTest::newRow("empty") << ""
                               << "" << QList<qsizetype>{};
        QTest::newRow("placeholder alone") << "{{TEXT}}" << token << QList<qsizetype>{0};
        QTest::newRow("word then placeholder") << "Fix {{TEXT}}"
                                               << "Fix " + token << QList<qsizetype>{4};
        // The second token starts where the first one ends, at 0 + 14, so neighbouring tokens must
        // not be merged into one range.
        QTest::newRow("two in a row") << "{{TEXT}}{{TEXT}}" << token + token << QList<qsizetype>{0, 14};
        QTest::newRow("last brace missing") << "{{TEXT}"
                                            << "{{TEXT}" << QList<qsizetype>{};
        QTest::newRow("single braces") << "{TEXT}"
                                       << "{TEXT}" << QList<qsizetype>{};
        // The emoji takes two UTF-16 units, so the token starts at 2 rather than 1.
        QTest::newRow("after an emoji") << "\U0001F600{{TEXT}}!"
                                        << "\U0001F600" + token + "!" << QList<qsizetype>{2};
        QTest::newRow("lines") << "a\n{{TEXT}}\nb"
                               << "a\n" + token + "\nb" << QList<qsizetype>{2};
    }
    // Checks the mapping both ways: the ranges collected while building the display must equal
    // those found by searching it afterwards, and converting the display back must give the
    // template it came from. For "Fix {{TEXT}}" the range is location 4, length 14 on both routes.
    void templateMapping()
    {
        QFETCH(QString, templateText);
        QFETCH(QString, display);
        QFETCH(QList<qsizetype>, tokenStarts);
        QList<TextRange> tokens;
        QCOMPARE(promptDisplayText(templateText, &tokens), display);
        QCOMPARE(tokens.size(), tokenStarts.size());
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            QCOMPARE(tokens[i].location, tokenStarts[i]);
            QCOMPARE(tokens[i].length, 14);
        }
        QCOMPARE(promptTokenRanges(display), tokens);
        QCOMPARE(promptTemplateFromDisplay(display), templateText);
    }

    // The reverse mapping works on text alone, without knowing how it came about, so exact token
    // text becomes a placeholder even when pasted, and text that differs by one character does
    // not.
    void templateFromEditedDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("templateText");
        QTest::newRow("token text pasted") << "a" + token + "b"
                                           << "a{{TEXT}}b";
        QTest::newRow("one character of the token gone") << token.chopped(1) << token.chopped(1);
        QTest::newRow("typed into the token") << " \U0001F4DD Your xText "
                                              << " \U0001F4DD Your xText ";
        QTest::newRow("placeholder typed by hand") << "{{TEXT}}"
                                                   << "{{TEXT}}";
        // The match is on the shown text as a whole: a space beside the remains completes it.
        QTest::newRow("last space of the token gone") << "Fix " + token.chopped(1) + " now"
                                                      << "Fix {{TEXT}}now";
    }
    void templateFromEditedDisplay()
    {
        QFETCH(QString, display);
        QFETCH(QString, templateText);
        QCOMPARE(promptTemplateFromDisplay(display), templateText);
    }

    // Follows one template through breaking a token, deleting a token and typing after it, with an
    // undo after each of the first two. In the display "Fix " fills 0 to 4, the token 4 to 18 and
    // " now" 18 to 22.
    void templateEditorMapsEveryEditAndUndoes()
    {
        PromptTemplateEditor editor;
        PromptTemplateTextView *view = editor.textView();
        QSignalSpy changes(&editor, &PromptTemplateEditor::templateTextChanged);
        editor.setTemplateText(QStringLiteral("Fix {{TEXT}} now"));
        // Setting the template from code must not announce a change, so that the counts below
        // belong to the edits alone.
        QCOMPARE(changes.size(), 0);
        QCOMPARE(rawPlainText(*view->document()), "Fix " + token + " now");

        // Breaking the token inside: its remains stay as ordinary text.
        select(*view, 9, 9); // after the "Y"
        QTest::keyClick(view, Qt::Key_Backspace);
        // Both double spaces come from the token's own outer spaces, now ordinary text, meeting
        // the spaces of the template around it.
        QCOMPARE(editor.templateText(), QStringLiteral("Fix  \U0001F4DD our Text  now"));
        QCOMPARE(changes.size(), 1);
        // Backspace removed the "Y" at 8, so the caret moves from 9 to 8, and the undo below must
        // put it back at 9, not merely restore the text.
        QCOMPARE(view->selectedRange(), (TextRange{8, 0}));
        view->undo();
        QCOMPARE(editor.templateText(), QStringLiteral("Fix {{TEXT}} now"));
        // Undo counts as an edit too and must emit its own change, or a listener would keep the
        // broken template.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(view->selectedRange(), (TextRange{9, 0}));

        // A whole token deleted removes its placeholder; undo brings it back.
        select(*view, 4, 18);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(editor.templateText(), QStringLiteral("Fix  now"));
        view->undo();
        QCOMPARE(editor.templateText(), QStringLiteral("Fix {{TEXT}} now"));

        // Typing at the end keeps the token and the caret.
        select(*view, 22, 22);
        // The end of the display is 4 + 14 + 4 = 22, and one typed character moves the caret to
        // 23.
        QTest::keyClicks(view, QStringLiteral("!"));
        QCOMPARE(editor.templateText(), QStringLiteral("Fix {{TEXT}} now!"));
        QCOMPARE(view->selectedRange(), (TextRange{23, 0}));
    }

    // Typing the last brace completes a placeholder, which the view then swaps for its token. The
    // template value is the same before and after the swap; only the display and the caret move.
    void placeholderTypedByHandBecomesAToken()
    {
        PromptTemplateTextView view;
        view.setTemplateText(QStringLiteral("Say: "));
        select(view, 5, 5);
        QTest::keyClicks(&view, QStringLiteral("{{TEXT}}"));
        QCOMPARE(view.templateText(), QStringLiteral("Say: {{TEXT}}"));
        // The swap may happen only once the event loop runs, so this retries while processing
        // events instead of comparing at once.
        QTRY_COMPARE(rawPlainText(*view.document()), "Say: " + token);
        QCOMPARE(view.templateText(), QStringLiteral("Say: {{TEXT}}"));
        // The five characters of "Say: " plus the 14 of the token put the caret at 19, right
        // behind the token.
        QCOMPARE(view.selectedRange(), (TextRange{19, 0}));
        // Undo takes back the conversion first, and it is not converted again; the next
        // undo takes back the typing.
        view.undo();
        // Events are processed after each undo and redo so that a conversion waiting in the queue
        // would run now and show up in the checks that follow.
        QCoreApplication::processEvents();
        QCOMPARE(rawPlainText(*view.document()), QStringLiteral("Say: {{TEXT}}"));
        QCOMPARE(view.templateText(), QStringLiteral("Say: {{TEXT}}"));
        view.undo();
        QCoreApplication::processEvents();
        // Only the absence of a complete placeholder is required here, so the check does not
        // depend on how much of the typing one undo step covers.
        QVERIFY(!view.templateText().contains(QStringLiteral("{{TEXT}}")));
        view.redo();
        QCoreApplication::processEvents();
        QCOMPARE(view.templateText(), QStringLiteral("Say: {{TEXT}}"));
    }

    // Undo takes back what a text editor takes back: typing as one step, each paste as its own.
    void undoStepsAsAnEditorHasThem_data()
    {
        QTest::addColumn<QStringList>("edits");     // "type:..." or "paste:..."
        QTest::addColumn<QStringList>("afterUndo"); // the template after each Ctrl+Z
        QTest::newRow("typed, then pasted") << QStringList{"type:abc", "paste:xyz"} << QStringList{"abc", ""};
        QTest::newRow("pasted, then typed") << QStringList{"paste:xyz", "type:de"} << QStringList{"xyz", ""};
        // The paste must split the typing around it: "abc" goes back to "ab", then "a", then
        // nothing, with neither typed letter joined to the paste or to the other.
        QTest::newRow("typed, pasted, typed")
            << QStringList{"type:a", "paste:b", "type:c"} << QStringList{"ab", "a", ""};
        QTest::newRow("two pastes") << QStringList{"paste:one", "paste:two"} << QStringList{"one", ""};
        QTest::newRow("a long paste") << QStringList{"type:a",
                                                     QStringLiteral("paste:") + QString(6000, QLatin1Char('y'))}
                                      << QStringList{"a", ""};
    }
    // Replays the edits through real key sequences and then presses undo once for each expected
    // value, so merged or split steps show as a wrong intermediate template.
    void undoStepsAsAnEditorHasThem()
    {
        QFETCH(QStringList, edits);
        QFETCH(QStringList, afterUndo);
        PromptTemplateEditor editor;
        editor.show();
        PromptTemplateTextView *view = editor.textView();
        view->setFocus();
        for (const QString &edit : edits) {
            // Taking everything from field 1 onwards keeps any further colons that belong to the
            // text itself.
            const QString text = edit.section(QLatin1Char(':'), 1);
            if (edit.startsWith(QLatin1String("type:"))) {
                QTest::keyClicks(view, text);
            } else {
                QApplication::clipboard()->setText(text);
                QTest::keySequence(view, QKeySequence::Paste);
            }
        }
        for (const QString &expected : afterUndo) {
            QTest::keySequence(view, QKeySequence::Undo);
            QCOMPARE(editor.templateText(), expected);
        }
    }

    // A line far longer than a screen (an encoded blob, a long URL) is shown in pieces so the
    // editor stays responsive; the pieces stand for nothing in the template, whatever is done.
    void longLinesStayWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("given") << "given";
        QTest::newRow("pasted") << "pasted";
    }
    // Builds one line of 12015 units between two short ones and takes it through setting or
    // pasting, copying, editing at a cut and undoing. None of these may let a display-only break
    // reach the template.
    void longLinesStayWhole()
    {
        QFETCH(QString, how);
        QString line;
        for (int i = 0; i < 12000; ++i)
            line += QChar(u'a' + i % 26);
        // A placeholder, an emoji and a joined emoji around where the pieces might be cut.
        line.insert(3995, QStringLiteral("{{TEXT}}"));
        line.insert(7999, QStringLiteral("\U0001F600"));
        line.insert(11998, QStringLiteral("\U0001F468\u200D\U0001F469"));
        const QString templateText = QStringLiteral("Head\r\n") + line + QStringLiteral("\nTail");
        PromptTemplateEditor editor;
        editor.show();
        PromptTemplateTextView *view = editor.textView();
        if (how == QLatin1String("given")) {
            editor.setTemplateText(templateText);
        } else {
            QApplication::clipboard()->setText(templateText);
            view->paste();
            QCoreApplication::processEvents();
        }
        QCOMPARE(editor.templateText(), templateText);
        // The template has only three lines, so at least five blocks mean the long line itself is
        // shown in three or more pieces.
        QVERIFY(view->document()->blockCount() > 4); // shown in pieces
        // Copying all gives the lines back, breaks only where the template has them.
        view->selectAll();
        view->copy();
        QString copied = QApplication::clipboard()->text();
        // The clipboard carries the token's display text and may use either line ending, so both
        // sides are brought to the same form before they are compared.
        copied.replace(promptTemplateToken(), QStringLiteral("{{TEXT}}"));
        copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QString expected = templateText;
        QCOMPARE(copied, expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // At the start of a piece, Backspace takes the character before it, and Delete at the
        // end of one the character after it; Return there is a real line break.
        QTextBlock second = view->document()->findBlockByNumber(2);
        QVERIFY(second.isValid() && second.text().size() > 0);
        QTextCursor at(second);
        view->setTextCursor(at);
        const QString before = editor.templateText();
        QTest::keyClick(view, Qt::Key_Backspace);
        // Exactly one unit less shows that Backspace removed a character. Had it removed only the
        // display break, the template would have kept its size.
        QCOMPARE(editor.templateText().size(), before.size() - 1);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(editor.templateText().count(QLatin1Char('\n')), before.count(QLatin1Char('\n')) + 1);
        // One undo for the Return and one for the Backspace; a display break counted as an edit
        // would leave the template different from before.
        view->undo();
        view->undo();
        QCOMPARE(editor.templateText(), before);
    }

    // Positions count UTF-16 units while Backspace works on whole characters: the caret goes 2, 3
    // after typing "a", then 2 and 0 as the letter and the emoji are deleted.
    void caretAroundAnEmojiCountsUtf16()
    {
        PromptTemplateTextView view;
        QSignalSpy selections(&view, &PromptTemplateTextView::selectedRangeChanged);
        view.setTemplateText(QStringLiteral("\U0001F600{{TEXT}}"));
        select(view, 2, 2); // after the emoji's two code units
        QCOMPARE(view.selectedRange(), (TextRange{2, 0}));
        QVERIFY(!selections.isEmpty());
        QTest::keyClicks(&view, QStringLiteral("a"));
        QCOMPARE(view.templateText(), QStringLiteral("\U0001F600a{{TEXT}}"));
        QCOMPARE(view.selectedRange(), (TextRange{3, 0}));
        QTest::keyClick(&view, Qt::Key_Backspace);
        QTest::keyClick(&view, Qt::Key_Backspace); // the whole emoji, never half of it
        QCOMPARE(view.templateText(), QStringLiteral("{{TEXT}}"));
        QCOMPARE(view.selectedRange(), (TextRange{0, 0}));
        // The two Backspaces are separate undo steps, so the first undo returns only the emoji,
        // with the caret behind it at 2, and the second returns the "a".
        view.undo();
        QCOMPARE(view.templateText(), QStringLiteral("\U0001F600{{TEXT}}"));
        QCOMPARE(view.selectedRange(), (TextRange{2, 0}));
        view.undo();
        QCOMPARE(view.templateText(), QStringLiteral("\U0001F600a{{TEXT}}"));
        // The token after the emoji is selected whole by its UTF-16 range.
        select(view, 3, 17);
        QCOMPARE(view.textCursor().selectedText(), token);
    }

    void lineBreaksKeepTheirKind_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("at"); // where "!" is typed (display position)
        QTest::addColumn<QString>("expected");
        // Any stored break takes a single display position, CR LF included, so 3 is the end of
        // "one". In the next row 7 is the end of the text: 3 + 1 + 3.
        QTest::newRow("CR LF") << QStringLiteral("one\r\ntwo\r\n{{TEXT}}") << 3
                               << QStringLiteral("one!\r\ntwo\r\n{{TEXT}}");
        QTest::newRow("CR") << QStringLiteral("one\rtwo") << 7 << QStringLiteral("one\rtwo!");
        QTest::newRow("mixed") << QStringLiteral("a\nb\r\nc\rd") << 0 << QStringLiteral("!a\nb\r\nc\rd");
        QTest::newRow("breaks only") << QStringLiteral("\r\n\r\n") << 1 << QStringLiteral("\r\n!\r\n");
        QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << 3 << QStringLiteral("a\u2029b!");
        QTest::newRow("no-break spaces stay") << QStringLiteral("a\u00A0b\r\n") << 3 << QStringLiteral("a\u00A0b!\r\n");
    }
    // The document holds plain block breaks, so the view has to remember which characters each one
    // stood for. The value is checked untouched, after typing one character and after undoing it,
    // since each could reduce the breaks to "\n".
    void lineBreaksKeepTheirKind()
    {
        QFETCH(QString, stored);
        QFETCH(int, at);
        QFETCH(QString, expected);
        PromptTemplateTextView view;
        view.setTemplateText(stored);
        QCOMPARE(view.templateText(), stored);
        select(view, at, at);
        QTest::keyClicks(&view, QStringLiteral("!"));
        QCOMPARE(view.templateText(), expected);
        view.undo();
        QCOMPARE(view.templateText(), stored);
    }

    // A break typed by the user has no stored kind of its own and must take one from the text
    // around it, so a CR LF template does not end up with mixed endings.
    void newLineBreaksTakeTheKindAbove()
    {
        PromptTemplateTextView view;
        view.setTemplateText(QStringLiteral("one\r\ntwo"));
        select(view, 7, 7); // the end of "two"
        QTest::keyClick(&view, Qt::Key_Return);
        QTest::keyClicks(&view, QStringLiteral("three"));
        QCOMPARE(view.templateText(), QStringLiteral("one\r\ntwo\r\nthree"));
        // A break deleted and brought back by undo keeps its kind.
        select(view, 3, 4);
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(view.templateText(), QStringLiteral("onetwo\r\nthree"));
        view.undo();
        QCOMPARE(view.templateText(), QStringLiteral("one\r\ntwo\r\nthree"));
        // The first line's break kind reaches a line split off the first line.
        PromptTemplateTextView lf;
        lf.setTemplateText(QStringLiteral("ab\ncd"));
        select(lf, 1, 1);
        QTest::keyClick(&lf, Qt::Key_Return);
        QCOMPARE(lf.templateText(), QStringLiteral("a\nb\ncd"));
    }

    // Text that merely looks like a token must not be styled as one while the stored template is
    // untouched, because templateText() still returns it as written. Typing makes the view read
    // the display afresh, and the lookalike then counts as a placeholder.
    void storedTokenTextShowsPlainUntilTheFirstEdit()
    {
        // The token's text as ordinary text, then a real placeholder.
        PromptTemplateTextView view;
        const QString stored = "Say" + token + "now {{TEXT}}";
        view.setTemplateText(stored);
        QCoreApplication::processEvents();
        const QTextBlock block = view.document()->firstBlock();
        // Collects the start of every layout format that paints a background, which is how a
        // token's styling is recognised here. These formats live in the layout, not in the text,
        // so the document content cannot show them.
        const auto styled = [&] {
            QList<int> starts;
            for (const QTextLayout::FormatRange &r : block.layout()->formats())
                if (r.format.background().style() != Qt::NoBrush)
                    starts << r.start;
            return starts;
        };
        // The lookalike follows "Say" at 3. The real token starts after it and the four characters
        // of "now ", at 3 + 14 + 4 = 21.
        const int literal = 3, real = int(3 + token.size() + 4);
        QVERIFY(!view.isToken(0, {literal, token.size()}));
        QVERIFY(view.isToken(0, {real, token.size()}));
        QCOMPARE(styled(), QList<int>{real});
        QCOMPARE(view.templateText(), stored);
        // The first edit anywhere makes it a placeholder, shown as a token from then on.
        select(view, int(rawPlainText(*view.document()).size()), int(rawPlainText(*view.document()).size()));
        QTest::keyClicks(&view, QStringLiteral("."));
        QCOMPARE(view.templateText(), QStringLiteral("Say{{TEXT}}now {{TEXT}}."));
        QCoreApplication::processEvents();
        // The typed full stop is behind both tokens, so their starts are still 3 and 21; what
        // changes is that the first one is now styled as well.
        QCOMPARE(styled(), (QList<int>{literal, real}));
    }

    void inputStopsAtTheLimit_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectTo");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("how"); // "paste", "drop", "type" or "compose"
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("cut");
        // A limit of 10 characters.
        QTest::newRow("paste that fits") << "abc" << 3 << 3 << "defg"
                                         << "paste"
                                         << "abcdefg" << false;
        QTest::newRow("paste to the limit") << "abc" << 3 << 3 << "defghij"
                                            << "paste"
                                            << "abcdefghij" << false;
        // Three stored characters leave room for 7, so "defghij" goes in and the rest is dropped
        // with cut set.
        QTest::newRow("paste beyond") << "abc" << 3 << 3 << "defghijklm"
                                      << "paste"
                                      << "abcdefghij" << true;
        QTest::newRow("a megabyte pasted") << "abc" << 0 << 0 << QString(1 << 20, QLatin1Char('x')) << "paste"
                                           << "xxxxxxxabc" << true;
        // The selection is discounted before room is measured: 10 - 5 leaves 5 free, which is just
        // what the paste needs.
        QTest::newRow("selection replaced makes room") << "abcdefghij" << 0 << 5 << "12345"
                                                       << "paste"
                                                       << "12345fghij" << false;
        // The joined emoji is five UTF-16 units but counts as one character: 9 + 1 reaches the
        // limit, so it goes in whole and the "!" is cut.
        QTest::newRow("emoji not split") << "abcdefghi" << 9 << 9 << "\U0001F468\u200D\U0001F469!"
                                         << "paste"
                                         << "abcdefghi\U0001F468\u200D\U0001F469" << true;
        QTest::newRow("dropped") << "abc" << 3 << 3 << "defghijklm"
                                 << "drop"
                                 << "abcdefghij" << true;
        QTest::newRow("typed at the limit") << "abcdefghij" << 10 << 10 << "k"
                                            << "type"
                                            << "abcdefghij" << true;
        QTest::newRow("typed over a selection") << "abcdefghij" << 0 << 1 << "k"
                                                << "type"
                                                << "kbcdefghij" << false;
        QTest::newRow("line break at the limit") << "abcdefghij" << 10 << 10 << "\n"
                                                 << "type"
                                                 << "abcdefghij" << true;
        QTest::newRow("composed beyond") << "abcdefgh" << 8 << 8 << "xyz"
                                         << "compose"
                                         << "abcdefghxy" << true;
        // A placeholder counts as its 8 characters, not as its token's 13.
        QTest::newRow("placeholder counts eight") << "{{TEXT}}" << 14 << 14 << "ab"
                                                  << "paste"
                                                  << "{{TEXT}}ab" << false;
        // A stored template beyond the limit is shown whole; it takes nothing more.
        QTest::newRow("stored beyond the limit") << "abcdefghijkl" << 12 << 12 << "m"
                                                 << "paste"
                                                 << "abcdefghijkl" << true;
    }
    // Sends the input by the route each row names and expects the same limit on all of them. The
    // limit is set before the stored text, which must nevertheless come back whole.
    void inputStopsAtTheLimit()
    {
        QFETCH(QString, stored);
        QFETCH(int, selectFrom);
        QFETCH(int, selectTo);
        QFETCH(QString, input);
        QFETCH(QString, how);
        QFETCH(QString, expected);
        QFETCH(bool, cut);
        PromptTemplateEditor editor;
        editor.setCharacterLimit(10);
        editor.setTemplateText(stored);
        QCOMPARE(editor.templateText(), stored);
        editor.show();
        PromptTemplateTextView *view = editor.textView();
        select(*view, selectFrom, selectTo);
        if (how == QLatin1String("paste")) {
            QApplication::clipboard()->setText(input);
            view->paste();
        } else if (how == QLatin1String("drop")) {
            QMimeData data;
            data.setText(input);
            // Dropping at the middle of the caret rectangle makes the text land where the
            // selection was placed, so the row can state the result exactly.
            const QPoint at = view->cursorRect().center();
            // A drag reaches a widget as enter, move and drop, sent here to the viewport as Qt
            // would. sendEvent() returns after handling, so the data can live on the stack.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &drop);
        } else if (how == QLatin1String("compose")) {
            // A commit string is how an input method delivers finished text; it arrives without
            // key presses and so needs a row of its own.
            QInputMethodEvent commit;
            commit.setCommitString(input);
            QCoreApplication::sendEvent(view, &commit);
        } else if (input == QLatin1String("\n")) {
            QTest::keyClick(view, Qt::Key_Return);
        } else {
            QTest::keyClicks(view, input);
        }
        QCOMPARE(editor.templateText(), expected);
        QCOMPARE(view->wasInputCut(), cut);
        // isVisibleTo() asks whether the notice would show if the editor did, which does not
        // depend on the window being on screen.
        QCOMPARE(editor.limitNotice()->isVisibleTo(&editor), cut);
        if (!cut)
            return;
        // Said in the editor, with the limit; the next edit taken whole clears it.
        QCOMPARE(editor.limitNotice()->text(), PromptTemplateEditor::limitNoticeText(10));
        QVERIFY(editor.limitNotice()->text().contains(QLatin1String("10")));
        QCOMPARE(editor.limitNotice()->textFormat(), Qt::PlainText);
        // Deleting the first character is an edit that adds nothing, so it clears the notice even
        // for the stored template that goes from 12 to 11 characters and is still over the limit.
        select(*view, 0, 0);
        QTest::keyClick(view, Qt::Key_Delete);
        QVERIFY(!editor.limitNotice()->isVisibleTo(&editor));
    }

    // Without setCharacterLimit() nothing is cut. The text is compared directly after paste() with
    // no events processed, so 20000 characters must be in by the time the call returns.
    void noLimitTakesEverything()
    {
        PromptTemplateEditor editor;
        QApplication::clipboard()->setText(QString(20000, QLatin1Char('x')));
        editor.textView()->paste();
        QCOMPARE(editor.templateText().size(), 20000);
        QVERIFY(!editor.limitNotice()->isVisibleTo(&editor));
    }

    // A paste far longer than a screen goes in slices, the window answering meanwhile: the
    // editor is read only until the last slice is in, the template changes once, whole, and
    // one undo takes it all back. A template given meanwhile replaces the paste.
    void longPasteGoesInSlices_data()
    {
        QTest::addColumn<bool>("replacedMeanwhile");
        QTest::newRow("to the end") << false;
        QTest::newRow("template given meanwhile") << true;
    }
    void longPasteGoesInSlices()
    {
        QFETCH(bool, replacedMeanwhile);
        QString pasted = QStringLiteral("first\r\n{{TEXT}} second\n");
        // Adds lines of 5000 equal letters until the text is at least four slices long, so that
        // the insertion is still under way when the checks after paste() run.
        while (pasted.size() < 4 * PromptTemplateTextView::sliceLength)
            pasted += QString(5000, QChar(char16_t(u'a' + pasted.size() % 26))) + QStringLiteral("\n");
        pasted += QStringLiteral("last");
        PromptTemplateEditor editor;
        editor.setTemplateText(QStringLiteral("Hello world"));
        editor.show();
        PromptTemplateTextView *view = editor.textView();
        // Selecting "world" gives the refused Backspace something to delete and the paste
        // something to replace, so both show up in the final text.
        select(*view, 6, 11);
        QSignalSpy changes(view, &PromptTemplateTextView::templateTextChanged);
        QSignalSpy finished(view, &PromptTemplateTextView::insertionFinished);
        QApplication::clipboard()->setText(pasted);
        view->paste();
        QVERIFY(view->isInserting());
        QVERIFY(view->isReadOnly());
        // The old template stays in force while slices go in; a partial value must not be readable
        // from outside.
        QCOMPARE(editor.templateText(), QStringLiteral("Hello world"));
        // Typing and pasting meanwhile are refused.
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClicks(view, QStringLiteral("typed"));
        view->paste();
        if (replacedMeanwhile) {
            // Lets part of the insertion happen first, so that the new template replaces a paste
            // already in progress and not one that has yet to start.
            QCoreApplication::processEvents();
            QVERIFY(view->isInserting());
            editor.setTemplateText(QStringLiteral("Given"));
            QVERIFY(!view->isInserting());
            QVERIFY(!view->isReadOnly());
            QCOMPARE(finished.size(), 1);
            // Runs whatever the abandoned paste may still have queued; a late slice would spoil
            // the "Given" checked below.
            QCoreApplication::processEvents();
            QCOMPARE(editor.templateText(), QStringLiteral("Given"));
            QCOMPARE(rawPlainText(*view->document()), QStringLiteral("Given"));
            QCOMPARE(changes.size(), 0);
            return;
        }
        QVERIFY(finished.wait(10000));
        QVERIFY(!view->isReadOnly());
        const QString expected = QStringLiteral("Hello ") + pasted;
        QCOMPARE(editor.templateText(), expected);
        // One signal with the complete text: a change announced for each slice would have handed
        // listeners unfinished templates.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toString(), expected);
        QVERIFY(view->document()->blockCount() > 20); // long lines shown in pieces
        QVERIFY(view->textCursor().atEnd());
        // The placeholder became its token, an undo step of its own, taken back first.
        QTRY_VERIFY(rawPlainText(*view->document()).contains(token));
        QCOMPARE(editor.templateText(), expected);
        // The first undo turns the token back into typed braces and the second removes the paste,
        // whose slices count as one step, and brings "world" back.
        view->undo();
        view->undo();
        QCOMPARE(editor.templateText(), QStringLiteral("Hello world"));
    }

    // Replacing the template from code keeps the selection by position where it still fits, drops
    // the undo history and emits no change. Here 2 to 3 lies in "Fix", which both templates share.
    void callerChangeKeepsTheCaret()
    {
        PromptTemplateTextView view;
        QSignalSpy changes(&view, &PromptTemplateTextView::templateTextChanged);
        view.setTemplateText(QStringLiteral("Fix {{TEXT}}"));
        select(view, 2, 3);
        view.setTemplateText(QStringLiteral("Fix {{TEXT}}\n\n{{TEXT}}"));
        QCOMPARE(rawPlainText(*view.document()), "Fix " + token + "\n\n" + token);
        QCOMPARE(view.selectedRange(), (TextRange{2, 1}));
        // The old template's history does not reach the new one.
        QVERIFY(!view.document()->isUndoAvailable());
        // A selection that no longer fits is not applied.
        select(view, 30, 34);
        view.setTemplateText(QStringLiteral("ab"));
        QVERIFY(view.selectedRange().end() <= 2);
        QCOMPARE(changes.size(), 0);
        // The caller handing back the value it was given changes nothing.
        select(view, 1, 1);
        view.setTemplateText(QStringLiteral("ab"));
        QCOMPARE(view.selectedRange(), (TextRange{1, 0}));
    }
};

// Supplies main() with a QApplication, which the widgets and the clipboard need, and runs the
// slots. The moc include after it is required because the class is declared in a source file
// rather than a header.
QTEST_MAIN(EditorsTest)
#include "tst_editors.moc"
