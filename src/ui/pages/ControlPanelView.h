#pragma once

#include "accessibility/AccessibilityMonitor.h"
#include "platform/shortcut/DesktopShortcut.h"
#include "ui/kit/Style.h"

#include <QAbstractButton>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qw {

class AccessibilityMonitor;
class DesktopShortcut;
class ProgramSettingsView;
struct ViewEnvironment;

// A fixed program with fixed arguments that opens the desktop's accessibility settings.
struct SettingsCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const SettingsCommand &, const SettingsCommand &) = default;
};

// The first accessibility settings program this desktop has (GNOME, KDE, Xfce, MATE), none
// when it has none. `findExecutable` looks a program name up on PATH ("" when absent).
std::optional<SettingsCommand>
accessibilitySettingsCommand(const std::function<QString(const QString &)> &findExecutable = {});

// What the control panel asks of the text-field monitor.
struct MonitoringControls {
    std::function<void()> enableMonitoring;
    std::function<void()> disableMonitoring;
    std::function<void()> refreshPermissionState;
    // Switches on what tells where native Wayland windows are (GNOME: our extension).
    std::function<void()> enableWindowOrigins;
};

// The control panel's logic: it mirrors the monitor's state, permission and, in a Wayland
// session, whether native windows can be placed, and forwards the controls. It keeps no state of
// its own beyond that mirror.
class ControlPanelModel : public QObject {
    Q_OBJECT
public:
    using Launcher = std::function<bool(const SettingsCommand &)>;

    // Null launcher: starts the program detached, without a shell.
    explicit ControlPanelModel(MonitoringControls controls, std::optional<SettingsCommand> settings,
                               Launcher launcher = {}, QObject *parent = nullptr);
    // Follows the monitor: current values now, then every published one.
    void follow(AccessibilityMonitor &monitor);

    MonitoringState monitoringState() const { return m_state; }
    bool hasAccessibilityPermission() const { return m_hasPermission; }
    bool isBannerShown() const { return m_state == MonitoringState::awaitingPermissions; }
    bool isSwitchOn() const
    {
        return m_state == MonitoringState::enabled || m_state == MonitoringState::frontNotVisible;
    }
    bool isSwitchDisabled() const { return m_state == MonitoringState::awaitingPermissions; }
    bool isPermissionNoteShown() const { return !m_hasPermission; }
    bool canOpenSystemSettings() const { return m_settings.has_value(); }
    static QString stateDescription(MonitoringState state);
    // The hint on browsers and Electron applications, whose text can be read only once they
    // are started for it: under the card, except while the banner asks for the permission,
    // which comes first.
    bool isWebContentNoticeShown() const { return !isBannerShown(); }
    static QString webContentNotice();
    // In a Wayland session: which applications work there, said under the card as the hint above.
    bool isWaylandNoticeShown() const { return m_waylandSession && !isBannerShown(); }
    static QString waylandNotice();
    // A Wayland session (WAYLAND_DISPLAY or XDG_SESSION_TYPE, read at construction; the
    // monitor's word once followed).
    void setWaylandSession(bool wayland);
    bool isWaylandSession() const { return m_waylandSession; }
    // There, while native windows cannot be placed: what is missing and how to get it, above the
    // hints (the permission's banner first).
    WindowOriginStatus windowOriginStatus() const { return m_originStatus; }
    bool isWindowOriginNoticeShown() const
    {
        return m_waylandSession && isOriginMissing(m_originStatus) && !isBannerShown();
    }
    QString windowOriginNotice() const;
    // GNOME Shell knows our extension and has it off: the page offers to switch it on.
    bool canEnableWindowOrigins() const
    {
        return isWindowOriginNoticeShown() && m_originStatus == WindowOriginStatus::gnomeExtensionDisabled;
    }

    void receiveMonitoringState(MonitoringState state);
    void receivePermission(bool hasPermission);
    void receiveWindowOriginStatus(WindowOriginStatus status);

    // The switch turned by the user: one call, nothing else.
    void setSwitchOn(bool on);
    void checkAgain();
    void openSystemSettings();
    void enableWindowOrigins();

signals:
    void changed();

private:
    MonitoringControls m_controls;
    std::optional<SettingsCommand> m_settings;
    Launcher m_launcher;
    MonitoringState m_state = MonitoringState::disabled;
    bool m_hasPermission = false;
    bool m_waylandSession = false;
    WindowOriginStatus m_originStatus = WindowOriginStatus::available;
};

// What the page says of the menu's desktop shortcut in each state (empty: nothing shown), and
// whether it offers to add it.
QString menuShortcutNotice(MenuShortcut state, const QString &command);
inline bool canAddMenuShortcut(MenuShortcut state)
{
    return state == MenuShortcut::absent || state == MenuShortcut::failed;
}

// An on/off switch drawn as a pill with a knob.
// The dashboard page that switches monitoring and leads through the accessibility permission.
class ControlPanelView : public QWidget {
    Q_OBJECT
public:
    // Follows env.monitor when it is set; below it the program settings of this process.
    explicit ControlPanelView(const ViewEnvironment &env, QWidget *parent = nullptr);
    // Over a model the caller owns (tests, the gallery); `menuShortcut` as in the environment.
    explicit ControlPanelView(ControlPanelModel *model, QWidget *parent = nullptr,
                              std::shared_ptr<DesktopShortcut> menuShortcut = nullptr);

    ControlPanelModel *model() const { return m_model; }
    QWidget *banner() const { return m_banner; }
    kit::Switch *monitoringSwitch() const { return m_switch; }
    QLabel *stateDescription() const { return m_description; }
    QWidget *permissionNote() const { return m_note; }
    QWidget *webContentNote() const { return m_webContentNote; }
    QLabel *webContentText() const { return m_webContentText; }
    QLabel *waylandNote() const { return m_waylandNote; }
    QWidget *windowOriginNote() const { return m_originNote; }
    QLabel *windowOriginText() const { return m_originText; }
    QPushButton *enableExtensionButton() const { return m_enableExtension; }
    QPushButton *openSettingsButton() const { return m_openSettings; }
    QPushButton *checkAgainButton() const { return m_checkAgain; }
    QWidget *menuShortcutNote() const { return m_shortcutNote; }
    QLabel *menuShortcutText() const { return m_shortcutText; }
    QPushButton *addShortcutButton() const { return m_addShortcut; }
    // The program settings section; none over a caller's model.
    ProgramSettingsView *programSettings() const { return m_programSettings; }

private:
    void build(bool withProgramSettings = false);
    void refresh();
    void refreshShortcut();

    ControlPanelModel *m_model;
    QWidget *m_banner = nullptr;
    kit::Switch *m_switch = nullptr;
    QLabel *m_description = nullptr;
    QWidget *m_note = nullptr;
    QWidget *m_webContentNote = nullptr;
    QLabel *m_webContentText = nullptr;
    QLabel *m_waylandNote = nullptr;
    QWidget *m_originNote = nullptr;
    QLabel *m_originText = nullptr;
    QPushButton *m_enableExtension = nullptr;
    QPushButton *m_openSettings = nullptr;
    QPushButton *m_checkAgain = nullptr;
    std::shared_ptr<DesktopShortcut> m_menuShortcut;
    QWidget *m_shortcutNote = nullptr;
    QLabel *m_shortcutText = nullptr;
    QPushButton *m_addShortcut = nullptr;
    ProgramSettingsView *m_programSettings = nullptr;
};

} // namespace qw
