// The action menu's faces over the tests' services, answering at once.
#include "Gallery.h"
#include "app/Placement.h"
#include "core/Keychain.h"
#include "support/FakeInjection.h"
#include "support/FakeProfiles.h"
#include "support/FakeSuggestions.h"
#include "support/MemorySecretBackend.h"
#include "store/PersistenceManagerImpl.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using namespace qw;

// Builds an enabled type from literals. The key goes into the uuid as well, so SIMPLIFY gives
// gallery-SIMPLIFY, and types saved together need distinct keys to have distinct uuids.
SuggestionType type(const char *key, const char *name, const char *description, qint64 order)
{
    SuggestionTypeModel m;
    m.uuid = QStringLiteral("gallery-") + QLatin1String(key);
    m.typeKey = QLatin1String(key);
    m.name = QLatin1String(name);
    m.description = QLatin1String(description);
    m.category = QStringLiteral("Writing Clarity");
    m.isEnabled = true;
    m.sortOrder = order;
    return SuggestionType(m);
}

// A throwaway store holding three types, behind an in-memory keychain.
PersistenceManagerImpl &typesStore()
{
    // Both statics are made on the first call and shared by later ones. The folder comes first
    // because the store's initialiser takes a path in it.
    static QTemporaryDir dir;
    static PersistenceManagerImpl *store = [] {
        // The in-memory backend is installed before the key is generated, and both come before the
        // store is built.
        KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
        KeychainStore::shared().generateEncryptionKey();
        auto *s = new PersistenceManagerImpl(dir.filePath(QStringLiteral("gallery.sqlite")));
        s->saveAll(QList<SuggestionType>{
            type("SIMPLIFY", "Simplify", "Plain words and short sentences.", 1),
            type("FIX_GRAMMAR", "Fix grammar", "Spelling, grammar and punctuation, nothing else.", 2),
            type("FORMAL_TONE", "Formal tone", "The same message in a formal, polite register for business mail.", 3)});
        return s;
    }();
    return *store;
}

// The menu in one state, its own model and services, sized like the action window.
class MenuFixture : public QWidget {
public:
    enum class Face {
        idle,
        options,
        loading,
        suggestion,
        injectionError,
        selectionTooLong,
        longAnswer,
        answerTooLong,
        emptyAnswer,
        optionsByKeyboard
    };

    // The selection and the services are complete before the view is built on them; the switch at
    // the end then drives the view or its model into the wanted face.
    explicit MenuFixture(Face face)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        ElementInfo selected = selection();
        // The division rounds down, so one more copy always passes the limit. With the
        // 66-character text and a limit of 1000, say, 15 + 1 copies give 1056 characters.
        if (face == Face::selectionTooLong)
            selected.text =
                selected.text.repeated(int(ActionMenuState::maximumSelectionLength / selected.text.size()) + 1);
        m_model.setElementInfo(selected);
        ActionMenuServices services;
        services.profiles = std::make_shared<test::FakeProfiles>();
        auto suggestions = std::make_shared<test::FakeSuggestions>();
        const QString answer = QStringLiteral("We will start the project next week and use the new tools "
                                              "to finish it in about three days.");
        suggestions->answer = answer;
        // The 91-character answer and a space, 150 times over, make 13800 characters.
        if (face == Face::longAnswer)
            suggestions->answer = (answer + QLatin1Char(' ')).repeated(150);
        // One character past the limit, taken from the constant so that the face still holds if
        // the limit changes.
        if (face == Face::answerTooLong)
            suggestions->answer = QString(ActionMenuState::maximumAnswerLength + 1, QLatin1Char('x'));
        // Two spaces instead of an empty string: the answer has characters but no words.
        if (face == Face::emptyAnswer)
            suggestions->answer = QStringLiteral("  ");
        services.suggestions = suggestions;
        // The field went away before the write.
        auto injection = std::make_shared<test::FakeInjection>();
        // Set for every face, though only injectionError goes on to apply its suggestion.
        injection->failure = test::FakeInjection::Failure::accessibility;
        services.textInjection = injection;
        // Only the faces that open the options get the store; the request faces pass their type
        // directly and do not cause it to be built.
        if (face == Face::options || face == Face::selectionTooLong || face == Face::optionsByKeyboard)
            services.store = &typesStore();
        m_view = new ActionView(m_model, {}, services, this);
        // The fixture follows the menu as it grows or shrinks. The resize after this line covers
        // the size measured before the connection existed.
        connect(m_view, &ActionView::measuredSizeChanged, this, [this](QSize size) { resize(size); });
        resize(m_view->measuredSize());
        switch (face) {
        case Face::idle: break;
        case Face::options:
        case Face::selectionTooLong: m_view->openOptions(); break;
        case Face::optionsByKeyboard: m_view->openFromKeyboard(); break;
        // Set by hand with no request behind it, so no answer arrives to end the loading before
        // the picture is taken.
        case Face::loading: m_model.setActionToolState(ActionToolState::loading); break;
        case Face::suggestion:
        case Face::longAnswer:
        case Face::answerTooLong:
        case Face::emptyAnswer:
        case Face::injectionError:
            // The five faces here make the same request and differ in the answer or failure
            // prepared above. For injectionError the connection is made before the request, so an
            // answer given at once is not missed, and it is queued, so applySuggestion runs from
            // the event loop after the signal's emitter has returned.
            m_model.setActionToolState(ActionToolState::options);
            if (face == Face::injectionError)
                QObject::connect(
                    &m_view->state(), &ActionMenuState::requestFinished, m_view,
                    [view = m_view] { view->state().applySuggestion(); }, Qt::QueuedConnection);
            m_view->state().requestSuggestion(type("SIMPLIFY", "Simplify", "", 1));
            break;
        }
    }

    // The view reads the model while it is hidden: it goes first, before the model it was given.
    ~MenuFixture() override { delete m_view; }

    // The action window's size for the face as it stands: the menu's measured size, at least
    // 50 x 50, as the window is sized over a selection.
    QSize liveSize() const { return placement::actionFrame(QPointF(), QSizeF(m_view->measuredSize())).size().toSize(); }

protected:
    // Uses the measured size and not the fixture's own: liveSize can be larger through its 50 x 50
    // minimum, and the menu must not be stretched to fill it.
    void resizeEvent(QResizeEvent *) override { m_view->setGeometry(QRect(QPoint(0, 0), m_view->measuredSize())); }

private:
    static ElementInfo selection()
    {
        ElementInfo info;
        info.text = QStringLiteral("We shall commence the project next week and utilize the new tools.");
        info.applicationName = QStringLiteral("Mousepad");
        info.applicationId = QStringLiteral("org.xfce.mousepad");
        info.frame = QRectF(100, 500, 200, 20);
        info.isSelectedText = true;
        return info;
    }

    OverlayStateModel m_model;
    ActionView *m_view = nullptr;
};

// The face is captured by value because the maker runs long after this call has returned. The cast
// holds because the gallery hands liveSize the very widget that make built, not the window around
// it.
gallery::State state(const char *name, MenuFixture::Face face)
{
    return {QLatin1String(name), [face] { return std::unique_ptr<QWidget>(new MenuFixture(face)); }, 400,
            [](const QWidget &made) { return static_cast<const MenuFixture &>(made).liveSize(); }};
}

// Runs during static initialisation, before main has a QApplication, so it may only store the
// makers; the widgets are built when the gallery calls them.
const gallery::Registration actionMenu(
    QStringLiteral("action-menu"),
    {state("idle-button", MenuFixture::Face::idle), state("options", MenuFixture::Face::options),
     state("loading", MenuFixture::Face::loading), state("suggestion", MenuFixture::Face::suggestion),
     state("injection-error", MenuFixture::Face::injectionError),
     state("selection-too-long", MenuFixture::Face::selectionTooLong),
     state("long-answer", MenuFixture::Face::longAnswer), state("answer-too-long", MenuFixture::Face::answerTooLong),
     state("empty-answer", MenuFixture::Face::emptyAnswer),
     state("options-by-keyboard", MenuFixture::Face::optionsByKeyboard)});

} // namespace
