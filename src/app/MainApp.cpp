/*
 * Ties the program's parts together: the accessibility monitor, the shared overlay model, the
 * three windows, the tray icon and the sign-in state. The constructor declares the windows with
 * factories for their contents, and start() opens the main one and sets the rest going. Element
 * info flows from the monitor to each content through followElementInfo, while changes of the
 * sign-in state, watched in makeMainView, end the session, unlock the menu's store or bring the
 * main window forward. The free functions open or replace the local store and report trouble
 * through a sink, so the caller chooses how a notice is shown.
 */
#include "MainApp.h"

#include "analytics/Analytics.h"
#include "Lifecycle.h"
#include "ui/session/MainView.h"
#include "TrayIcon.h"
#include "MinimisedWindowMemory.h"
#include "backend/AuthenticationManager.h"
#include "accessibility/TextInjectionService.h"
#include "core/Constants.h"
#include "core/Logging.h"
#include "store/PersistenceManagerImpl.h"
#include "platform/notifications/SessionEvents.h"
#include "platform/portal/PortalKeyGrabs.h"
#include "platform/shortcut/DesktopShortcut.h"
#include "platform/shortcut/GnomeShellKeyGrabs.h"
#include "platform/shortcut/X11KeyGrabs.h"
#include "platform/shortcut/X11OutsideClicks.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/session/AboutWindow.h"
#include "ui/kit/AccessibleTree.h"
#include "ui/kit/Keyboard.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace qw {

QW_LOGGING_CATEGORY(lcApp, "MainApp")
QW_LOGGING_CATEGORY(lcDelegate, "AppDelegate")

namespace {
// The object name by which QuitFromEveryWindow recognises a window that already has its quit
// action.
constexpr char quitActionName[] = "quitQuillderWaven";

QAction *quitAction(QWidget *window)
{
    auto *quit = new QAction(QCoreApplication::translate("MainApp", "Quit QuillderWaven"), window);
    quit->setObjectName(QLatin1String(quitActionName));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The shortcut works only in its own active window, so each window needs an action of its own
    // and they do not compete.
    quit->setShortcutContext(Qt::WindowShortcut);
    // Queued, so the quit runs from the event loop after the menu or shortcut handling that
    // triggered it has returned.
    QObject::connect(quit, &QAction::triggered, qApp, &quitApplication, Qt::QueuedConnection);
    return quit;
}

// Ctrl+Q quits from every window of the program that takes the keyboard, not only from the
// main one: a modal sheet (the template editor, a confirmation) shadows the main window's
// shortcut while it is open.
class QuitFromEveryWindow final : public QObject {
public:
    using QObject::QObject;

protected:
    // Works on Show, when a window's type and flags are known. The name check matters for a window
    // shown a second time and for the main window, which gets its action in addWindowActions: two
    // actions with Ctrl+Q in one window would be ambiguous, and Qt would trigger neither. The
    // event itself is passed on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *window = static_cast<QWidget *>(watched);
            const Qt::WindowType type = window->windowType();
            if (window->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Tool &&
                type != Qt::SplashScreen && !window->testAttribute(Qt::WA_ShowWithoutActivating) &&
                !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus) &&
                !window->findChild<QAction *>(QLatin1String(quitActionName), Qt::FindDirectChildrenOnly))
                window->addAction(quitAction(window));
        }
        return QObject::eventFilter(watched, event);
    }
};

// What was kept of a damaged store and what not, in so many words.
QString setAsideText(const QString &aside, const PersistenceManagerImpl::CarriedRows &carried)
{
    QString text = QObject::tr("QuillderWaven's local data could not be read, so it started with new local data. "
                               "The damaged file was kept as %1.")
                       .arg(aside);
    // With 5 records found and 3 kept, the text says that preferences were kept and then that 2
    // records were not. With none found in a readable file, neither sentence appears.
    if (carried.kept > 0)
        text += QLatin1Char(' ') + QObject::tr("Kept: your preferences (which suggestion types are enabled).");
    if (!carried.readable)
        text += QLatin1Char(' ') + QObject::tr("Not kept: your preferences, which could not be read from it.");
    else if (carried.kept < carried.found)
        text += QLatin1Char(' ') + QObject::tr("Not kept: %n preference record(s) that could not be read.", nullptr,
                                               carried.found - carried.kept);
    text += QLatin1Char(' ') + QObject::tr("Not kept here, and back from your account when you are signed in: your "
                                           "suggestion history, templates, profile and organisation.");
    return text;
}
} // namespace

// A null result means the program cannot go on, and a fatal notice has been given by then. A store
// that was opened may still come with a notice that is not fatal, when a damaged file was set
// aside on the way.
std::unique_ptr<PersistenceManagerImpl> openLocalStore(const QString &filePath, const StoreNoticeSink &tell)
{
    if (filePath.isEmpty()) {
        qCCritical(lcApp, "No data folder for the local store");
        tell({QObject::tr("QuillderWaven cannot start: no folder for its local data was found. "
                          "Check that your home folder is available, then start QuillderWaven again."),
              true});
        return nullptr;
    }
    // The two handlers below turn their errors into a notice and a null result; an exception of
    // another kind passes through to the caller.
    try {
        // The check of every page of a file already in use runs beside the first window.
        PersistenceManagerImpl::Opening opening = PersistenceManagerImpl::openSettingDamageAside(
            filePath, QDateTime::currentDateTime(), PersistenceManagerImpl::Check::beside);
        if (!opening.setAsideAs.isEmpty())
            tell({setAsideText(opening.setAsideAs, opening.carried), false});
        // The manager is a member of a local object, not a local itself, so it is not moved
        // without being asked, and a unique_ptr cannot be copied.
        return std::move(opening.manager);
    } catch (const StoreUnavailableError &e) {
        // This error carries the folder and is one the user can mend, so its text says how.
        qCCritical(lcApp, "The local store cannot be opened; the program ends");
        tell({QObject::tr("QuillderWaven cannot start: it cannot keep its local data in %1 (%2). "
                          "Make room on the disk or make the folder writable, then start QuillderWaven again.")
                  .arg(e.folder(), e.description()),
              true});
    } catch (const Error &e) {
        qCCritical(lcApp, "The local store cannot be opened; the program ends");
        tell({QObject::tr("QuillderWaven cannot start: its local data in %1 cannot be opened (%2).")
                  .arg(QFileInfo(filePath).absolutePath(), e.description()),
              true});
    }
    return nullptr;
}

// Replaces the file under a store that is already in use; the store object stays the same, so
// references to it remain good. False means the program has to end, and the fatal notice has been
// given.
bool replaceDamagedStore(PersistenceManagerImpl &store, const StoreNoticeSink &tell)
{
    try {
        const PersistenceManagerImpl::Replacement replaced = store.replaceDamagedFile();
        tell({setAsideText(replaced.setAsideAs, replaced.carried), false});
        return true;
    } catch (const Error &e) {
        qCCritical(lcApp, "The damaged local store cannot be replaced; the program ends");
        tell({QObject::tr("QuillderWaven cannot go on: its local data in %1 is damaged and cannot be replaced (%2).")
                  .arg(QFileInfo(store.filePath()).absolutePath(), e.description()),
              true});
        return false;
    }
}

// Blocks in exec() until the user answers, so it suits the start, before the main loop runs. The
// box can therefore live on the stack.
void showStoreNotice(const StoreNotice &notice)
{
    QMessageBox box(notice.fatal ? QMessageBox::Critical : QMessageBox::Warning, config::appDisplayName(), notice.text,
                    QMessageBox::Ok);
    // The text holds file paths and error descriptions, which must appear as they are and not be
    // taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setAccessibleName(notice.fatal ? QObject::tr("QuillderWaven cannot start")
                                       : QObject::tr("Local data set aside"));
    box.exec();
}

// Returns at once: open() does not wait, so the box needs a running event loop to be answered.
// That is also why it is on the heap and deletes itself when closed.
void showStoreNoticeLater(const StoreNotice &notice)
{
    auto *box = new QMessageBox(notice.fatal ? QMessageBox::Critical : QMessageBox::Warning, config::appDisplayName(),
                                notice.text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAccessibleName(notice.fatal ? QObject::tr("QuillderWaven cannot go on")
                                        : QObject::tr("Local data set aside"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// A null monitor is replaced by one made here. The highlight mode is settled once, from whether a
// compositor runs now, and both floating contents are built to match it.
MainApp::MainApp(std::unique_ptr<AccessibilityManagerImpl> monitor, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_sleeper(sleeper),
      m_monitor(monitor ? std::move(monitor) : std::make_unique<AccessibilityManagerImpl>()),
      m_windows(Platform::shared().stacking), m_startUp(m_windows, sleeper,
                                                        [this] {
                                                            m_overlay.setMainConfigured(true);
                                                            m_overlay.setOverlayConfigured(true);
                                                            m_overlay.setActionConfigured(true);
                                                        }),
      m_highlightMode(Platform::shared().stacking->hasCompositor() ? HighlightMode::translucentFill
                                                                   : HighlightMode::outlineMask)
{
    // A screen reader running before the program follows every page and window it opens.
    kit::followAccessibleTree();
    m_services = ViewEnvironment::withDefaultServices();
    kit::applyApplicationKeys();
    // The filter is a child of this object, so it goes with it, and Qt drops a destroyed filter by
    // itself.
    if (qApp)
        qApp->installEventFilter(new QuitFromEveryWindow(this));
    connect(m_monitor.get(), &AccessibilityManagerImpl::interactionTargetChanged, &m_overlay,
            &OverlayStateModel::noteTargetChanged);
    m_services.authentication = AuthenticationManagerImpl::shared();
    // GNOME 43 takes no shortcut from a program while a native window is in front: the control
    // panel offers one of the desktop's own that runs `--show-suggestions`.
    {
        const std::shared_ptr<Workspace> workspace = Platform::shared().workspace;
        m_menuShortcut = GnomeCustomShortcut::forThisSession(QCoreApplication::applicationFilePath(),
                                                             workspace && workspace->isWaylandSession());
        if (m_menuShortcut)
            m_menuShortcut->check();
    }
    // The product's name in the title bar, the task bar and the window switcher.
    m_windows.declareScene({mainWindowIdentifier(), config::appDisplayName(), QSize(900, 600),
                            QtWindowSystem::Kind::main, false, [this](QWidget *window) {
                                addWindowActions(window);
                                new MinimisedWindowMemory(window, [this] { m_trim.schedule(); });
                                // The main view is passed as a factory, so the content decides
                                // when it is built.
                                m_mainContent = new MainWindowContent(
                                    m_overlay, [this](QWidget *parent) { return makeMainView(parent); }, window);
                                followElementInfo(m_mainContent.data());
                                return m_mainContent.data();
                            }});
    m_windows.declareScene({overlayWindowIdentifier(), tr("Overlay Render"), QSize(50, 50),
                            QtWindowSystem::Kind::floating, true, [this](QWidget *window) {
                                m_overlayContent =
                                    new OverlayWindowContent(m_overlay, m_placer, m_highlightMode, window);
                                followElementInfo(m_overlayContent.data());
                                return m_overlayContent.data();
                            }});
    m_windows.declareScene({actionWindowIdentifier(), tr("Action"), QSize(50, 50), QtWindowSystem::Kind::floating,
                            false, [this](QWidget *window) {
                                m_actionContent = new ActionWindowContent(m_overlay, m_placer, m_sleeper, actionHooks(),
                                                                          m_highlightMode == HighlightMode::outlineMask,
                                                                          window, actionServices());
                                m_actionContent->setKeyGrabs(menuKeyGrabs());
                                m_actionContent->setOutsideClicks(std::make_shared<X11OutsideClicks>());
                                m_actionContent->setWorkspace(Platform::shared().workspace);
                                // actionServices() starts with the store unreadable, and a change
                                // of sign-in state that came before this content existed has not
                                // reached it. So the present state is read here, and later changes
                                // come from makeMainView.
                                m_actionContent->setStoreReadable(isSignedIn());
                                followElementInfo(m_actionContent.data());
                                return m_actionContent.data();
                            }});
    // The dashboard's signal also comes for changes within a page. Remembering the last page lets
    // only a move to another one schedule a trim.
    m_trimmedPage = m_dashboard.contentState();
    connect(&m_dashboard, &DashboardStateModel::changed, this, [this] {
        if (m_trimmedPage == m_dashboard.contentState())
            return;
        m_trimmedPage = m_dashboard.contentState();
        m_trim.schedule();
    });
    // Without session events there is no lock to follow, and the placer keeps treating the screen
    // as unlocked.
    if (SessionEvents *session = Platform::shared().session.get()) {
        connect(session, &SessionEvents::screenLocked, this, [this] { m_placer.setScreenLocked(true); });
        connect(session, &SessionEvents::screenUnlocked, this, [this] { m_placer.setScreenLocked(false); });
    }
}

// Defined where the types held by the smart pointers are complete, as deleting them requires.
MainApp::~MainApp() = default;

// Connects a content to the monitor and then hands it the current value, so one built late does
// not wait for the next change to learn what is selected. The content is the connection's context,
// so the connection ends with it and the captured pointer is not used afterwards.
template<typename Content>
void MainApp::followElementInfo(Content *content)
{
    connect(m_monitor.get(), &AccessibilityManagerImpl::elementInfoChanged, content,
            [content](const std::optional<ElementInfo> &info) { content->receiveElementInfo(info); });
    content->receiveElementInfo(m_monitor->elementInfo());
}

// Does nothing until the action window's content has been built.
void MainApp::showSuggestions()
{
    if (m_actionContent)
        m_actionContent->openShortcutPressed();
}

// On X11 the X grabs are used alone. In a Wayland session they are the innermost of three layers:
// PortalKeyGrabs around GnomeShellKeyGrabs around X11KeyGrabs.
std::shared_ptr<KeyGrabs> MainApp::menuKeyGrabs()
{
    auto x11 = std::make_shared<X11KeyGrabs>();
    // A native Wayland window in front gives no key to an X client's grab: the desktop's
    // GlobalShortcuts portal takes them where it serves one, the X grabs stand in until then.
    const std::shared_ptr<Workspace> workspace = Platform::shared().workspace;
    // Where it does not (GNOME 43), our shell extension takes the menu's own keys while it is
    // open, and the desktop's shortcut (offered on the control panel) opens it.
    if (workspace && workspace->isWaylandSession())
        return std::make_shared<PortalKeyGrabs>(std::make_shared<GnomeShellKeyGrabs>(x11));
    return x11;
}

// The hooks hold a plain pointer and do not own the monitor, so they may be called only while this
// object lives.
ActionViewHooks MainApp::actionHooks()
{
    AccessibilityManagerImpl *monitor = m_monitor.get();
    return {[monitor] { monitor->pauseForUserInteraction(); }, [monitor] { monitor->resumeAfterUserInteraction(); }};
}

// As with the menu's hooks, the switch refers to the monitor owned here and must not be used after
// it is gone.
MonitoringSwitch MainApp::monitoringSwitch()
{
    AccessibilityManagerImpl *monitor = m_monitor.get();
    return {[monitor] { monitor->enableMonitoring(); }, [monitor] { monitor->disableMonitoring(); }};
}

// Replaces the whole set, including the authentication chosen in the constructor. makeMainView and
// actionServices copy from it when they run, so contents built earlier keep the services they were
// given. The menu shortcut is held apart and is filled in later if the new set has none.
void MainApp::setServices(const ViewEnvironment &services) { m_services = services; }

ActionMenuServices MainApp::actionServices() const
{
    // The menu calls the same domain services as the main window.
    ActionMenuServices services;
    services.suggestions = m_services.suggestions;
    services.profiles = m_services.profiles;
    services.userPreferences = m_services.userPreferences;
    services.textInjection = std::make_shared<DefaultTextInjectionService>();
    services.store = &PersistenceManagerImpl::shared();
    services.storeReadable = false; // until signed in (setStoreReadable)
    return services;
}

void MainApp::addWindowActions(QWidget *window)
{
    // About and Quit stay in reach on desktops without a tray: Ctrl+Q, and both on the
    // window's context menu.
    auto *about = new QAction(tr("About QuillderWaven"), window);
    connect(about, &QAction::triggered, window, [] { kit::AboutWindow::showNew(); });
    window->addAction(about);
    window->addAction(quitAction(window));
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// False until the main view exists, since the sign-in state is kept there.
bool MainApp::isSignedIn() const
{
    return m_mainView && m_mainView->state().mainState().authState().state == AuthState::Case::loggedIn;
}

// Runs on every change to a state other than signed in, so it may find the session already ended;
// hence the check before monitoring is switched off. Monitoring stops before the model is emptied,
// so anything reported while it stops is cleared as well.
void MainApp::endSignedInSession()
{
    if (m_monitor->monitoringState() != MonitoringState::disabled)
        m_monitor->disableMonitoring();
    m_overlay.setElementInfo(std::nullopt);
    m_overlay.setActionToolState(ActionToolState::idle);
    // With the element info gone these two calls place nothing: windowToPlace parks each window
    // and stops its content from repainting.
    m_placer.positionOverlayWindow();
    m_placer.positionActionWindow();
}

// Works on a copy of the services, so the monitor, sleeper and shortcut added here do not find
// their way back into m_services. Besides building the view, it makes the connections through
// which the rest of the program learns of sign-in and sign-out.
QWidget *MainApp::makeMainView(QWidget *parent)
{
    ViewEnvironment env = m_services;
    env.monitor = m_monitor.get();
    env.sleeper = &m_sleeper;
    // A shortcut that came with the services wins over the one found in the constructor.
    if (!env.menuShortcut)
        env.menuShortcut = m_menuShortcut;
    m_mainView = new MainView(
        env, [this](const SessionEnvironment &env, QWidget *parent) { return makeDashboard(env, parent); }, parent);
    // The same filter as for the dashboard's pages: the signal comes for other changes too, and
    // only a new route leaves a screen behind whose memory is worth giving back.
    connect(&m_mainView->state(), &MainViewState::changed, this, [this] {
        if (m_trimmedRoute == m_mainView->state().route())
            return;
        m_trimmedRoute = m_mainView->state().route();
        m_trim.schedule();
    });
    m_trimmedRoute = m_mainView->state().route();
    // Posted before the refused request fails, while the menu still stands on it.
    connect(&SessionNotifications::shared(), &SessionNotifications::tokenRefreshFailed, this,
            [this] { m_refusedMidTask = m_refusedMidTask || m_overlay.actionToolState() != ActionToolState::idle; });
    // The signal does not say what the state was before, so the lambda is mutable and carries the
    // previous state in `was`, starting from the state at the time of connecting.
    connect(&m_mainView->state().mainState(), &MainStateModel::authStateChanged, this,
            [this, was = m_mainView->state().mainState().authState().state]() mutable {
                if (!m_mainView)
                    return;
                const AuthState &state = m_mainView->state().mainState().authState();
                const AuthState::Case now = state.state;
                // Read and cleared on every change, so a refusal counts only for the change that
                // follows it. It had to be noted when it came: endSignedInSession sets the menu's
                // state to idle, and after that nobody could tell that a request was under way.
                const bool refusedMidTask = std::exchange(m_refusedMidTask, false);
                if (now != AuthState::Case::loggedIn)
                    endSignedInSession();
                // Signed out in the middle of a request: the menu is gone, the window says why.
                if (now == AuthState::Case::loggedOut && refusedMidTask && !signedOutText(state.error).isEmpty()) {
                    qCInfo(lcDelegate, "Signed out while the menu was in use: the main window tells why");
                    m_windows.openWindow(mainWindowIdentifier());
                }
                // Signed in, the keychain's key is loaded: the menu's types can be read.
                if (m_actionContent)
                    m_actionContent->setStoreReadable(now == AuthState::Case::loggedIn);
                // Signed in through the browser: the window comes back in front of it.
                if (was == AuthState::Case::loggedOut &&
                    (now == AuthState::Case::loggedIn || now == AuthState::Case::acceptTerms)) {
                    qCDebug(lcDelegate, "Signed in, bringing the main window forward");
                    m_windows.openWindow(mainWindowIdentifier());
                }
                // Kept for the next change. From loggedOut to acceptTerms the window comes
                // forward; from acceptTerms on to loggedIn it does not, because `was` is then no
                // longer loggedOut.
                was = now;
            });
    return m_mainView;
}

// Extends the session's environment with two models that belong to MainApp, so their state
// outlasts a dashboard that is deleted and built again.
QWidget *MainApp::makeDashboard(const SessionEnvironment &session, QWidget *parent)
{
    DashboardEnvironment env{session};
    env.dashboardState = &m_dashboard;
    env.overlayState = &m_overlay;
    // While shown, the dashboard mirrors the monitor itself, the current values first.
    return new DashboardView(env, parent);
}

// Starting in the tray needs both the wish and a tray: without one the window opens as usual,
// since nothing else would offer a way to it. To be called once, after setServices if other
// services are wanted.
void MainApp::start(bool inTray)
{
    if (m_highlightMode == HighlightMode::outlineMask)
        qCDebug(lcApp, "No compositor: the highlight is drawn as an outline");
    if (inTray && QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcApp, "Started in the tray; the main window opens from the tray's menu");
        // Set before openWindow below, which is called in either case, so that the window is not
        // shown first and hidden afterwards.
        m_windows.holdMainWindowHidden(true);
    } else if (inTray) {
        qCInfo(lcApp, "Asked to start in the tray, but this desktop has none: the main window opens");
    }
    m_windows.openWindow(mainWindowIdentifier());
    m_startUp.run();
    qCDebug(lcDelegate, "Application did finish launching - starting setup...");
    // Choosing the window from the tray goes through openMainWindow, which also lifts the hold set
    // above.
    m_trayIcon = std::make_unique<TrayIcon>(m_sleeper, [this] { openMainWindow(); });
    // The delayed call may come after this object is gone, and then it must do nothing.
    QPointer<MainApp> self(this);
    runAfter(m_sleeper, delegateConfigurationDelay, [self] {
        if (self)
            configureAllWindows(self->m_windows);
    });
    qCDebug(lcDelegate, "Application finished launching successfully");
    // Activation and its end, as the user moves between applications.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Every state but active counts as not active. Going from inactive to hidden therefore
        // changes nothing, and the comparison with m_wasActive keeps a second event from being
        // sent.
        const bool active = state == Qt::ApplicationActive;
        if (active == m_wasActive)
            return;
        m_wasActive = active;
        Analytics::track(active ? AnalyticsEvent::appBecameActive() : AnalyticsEvent::appResignedActive());
    });
}

void MainApp::openMainWindow()
{
    qCDebug(lcDelegate, "Opening main window...");
    // Lifted before the window is opened, and not set again here, so later openings show the
    // window as well.
    m_windows.holdMainWindowHidden(false);
    // Counted before the window is looked up, so the event is sent even when none is found.
    Analytics::track(AnalyticsEvent::mainWindowOpened());
    if (!findWindow(m_windows, mainWindowIdentifier())) {
        qCDebug(lcDelegate, "Main window not found");
        return;
    }
    qCDebug(lcDelegate, "Found main window, showing it...");
    m_windows.openWindow(mainWindowIdentifier());
}

} // namespace qw
