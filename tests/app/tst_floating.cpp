// The floating windows over other applications' windows, offscreen against the fake display:
// kept above a window that another client raises while they are shown, not fighting a client
// that does the same, and the highlight drawn to suit whether a compositor runs.
#include "../accessibility/MonitorFixture.h"
#include "app/FloatingStacking.h"
#include "app/MainApp.h"
#include "app/QtWindowSystem.h"
#include "app/ActionWindowContent.h"
#include "app/FloatingWindowPlacer.h"
#include "app/OverlayWindowContent.h"
#include "FakeWindowSystem.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "platform/fake/FakePlatform.h"
#include "platform/shortcut/KeyGrabs.h"
#include "platform/shortcut/OutsideClicks.h"
#include "support/FakeSleeper.h"
#include "support/SelectionElement.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"
#include "ShellTestMain.h"
#include "support/LogCapture.h"
#include "ui/floating/OverlayView.h"

#include <QStyleHints>
#include <QTest>

#include <functional>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
constexpr WId editor = 9001;
constexpr WId panel = 9002;
constexpr WId menu = 9003;
constexpr WId dialog = 9004;
// Stand-ins for the floating windows in the expected orders.
constexpr WId overlay = 1;
constexpr WId action = 2;
// The editor the menu stands on, and another program.
constexpr qint64 editorPid = 4101;
constexpr qint64 otherPid = 4102;

// The two floating windows on the fake display, shown over the editor.
struct Desk {
    std::shared_ptr<FakeWindowStacking> stacking = std::make_shared<FakeWindowStacking>();
    QtWindowSystem system{stacking};
    WId overlayId = 0;
    WId actionId = 0;

    Desk()
    {
        system.declareScene({overlayWindowIdentifier(),
                             QStringLiteral("Overlay Render"),
                             QSize(50, 50),
                             QtWindowSystem::Kind::floating,
                             true,
                             {}});
        system.declareScene({actionWindowIdentifier(),
                             QStringLiteral("Action"),
                             QSize(50, 50),
                             QtWindowSystem::Kind::floating,
                             false,
                             {}});
        system.openWindow(overlayWindowIdentifier());
        system.openWindow(actionWindowIdentifier());
        overlayId = system.widget(overlayWindowIdentifier())->winId();
        actionId = system.widget(actionWindowIdentifier())->winId();
        stacking->order = {editor, panel, overlayId, actionId};
        window(overlay)->setAlpha(1);
        window(overlay)->raiseWithoutActivating();
        window(action)->setAlpha(1);
        window(action)->raiseWithoutActivating();
    }
    ShellWindow *window(WId standIn) const
    {
        return findWindow(system, standIn == overlay ? overlayWindowIdentifier() : actionWindowIdentifier());
    }
    WId id(WId standIn) const { return standIn == overlay ? overlayId : standIn == action ? actionId : standIn; }
    // The display's order with the floating windows written as their stand-ins.
    QList<WId> order() const
    {
        QList<WId> out;
        for (WId w : stacking->order)
            out.append(w == overlayId ? overlay : w == actionId ? action : w);
        return out;
    }
};

using DeskStep = std::function<void(Desk &)>;

// The desktop's key grabs in memory: what is held, and a press of a held key.
class FakeKeyGrabs final : public KeyGrabs {
public:
    void setGrabbed(const QList<QKeyCombination> &keys) override
    {
        held = keys;
        ++changes;
    }
    QList<QKeyCombination> grabbed() const override { return held; }
    // False when the key is not held: the press goes to the focused window instead.
    bool press(QKeyCombination key)
    {
        if (!held.contains(key))
            return false;
        emit pressed(key);
        return true;
    }
    QList<QKeyCombination> held;
    int changes = 0;
};

// Presses outside the watched windows, in memory.
class FakeOutsideClicks final : public OutsideClicks {
public:
    void watch(const QList<WId> &inside) override { windows = inside; }
    QList<WId> watched() const override { return windows; }
    // False when nothing is watched: the press is not seen.
    bool press(quint64 timestamp = 1, QPoint at = QPoint(-5000, -5000))
    {
        if (windows.isEmpty())
            return false;
        emit pressedOutside(timestamp, at);
        return true;
    }
    QList<WId> windows;
};

// The action window's content over a fake display, configured, with its keys grabbed.
struct KeyedAction {
    FakeSleeper sleeper;
    FakeWindowSystem windows{&sleeper};
    OverlayStateModel model;
    FloatingWindowPlacer placer{windows, model};
    FakeWindow *actionWindow = windows.add(QStringLiteral("action-render"));
    ActionWindowContent content{model, placer, sleeper, {}};
    std::shared_ptr<FakeKeyGrabs> keys = std::make_shared<FakeKeyGrabs>();
    std::shared_ptr<FakeOutsideClicks> clicks = std::make_shared<FakeOutsideClicks>();

    KeyedAction()
    {
        windows.m_screens = {{QRectF(0, 0, 1440, 900), QRectF(0, 80, 1440, 795)}};
        model.setActionConfigured(true);
        content.setKeyGrabs(keys);
        content.setOutsideClicks(clicks);
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (!sleeper.advanceToNext())
                break;
        }
    }
};
} // namespace

class FloatingTest : public QObject {
    Q_OBJECT
private slots:
    void keptAboveOtherWindows_data()
    {
        QTest::addColumn<DeskStep>("step");
        QTest::addColumn<QList<WId>>("order"); // bottom first
        QTest::addColumn<int>("raises");
        QTest::addColumn<bool>("following");

        QTest::newRow("editor restacked above the button")
            << DeskStep([](Desk &d) { d.stacking->restack(editor, d.actionId); })
            << QList<WId>{panel, editor, overlay, action} << 2 << true;
        QTest::newRow("editor restacked above the highlight")
            << DeskStep([](Desk &d) { d.stacking->restack(editor, d.overlayId); })
            << QList<WId>{panel, editor, overlay, action} << 2 << true;
        QTest::newRow("a new window mapped") << DeskStep([](Desk &d) { d.stacking->map(dialog); })
                                             << QList<WId>{editor, panel, dialog, overlay, action} << 2 << true;
        QTest::newRow("editor circulated to the top") << DeskStep([](Desk &d) { d.stacking->circulateToTop(editor); })
                                                      << QList<WId>{panel, editor, overlay, action} << 2 << true;
        // Menus and tooltips may cover the button.
        QTest::newRow("menu mapped over the button") << DeskStep([](Desk &d) { d.stacking->map(menu, true); })
                                                     << QList<WId>{editor, panel, overlay, action, menu} << 0 << true;
        QTest::newRow("menu restacked over the button")
            << DeskStep([](Desk &d) { d.stacking->restack(menu, d.actionId, true); })
            << QList<WId>{editor, panel, overlay, action, menu} << 0 << true;
        QTest::newRow("windows below restacked among themselves")
            << DeskStep([](Desk &d) { d.stacking->restack(editor, panel); })
            << QList<WId>{panel, editor, overlay, action} << 0 << true;
        // Its own windows changing places start no raising, so no raise answers a raise.
        QTest::newRow("highlight restacked above the button")
            << DeskStep([](Desk &d) { d.stacking->restack(d.overlayId, d.actionId); })
            << QList<WId>{editor, panel, action, overlay} << 0 << true;
        QTest::newRow("both parked, then the editor raised") << DeskStep([](Desk &d) {
            d.window(overlay)->setAlpha(0);
            d.window(action)->setAlpha(0);
            d.stacking->restack(editor, d.actionId);
        }) << QList<WId>{panel, overlay, action, editor} << 0 << false;
        QTest::newRow("highlight parked, then the editor raised") << DeskStep([](Desk &d) {
            d.window(overlay)->setAlpha(0);
            d.stacking->restack(editor, d.actionId);
        }) << QList<WId>{panel, overlay, editor, action} << 1 << true;
        QTest::newRow("parked and placed again, then the editor raised") << DeskStep([](Desk &d) {
            d.window(overlay)->setAlpha(0);
            d.window(action)->setAlpha(0);
            d.window(action)->setAlpha(1);
            d.window(action)->raiseWithoutActivating();
            d.stacking->restack(editor, d.actionId);
        }) << QList<WId>{panel, overlay, editor, action} << 1 << true;
    }
    void keptAboveOtherWindows()
    {
        QFETCH(DeskStep, step);
        QFETCH(QList<WId>, order);
        QFETCH(int, raises);
        QFETCH(bool, following);
        Desk desk;
        QVERIFY(desk.stacking->following);
        step(desk);
        QCOMPARE(desk.order(), order);
        QCOMPARE(desk.stacking->raises, raises);
        QCOMPARE(desk.stacking->following, following);
    }

    // A floating window closed while shown is forgotten: nothing raises it afterwards.
    void aClosedWindowIsForgotten()
    {
        auto stacking = std::make_shared<FakeWindowStacking>();
        FloatingStacking floating(stacking);
        auto *button = new QWidget(nullptr, QtWindowSystem::floatingFlags(false));
        button->show();
        floating.add(button);
        floating.shown(button);
        const WId ours = button->winId();
        stacking->order = {editor, ours};
        delete button;
        stacking->restack(editor, ours);
        QCOMPARE(stacking->raises, 0);
        QCOMPARE(stacking->topmost(), editor);
    }

    // A client that keeps its own window on top answers every raise with its own: after a
    // burst the shell gives up until the burst is over, and says so once.
    void aRaiseFightEndsAfterABurst()
    {
        FakeSleeper clock;
        auto stacking = std::make_shared<FakeWindowStacking>();
        FloatingStacking floating(stacking, clock);
        QWidget button(nullptr, QtWindowSystem::floatingFlags(false));
        button.show();
        floating.add(&button);
        floating.shown(&button);
        const WId ours = button.winId();
        stacking->order = {editor, ours};
        LogCapture log;
        for (int i = 0; i < FloatingStacking::maxRaisesPerBurst + 5; ++i)
            stacking->restack(editor, ours);
        QCOMPARE(stacking->raises, FloatingStacking::maxRaisesPerBurst);
        QCOMPARE(stacking->topmost(), editor);
        QCOMPARE(log.linesOf(QStringLiteral("AppDelegate")),
                 QStringList{QStringLiteral("Floating windows restacked too often, not raising them for now")});

        // Still within the burst: given up.
        clock.advance(FloatingStacking::raiseBurst);
        stacking->restack(editor, ours);
        QCOMPARE(stacking->raises, FloatingStacking::maxRaisesPerBurst);
        // The burst over: raised again.
        clock.advance(1ms);
        stacking->restack(editor, ours);
        QCOMPARE(stacking->raises, FloatingStacking::maxRaisesPerBurst + 1);
        QCOMPARE(stacking->topmost(), ours);
        // Placed again: a fresh burst at once.
        for (int i = 0; i < FloatingStacking::maxRaisesPerBurst; ++i)
            stacking->restack(editor, ours);
        QCOMPARE(stacking->topmost(), editor);
        floating.shown(&button);
        stacking->restack(editor, ours);
        QCOMPARE(stacking->topmost(), ours);
    }

    // The floating window never takes the focus: the menu's keys are taken from the desktop,
    // and only while the menu can use them.
    void menuKeysAreGrabbedOnlyWhileUsed()
    {
        KeyedAction a;
        const QKeyCombination open = ActionIdleButton::openShortcut();
        QVERIFY(a.keys->held.isEmpty()); // nothing selected: nothing taken
        a.content.receiveElementInfo(selection(300, 700, 60, 24));
        QCOMPARE(a.keys->held, QList<QKeyCombination>{open});
        // Arrows and Return still reach the editor while only the button shows.
        QVERIFY(!a.keys->press(Qt::Key_Down));
        QVERIFY(a.keys->press(open));
        a.settle();
        QCOMPARE(a.model.actionToolState(), ActionToolState::options);
        QVERIFY(a.keys->held.contains(QKeyCombination(Qt::Key_Down)));
        QVERIFY(a.keys->held.contains(QKeyCombination(Qt::Key_Escape)));
        QCOMPARE(a.keys->held.size(), ActionWindowContent::menuKeys().size() + 1);
        // Also with a modifier held: Shift+Return must not reach the editor as a line break.
        QVERIFY(a.keys->held.contains(QKeyCombination(Qt::ShiftModifier, Qt::Key_Return)));
        QVERIFY(a.keys->held.contains(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Down)));
        // Empty list: the close button is the one choice, current from the start.
        QCOMPARE(a.content.actionView()->currentChoice(), a.content.actionView()->closeSuggestionsButton());
        QVERIFY(a.keys->press(Qt::Key_Escape));
        a.settle();
        QCOMPARE(a.model.actionToolState(), ActionToolState::idle);
        QCOMPARE(a.keys->held, QList<QKeyCombination>{open});
        // While a request runs only Escape (and the shortcut) are taken: typing goes on.
        a.model.setActionToolState(ActionToolState::loading);
        QCOMPARE(a.keys->held, QList<QKeyCombination>{open} + ActionWindowContent::loadingKeys());
        QVERIFY(a.keys->held.contains(QKeyCombination(Qt::ShiftModifier, Qt::Key_Escape)));
        QVERIFY(!a.keys->held.contains(QKeyCombination(Qt::ShiftModifier, Qt::Key_Return)));
        // The shortcut closes whatever the menu shows.
        QVERIFY(a.keys->press(open));
        a.settle();
        QCOMPARE(a.model.actionToolState(), ActionToolState::idle);
        // The selection gone, every key is let go.
        a.content.receiveElementInfo(std::nullopt);
        QVERIFY(a.keys->held.isEmpty());
        QVERIFY(!a.keys->press(open));
    }

    // A click outside the open menu closes it as Escape does: the list closes, a running
    // request is cancelled, the result is kept as it was. Clicks are watched only while the
    // menu is open, inside its own window.
    void clickOutsideClosesTheMenu_data()
    {
        QTest::addColumn<ActionToolState>("face");
        QTest::newRow("list") << ActionToolState::options;
        QTest::newRow("request running") << ActionToolState::loading;
        QTest::newRow("result") << ActionToolState::action;
    }
    void clickOutsideClosesTheMenu()
    {
        QFETCH(ActionToolState, face);
        KeyedAction a;
        QVERIFY(a.clicks->windows.isEmpty());
        a.content.receiveElementInfo(selection(300, 700, 60, 24));
        QVERIFY(a.clicks->windows.isEmpty()); // the button alone: a click elsewhere is the user's
        a.model.setActionToolState(face);
        QCOMPARE(a.clicks->windows, QList<WId>{a.content.window()->winId()});
        QVERIFY(a.clicks->press());
        a.settle();
        QCOMPARE(a.model.actionToolState(), ActionToolState::idle);
        QVERIFY(a.clicks->windows.isEmpty());
        // Parked (the selection gone) or behind a locked screen, nothing is watched.
        a.model.setActionToolState(face);
        a.placer.setScreenLocked(true);
        QVERIFY(a.clicks->windows.isEmpty());
        a.placer.setScreenLocked(false);
        QVERIFY(!a.clicks->windows.isEmpty());
        a.content.receiveElementInfo(std::nullopt);
        QVERIFY(a.clicks->windows.isEmpty());
    }

    // A press outside that was aimed at the menu as the user saw it leaves it open: the second
    // click of a double click on it (the first made the window smaller, or moved it), or one
    // where the window stood a moment before it changed its face.
    void pressesAimedAtTheMenuKeepItOpen_data()
    {
        QTest::addColumn<bool>("restOfAClick"); // else where the window stood, with no press on it
        QTest::addColumn<int>("laterMs");       // after the first press, or after the change
        QTest::addColumn<bool>("closes");
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QTest::newRow("the rest of a double click") << true << 100 << false;
        QTest::newRow("a click after the double-click interval") << true << interval + 1 << true;
        QTest::newRow("where the window stood") << false << 200 << false;
        QTest::newRow("there, a while after the change") << false << 1001 << true;
    }
    void pressesAimedAtTheMenuKeepItOpen()
    {
        QFETCH(bool, restOfAClick);
        QFETCH(int, laterMs);
        QFETCH(bool, closes);
        KeyedAction a;
        a.content.receiveElementInfo(selection(300, 700, 60, 24));
        a.model.setActionToolState(ActionToolState::options);
        a.settle();
        // The window where the shell puts it (the fake display moves no widget).
        QWidget *window = a.content.window();
        const QRect list(300, 400, 240, 300);
        window->setGeometry(list);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget *close = a.content.actionView()->closeSuggestionsButton();
        const QPoint on = close->mapToGlobal(close->rect().center());
        const quint64 first = 500000;
        if (restOfAClick) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(close->rect().center()), QPointF(on), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            press.setTimestamp(first);
            QApplication::sendEvent(close, &press);
        }
        // The request's spinner: a smaller window.
        a.model.setActionToolState(ActionToolState::loading);
        window->setGeometry(QRect(list.topLeft() + QPoint(0, 250), QSize(50, 50)));
        QCoreApplication::processEvents();
        QVERIFY(list.contains(on));
        QVERIFY(!window->geometry().contains(on));
        if (restOfAClick)
            a.sleeper.advance(std::chrono::seconds(5)); // the place alone tells nothing by then
        else
            a.sleeper.advance(std::chrono::milliseconds(laterMs));
        QVERIFY(a.clicks->press(first + (restOfAClick ? laterMs : 100000), on));
        QCoreApplication::processEvents();
        QCOMPARE(a.model.actionToolState(), closes ? ActionToolState::idle : ActionToolState::loading);
    }

    // The menu's keys are the user's only while the user is in the application the menu stands
    // on: another window in front, ours or another program's, lets them go at once and closes
    // the menu as a click outside does; another window of the same application keeps it open.
    void anotherWindowInFrontClosesTheMenu_data()
    {
        QTest::addColumn<ActionToolState>("face");
        QTest::addColumn<qint64>("front"); // the process whose window comes to the front
        QTest::addColumn<bool>("closes");
        const std::pair<const char *, ActionToolState> faces[] = {{"list", ActionToolState::options},
                                                                  {"request running", ActionToolState::loading},
                                                                  {"result", ActionToolState::action}};
        for (const auto &[name, face] : faces) {
            QTest::addRow("%s, our main window", name) << face << ownProcessId() << true;
            QTest::addRow("%s, another program", name) << face << otherPid << true;
            QTest::addRow("%s, another window of the editor", name) << face << editorPid << false;
        }
    }
    void anotherWindowInFrontClosesTheMenu()
    {
        QFETCH(ActionToolState, face);
        QFETCH(qint64, front);
        QFETCH(bool, closes);
        KeyedAction a;
        auto workspace = std::make_shared<FakeWorkspace>();
        workspace->apps = {{editorPid, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")},
                           {otherPid, QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit")},
                           {ownProcessId(), config::appDisplayName(), config::appId()}};
        workspace->setActiveApplication(editorPid);
        a.content.setWorkspace(workspace);
        ElementInfo info = selection(300, 700, 60, 24);
        info.processIdentifier = editorPid;
        a.content.receiveElementInfo(info);
        a.model.setActionToolState(face);
        QVERIFY(a.keys->held.contains(QKeyCombination(Qt::Key_Escape)));

        workspace->setActiveApplication(front);
        emit workspace->applicationActivated(*workspace->activeApplication());
        if (closes) {
            // At once, before any other event is handled.
            QVERIFY(a.keys->held.isEmpty());
            QCOMPARE(a.model.actionToolState(), ActionToolState::idle);
            QVERIFY(a.clicks->windows.isEmpty());
        } else {
            QCOMPARE(a.model.actionToolState(), face);
            QVERIFY(a.keys->held.contains(QKeyCombination(Qt::Key_Escape)));
        }
        // Back in the editor, the button's shortcut is taken again.
        workspace->setActiveApplication(editorPid);
        emit workspace->applicationActivated(*workspace->activeApplication());
        QVERIFY(a.keys->held.contains(ActionIdleButton::openShortcut()));
    }

    // While another window is in front nothing is taken, also when its coming was not told yet:
    // a grabbed key pressed there is not acted on, and the grabs go.
    void noKeysTakenWhileElsewhere()
    {
        KeyedAction a;
        auto workspace = std::make_shared<FakeWorkspace>();
        workspace->apps = {{editorPid, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")},
                           {otherPid, QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit")}};
        workspace->setActiveApplication(otherPid);
        a.content.setWorkspace(workspace);
        ElementInfo info = selection(300, 700, 60, 24);
        info.processIdentifier = editorPid;
        a.content.receiveElementInfo(info);
        QVERIFY(a.keys->held.isEmpty());
        workspace->setActiveApplication(editorPid);
        emit workspace->applicationActivated(*workspace->activeApplication());
        QCOMPARE(a.keys->held, QList<QKeyCombination>{ActionIdleButton::openShortcut()});
        // The other program comes to the front unannounced; the shortcut pressed there opens nothing.
        workspace->setActiveApplication(otherPid);
        QVERIFY(a.keys->press(ActionIdleButton::openShortcut()));
        a.settle();
        QCOMPARE(a.model.actionToolState(), ActionToolState::idle);
        QVERIFY(a.keys->held.isEmpty());
    }

    void lockedScreenTakesNoKeys()
    {
        KeyedAction a;
        a.content.receiveElementInfo(selection(300, 700, 60, 24));
        a.placer.setScreenLocked(true);
        QVERIFY(a.keys->held.isEmpty());
        a.placer.setScreenLocked(false);
        QCOMPARE(a.keys->held, QList<QKeyCombination>{ActionIdleButton::openShortcut()});
    }

    // Without a compositor translucent pixels come out opaque and would hide the selected text:
    // the highlight is an outline then.
    void highlightSuitsTheDisplay_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<HighlightMode>("mode");
        QTest::newRow("compositor") << true << HighlightMode::translucentFill;
        QTest::newRow("no compositor") << false << HighlightMode::outlineMask;
    }
    void highlightSuitsTheDisplay()
    {
        QFETCH(bool, compositor);
        QFETCH(HighlightMode, mode);
        MonitorFixture f;
        f.fakes.stacking->compositor = compositor;
        LogCapture log;
        MainApp app(f.makeManager(), f.sleeper);
        app.start();
        for (int i = 0; i < 20 && !app.overlayStateModel().isOverlayConfigured(); ++i)
            f.sleeper.advance(100ms);
        QVERIFY(app.overlayWindowContent());
        auto *view = app.overlayWindowContent()->findChild<OverlayView *>();
        QVERIFY(view);
        QCOMPARE(view->mode(), mode);
        QCOMPARE(log.linesOf(QStringLiteral("MainApp"))
                     .contains(QStringLiteral("No compositor: the highlight is drawn as an outline")),
                 !compositor);
    }
};

int main(int argc, char **argv) { return runShellTest<FloatingTest>(argc, argv); }
#include "tst_floating.moc"
