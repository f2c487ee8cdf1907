// The control panel's hints on browsers and Electron applications, whose text can be read only
// once they are started for it, and on Wayland sessions.
#include "accessibility/AccessibilityManager.h"
#include "accessibility/WebContentAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeSleeper.h"
#include "ui/pages/ControlPanelView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace qw;
using namespace std::chrono_literals;

namespace {
// Stands in for the desktop's shortcut settings. The test moves it from state to state with set(),
// while add() only counts, so a click on the page changes no state by itself.
class FakeShortcut final : public DesktopShortcut {
public:
    MenuShortcut state() const override { return m_state; }
    // The menuShortcutOffered() rows quote this command word for word; change them together.
    QString command() const override { return QStringLiteral("/bin/qw --show-suggestions"); }
    void check() override {}
    void add() override { ++adds; }
    // The state is stored before the signal goes out, so a slot that calls state() instead of
    // using the argument reads the same value.
    void set(MenuShortcut state)
    {
        m_state = state;
        emit stateChanged(state);
    }
    int adds = 0;

private:
    // The view built over a new fake therefore starts without the shortcut note, which
    // menuShortcutOffered() checks before its first set().
    MenuShortcut m_state = MenuShortcut::notOffered;
};
} // namespace

// Where the model needs input it is fed by hand through its receive functions, except in
// stateOfTheFrontApplication(), which lets it follow a monitor over platform fakes. The widgets'
// texts and hidden flags are then read from the view.
class ControlPanelTest : public QObject {
    Q_OBJECT
private slots:
    void webContentNoticeFollowsTheBanner_data()
    {
        QTest::addColumn<MonitoringState>("state");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("shown");
        QTest::newRow("disabled") << MonitoringState::disabled << true << true;
        // Lacking the permission does not hide the notice by itself; what hides it is the state
        // awaitingPermissions, in the last row.
        QTest::newRow("disabled, no permission") << MonitoringState::disabled << false << true;
        QTest::newRow("enabled") << MonitoringState::enabled << true << true;
        QTest::newRow("paused") << MonitoringState::paused << true << true;
        // The permission comes first: the banner alone says what to do.
        QTest::newRow("awaiting permission") << MonitoringState::awaitingPermissions << false << false;
    }
    void webContentNoticeFollowsTheBanner()
    {
        QFETCH(MonitoringState, state);
        QFETCH(bool, permission);
        QFETCH(bool, shown);
        // No controls and no settings command: this test presses nothing, so the callbacks can
        // stay empty.
        ControlPanelModel model({}, std::nullopt);
        ControlPanelView view(&model);
        // The view exists already, so the notice has to follow the model's changes and not just
        // its state at construction.
        model.receiveMonitoringState(state);
        model.receivePermission(permission);
        QCOMPARE(model.isWebContentNoticeShown(), shown);
        // isHidden() and not isVisible(): the view is not shown here, so isVisible() would be
        // false for its children whatever the model says, while isHidden() tells whether the note
        // itself was hidden.
        QCOMPARE(!view.webContentNote()->isHidden(), shown);
        // Leaving the wait brings it back.
        model.receiveMonitoringState(MonitoringState::enabled);
        // Checked after every row, so for "awaiting permission" this is the change from hidden to
        // shown, and for the others it shows that the notice stays.
        QVERIFY(!view.webContentNote()->isHidden());
    }

    // In a Wayland session the page says which applications work there.
    void waylandNoticeInAWaylandSession_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<MonitoringState>("state");
        QTest::addColumn<bool>("shown");
        QTest::newRow("X11, enabled") << false << MonitoringState::enabled << false;
        QTest::newRow("Wayland, enabled") << true << MonitoringState::enabled << true;
        QTest::newRow("Wayland, disabled") << true << MonitoringState::disabled << true;
        // The test grants the permission in this row too, so it is the monitoring state that hides
        // the notice.
        QTest::newRow("Wayland, awaiting permission") << true << MonitoringState::awaitingPermissions << false;
    }
    void waylandNoticeInAWaylandSession()
    {
        QFETCH(bool, wayland);
        QFETCH(MonitoringState, state);
        QFETCH(bool, shown);
        ControlPanelModel model({}, std::nullopt);
        // The kind of session is set before the view is built, then permission and state arrive
        // while it exists.
        model.setWaylandSession(wayland);
        ControlPanelView view(&model);
        model.receivePermission(true);
        model.receiveMonitoringState(state);
        QCOMPARE(!view.waylandNote()->isHidden(), shown);
        // Plain text keeps Qt from guessing at markup in the words.
        QCOMPARE(view.waylandNote()->textFormat(), Qt::PlainText);
        // Screen readers get the whole notice, the same words as on the page.
        QCOMPARE(view.waylandNote()->accessibleName(), view.waylandNote()->text());
        QVERIFY(view.waylandNote()->text().contains(QLatin1String("under XWayland")));
    }

    // In a Wayland session where native windows cannot be placed, the page says what is missing
    // and how to get it, above the hints, whatever is in front; GNOME Shell's extension switched
    // off is switched on from here.
    void windowOriginNotice_data()
    {
        // Each row gives a session, a monitoring state and a status, and part of the notice
        // expected. An empty string stands for no notice, so a row that expects one must give some
        // words.
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<MonitoringState>("state");
        QTest::addColumn<WindowOriginStatus>("origins");
        QTest::addColumn<QString>("words"); // in the notice; empty: no notice
        QTest::addColumn<bool>("enable");   // the Enable Extension button
        using O = WindowOriginStatus;
        const auto on = MonitoringState::enabled;
        QTest::newRow("places told") << true << on << O::available << QString() << false;
        QTest::newRow("the compositor asked") << true << on << O::starting << QString() << false;
        QTest::newRow("extension not installed") << true << on << O::gnomeExtensionNotInstalled
                                                 << "which is not installed. Reinstall QuillderWaven" << false;
        QTest::newRow("extension installed since login")
            << true << on << O::gnomeExtensionNeedsLogin
            << "On Wayland GNOME Shell loads a new extension at the next login: log out and back in" << false;
        QTest::newRow("extension switched off")
            << true << on << O::gnomeExtensionDisabled << "\"QuillderWaven window positions\" is switched off" << true;
        // Neither monitoring being off nor, in the next row, a front application that is not
        // watched takes the notice or its button away.
        QTest::newRow("extension switched off, monitoring off")
            << true << MonitoringState::disabled << O::gnomeExtensionDisabled << "is switched off" << true;
        QTest::newRow("extension switched off, native front not watched")
            << true << MonitoringState::frontNotVisible << O::gnomeExtensionDisabled << "is switched off" << true;
        QTest::newRow("extension out of date")
            << true << on << O::gnomeExtensionOutdated << "does not support this version of GNOME Shell" << false;
        QTest::newRow("extension failed") << true << on << O::gnomeExtensionFailed << "is not working" << false;
        QTest::newRow("KWin refused the script")
            << true << on << O::kwinScriptRefused << "KWin did not run QuillderWaven's window script" << false;
        QTest::newRow("another compositor")
            << true << on << O::unsupportedCompositor << "Start an application under XWayland" << false;
        // The permission comes first.
        QTest::newRow("awaiting permission")
            << true << MonitoringState::awaitingPermissions << O::gnomeExtensionDisabled << QString() << false;
        // The status alone would call for the notice and the button; outside a Wayland session it
        // is ignored.
        QTest::newRow("X11") << false << on << O::gnomeExtensionDisabled << QString() << false;
    }
    void windowOriginNotice()
    {
        QFETCH(bool, wayland);
        QFETCH(MonitoringState, state);
        QFETCH(WindowOriginStatus, origins);
        QFETCH(QString, words);
        QFETCH(bool, enable);
        // Counts the requests that reach the controls. It is captured by reference, so it is
        // declared before the model that keeps the callback.
        int enables = 0;
        MonitoringControls controls;
        controls.enableWindowOrigins = [&] { ++enables; };
        ControlPanelModel model(controls, std::nullopt);
        model.setWaylandSession(wayland);
        ControlPanelView view(&model);
        model.receivePermission(true);
        model.receiveMonitoringState(state);
        model.receiveWindowOriginStatus(origins);
        // The presence of the notice is derived from the words column, so no separate column can
        // contradict it.
        QCOMPARE(!view.windowOriginNote()->isHidden(), !words.isEmpty());
        if (!words.isEmpty()) {
            // Only a part is compared, and on failure the full text is printed, as contains()
            // alone would not say what was there.
            QVERIFY2(view.windowOriginText()->text().contains(words), qPrintable(view.windowOriginText()->text()));
            QCOMPARE(view.windowOriginText()->textFormat(), Qt::PlainText);
            QCOMPARE(view.windowOriginText()->accessibleName(), view.windowOriginText()->text());
        }
        // The button is hidden separately from the notice: with "extension failed", for instance,
        // the words show and the button does not.
        QCOMPARE(!view.enableExtensionButton()->isHidden(), enable);
        // The button asks once; the model alone (a stray call) asks only where it is offered.
        view.enableExtensionButton()->click();
        // click() works on a hidden button as long as it is enabled, so both calls are made in
        // every row. Where the extension can be switched on they add up to 1 + 1 = 2 requests;
        // elsewhere both must be stopped and the count stays 0.
        model.enableWindowOrigins();
        QCOMPARE(enables, enable ? 2 : 0);
        // Told: the notice goes.
        model.receiveWindowOriginStatus(WindowOriginStatus::available);
        // For rows that showed no notice this checks that the new status does not bring one up.
        QVERIFY(view.windowOriginNote()->isHidden());
    }

    // The page over the monitor itself: what it says while a native Wayland application whose
    // window cannot be placed is in front, and that it says it no longer once the place can be
    // had (the extension switched on from the page).
    void stateOfTheFrontApplication_data()
    {
        // The unseen text needs all three together: a Wayland session, a native application in
        // front and a place that is not told. Each of the other rows lacks at least one of them.
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("nativeInFront");
        QTest::addColumn<WindowOriginStatus>("origins");
        QTest::addColumn<QString>("words");
        const QString watching = QStringLiteral("Actively monitoring text fields across applications.");
        const QString unseen =
            QStringLiteral("Monitoring is on, but the application in front is a native Wayland application whose "
                           "window QuillderWaven cannot place, so it is not watched. Applications under XWayland "
                           "work.");
        using O = WindowOriginStatus;
        QTest::newRow("Wayland, native in front, extension off") << true << true << O::gnomeExtensionDisabled << unseen;
        QTest::newRow("Wayland, native in front, its place told") << true << true << O::available << watching;
        QTest::newRow("Wayland, XWayland in front, extension off")
            << true << false << O::gnomeExtensionDisabled << watching;
        QTest::newRow("X11, editor in front") << false << false << O::available << watching;
    }
    void stateOfTheFrontApplication()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, nativeInFront);
        QFETCH(WindowOriginStatus, origins);
        QFETCH(QString, words);
        test::FakeSleeper sleeper;
        FakePlatform fakes;
        // The fakes are installed and filled before the monitor is built over them, so it starts
        // with the row's session, status and front application in place.
        fakes.install(&sleeper);
        fakes.trust->trusted = true;
        fakes.workspace->waylandSession = wayland;
        fakes.workspace->originStatus = origins;
        // The numbers 42 and 77 tie an application together across the fakes: here, in
        // nativeClients, in the accessibility tree and in focusedApplication. They must agree.
        fakes.workspace->apps = {
            {42, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")},
            {77, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"), true},
        };
        fakes.workspace->nativeClients = {77};
        // An index into apps, not an application's number: with nativeInFront it is 1, the second
        // entry, which is 77, the same application that focusedApplication names below.
        fakes.workspace->activeIndex = nativeInFront ? 1 : 0;
        fakes.ax->addApplication(42, QStringLiteral("mousepad"));
        fakes.ax->addApplication(77, QStringLiteral("gnome-text-editor"));
        fakes.ax->focusedApplication = nativeInFront ? 77 : 42;
        AXElementRegistry registry;
        // Declared after the registry and before the model and the view. Locals are destroyed in
        // reverse order, so the monitor outlives the callbacks that refer to it and goes before
        // the registry it points to.
        AccessibilityManagerImpl monitor(fakes.platform(&sleeper), AccessibilityMonitorIntervals(), &registry);
        ControlPanelModel model({[&] { monitor.enableMonitoring(); }, [&] { monitor.disableMonitoring(); }, [] {},
                                 [&] { monitor.enableWindowOrigins(); }},
                                std::nullopt);
        // From here the model is fed by the monitor. The session comes this way too, as the next
        // line checks without any call of setWaylandSession().
        model.follow(monitor);
        QCOMPARE(model.isWaylandSession(), wayland);
        ControlPanelView view(&model);
        // The click runs the first callback, enableMonitoring(); the events and the fake time that
        // follow let the monitor look at the application in front.
        view.monitoringSwitch()->click();
        test::drainEvents();
        sleeper.advance(500ms);
        QCOMPARE(view.stateDescription()->text(), words);
        QCOMPARE(view.stateDescription()->textFormat(), Qt::PlainText);
        QCOMPARE(view.stateDescription()->accessibleName(), words);
        QVERIFY(view.monitoringSwitch()->isChecked()); // switched on all the same
        // True in two rows, with the native application in front and with the XWayland one: the
        // offer depends on the session and the status, not on who is in front.
        const bool offered = wayland && origins == WindowOriginStatus::gnomeExtensionDisabled;
        QCOMPARE(!view.enableExtensionButton()->isHidden(), offered);
        if (offered) {
            view.enableExtensionButton()->click();
            // The click has travelled from the view through the model and the monitor to the
            // workspace, and asked there exactly once.
            QCOMPARE(fakes.workspace->enableRequests, 1);
            // GNOME Shell switched it on and the extension told the place.
            fakes.workspace->originStatus = WindowOriginStatus::available;
            // The fake's stored status is changed before the signal, so the monitor finds the same
            // answer whether it takes the argument or asks again.
            emit fakes.workspace->windowOriginStatusChanged(WindowOriginStatus::available);
            test::drainEvents();
            sleeper.advance(500ms);
            QVERIFY(view.windowOriginNote()->isHidden());
        }
        // Holds for every row: those that began with these words still show them, and the first
        // one has changed over from the unseen text.
        QCOMPARE(view.stateDescription()->text(),
                 QStringLiteral("Actively monitoring text fields across applications."));
        // Switched off again through the page, and the last events are delivered while the monitor
        // and its fakes still exist.
        view.monitoringSwitch()->click();
        QCOMPARE(monitor.monitoringState(), MonitoringState::disabled);
        test::drainEvents();
    }

    // GNOME 43: the menu's shortcut offered on the page, added only on the user's click, and said
    // where it went.
    void menuShortcutOffered_data()
    {
        // The button column is separate from the words because "adding" and "added" show a note
        // with nothing to press.
        QTest::addColumn<MenuShortcut>("state");
        QTest::addColumn<QString>("words"); // empty: no note
        QTest::addColumn<bool>("button");
        using S = MenuShortcut;
        QTest::newRow("not offered") << S::notOffered << QString() << false;
        QTest::newRow("checking") << S::checking << QString() << false;
        QTest::newRow("absent") << S::absent << "Ctrl+Alt+Space runs \"/bin/qw --show-suggestions\"" << true;
        QTest::newRow("adding") << S::adding << "Adding the shortcut" << false;
        QTest::newRow("added") << S::added << "Custom Shortcuts: \"QuillderWaven\"" << false;
        // After a failure the button comes back, so the user can try again or use the command in
        // the note by hand.
        QTest::newRow("failed") << S::failed << "with the command \"/bin/qw --show-suggestions\"" << true;
    }
    void menuShortcutOffered()
    {
        QFETCH(MenuShortcut, state);
        QFETCH(QString, words);
        QFETCH(bool, button);
        ControlPanelModel model({}, std::nullopt);
        model.receivePermission(true);
        model.receiveMonitoringState(MonitoringState::enabled);
        // Shared between the test, which moves the state, and the view, which shows it.
        auto shortcut = std::make_shared<FakeShortcut>();
        ControlPanelView view(&model, nullptr, shortcut);
        QVERIFY(view.menuShortcutNote()->isHidden());
        // The view learns of the state through stateChanged, as it was built while the shortcut
        // was still notOffered.
        shortcut->set(state);
        QCOMPARE(!view.menuShortcutNote()->isHidden(), !words.isEmpty());
        if (!words.isEmpty()) {
            QVERIFY2(view.menuShortcutText()->text().contains(words), qPrintable(view.menuShortcutText()->text()));
            QCOMPARE(view.menuShortcutText()->textFormat(), Qt::PlainText);
            QCOMPARE(view.menuShortcutText()->accessibleName(), view.menuShortcutText()->text());
        }
        QCOMPARE(!view.addShortcutButton()->isHidden(), button);
        // Showing the offer must not add anything; the count may rise only with the click below.
        QCOMPARE(shortcut->adds, 0);
        if (button) {
            view.addShortcutButton()->click();
            // One click asks once. The fake stays in its state, so the button is not taken away by
            // the answer.
            QCOMPARE(shortcut->adds, 1);
        }
        // While the permission's banner asks, the note waits.
        model.receiveMonitoringState(MonitoringState::awaitingPermissions);
        // Needed also in the rows that had a note: the state alone hides it, though the permission
        // was given above and not withdrawn.
        QVERIFY(view.menuShortcutNote()->isHidden());
    }

    // "Add Shortcut" pressed by keyboard hides itself while the desktop is asked: the focus
    // stays on the note that says what happens, never on the next control of the page (the
    // analytics switch, which the next Space would flip).
    void focusStaysOnTheNoteWhenAddShortcutGoes()
    {
        ControlPanelModel model({}, std::nullopt);
        model.receivePermission(true);
        model.receiveMonitoringState(MonitoringState::enabled);
        auto shortcut = std::make_shared<FakeShortcut>();
        // A real window, declared after the model and the shortcut and so destroyed before them.
        // It owns the layout, the view and the button created with new.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new ControlPanelView(&model, &window, shortcut);
        // Somewhere for the focus to go. When a focused widget is hidden Qt passes the focus on
        // along the tab order; without a second control a wrong jump would not show.
        auto *next = new QPushButton(QStringLiteral("Next"), &window);
        layout->addWidget(view);
        layout->addWidget(next);
        shortcut->set(MenuShortcut::absent);
        window.show();
        // QApplication::focusWidget() names a widget only in the active window, so the window is
        // activated and waited for before any focus is compared.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->addShortcutButton()->setFocus(Qt::TabFocusReason);
        // Retries until the focus has arrived; the comparisons after set() do not.
        QTRY_COMPARE(QApplication::focusWidget(), view->addShortcutButton());
        shortcut->set(MenuShortcut::adding);
        QVERIFY(view->addShortcutButton()->isHidden());
        // Compared at once, with no events processed in between: the focus has to be moved while
        // the state change is handled.
        QCOMPARE(QApplication::focusWidget(), view->menuShortcutText());
        QVERIFY(view->menuShortcutText()->isVisible());
        shortcut->set(MenuShortcut::added); // the note's words change under the focus
        // New words must not be made by replacing the label, or the focus would be lost with the
        // old one.
        QCOMPARE(QApplication::focusWidget(), view->menuShortcutText());
    }

    void webContentNoticeIsPlainSelectableText()
    {
        ControlPanelModel model({}, std::nullopt);
        ControlPanelView view(&model);
        QLabel *text = view.webContentText();
        // The page shows the shared notice unchanged, so there is one wording to maintain.
        QCOMPARE(text->text(), WebContentAccessibility::notice());
        QVERIFY(text->text().contains(QLatin1String("--force-renderer-accessibility")));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->accessibleName(), text->text());
        // The text holds a command-line switch, which the user can then select and copy instead of
        // typing it.
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(text->wordWrap());
    }

    // On a narrow page the hint wraps under the card instead of widening the page.
    void webContentNoticeWrapsOnANarrowPage()
    {
        ControlPanelModel model({}, std::nullopt);
        model.receivePermission(true);
        ControlPanelView view(&model);
        // Narrow enough that the hint cannot fit on one line.
        view.resize(360, 600);
        view.show();
        // The sizes below are the layout's, so the view has to be shown before they are read.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel *text = view.webContentText();
        // On failure the width reached is printed, which says by how much the text widened the
        // page.
        QVERIFY2(text->width() <= 360, qPrintable(QString::number(text->width())));
        // Taller than two lines of its own font, so the text has really wrapped and was not just
        // cut at the edge.
        QVERIFY(text->height() > 2 * text->fontMetrics().height());
    }
};

QTEST_MAIN(ControlPanelTest)
#include "tst_controlpanel.moc"
