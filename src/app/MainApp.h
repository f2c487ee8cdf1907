#pragma once

#include "ui/session/MainView.h"
#include "ActionWindowContent.h"
#include "FloatingWindowPlacer.h"
#include "FreedMemoryTrim.h"
#include "MainWindowContent.h"
#include "OverlayWindowContent.h"
#include "QtWindowSystem.h"
#include "StartUpSequence.h"
#include "accessibility/AccessibilityManager.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardStateModel.h"
#include "ui/env/ViewEnvironment.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace qw {

class DashboardView;
class KeyGrabs;
class DesktopShortcut;
class PersistenceManagerImpl;
class TrayIcon;

// What the user is told at start when the local store could not be used as it was.
struct StoreNotice {
    QString text;
    bool fatal = false; // the program ends after it
};
using StoreNoticeSink = std::function<void(const StoreNotice &)>;
// Opens the local store at `filePath` (empty: no data folder) for the program. A damaged file
// is set aside and a new store made, and the user is told; a folder that cannot hold the store
// is reported with its path and null is returned: the program ends.
std::unique_ptr<PersistenceManagerImpl> openLocalStore(const QString &filePath, const StoreNoticeSink &tell);
// After the check beside the first window found `store` damaged: it goes on over a new file
// as at start and the user is told what was kept; false (told too) when no new file can be made.
bool replaceDamagedStore(PersistenceManagerImpl &store, const StoreNoticeSink &tell);
// The notice in a message window, waited on.
void showStoreNotice(const StoreNotice &notice);
// The same without waiting, while the program runs.
void showStoreNoticeLater(const StoreNotice &notice);

// The application: owns the monitor and the two state models for the life of the process,
// declares the three windows and runs the start-up sequence once the main window shows.
class MainApp : public QObject {
    Q_OBJECT
public:
    // Null monitor: the process's own one, on the real desktop services.
    explicit MainApp(std::unique_ptr<AccessibilityManagerImpl> monitor = nullptr,
                     Sleeper &sleeper = RealSleeper::shared(), QObject *parent = nullptr);
    ~MainApp() override;

    // Presents the main window and starts the start-up sequence. `inTray` (started at login):
    // the main window is made but not shown while the desktop has a tray; "Show QuillderWaven"
    // or a further launch shows it. Without a tray the window opens as usual.
    void start(bool inTray = false);

    // The services and authentication manager the main window's screens use (by default the
    // process's own); set before the main view is built.
    void setServices(const ViewEnvironment &services);
    // "Show QuillderWaven", a further launch: the main window forward, restored if minimised.
    void openMainWindow();
    // A further launch with --show-suggestions: the menu at the selection, as its shortcut.
    void showSuggestions();
    MainView *mainView() const { return m_mainView; }
    // The desktop shortcut for the menu the control panel offers (GNOME on Wayland); null elsewhere.
    const std::shared_ptr<DesktopShortcut> &menuShortcut() const { return m_menuShortcut; }

    AccessibilityManagerImpl &accessibilityManager() { return *m_monitor; }
    OverlayStateModel &overlayStateModel() { return m_overlay; }
    DashboardStateModel &dashboardStateModel() { return m_dashboard; }
    QtWindowSystem &windowSystem() { return m_windows; }
    const FreedMemoryTrim &freedMemoryTrim() const { return m_trim; }
    MainWindowContent *mainWindowContent() const { return m_mainContent; }
    OverlayWindowContent *overlayWindowContent() const { return m_overlayContent; }
    ActionWindowContent *actionWindowContent() const { return m_actionContent; }

private:
    QWidget *makeMainView(QWidget *parent);
    QWidget *makeDashboard(const SessionEnvironment &session, QWidget *parent);
    void addWindowActions(QWidget *window);
    ActionViewHooks actionHooks();
    ActionMenuServices actionServices() const;
    static std::shared_ptr<KeyGrabs> menuKeyGrabs();
    MonitoringSwitch monitoringSwitch();
    // Each content follows the monitor's published element, the current one first.
    template<typename Content>
    void followElementInfo(Content *content);
    // Nobody signed in: monitoring off and the floating windows parked with the menu closed,
    // so nothing appears over other applications.
    void endSignedInSession();
    bool isSignedIn() const;

    Sleeper &m_sleeper;
    // A trim after each change of screen or dashboard page, once the one left is gone, and after
    // the main window is minimised.
    FreedMemoryTrim m_trim{m_sleeper};
    MainRoute m_trimmedRoute = MainRoute::splash;
    DashboardContentState m_trimmedPage = DashboardContentState::controlPanel;
    std::unique_ptr<AccessibilityManagerImpl> m_monitor;
    OverlayStateModel m_overlay;
    DashboardStateModel m_dashboard;
    QtWindowSystem m_windows;
    FloatingWindowPlacer m_placer{m_windows, m_overlay};
    StartUpSequence m_startUp;
    HighlightMode m_highlightMode;
    std::unique_ptr<TrayIcon> m_trayIcon;
    ViewEnvironment m_services;
    std::shared_ptr<DesktopShortcut> m_menuShortcut;
    bool m_wasActive = false;
    // A renewal was refused while the menu was open: the sign-out that follows is told in the
    // main window, brought forward, not only by the menu going away.
    bool m_refusedMidTask = false;
    QPointer<MainView> m_mainView;
    QPointer<MainWindowContent> m_mainContent;
    QPointer<OverlayWindowContent> m_overlayContent;
    QPointer<ActionWindowContent> m_actionContent;
};

} // namespace qw
