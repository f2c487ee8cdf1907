// The suggestion-type list and editor in their states, over the in-memory services of the
// tests and a store in a temporary folder.
#include "Gallery.h"
#include "ui/dashboard/DashboardContentAreaView.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "store/PersistenceManagerImpl.h"
#include "support/FakeProfiles.h"
#include "support/FakeSuggestions.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/templates/PromptTemplateEditor.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/templates/SuggestionTypeListView.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QTextCursor>

namespace {

using namespace qw;
using test::typeNamed;

// Copies of a Preview share the same services through their pointers, so closing a gate or adding
// a failure through one copy affects them all.
struct Preview {
    std::shared_ptr<test::FakeSuggestions> suggestions;
    std::shared_ptr<test::FakeProfiles> profiles = std::make_shared<test::FakeProfiles>();
    std::shared_ptr<PersistenceManagerImpl> store;

    ViewEnvironment environment() const
    {
        ViewEnvironment env;
        env.suggestions = suggestions;
        env.profiles = profiles;
        // Passed as a raw pointer, so the environment does not keep the store alive. Whoever uses
        // the environment depends on a Preview that lives longer, which is what PreviewHolder
        // provides.
        env.persistence = store.get();
        return env;
    }
};

// Keeps a picture's services alive as long as its widget.
class PreviewHolder : public QObject {
public:
    // The owner is the view, and Qt deletes a widget's children only after the derived view's own
    // destructor and members are done. The services therefore outlast the view that uses them.
    PreviewHolder(Preview preview, QObject *owner) : QObject(owner), preview(std::move(preview)) {}
    // A call held at a gate keeps its service alive and the service keeps the call: let it end.
    ~PreviewHolder() override
    {
        // The destructor's body runs before the members are destroyed, so both services still
        // exist when their waiting calls are let go.
        preview.suggestions->gate.release();
        preview.profiles->gate.release();
    }
    Preview preview;
};

// Each state gets its own store file; the keychain is in memory, the key made once.
Preview preview()
{
    // One folder serves the whole run and is removed when the static object is destroyed at exit.
    // The counter is raised before use, so the files are gallery-1.sqlite, gallery-2.sqlite and so
    // on.
    static QTemporaryDir dir;
    static int next = 0;
    // Runs on the first call only. The memory backend must be installed before the key is
    // generated, or the key would go to whatever backend the shared keychain used until then.
    static const bool keyed = [] {
        KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
        KeychainStore::shared().generateEncryptionKey();
        return true;
    }();
    Q_UNUSED(keyed);
    Preview p;
    p.store = std::make_shared<PersistenceManagerImpl>(dir.filePath(QStringLiteral("gallery-%1.sqlite").arg(++next)));
    // Takes the store's raw pointer, so the store has to be created first.
    p.suggestions = std::make_shared<test::FakeSuggestions>(p.store.get());
    return p;
}

// The order matters to the callers: the error list takes the first two, the edit state takes index
// 1, Simplify, and the saving state takes index 4, Pirate Voice.
QList<SuggestionType> sampleTypes()
{
    SuggestionType grammar = typeNamed(QStringLiteral("Fix Grammar"), 1, QStringLiteral("Writing Clarity"), true,
                                       QStringLiteral("Correct spelling, grammar and punctuation"));
    grammar.model.isDefault = true;
    SuggestionType simplify = typeNamed(QStringLiteral("Simplify"), 2, QStringLiteral("Writing Clarity"), true,
                                        QStringLiteral("Shorter sentences and plain words, without losing any of the "
                                                       "meaning the original text carries"));
    simplify.model.isDefault = true;
    SuggestionType bullets = typeNamed(QStringLiteral("Bullet Points"), 3, QStringLiteral("Structure & Adaptation"),
                                       false, QStringLiteral("Turn a paragraph into a list"));
    bullets.model.isDefault = true;
    SuggestionType redact =
        typeNamed(QStringLiteral("Redact Personal Data"), 4, QStringLiteral("Security & Compliance"));
    SuggestionType pirate = typeNamed(QStringLiteral("Pirate Voice"), 99, QStringLiteral("Custom"), true);
    return {grammar, simplify, bullets, redact, pirate};
}

std::unique_ptr<QWidget> listIn(Preview p, const std::function<void(Preview &)> &arrange)
{
    // The arrangement comes before the view is built, so a held gate or a failure is already in
    // place for a fetch that the view starts on its own.
    arrange(p);
    auto list = std::make_unique<SuggestionTypeListView>(p.environment());
    list->resize(640, 640);
    // The settings page's list lies on the dashboard's background.
    applyDashboardWindowStyle(list.get());
    // The Preview is moved only now, after its last use here. The list owns the holder, so no
    // pointer to it has to be kept.
    new PreviewHolder(std::move(p), list.get());
    return list;
}

// The arrangement is captured by copy because the state is used long after this call returns. The
// call to preview() sits inside the lambda, so no store or key is made at registration and each
// build gets a new store.
qw::gallery::State listState(const QString &name, std::function<void(Preview &)> arrange, int settleMs = 400)
{
    return {name, [arrange] { return listIn(preview(), arrange); }, settleMs};
}

std::unique_ptr<QWidget> editorIn(std::optional<SuggestionType> type,
                                  const std::function<void(Preview &, SuggestionTypeEditorView &)> &arrange = {})
{
    // Unlike listIn, the arrangement runs after the view exists, because it drives the view's
    // state. Gates and failures set there affect only calls made from then on.
    Preview p = preview();
    auto editor = std::make_unique<SuggestionTypeEditorView>(p.environment(), std::move(type));
    // The default argument is an empty std::function, and calling one would throw.
    if (arrange)
        arrange(p, *editor);
    new PreviewHolder(std::move(p), editor.get());
    return editor;
}

const qw::gallery::Registration
    list(QStringLiteral("suggestion-type-list"),
         {listState(QStringLiteral("loading"), [](Preview &p) { p.suggestions->gate.held = true; }),
          listState(QStringLiteral("empty"), [](Preview &) {}),
          listState(QStringLiteral("error"),
                    [](Preview &p) {
                        // The fetch fails while two types, Fix Grammar and Simplify, are already
                        // saved in the store, so the error comes with local data at hand.
                        p.suggestions->failures.insert(QStringLiteral("fetch"), QString());
                        for (const SuggestionType &t : sampleTypes().mid(0, 2))
                            p.store->save(t);
                    }),
          listState(QStringLiteral("full"), [](Preview &p) { p.suggestions->types = sampleTypes(); })});

const qw::gallery::Registration editor(
    QStringLiteral("suggestion-type-editor"),
    {{QStringLiteral("new"), [] { return editorIn(std::nullopt); }},
     {QStringLiteral("edit"), [] { return editorIn(sampleTypes().at(1)); }},
     {QStringLiteral("invalid"),
      [] {
          return editorIn(std::nullopt, [](Preview &, SuggestionTypeEditorView &view) {
              // Three spaces are blank without being an empty string, and the template is one
              // unbroken run of 5001 letters.
              view.state().setName(QStringLiteral("   "));
              view.state().setPromptTemplate(QString(5001, QLatin1Char('x')));
          });
      }},
     // A huge paste is taken whole: the counter is red and saving waits.
     {QStringLiteral("long-paste-over-the-limit"),
      [] {
          return editorIn(std::nullopt, [](Preview &, SuggestionTypeEditorView &view) {
              view.state().setName(QStringLiteral("Summarise"));
              auto *editor = view.findChild<qw::kit::PromptTemplateTextView *>();
              // paste() reads the clipboard, so the text has to be put there first: 26 characters
              // repeated 40000 times make 1,040,000.
              QApplication::clipboard()->setText(QString(QStringLiteral("Summarise the text below. ")).repeated(40000));
              editor->paste();
          });
      }},
     {QStringLiteral("saving"),
      [] {
          return editorIn(sampleTypes().at(4), [](Preview &p, SuggestionTypeEditorView &view) {
              // The gate has to close before the save starts, so that the request waits at it and
              // the view stays in its saving state.
              p.suggestions->gate.held = true;
              view.state().saveSuggestionType();
          });
      }},
     {QStringLiteral("error"), [] {
          return editorIn(std::nullopt, [](Preview &p, SuggestionTypeEditorView &view) {
              // Registered under "create" because the editor was opened without a type. The
              // failure and both fields are set before the save, which then runs into it.
              p.suggestions->failures.insert(QStringLiteral("create"),
                                             QStringLiteral("A suggestion type with this key exists"));
              view.state().setName(QStringLiteral("Simplify"));
              view.state().setPromptTemplate(QStringLiteral("Make this simpler"));
              view.state().saveSuggestionType();
          });
      }}});

// The prompt template editor alone, outside the template editor's sheet.
std::unique_ptr<QWidget> promptEditorWith(const QString &text)
{
    auto w = std::make_unique<kit::PromptTemplateEditor>();
    w->setTemplateText(text);
    w->resize(420, 140);
    return w;
}

const qw::gallery::Registration promptEditor(
    QStringLiteral("suggestion-type-prompt-template-editor"),
    {{QStringLiteral("empty"), [] { return promptEditorWith({}); }},
     {QStringLiteral("one-token"),
      [] { return promptEditorWith(QStringLiteral("Fix the grammar of {{TEXT}} and keep its tone.")); }},
     {QStringLiteral("two-tokens-and-emoji"),
      [] {
          // Two tokens touch without a space, and the last line holds near misses: one with a
          // closing brace too few and one with single braces. The leading emoji takes two UTF-16
          // units, so character counts and QString positions differ from the start.
          return promptEditorWith(QStringLiteral("\U0001F600 Compare {{TEXT}}{{TEXT}}\n\nNot a token: {{TEXT} {TEXT}"));
      }},
     // The token's text stored as ordinary text: plain until the first edit.
     {QStringLiteral("stored-token-text"),
      [] { return promptEditorWith(QStringLiteral("Say \U0001F4DD Your Text  and then {{TEXT}}")); }},
     {QStringLiteral("input-cut-to-the-limit"), [] {
          auto w = std::make_unique<kit::PromptTemplateEditor>();
          // The limit is in place before the text is set and the paste arrives.
          w->setCharacterLimit(60);
          w->setTemplateText(QStringLiteral("Rewrite {{TEXT}} for "));
          QTextCursor end = w->textView()->textCursor();
          // The cursor is a copy, so the move counts only once it is set back on the view. At the
          // end, the paste lands after "for " and not before the template.
          end.movePosition(QTextCursor::End);
          w->textView()->setTextCursor(end);
          // 28 characters repeated 100 times make 2800, far more than the limit of 60 leaves room
          // for.
          QApplication::clipboard()->setText(QString(QStringLiteral("a very long pasted audience ")).repeated(100));
          w->textView()->paste();
          w->resize(420, 160);
          return std::unique_ptr<QWidget>(std::move(w));
      }}});

} // namespace
