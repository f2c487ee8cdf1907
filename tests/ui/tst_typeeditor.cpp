// The suggestion-type editor: its state object over fake services, and the sheet's controls.
#include "support/FakeProfiles.h"
#include "support/FakeSuggestions.h"
#include "core/Helpers.h"
#include "support/AwaitTask.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/templates/SuggestionTypeEditorState.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/kit/Palette.h"
#include "ui/templates/PromptTemplateEditor.h"
#include "ui/kit/Style.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

using namespace qw;
using test::FakeProfiles;
using test::FakeSuggestions;
using test::typeNamed;

namespace {

// Its values differ from a new editor's defaults (sort order 0 against 99, disabled against
// enabled, its own category), so a test can tell a kept value from a default one. Each call must
// give an equal value: deleting() compares what the service received with a second call.
SuggestionType storedType()
{
    SuggestionType t = typeNamed(QStringLiteral("Tone"), 0, QStringLiteral("whatever it is"), false);
    t.model.isDefault = true;
    t.model.createdAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    t.model.suggestionTypeGroupId = QStringLiteral("OLD-GROUP");
    // The identifier marks the type as already stored. Saving has to send it back unchanged, while
    // a new type is sent without one.
    t.identifier = ModelIdentifier{PersistentIdentifier{QStringLiteral("SuggestionType"), 7}};
    return t;
}

// The editor over fakes, recording what the callbacks saw and the order of events.
struct Editor {
    // The fakes are shared with the state under test. The test keeps its own handle to set
    // failures, hold the gate and read the recorded calls.
    std::shared_ptr<FakeSuggestions> suggestions = std::make_shared<FakeSuggestions>();
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>();
    QStringList events;
    QList<SuggestionType> saved;
    // Declared last so that it is destroyed first: its callbacks write to events and saved above.
    // They also hold this, so an Editor must stay where it was built.
    std::unique_ptr<SuggestionTypeEditorState> state;

    // With withDelete false the callback stays empty, which is how a deletion with no one to tell
    // is tested.
    explicit Editor(std::optional<SuggestionType> existing = std::nullopt, bool withDelete = true)
    {
        SuggestionTypeEditorState::DeleteCallback onDelete;
        if (withDelete)
            onDelete = [this] { events << QStringLiteral("onDelete"); };
        state = std::make_unique<SuggestionTypeEditorState>(
            suggestions, profiles, std::move(existing),
            [this](const SuggestionType &t) {
                saved << t;
                events << QStringLiteral("onSave");
            },
            std::move(onDelete));
        QObject::connect(state.get(), &SuggestionTypeEditorState::dismissRequested,
                         [this] { events << QStringLiteral("dismiss"); });
    }
    // The blanks around the name and description are there to be trimmed on saving ("Brief",
    // "Short and plain"). Those around the template must survive.
    void fillValid()
    {
        state->setName(QStringLiteral("  Brief\t"));
        state->setDescription(QStringLiteral(" Short and plain "));
        state->setPromptTemplate(QStringLiteral(" Shorten: {{TEXT}} "));
    }
};

// Passes on only the services. A view built from this makes a state of its own, so its calls show
// up in the fakes, but e.state does not follow it and the Editor's callbacks do not hear of its
// saves.
ViewEnvironment environmentOf(const Editor &e)
{
    ViewEnvironment env;
    env.suggestions = e.suggestions;
    env.profiles = e.profiles;
    return env;
}

// Counts the panels that sit directly in the scrolled widget; a panel nested in another is not a
// section. The view must hold a scroll area.
int sectionCount(QWidget &view)
{
    auto *scroll = view.findChild<QScrollArea *>();
    return int(scroll->widget()->findChildren<kit::RoundedPanel *>(Qt::FindDirectChildrenOnly).size());
}

// Returns the first match by accessible name or visible text, or null, which tests use to show
// that a button is absent. The root matters: the sheet and its confirmation box both have a
// "Cancel", so the box's buttons are looked up from the box. Tool buttons, such as the stepper's,
// are not found here.
QPushButton *buttonNamed(QWidget &root, const QString &name)
{
    for (auto *b : root.findChildren<QPushButton *>())
        if (b->accessibleName() == name || b->text() == name)
            return b;
    return nullptr;
}

} // namespace

// Rules of the form are tested on the state alone, through Editor; focus, keys, colours and
// dialogs need a SuggestionTypeEditorView. Where order in time matters, a fake's gate is held to
// keep a call pending, the state in between is checked, and the gate is then released. A task the
// test holds is finished with awaitTask; one started by a click or a key has no handle, so its end
// is polled for.
class TypeEditorTest : public QObject {
    Q_OBJECT
private slots:
    void newEditorStartsWithDefaults()
    {
        // Two editors, because only a second one can show that the type key is made anew each
        // time.
        Editor a, b;
        // Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, with no braces around
        // them.
        const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(uuid.match(a.state->typeKey()).hasMatch());
        QVERIFY(a.state->typeKey() != b.state->typeKey());
        QVERIFY(a.state->name().isEmpty() && a.state->description().isEmpty() && a.state->promptTemplate().isEmpty());
        QCOMPARE(a.state->category(), QStringLiteral("Custom"));
        QVERIFY(a.state->isEnabled());
        QCOMPARE(a.state->sortOrder(), 99);
        QCOMPARE(a.state->title(), QStringLiteral("New Suggestion Type"));
        QCOMPARE(a.state->primaryButtonText(), QStringLiteral("Create"));
        QVERIFY(!a.state->canDelete());

        SuggestionTypeEditorView view(environmentOf(a));
        QCOMPARE(view.size(), QSize(500, 600));
        // Three sections here, four for a stored type, where the delete button is present too.
        QCOMPARE(sectionCount(view), 3);
        QVERIFY(!buttonNamed(view, QStringLiteral("Delete Suggestion Type")));
    }

    void existingTypeKeepsItsValues()
    {
        Editor e(storedType());
        QCOMPARE(e.state->sortOrder(), 0);
        QVERIFY(!e.state->isEnabled());
        // storedType() sets no description, so the empty one here is the stored value and not a
        // loss.
        QVERIFY(e.state->description().isEmpty());
        QCOMPARE(e.state->category(), QStringLiteral("whatever it is"));
        QCOMPARE(e.state->typeKey(), QStringLiteral("TONE"));
        QCOMPARE(e.state->title(), QStringLiteral("Edit Suggestion Type"));
        QCOMPARE(e.state->primaryButtonText(), QStringLiteral("Save Changes"));
        // The view is given the type separately, because the environment carries only services.
        SuggestionTypeEditorView view(environmentOf(e), storedType());
        QCOMPARE(sectionCount(view), 4);
        QVERIFY(buttonNamed(view, QStringLiteral("Delete Suggestion Type")));
    }

    void validity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("promptTemplate");
        QTest::addColumn<bool>("valid");
        // Exactly the limit in plain letters, where one character is one unit of the string; the
        // rows below build on it.
        const QString x5000(5000, QLatin1Char('x'));
        QTest::newRow("plain") << "Brief"
                               << "Shorten: {{TEXT}}" << true;
        // The placeholder is not required for saving.
        QTest::newRow("no placeholder") << "Brief"
                                        << "Shorten this" << true;
        QTest::newRow("empty name") << ""
                                    << "t" << false;
        QTest::newRow("name of spaces and tabs") << " \t "
                                                 << "t" << false;
        // A no-break space and an em space count as blank, so this name trims to nothing just like
        // one of ordinary spaces.
        QTest::newRow("name of no-break spaces") << "\u00A0\u2003"
                                                 << "t" << false;
        QTest::newRow("template of spaces and tabs") << "Brief"
                                                     << " \t\t " << false;
        // Trimming takes spaces and tabs but not line breaks, so this template is not empty,
        // unlike the one in the row above.
        QTest::newRow("template of line breaks") << "Brief"
                                                 << "\n\n"
                                                 << true;
        QTest::newRow("5000 characters") << "Brief" << x5000 << true;
        QTest::newRow("5001 characters") << "Brief" << x5000 + "y" << false;
        // The limit is checked on the text as typed. Trimmed first, this would be 5000 characters
        // and would pass.
        QTest::newRow("5001 with a trailing space") << "Brief" << x5000 + " " << false;
        // The family emoji is three code points outside the basic plane and two joiners, eight
        // UTF-16 units but one character to the reader. So 4999 + 1 is 5000 and valid, though the
        // string is 5007 units long.
        QTest::newRow("4999 and an emoji sequence")
            << "Brief" << QString(4999, QLatin1Char('x')) + "\U0001F468\u200D\U0001F469\u200D\U0001F467" << true;
        // CR LF is one character as well: the count is 5000 for 5001 units.
        QTest::newRow("4999 and CR LF") << "Brief" << QString(4999, QLatin1Char('x')) + "\r\n" << true;
    }
    void validity()
    {
        QFETCH(QString, name);
        QFETCH(QString, promptTemplate);
        QFETCH(bool, valid);
        Editor e;
        e.state->setName(name);
        e.state->setPromptTemplate(promptTemplate);
        QCOMPARE(e.state->isValid(), valid);
        // No save is running, so being able to save comes down to being valid.
        QCOMPARE(e.state->canSave(), valid);
        QCOMPARE(e.state->isOverLimit(), e.state->characterCount() > 5000);
    }

    void characterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("placeholder") << "{{TEXT}}" << 8;
        QTest::newRow("combined emoji") << "\U0001F468\u200D\U0001F469\u200D\U0001F467" << 1;
        // Two regional indicators make one flag, so four UTF-16 units count as one.
        QTest::newRow("flag") << "\U0001F1E9\U0001F1EA" << 1;
        QTest::newRow("CR LF") << "\r\n" << 1;
        QTest::newRow("accent as a mark") << "e\u0301" << 1;
        // Outer spaces count: 2 + 1 + 2 = 5.
        QTest::newRow("untrimmed") << "  a  " << 5;
    }
    void characterCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        // The counting function and the text of the counter are both checked, so the form cannot
        // show a figure reached in some other way, such as the length of the string.
        QCOMPARE(graphemeCount(text), qsizetype(count));
        Editor e;
        e.state->setPromptTemplate(text);
        QCOMPARE(e.state->counterText(), QStringLiteral("%1 / 5000 characters").arg(count));
    }

    void insertPlaceholder_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("growth");
        // An empty template gets the placeholder alone, with no blank line before it, so it grows
        // by just its 8 characters.
        QTest::newRow("empty") << ""
                               << "{{TEXT}}" << 8;
        // Text already there is set apart by a blank line: 2 line breaks + 8 = 10.
        QTest::newRow("eight characters") << "abcdefgh"
                                          << "abcdefgh\n\n{{TEXT}}" << 10;
        // A lone space is text here, not an empty template, so the blank line is added.
        QTest::newRow("one space") << " "
                                   << " \n\n{{TEXT}}" << 10;
        // The closing CR joins the first inserted LF into one character. Before, the count is 3
        // (a, b, CR); after, it is a, b, CR LF, LF and the 8 of the placeholder, 12 in all. The
        // growth is 9 although 10 units were added.
        QTest::newRow("ends in CR") << "ab\r"
                                    << "ab\r\n\n{{TEXT}}" << 9;
        // The placeholder is matched exactly, case and spacing included, so this text still needs
        // one.
        QTest::newRow("lower case does not count") << "{{text}}"
                                                   << "{{text}}\n\n{{TEXT}}" << 10;
        QTest::newRow("spaced does not count") << "{{ TEXT }}"
                                               << "{{ TEXT }}\n\n{{TEXT}}" << 10;
        QTest::newRow("already there") << "x{{TEXT}}y"
                                       << "x{{TEXT}}y" << 0;
        // The exact placeholder is found within the outer braces, so nothing is added.
        QTest::newRow("inside braces") << "{{{TEXT}}}"
                                       << "{{{TEXT}}}" << 0;
    }
    void insertPlaceholder()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, growth);
        Editor e;
        e.state->setPromptTemplate(before);
        const int count = e.state->characterCount();
        e.state->insertTextPlaceholder();
        QCOMPARE(e.state->promptTemplate(), after);
        // Growth is measured in characters as the counter shows them, not in units of the string.
        QCOMPARE(e.state->characterCount() - count, growth);
        QVERIFY(e.state->hasTextPlaceholder());
    }

    void trimming_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("spaces and tabs") << " \tName\t "
                                         << "Name";
        // A no-break space, an ideographic space and a thin space go the same way as plain ones.
        QTest::newRow("space separators") << "\u00A0\u3000Name\u2009"
                                          << "Name";
        // Trimming stops at the first character that is not a space or tab, so outer line breaks
        // are kept.
        QTest::newRow("line breaks stay") << "\nName\r\n"
                                          << "\nName\r\n";
        QTest::newRow("inside stays") << " a  b "
                                      << "a  b";
    }
    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(templatetext::trimmed(text), trimmed);
    }

    // What is saved of a name or description is what the form shows once the save starts:
    // no control characters, no direction overrides, embeddings or isolates.
    void cleanedOnSave_data()
    {
        QTest::addColumn<bool>("isName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved"); // empty name: nothing can be saved
        // Built from a QChar and joined on with +, because a NUL written inside a plain literal
        // would end the string when it is converted.
        const QString nul(QChar(u'\0'));
        QTest::newRow("name: NUL inside") << true << "Br" + nul + "ief"
                                          << "Brief";
        // The literal is split after each hex escape: the letters that follow, such as B, e and f,
        // are hex digits and would otherwise be read as part of the escape.
        QTest::newRow("name: C0 controls") << true
                                           << "\x01"
                                              "Bri\x1b"
                                              "ef\x1f"
                                           << "Brief";
        // DEL, then the first and last of the C1 controls, U+0080 and U+009F.
        QTest::newRow("name: DEL and C1") << true
                                          << "Bri\x7f"
                                             "ef\u0080\u009f"
                                          << "Brief";
        // With the override in place this would be drawn as "Invoice exe.pdf". Only the control
        // goes; the letters keep their stored order.
        QTest::newRow("name: right-to-left override") << true << "Invoice \u202Efdp.exe"
                                                      << "Invoice fdp.exe";
        QTest::newRow("name: embeddings and pop") << true << "\u202A\u202B\u202C\u202DBrief"
                                                  << "Brief";
        QTest::newRow("name: isolates") << true << "\u2066Brief\u2069 \u2067x\u2068"
                                        << "Brief x";
        // The left-to-right and right-to-left marks stay, because mixed text needs them to place
        // its punctuation. The Arabic letter mark in the next row is removed.
        QTest::newRow("name: direction marks stay") << true << "\u05E9\u05DC\u05D5\u05DD\u200F! \u200Eok"
                                                    << "\u05E9\u05DC\u05D5\u05DD\u200F! \u200Eok";
        QTest::newRow("name: Arabic letter mark") << true << "Br\u061Cief"
                                                  << "Brief";
        QTest::newRow("name: zero-width space, non-joiner, joiner") << true << "\u200BBr\u200Cie\u200Df"
                                                                    << "Brief";
        // Joiners go even where they hold an emoji together, so the pair falls apart into a man
        // and a woman.
        QTest::newRow("name: joiner in an emoji") << true << "\U0001F468\u200D\U0001F469 Family"
                                                  << "\U0001F468\U0001F469 Family";
        QTest::newRow("name: word joiner and invisible operators") << true << "B\u2060r\u2061i\u2062e\u2063f\u2064"
                                                                   << "Brief";
        QTest::newRow("name: byte order mark") << true << "\uFEFFBrief\uFEFF"
                                               << "Brief";
        // These lie outside the basic plane and take two units each in a QString, so the cleaning
        // has to work on whole code points.
        QTest::newRow("name: tag characters") << true << "Brief\U000E0001\U000E0041\U000E007F"
                                              << "Brief";
        // Each odd character here comes right after one that is dropped: U+E1000 after U+E0FFF,
        // U+1BCA4 after U+1BCA3, U+1D17B after U+1D17A, U+2801 after U+2800. A range that reached
        // one too far would fail this row. The emoji shows that the higher planes are not dropped
        // as a whole.
        QTest::newRow("name: characters beside the ignorable ranges stay")
            << true << "\U000E1000Brief\U0001F600\U0001BCA4\U0001D17B\u2801"
            << "\U000E1000Brief\U0001F600\U0001BCA4\U0001D17B\u2801";
        QTest::newRow("name: soft hyphen, grapheme joiner, Mongolian vowel separator")
            << true << "Br\u00ADi\u034Fe\u180Ef\u17B4"
            << "Brief";
        QTest::newRow("name: reserved and deprecated format characters") << true << "B\u2065r\u206Ai\u206Be\u206Ff"
                                                                         << "Brief";
        QTest::newRow("name: Hangul fillers") << true << "\u115FBr\u1160ie\u3164f\uFFA0"
                                              << "Brief";
        // Only the marks go. The annotation between them is ordinary text and stays, which gives
        // "Briefxy".
        QTest::newRow("name: interlinear annotation marks") << true << "\uFFF9Brief\uFFFAxy\uFFFB"
                                                            << "Briefxy";
        QTest::newRow("name: musical formatting, shorthand controls")
            << true << "\U0001D173Br\U0001D17Aief\U0001BCA0\U0001BCA3"
            << "Brief";
        QTest::newRow("name: variation selectors and the reserved plane range")
            << true << "Bri\uFE0Fef\U000E0100\U000E0080\U000E0FFF"
            << "Brief";
        // These characters draw nothing, so a name made only of them counts as empty and cannot be
        // saved.
        QTest::newRow("name: only fillers and blank patterns") << true << "\u3164\u2800\u115F \uFFA0"
                                                               << "";
        QTest::newRow("name: only zero-width characters") << true << "\u200B\uFEFF\u2060\U000E0020"
                                                          << "";
        // Each break becomes a space, and CR LF gives one space, not two. LF, CR and U+0085 are
        // also control characters, so they have to be turned into spaces before controls are
        // dropped; otherwise "Quick\nFix" would become "QuickFix".
        QTest::newRow("name: line breaks become spaces") << true << "Quick\nFix\r\nNow\rA\u2028B\u2029C\u0085D"
                                                         << "Quick Fix Now A B C D";
        // In a name a tab becomes a space; in a description it is kept, as a later row shows.
        QTest::newRow("name: tab, vertical tab, form feed") << true << "a\tb\vc\fd"
                                                            << "a b c d";
        // Trimmed first, the leading \x01 and the closing U+202C and line break would shield the
        // spaces inside them, and "  Brief " would be saved.
        QTest::newRow("name: trimmed after cleaning") << true << "\x01  Brief \u202C\n"
                                                      << "Brief";
        QTest::newRow("name: nothing but invisible characters") << true << nul + "\u202E\u2066\x7f"
                                                                << "";
        // The breaks turn into spaces, which are then trimmed away, so nothing is left.
        QTest::newRow("name: line breaks only") << true << "\r\n\n"
                                                << "";
        QTest::newRow("description: tab stays") << false << "Short\tand plain"
                                                << "Short\tand plain";
        QTest::newRow("description: line breaks become spaces") << false << "Short\nand\r\nplain"
                                                                << "Short and plain";
        QTest::newRow("description: controls and overrides") << false << "\u202ESh" + nul + "ort\x07"
                                                             << "Short";
        QTest::newRow("description: zero-width and tags") << false << "Sh\u200Bort\U000E0041\uFEFF"
                                                          << "Short";
        // An empty description is allowed, so this row goes on to the save, where an empty name
        // stops it.
        QTest::newRow("description: only invisible characters") << false << "\u202E\u2069\x01"
                                                                << "";
    }
    void cleanedOnSave()
    {
        QFETCH(bool, isName);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        Editor e;
        e.suggestions->failures.insert(QStringLiteral("create"), QStringLiteral("refused"));
        SuggestionTypeEditorView view(environmentOf(e));
        SuggestionTypeEditorState &state = view.state();
        // The form is made valid first, so whether it can be saved depends only on the text typed
        // below.
        state.setName(QStringLiteral("Brief"));
        state.setPromptTemplate(QStringLiteral("Shorten: {{TEXT}}"));
        // The line edits are picked by position; the next line makes sure it is the intended one
        // should the order in the sheet change.
        auto *field = view.findChildren<QLineEdit *>().at(isName ? 0 : 1);
        QCOMPARE(field->accessibleName(), isName ? QStringLiteral("Name") : QStringLiteral("Description"));
        field->clear();
        field->insert(typed); // as a paste
        // While the user types, the form holds the raw text. The cleaned text is worked out beside
        // it and replaces it only when a save starts.
        QCOMPARE(isName ? state.name() : state.description(), typed);
        QCOMPARE(isName ? state.savedName() : state.savedDescription(), saved);
        // A name with nothing left after cleaning stops the save before any service call, and the
        // field keeps what was typed.
        if (isName && saved.isEmpty()) {
            QVERIFY(!state.isValid());
            test::awaitTask(state.saveSuggestionType());
            QVERIFY(e.suggestions->calls.isEmpty());
            QCOMPARE(field->text(), typed);
            return;
        }
        // The save fails, so the sheet stays open: it shows what was sent.
        test::awaitTask(state.saveSuggestionType());
        QCOMPARE(e.suggestions->calls, QStringList{"create"});
        const SuggestionTypeModel &sent = e.suggestions->received.first().model;
        QCOMPARE(isName ? sent.name : sent.description, saved);
        QCOMPARE(isName ? state.name() : state.description(), saved);
        QCOMPARE(field->text(), saved);
    }

    void savingANewType()
    {
        Editor e;
        e.fillValid();
        e.state->setSortOrder(12);
        const QString typeKey = e.state->typeKey();
        // Taken before the save, so the time stamp sent can be shown to come from the save itself.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        test::awaitTask(e.state->saveSuggestionType());
        QCOMPARE(e.suggestions->calls, QStringList{"create"});
        const SuggestionTypeModel &sent = e.suggestions->received.first().model;
        QVERIFY(!e.suggestions->received.first().identifier);
        QCOMPARE(sent.uuid.size(), 36);
        // The uuid and the type key are separate values. The key was made when the editor opened,
        // as it equals the one read before the save.
        QVERIFY(sent.uuid != typeKey);
        QCOMPARE(sent.typeKey, typeKey);
        QCOMPARE(sent.name, QStringLiteral("Brief"));
        QCOMPARE(sent.description, QStringLiteral("Short and plain"));
        // Only the name and description are trimmed; spaces around a prompt may be meant and go
        // out as typed.
        QCOMPARE(sent.promptTemplate, QStringLiteral(" Shorten: {{TEXT}} "));
        QCOMPARE(sent.category, QStringLiteral("Custom"));
        // The group comes from the fake profile service, not from the form.
        QCOMPARE(sent.suggestionTypeGroupId, QStringLiteral("GROUP-1"));
        QVERIFY(!sent.isDefault);
        QVERIFY(!sent.createdAt);
        QVERIFY(sent.updatedAt && *sent.updatedAt >= before);
        QCOMPARE(sent.sortOrder, 12);
        // The callback gets what the service answered, then the sheet closes.
        QCOMPARE(e.events, (QStringList{"onSave", "dismiss"}));
        // The fake answers with another uuid, so a difference here shows that the callback got the
        // answer and not the model that was sent.
        QVERIFY(e.saved.first().model.uuid != sent.uuid);
        QVERIFY(!e.state->isSaving());
    }

    void savingAnExistingType()
    {
        const SuggestionType existing = storedType();
        Editor e(existing);
        // Unlike the group stored with the type, so the check below shows that saving takes the
        // profile's current group. The uuid, key, default flag, creation time and category keep
        // their stored values.
        e.profiles->typeGroupId = QStringLiteral("NEW-GROUP");
        e.state->setName(QStringLiteral("Tone 2 "));
        e.state->setEnabled(true);
        test::awaitTask(e.state->saveSuggestionType());
        QCOMPARE(e.suggestions->calls, QStringList{"update"});
        const SuggestionType &sent = e.suggestions->received.first();
        QCOMPARE(sent.identifier, existing.identifier);
        QCOMPARE(sent.model.uuid, existing.model.uuid);
        QCOMPARE(sent.model.typeKey, existing.model.typeKey);
        QVERIFY(sent.model.isDefault);
        QCOMPARE(sent.model.createdAt, existing.model.createdAt);
        QCOMPARE(sent.model.suggestionTypeGroupId, QStringLiteral("NEW-GROUP"));
        QCOMPARE(sent.model.category, existing.model.category);
        QCOMPARE(sent.model.name, QStringLiteral("Tone 2"));
        QVERIFY(sent.model.isEnabled);
        // Only the change is checked here; that the stamp is the current time is checked for a new
        // type.
        QVERIFY(sent.model.updatedAt != existing.model.updatedAt);
        QCOMPARE(e.events, (QStringList{"onSave", "dismiss"}));
    }

    void failedSaveSaysSo_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("failing");
        // Saving also asks the profile service for the group, so a failure there has to reach the
        // user the same way as one from the service that stores the type.
        QTest::newRow("profile") << false << "profile";
        QTest::newRow("create") << false << "create";
        QTest::newRow("update") << true << "update";
    }
    void failedSaveSaysSo()
    {
        QFETCH(bool, editing);
        QFETCH(QString, failing);
        Editor e(editing ? std::optional(storedType()) : std::nullopt);
        e.fillValid();
        const QString description = QStringLiteral("The server answered 409");
        if (failing == QLatin1String("profile"))
            e.profiles->failure = description;
        else
            e.suggestions->failures.insert(failing, description);
        // Made before the save, so the lines it logs are caught.
        test::LogCapture log;
        test::awaitTask(e.state->saveSuggestionType());
        QCOMPARE(e.state->errorMessage(), std::optional<QString>(QStringLiteral("Failed to save: ") + description));
        QCOMPARE(log.linesOf(QStringLiteral("SuggestionTypeEditorView")),
                 QStringList{QStringLiteral("Failed to save suggestion type: ") + description});
        QVERIFY(e.events.isEmpty());
        QVERIFY(!e.state->isSaving());
        // After a failure the form can be saved again at once; the error does not block it.
        QVERIFY(e.state->canSave());
        QCOMPARE(e.state->name(), QStringLiteral("Brief")); // the form shows what was sent

        // The message stays until the next save starts.
        e.state->setName(QStringLiteral("Other"));
        // Editing a field does not clear the message.
        QVERIFY(e.state->errorMessage());
        // Both services are held, so the save stops at whichever it asks first, and the cleared
        // message can be seen while it is still running.
        e.suggestions->gate.held = true;
        e.profiles->gate.held = true;
        auto running = e.state->saveSuggestionType();
        QVERIFY(!e.state->errorMessage());
        // The failures are lifted while the save is waiting, so the same run can end well once the
        // gates open.
        e.profiles->failure.reset();
        e.suggestions->failures.clear();
        e.profiles->gate.release();
        e.suggestions->gate.release();
        test::awaitTask(std::move(running));
        QCOMPARE(e.events, (QStringList{"onSave", "dismiss"}));
    }

    // A save runs once at a time; the danger zone stays usable while it runs, and a deletion
    // runs once at a time too.
    void saveRunsOnceAndDeletingStaysOpen()
    {
        Editor e(storedType());
        e.fillValid();
        // Keeps the update pending, so all that follows up to the release happens during a running
        // save.
        e.suggestions->gate.held = true;
        auto first = e.state->saveSuggestionType();
        // The busy flag is set by the call itself, before any events run; a second click cannot
        // slip in ahead of it.
        QVERIFY(e.state->isSaving());
        QVERIFY(!e.state->canSave());
        QVERIFY(e.state->canDelete());
        auto second = e.state->saveSuggestionType();
        // Finishes although the gate is still held, because the second save returns without asking
        // the service. Had it asked, this would wait on the gate. The second deletion below is
        // shown to be refused the same way.
        test::awaitTask(std::move(second));
        e.state->requestDelete();
        QVERIFY(e.state->showingDeleteConfirmation());
        auto deletion = e.state->confirmDelete();
        auto secondDeletion = e.state->deleteSuggestionType();
        test::awaitTask(std::move(secondDeletion));
        e.suggestions->gate.release();
        test::awaitTask(std::move(first));
        test::awaitTask(std::move(deletion));
        // One update and one delete reached the service, although each was asked for twice.
        QCOMPARE(e.suggestions->calls.count(QStringLiteral("update")), 1);
        QCOMPARE(e.suggestions->calls.count(QStringLiteral("delete")), 1);
        QVERIFY(e.events.contains(QStringLiteral("onDelete")));
        QVERIFY(!e.state->isSaving());

        // The sheet's buttons: the primary one waits, the danger zone's does not.
        Editor f(storedType());
        SuggestionTypeEditorView view(environmentOf(f), storedType());
        view.state().setName(QStringLiteral("Tone"));
        f.suggestions->gate.held = true;
        QPushButton *primary = buttonNamed(view, QStringLiteral("Save Changes"));
        QPushButton *remove = buttonNamed(view, QStringLiteral("Delete Suggestion Type"));
        QVERIFY(primary->isEnabled() && remove->isEnabled());
        primary->click();
        QVERIFY(!primary->isEnabled());
        QVERIFY(remove->isEnabled());
        QVERIFY(buttonNamed(view, QStringLiteral("Cancel"))->isEnabled());
        remove->click();
        QVERIFY(view.deleteConfirmation());
        // Opening the box and turning it down during a save must leave the save alone; the final
        // list of calls holds only the update.
        buttonNamed(*view.deleteConfirmation(), QStringLiteral("Cancel"))->click();
        f.suggestions->gate.release();
        QTRY_VERIFY(!view.state().isSaving());
        QCOMPARE(f.suggestions->calls, QStringList{"update"});
    }

    // The sheet opens on its name field; "Delete" is drawn red; the error line is read out as
    // what it says.
    void sheetFocusDeleteLookAndErrorName()
    {
        Editor e(storedType());
        SuggestionTypeEditorView view(environmentOf(e), storedType());
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto *name = qobject_cast<QLineEdit *>(view.focusWidget());
        QVERIFY(name);
        QCOMPARE(name->accessibleName(), QStringLiteral("Name"));

        buttonNamed(view, QStringLiteral("Delete Suggestion Type"))->click();
        QPushButton *destroy = buttonNamed(*view.deleteConfirmation(), QStringLiteral("Delete"));
        QPushButton *cancel = buttonNamed(*view.deleteConfirmation(), QStringLiteral("Cancel"));
        // The button is judged by its painted pixels, because a style sheet or style can draw
        // something other than what the palette says.
        const QImage drawn = destroy->grab().toImage();
        const QColor red = kit::palette::systemRed();
        auto reddish = [&](const QImage &image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Adds one for each pixel whose three channel differences sum to less than 40.
                    // Differences of 13, 13 and 13 make 39 and count; 14, 13 and 13 make 40 and do
                    // not.
                    count +=
                        qAbs(c.red() - red.red()) + qAbs(c.green() - red.green()) + qAbs(c.blue() - red.blue()) < 40;
                }
            return count;
        };
        // A third of the area is enough, which leaves room for the label and the blended edges.
        // "Cancel" must have no such pixel at all.
        QVERIFY2(reddish(drawn) > drawn.width() * drawn.height() / 3, "the destructive button is not drawn red");
        QCOMPARE(reddish(cancel->grab().toImage()), 0);
        // Closes the box without deleting, so the failing save below runs on a sheet that is still
        // open.
        cancel->click();

        e.suggestions->failures.insert(QStringLiteral("update"), QStringLiteral("offline"));
        view.state().setName(QStringLiteral("Tone"));
        test::awaitTask(view.state().saveSuggestionType());
        QLabel *error = nullptr;
        // The label is found by its visible text; the name read out is then asked for separately
        // and has to be the same words.
        for (auto *label : view.findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Failed to save: offline"))
                error = label;
        QVERIFY(error);
        QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(error);
        QVERIFY(readOut);
        QCOMPARE(readOut->text(QAccessible::Name), QStringLiteral("Failed to save: offline"));
    }

    void deleting_data()
    {
        QTest::addColumn<bool>("withCallback");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("events");
        // The owner hears of the deletion before the sheet asks to be closed.
        QTest::newRow("success") << true << "" << QStringList{"onDelete", "dismiss"};
        QTest::newRow("no callback") << false << "" << QStringList{"dismiss"};
        // No events at all: a failed deletion neither tells the owner nor closes the sheet.
        QTest::newRow("failure") << true << "Suggestion type not found" << QStringList{};
    }
    void deleting()
    {
        QFETCH(bool, withCallback);
        QFETCH(QString, failure);
        QFETCH(QStringList, events);
        Editor e(storedType(), withCallback);
        // An edit that must not leak into the deletion: the service has to receive the type as
        // stored, and after a failure the edit is still in the form.
        e.state->setName(QStringLiteral("unsaved edit"));
        if (!failure.isEmpty())
            e.suggestions->failures.insert(QStringLiteral("delete"), failure);
        test::LogCapture log;
        test::awaitTask(e.state->deleteSuggestionType());
        QCOMPARE(e.events, events);
        QVERIFY(!e.state->isSaving());
        QCOMPARE(e.suggestions->received.first(), storedType());
        if (failure.isEmpty()) {
            QVERIFY(!e.state->errorMessage());
            return;
        }
        QCOMPARE(e.state->errorMessage(), std::optional<QString>(QStringLiteral("Failed to delete: ") + failure));
        QCOMPARE(log.linesOf(QStringLiteral("SuggestionTypeEditorView")),
                 QStringList{QStringLiteral("Failed to delete suggestion type: ") + failure});
        QCOMPARE(e.state->name(), QStringLiteral("unsaved edit"));
    }

    // Without a stored type the deletion ends at once, with no service call, no callback and no
    // request to close.
    void newTypeHasNothingToDelete()
    {
        Editor e;
        test::awaitTask(e.state->deleteSuggestionType());
        QVERIFY(e.suggestions->calls.isEmpty());
        QVERIFY(e.events.isEmpty());
    }

    void deleteAsksFirst()
    {
        Editor e(storedType());
        SuggestionTypeEditorView view(environmentOf(e), storedType());
        view.show();
        buttonNamed(view, QStringLiteral("Delete Suggestion Type"))->click();
        QMessageBox *box = view.deleteConfirmation();
        QVERIFY(box);
        QVERIFY(view.state().showingDeleteConfirmation());
        QCOMPARE(box->text(),
                 QStringLiteral("Are you sure you want to delete this suggestion type? This action cannot be undone."));
        // "Cancel" is the first button in the box, ahead of the destructive one.
        QCOMPARE(box->buttonRole(box->buttons().first()), QMessageBox::RejectRole);
        buttonNamed(*box, QStringLiteral("Cancel"))->click();
        QVERIFY(!view.state().showingDeleteConfirmation());
        QVERIFY(e.suggestions->calls.isEmpty());
        QVERIFY(view.isVisible());

        buttonNamed(view, QStringLiteral("Delete Suggestion Type"))->click();
        // Asked for again, since the box from the first click was dismissed and the old pointer
        // may no longer be valid.
        box = view.deleteConfirmation();
        QCOMPARE(box->buttonRole(buttonNamed(*box, QStringLiteral("Delete"))), QMessageBox::DestructiveRole);
        buttonNamed(*box, QStringLiteral("Delete"))->click();
        // The click starts the deletion without giving the test a task to await, so the closing of
        // the sheet is polled for.
        QTRY_VERIFY(!view.isVisible());
        QCOMPARE(e.suggestions->calls, QStringList{"delete"});
    }

    // The sheet's template takes whatever is typed or pasted: past 5000 the counter is red and
    // saving waits; nothing is cut and no notice is shown.
    void pasteBeyondTheLimitIsTakenWhole_data()
    {
        QTest::addColumn<int>("pasted");
        QTest::addColumn<bool>("over");
        QTest::newRow("5000") << 5000 << false;
        QTest::newRow("5001") << 5001 << true;
        QTest::newRow("6000") << 6000 << true;
        // 1 << 20 is 1048576 characters, far more than goes in as one slice.
        QTest::newRow("a megabyte") << (1 << 20) << true;
    }
    void pasteBeyondTheLimitIsTakenWhole()
    {
        QFETCH(int, pasted);
        QFETCH(bool, over);
        Editor e;
        SuggestionTypeEditorView view(environmentOf(e));
        view.state().setName(QStringLiteral("Long"));
        auto *editor = view.findChild<kit::PromptTemplateEditor *>();
        QVERIFY(editor);
        view.show();
        QApplication::clipboard()->setText(QString(pasted, QLatin1Char('x')));
        // The spy is in place before the paste, so the finishing signal cannot be missed.
        QSignalSpy inserted(editor->textView(), &kit::PromptTemplateTextView::insertionFinished);
        editor->textView()->paste();
        // A long paste goes in slices; the sheet hears of it once, whole.
        QCOMPARE(editor->textView()->isInserting(), pasted > kit::PromptTemplateTextView::sliceLength);
        // A short paste is complete when paste() returns, and waiting for a signal then would only
        // run into the 20 second limit.
        if (editor->textView()->isInserting())
            QVERIFY(inserted.wait(20000));
        QCOMPARE(view.state().promptTemplate().size(), pasted);
        QCOMPARE(view.state().counterText(), QStringLiteral("%1 / 5000 characters").arg(pasted));
        QCOMPARE(view.state().isValid(), !over);
        // isVisibleTo asks whether the notice would show along with the sheet, whatever the window
        // itself is doing. The template editor has such a notice; this sheet keeps it hidden.
        QVERIFY(!editor->limitNotice()->isVisibleTo(&view));
        QLabel *counter = nullptr;
        for (auto *label : view.findChildren<QLabel *>())
            if (label->text() == view.state().counterText())
                counter = label;
        QVERIFY(counter);
        // Compares two truths: the counter is red exactly when the text is over the limit, so a
        // counter that is always red fails the 5000 row.
        QCOMPARE(counter->palette().color(QPalette::WindowText) == kit::palette::systemRed(), over);
        QCOMPARE(buttonNamed(view, QStringLiteral("Create"))->isEnabled(), !over);
        // Typing goes on past the limit too.
        QTest::keyClicks(editor->textView(), QStringLiteral("y"));
        QCOMPARE(view.state().promptTemplate().size(), pasted + 1);
        // Invalid in each row, because the extra letter takes even the 5000 case to 5001.
        QCOMPARE(view.state().isValid(), false);
    }

    void keys()
    {
        Editor e;
        SuggestionTypeEditorView view(environmentOf(e));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier); // invalid: nothing
        QVERIFY(e.suggestions->calls.isEmpty());
        QTest::keyClick(&view, Qt::Key_Escape); // Escape alone stays
        QVERIFY(view.isVisible());
        view.state().setName(QStringLiteral("Brief"));
        view.state().setPromptTemplate(QStringLiteral("{{TEXT}}"));
        QTest::keyClick(&view, Qt::Key_Return); // Return alone does nothing
        QVERIFY(e.suggestions->calls.isEmpty());
        // Holds the save open, so the repeated shortcut and the closing below both meet a busy
        // sheet.
        e.suggestions->gate.held = true;
        QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(e.suggestions->calls, QStringList{"create"});
        QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier); // busy: ignored
        QCOMPARE(e.suggestions->calls, QStringList{"create"});
        // Control-Escape closes at any time; the running save still reports.
        QTest::keyClick(&view, Qt::Key_Escape, Qt::ControlModifier);
        // The sheet is only hidden. The object lives on the stack, so its state can still be asked
        // whether the save has ended.
        QVERIFY(!view.isVisible());
        e.suggestions->gate.release();
        QTRY_VERIFY(!view.state().isSaving());
    }

    void sheetClosedWhileSavingStillReports()
    {
        Editor e;
        // Made on the heap so that it can be destroyed in the middle of a save. Its callback
        // writes to e, which outlives it.
        auto *view = new SuggestionTypeEditorView(
            environmentOf(e), std::nullopt, [&](const SuggestionType &) { e.events << QStringLiteral("onSave"); });
        view->state().setName(QStringLiteral("Brief"));
        view->state().setPromptTemplate(QStringLiteral("{{TEXT}}"));
        e.suggestions->gate.held = true;
        // The returned task is dropped on purpose: the save has to carry on with neither a holder
        // nor a view.
        view->state().saveSuggestionType();
        delete view;
        e.suggestions->gate.release();
        // The whole list is compared, so a second report would fail too. "dismiss" cannot appear,
        // as only e.state's signal is recorded under that name.
        QTRY_COMPARE(e.events, QStringList{"onSave"});
    }

    void viewShowsTheState()
    {
        Editor e(storedType());
        SuggestionTypeEditorView view(environmentOf(e), storedType());
        auto *insert = buttonNamed(view, QStringLiteral("Insert Text Placeholder"));
        QVERIFY(!insert->isEnabled()); // the stored template has the placeholder
        // Over the limit and without a placeholder: inserting one stays possible while saving does
        // not. After the click the text is 5001 + 10 characters long.
        view.state().setPromptTemplate(QString(5001, QLatin1Char('x')));
        QVERIFY(insert->isEnabled());
        QVERIFY(!buttonNamed(view, QStringLiteral("Save Changes"))->isEnabled());
        insert->click();
        QVERIFY(view.state().promptTemplate().endsWith(QStringLiteral("\n\n{{TEXT}}")));
        // Names and messages are plain text.
        view.state().setName(QStringLiteral("<b>bold</b>"));
        // A QLabel guesses its format by default and would draw this name in bold. Each label with
        // text must be set to plain, so the tags are shown as typed.
        for (auto *label : view.findChildren<QLabel *>())
            if (!label->text().isEmpty())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        // The stepper stays within 0 to 999.
        QToolButton *up = nullptr;
        QToolButton *down = nullptr;
        // The stepper's arrows are tool buttons, which buttonNamed does not look for, so they are
        // found here by accessible name.
        for (auto *b : view.findChildren<QToolButton *>()) {
            if (b->accessibleName() == QLatin1String("Increase sort order"))
                up = b;
            if (b->accessibleName() == QLatin1String("Decrease sort order"))
                down = b;
        }
        // The stored sort order is 0, so the lower end is already reached. One step up gives 1,
        // and at 999 the upper arrow is off while one step down gives 998.
        QVERIFY(!down->isEnabled());
        up->click();
        QCOMPARE(view.state().sortOrder(), 1);
        view.state().setSortOrder(999);
        QVERIFY(!up->isEnabled());
        down->click();
        QCOMPARE(view.state().sortOrder(), 998);
    }
};

// The application object comes first, because widgets and the clipboard need one. The value
// returned by qExec becomes the exit code and is zero only when no test has failed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TypeEditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_typeeditor.moc"
