#pragma once

// The action menu over fakes, shared by the menu's offscreen tests: a bare menu state, and a
// view whose list holds three stored types.
#include "ActionFakes.h"
#include "core/Keychain.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "ui/floating/ActionMenuState.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace qw::test {

inline ElementInfo element(const QString &text = QStringLiteral("brave"), QRectF frame = QRectF(300, 700, 60, 24))
{
    ElementInfo info;
    info.text = text;
    info.applicationName = QStringLiteral("Mousepad");
    info.applicationId = QStringLiteral("org.xfce.mousepad");
    info.frame = frame;
    info.isSelectedText = true;
    return info;
}

inline SuggestionType type(const QString &key, qint64 sortOrder, bool enabled = true, const QString &name = QString())
{
    SuggestionTypeModel m;
    m.uuid = QStringLiteral("uuid-") + key;
    m.typeKey = key;
    m.name = name.isEmpty() ? QStringLiteral("Name ") + key : name;
    m.description = QStringLiteral("Description of ") + key;
    m.category = QStringLiteral("Writing Clarity");
    m.promptTemplate = QStringLiteral("{{TEXT}}");
    m.isEnabled = enabled;
    m.sortOrder = sortOrder;
    return SuggestionType(m);
}

// One menu over fakes, with the monitor's pause and resume counted.
struct Menu {
    FakeSleeper sleeper;
    OverlayStateModel model;
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>(sleeper);
    std::shared_ptr<FakeSuggestions> suggestions = std::make_shared<FakeSuggestions>(sleeper);
    std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
    std::shared_ptr<FakeInjection> injection = std::make_shared<FakeInjection>(sleeper);
    int pauses = 0, resumes = 0;
    EventRecorder events;
    std::unique_ptr<ActionMenuState> state;

    explicit Menu(PersistenceManager *store = nullptr)
    {
        ActionMenuServices services{suggestions, profiles, preferences, injection, store, &sleeper};
        state = std::make_unique<ActionMenuState>(model, ActionViewHooks{[this] { ++pauses; }, [this] { ++resumes; }},
                                                  services);
    }
    // Events still posted belong to this menu, not to the next one. The sleeps still pending
    // end while the fakes their coroutines read are alive.
    ~Menu()
    {
        drainEvents();
        state.reset();
        sleeper.close();
        drainEvents();
    }
    // Lets posted work (the idle tap's task, analytics) and virtual time run out.
    void settle()
    {
        for (int i = 0; i < 100; ++i) {
            drainEvents();
            if (!sleeper.advanceToNext())
                break;
        }
        drainEvents();
    }
    void open()
    {
        state->openOptions();
        settle();
    }
    // The services of a view over this menu's fakes.
    ActionMenuServices services(PersistenceManager *store = nullptr)
    {
        return {suggestions, profiles, preferences, injection, store, &sleeper};
    }
    // Opens the view's own menu and chooses a type; returns once the answer is shown.
    void answerIn(ActionView &view, const QString &key = QStringLiteral("SIMPLIFY"))
    {
        view.state().openOptions();
        settle();
        view.state().requestSuggestion(type(key, 1));
        settle();
    }
    // Opens the menu on `info` and chooses a type; the answer comes when time runs.
    void choose(const std::optional<ElementInfo> &info = element(), const QString &key = QStringLiteral("SIMPLIFY"))
    {
        model.setElementInfo(info);
        open();
        state->requestSuggestion(type(key, 1));
    }
};
// A menu whose list holds three types, A, B and C, shown offscreen over a selection.
struct ListedMenu {
    QTemporaryDir dir;
    std::unique_ptr<PersistenceManagerImpl> store;
    std::unique_ptr<Menu> menu;
    std::unique_ptr<ActionView> view;

    ListedMenu()
    {
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        store = std::make_unique<PersistenceManagerImpl>(dir.filePath(QStringLiteral("keys.sqlite")));
        awaitTask(store->saveAll(
            QList<SuggestionType>{type("A", 1, true, QStringLiteral("Redact PII")), type("B", 2), type("C", 3)}));
        menu = std::make_unique<Menu>(store.get());
        menu->model.setElementInfo(element());
        view = std::make_unique<ActionView>(menu->model, ActionViewHooks{}, menu->services(store.get()));
        view->show();
        menu->settle();
    }
    ~ListedMenu()
    {
        view.reset();
        menu.reset();
    }
    // Sends the keys named in `script` ("Down Down Return") one by one, letting work run after each.
    void keys(const QString &script)
    {
        static const QHash<QString, QKeyCombination> names{
            {"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},
            {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},
            {"Tab", Qt::Key_Tab},       {"Backtab", QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab)},
            {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
            {"Return", Qt::Key_Return}, {"Enter", QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)},
            {"Space", Qt::Key_Space},   {"Escape", Qt::Key_Escape}};
        // "Shift+Ctrl+Return": the key with the modifiers held.
        static const QHash<QString, Qt::KeyboardModifier> held{
            {"Shift", Qt::ShiftModifier}, {"Ctrl", Qt::ControlModifier}, {"Alt", Qt::AltModifier}};
        for (const QString &word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QStringList parts = word.split(QLatin1Char('+'));
            const QString name = parts.takeLast();
            Qt::KeyboardModifiers modifiers;
            for (const QString &m : parts) {
                QVERIFY2(held.contains(m), qPrintable(m));
                modifiers |= held.value(m);
            }
            QVERIFY2(names.contains(name), qPrintable(name));
            const QKeyCombination key = names.value(name);
            QTest::keyClick(view.get(), key.key(), key.keyboardModifiers() | modifiers);
            menu->settle();
        }
    }
    QString current() const
    {
        QAbstractButton *c = view->currentChoice();
        return c ? c->accessibleName() : QString();
    }
};

inline void sendMouse(QWidget *widget, QEvent::Type type, quint64 timestamp)
{
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(widget, &event);
}
} // namespace qw::test
