/*
 * Shows whether text fields are being monitored, lets the user switch that on or off, and explains
 * what stands in the way. The model keeps a copy of the monitor's state, fed by its signals, and
 * turns clicks into calls on the monitor. A click thus goes from widget to model to monitor, and
 * the outcome comes back as the model's changed signal, on which the view redraws itself from the
 * model. The shortcut note has a second source, a desktop shortcut object whose signal refreshes
 * that note alone. The model gets its controls, settings command and launcher from outside, so it
 * also works without a monitor.
 */
#include "ControlPanelView.h"
#include "ProgramSettingsView.h"
#include "WaylandNotices.h"

#include "ui/kit/Style.h"
#include "accessibility/AccessibilityMonitor.h"
#include "accessibility/WebContentAccessibility.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Keyboard.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/env/ViewEnvironment.h"

#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace qw {

// Picks the first candidate that is installed and returns it with the path found in place of the
// bare name. If only systemsettings5 and mate-at-properties exist, the first two lookups come back
// empty, the third gives the path of systemsettings5 with kcm_access, and the rest are not looked
// up. With none installed the result is nullopt, and the banner then explains the manual way.
std::optional<SettingsCommand>
accessibilitySettingsCommand(const std::function<QString(const QString &)> &findExecutable)
{
    // Calling an empty std::function throws, so an empty argument is replaced by the ordinary
    // search of the executable path.
    const auto find =
        findExecutable ? findExecutable : [](const QString &name) { return QStandardPaths::findExecutable(name); };
    // Fixed programs with fixed arguments, in the order of the desktops' own settings.
    static const QList<SettingsCommand> candidates{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}},
        {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_access")}},
        {QStringLiteral("xfce4-accessibility-settings"), {}},
        {QStringLiteral("mate-at-properties"), {}},
    };
    for (const SettingsCommand &candidate : candidates) {
        const QString path = find(candidate.program);
        if (!path.isEmpty())
            return SettingsCommand{path, candidate.arguments};
    }
    return std::nullopt;
}

// The session counts as Wayland if either variable says so: a WAYLAND_DISPLAY that is not empty,
// or an XDG_SESSION_TYPE of exactly "wayland". With WAYLAND_DISPLAY unset and the type "x11" it is
// false. This is a first answer, which follow() can raise to true and setWaylandSession() can
// replace.
ControlPanelModel::ControlPanelModel(MonitoringControls controls, std::optional<SettingsCommand> settings,
                                     Launcher launcher, QObject *parent)
    : QObject(parent), m_controls(std::move(controls)), m_settings(std::move(settings)),
      m_launcher(std::move(launcher)),
      m_waylandSession(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                       qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
{
    // Filled in here so that openSystemSettings can call the launcher without testing it.
    if (!m_launcher)
        m_launcher = [](const SettingsCommand &command) {
            // Started detached, so the settings window is not a child that ends with this
            // application.
            return QProcess::startDetached(command.program, command.arguments);
        };
}

// Takes over the monitor's present values and keeps them up to date from then on. The signals
// alone would not do, as they tell of changes and not of what already holds.
void ControlPanelModel::follow(AccessibilityMonitor &monitor)
{
    connect(&monitor, &AccessibilityMonitor::monitoringStateChanged, this, &ControlPanelModel::receiveMonitoringState);
    connect(&monitor, &AccessibilityMonitor::hasAccessibilityPermissionChanged, this,
            &ControlPanelModel::receivePermission);
    connect(&monitor, &AccessibilityMonitor::windowOriginStatusChanged, this,
            &ControlPanelModel::receiveWindowOriginStatus);
    m_state = monitor.monitoringState();
    m_hasPermission = monitor.hasAccessibilityPermission();
    m_originStatus = monitor.windowOriginStatus();
    // Can only raise the flag: a monitor that answers no leaves what the environment said.
    if (monitor.isWaylandSession())
        m_waylandSession = true;
    // One signal after all the values are in, so a listener never draws a mix of old and new ones.
    emit changed();
}

QString ControlPanelModel::stateDescription(MonitoringState state)
{
    // Without a default label the compiler can warn when a new state has no text here. The empty
    // string after the switch covers a value that matches no case.
    switch (state) {
    case MonitoringState::disabled: return QStringLiteral("Monitoring is turned off. Enable to detect text fields.");
    case MonitoringState::enabled: return QStringLiteral("Actively monitoring text fields across applications.");
    case MonitoringState::paused: return QStringLiteral("Monitoring paused (screen locked).");
    case MonitoringState::awaitingPermissions:
        return QStringLiteral("Waiting for accessibility permissions to be granted.");
    case MonitoringState::frontNotVisible:
        return QStringLiteral("Monitoring is on, but the application in front is a native Wayland application whose "
                              "window QuillderWaven cannot place, so it is not watched. Applications under XWayland "
                              "work.");
    }
    return {};
}

QString ControlPanelModel::webContentNotice() { return WebContentAccessibility::notice(); }

QString ControlPanelModel::waylandNotice() { return wayland::sessionNotice(); }

QString ControlPanelModel::windowOriginNotice() const { return wayland::originMissingNotice(m_originStatus); }

void ControlPanelModel::setWaylandSession(bool wayland)
{
    m_waylandSession = wayland;
    emit changed();
}

// Like the two receivers below, stores first and signals second, because the view reads the value
// back from the model while the signal is delivered. An unchanged value signals too; the redraw
// simply gives the same page.
void ControlPanelModel::receiveMonitoringState(MonitoringState state)
{
    m_state = state;
    emit changed();
}

void ControlPanelModel::receivePermission(bool hasPermission)
{
    m_hasPermission = hasPermission;
    emit changed();
}

void ControlPanelModel::receiveWindowOriginStatus(WindowOriginStatus status)
{
    m_originStatus = status;
    emit changed();
}

// Asks the monitor and leaves m_state alone, which changes when the monitor reports back. If the
// monitor does not follow a request to turn on, the signal at the end still makes the view set the
// switch from the model again, so it cannot stay in a position the monitor never took.
void ControlPanelModel::setSwitchOn(bool on)
{
    // A disabled switch reaches neither the monitor nor the view: no control is called and no
    // signal sent.
    if (isSwitchDisabled())
        return;
    if (on) {
        // The controls may be empty functions, as they are when the page has no monitor; the
        // request then has no effect.
        if (m_controls.enableMonitoring)
            m_controls.enableMonitoring();
    } else if (m_controls.disableMonitoring) {
        m_controls.disableMonitoring();
    }
    // The switch shows what the monitor became, not what was asked.
    emit changed();
}

void ControlPanelModel::checkAgain()
{
    // No signal is sent here: if the permission turns out to have changed, the news arrives
    // through receivePermission.
    if (m_controls.refreshPermissionState)
        m_controls.refreshPermissionState();
}

// Tests the condition itself and does not rely on the button being hidden, so a call from
// elsewhere is held to the same rule.
void ControlPanelModel::enableWindowOrigins()
{
    // The page changes when the monitor tells the new status.
    if (canEnableWindowOrigins() && m_controls.enableWindowOrigins)
        m_controls.enableWindowOrigins();
}

// Does nothing on a desktop for which no settings program was found.
void ControlPanelModel::openSystemSettings()
{
    // The answer is not looked at: the page stays as it is either way.
    if (m_settings)
        m_launcher(*m_settings);
}

// Gives the shortcut note's text. An empty result doubles as the sign to hide the note, which
// refreshShortcut tests for. Translation goes through ControlPanelView::tr because a free function
// has no tr of its own.
QString menuShortcutNotice(MenuShortcut state, const QString &command)
{
    // While the desktop is still being checked the text is empty, as when nothing is offered, so
    // the note does not flash up before the answer is known. The command appears in the offer and
    // after a failure, where the user may want to enter it by hand.
    switch (state) {
    case MenuShortcut::notOffered:
    case MenuShortcut::checking: return {};
    case MenuShortcut::absent:
        return ControlPanelView::tr(
                   "This desktop gives programs no shortcut of their own while a native window is in front. "
                   "QuillderWaven can add one to your keyboard shortcuts: Ctrl+Alt+Space runs \"%1\", which "
                   "opens the menu over the text you selected. Nothing is added unless you choose Add Shortcut.")
            .arg(command);
    case MenuShortcut::adding: return ControlPanelView::tr("Adding the shortcut to your keyboard shortcuts…");
    case MenuShortcut::added:
        return ControlPanelView::tr(
            "Ctrl+Alt+Space opens the menu: it is one of GNOME's keyboard shortcuts (Settings, Keyboard, "
            "View and Customize Shortcuts, Custom Shortcuts: \"QuillderWaven\"), where you can change or "
            "remove it.");
    case MenuShortcut::failed:
        return ControlPanelView::tr(
                   "The shortcut could not be added. You can add it yourself in Settings, Keyboard, Custom "
                   "Shortcuts, with the command \"%1\".")
            .arg(command);
    }
    return {};
}

namespace {
// The functions hold the bare pointer, so the monitor must outlive the model they are given to.
// Without a monitor they are all empty, which the model tests for before each call.
MonitoringControls controlsFor(AccessibilityMonitor *monitor)
{
    if (!monitor)
        return {};
    // The order has to match the order of the fields in MonitoringControls. All four take no
    // argument, so swapping the first two could still compile and would make the switch work
    // backwards.
    return {[monitor] { monitor->enableMonitoring(); }, [monitor] { monitor->disableMonitoring(); },
            [monitor] { monitor->refreshPermissionState(); }, [monitor] { monitor->enableWindowOrigins(); }};
}
} // namespace

// The model is a child of this view and is deleted with it. The empty launcher argument selects
// the model's default, which starts a detached process.
ControlPanelView::ControlPanelView(const ViewEnvironment &env, QWidget *parent)
    : QWidget(parent),
      m_model(new ControlPanelModel(controlsFor(env.monitor), accessibilitySettingsCommand(), {}, this)),
      m_menuShortcut(env.menuShortcut)
{
    // Done before build, so that the first refresh already shows the monitor's real state.
    if (env.monitor)
        m_model->follow(*env.monitor);
    build(true);
}

// Takes a model made elsewhere and does not become its parent. Its owner must keep it alive as
// long as this view, which reads it at every refresh.
ControlPanelView::ControlPanelView(ControlPanelModel *model, QWidget *parent,
                                   std::shared_ptr<DesktopShortcut> menuShortcut)
    : QWidget(parent), m_model(model), m_menuShortcut(std::move(menuShortcut))
{
    build();
}

// Creates the widgets once, from either constructor, and leaves what varies to refresh. m_model
// and m_menuShortcut must be set beforehand, as the layout and the connections depend on them.
void ControlPanelView::build(bool withProgramSettings)
{
    setObjectName(QStringLiteral("ControlPanelView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    stack->setSpacing(kit::blockSpacing);
    outer->addWidget(kit::verticalScrollArea(content, this));

    // The permission banner.
    QColor orangeFill = kit::palette::systemOrange();
    // One orange serves twice, at an opacity of 0.1 for the fill and 0.3 for the edge. The window
    // origin note further down reuses the pair, so a change here alters both.
    orangeFill.setAlphaF(0.1);
    QColor orangeStroke = kit::palette::systemOrange();
    orangeStroke.setAlphaF(0.3);
    m_banner = new kit::RoundedPanel(orangeFill, kit::largeCardRadius, orangeStroke, content);
    m_banner->setObjectName(QStringLiteral("permissionBanner"));
    auto *banner = new QVBoxLayout(m_banner);
    banner->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    banner->setSpacing(kit::mediumSpacing);
    auto *bannerTitle = new QHBoxLayout;
    bannerTitle->setSpacing(kit::defaultSpacing);
    bannerTitle->addWidget(
        kit::symbolLabel(QStringLiteral("dialog-warning"), 16, kit::palette::systemOrange(), m_banner));
    bannerTitle->addWidget(kit::plainLabel(tr("Accessibility Permission Required"), kit::font(kit::TextStyle::headline),
                                           kit::palette::ink(), m_banner));
    bannerTitle->addStretch(1);
    banner->addLayout(bannerTitle);
    banner->addWidget(
        kit::plainLabel(tr("QuillderWaven needs accessibility permission to detect text fields and provide "
                           "suggestions. Please grant permission in System Settings."),
                        kit::font(kit::TextStyle::body), kit::palette::secondaryLabel(), m_banner, true));
    // Decided once, while building. The paragraph and the Open System Settings button exclude each
    // other: the button is hidden in just the case where this text is added.
    if (!m_model->canOpenSystemSettings()) {
        // Nothing to open on this desktop: say how to switch it on by hand.
        banner->addWidget(
            kit::plainLabel(tr("This desktop has no accessibility settings to open. Switch accessibility on "
                               "with the command \"gsettings set org.gnome.desktop.interface "
                               "toolkit-accessibility true\", then choose Check Again."),
                            kit::font(kit::TextStyle::body), kit::palette::secondaryLabel(), m_banner, true));
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(kit::defaultSpacing);
    m_openSettings = new QPushButton(tr("Open System Settings"), m_banner);
    m_openSettings->setAccessibleName(m_openSettings->text());
    kit::applyBorderedStyle(m_openSettings, kit::BorderedStyle::prominent);
    m_openSettings->setVisible(m_model->canOpenSystemSettings());
    m_checkAgain = new QPushButton(tr("Check Again"), m_banner);
    m_checkAgain->setAccessibleName(m_checkAgain->text());
    kit::applyBorderedStyle(m_checkAgain, kit::BorderedStyle::bordered);
    buttons->addWidget(m_openSettings);
    buttons->addWidget(m_checkAgain);
    buttons->addStretch(1);
    banner->addLayout(buttons);
    connect(m_openSettings, &QPushButton::clicked, m_model, &ControlPanelModel::openSystemSettings);
    connect(m_checkAgain, &QPushButton::clicked, m_model, &ControlPanelModel::checkAgain);
    stack->addWidget(m_banner);

    // The monitoring-control section.
    auto *section = new QVBoxLayout;
    section->setSpacing(kit::mediumSpacing);
    section->addWidget(
        kit::plainLabel(tr("Monitoring Control"), kit::font(kit::TextStyle::headline), kit::palette::ink(), content));
    auto *card = new kit::RoundedPanel(kit::palette::controlBackground(), kit::smallCardRadius, QColor(), content);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    cardRow->setSpacing(kit::defaultSpacing);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::smallSpacing);
    texts->addWidget(
        kit::plainLabel(tr("Text Field Monitoring"), kit::font(kit::TextStyle::body), kit::palette::ink(), card));
    m_description =
        kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), card, true);
    texts->addWidget(m_description);
    // The texts take all the spare width, which keeps the switch at the right edge in its natural
    // size.
    cardRow->addLayout(texts, 1);
    m_switch = new kit::Switch(kit::Switch::Size::regular, card);
    m_switch->setAccessibleName(tr("Text Field Monitoring"));
    m_switch->setAccessibleDescription(
        tr("Watches the text field you type in and offers suggestions for the text you select"));
    cardRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    // A click asks the monitor; the switch then shows what the monitor published.
    connect(m_switch, &kit::Switch::toggleRequested, m_model, &ControlPanelModel::setSwitchOn);
    section->addWidget(card);

    // A widget around icon and text, not a bare layout, so that one setVisible call hides both.
    // The web content and shortcut notes are wrapped for the same reason.
    m_note = new QWidget(content);
    m_note->setObjectName(QStringLiteral("permissionNote"));
    auto *note = new QHBoxLayout(m_note);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(kit::defaultSpacing);
    note->addWidget(kit::symbolLabel(QStringLiteral("dialog-information"), 14, kit::palette::systemBlue(), m_note));
    note->addWidget(kit::plainLabel(tr("Accessibility permission is required to enable monitoring."),
                                    kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), m_note, true),
                    1);
    section->addWidget(m_note);

    // What is missing for native Wayland windows, and the way to get it.
    m_originNote = new kit::RoundedPanel(orangeFill, kit::smallCardRadius, orangeStroke, content);
    m_originNote->setObjectName(QStringLiteral("windowOriginNote"));
    auto *origin = new QHBoxLayout(m_originNote);
    origin->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    origin->setSpacing(kit::defaultSpacing);
    origin->addWidget(
        kit::symbolLabel(QStringLiteral("dialog-warning"), 14, kit::palette::systemOrange(), m_originNote), 0,
        Qt::AlignTop);
    auto *originTexts = new QVBoxLayout;
    originTexts->setSpacing(kit::mediumSpacing);
    m_originText = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(),
                                   m_originNote, true);
    m_originText->setObjectName(QStringLiteral("windowOriginText"));
    m_originText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    originTexts->addWidget(m_originText);
    m_enableExtension = new QPushButton(tr("Enable Extension"), m_originNote);
    m_enableExtension->setAccessibleName(m_enableExtension->text());
    kit::applyBorderedStyle(m_enableExtension, kit::BorderedStyle::bordered);
    auto *originButtons = new QHBoxLayout;
    originButtons->addWidget(m_enableExtension);
    // Takes up the rest of the row, so the button is not stretched across the note.
    originButtons->addStretch(1);
    originTexts->addLayout(originButtons);
    origin->addLayout(originTexts, 1);
    connect(m_enableExtension, &QPushButton::clicked, m_model, &ControlPanelModel::enableWindowOrigins);
    section->addWidget(m_originNote);

    // Quiet, in the caption style; selectable, so the option can be copied into a launcher.
    m_webContentNote = new QWidget(content);
    m_webContentNote->setObjectName(QStringLiteral("webContentNote"));
    auto *webContent = new QHBoxLayout(m_webContentNote);
    webContent->setContentsMargins(0, 0, 0, 0);
    webContent->setSpacing(kit::defaultSpacing);
    webContent->addWidget(
        kit::symbolLabel(QStringLiteral("dialog-information"), 14, kit::palette::secondaryLabel(), m_webContentNote), 0,
        Qt::AlignTop);
    // The text is set once, here; refresh decides only whether the note is shown. The Wayland note
    // below works the same way.
    m_webContentText = kit::plainLabel(ControlPanelModel::webContentNotice(), kit::font(kit::TextStyle::caption),
                                       kit::palette::secondaryLabel(), m_webContentNote, true);
    m_webContentText->setObjectName(QStringLiteral("webContentText"));
    m_webContentText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    webContent->addWidget(m_webContentText, 1);
    section->addWidget(m_webContentNote);
    m_waylandNote = kit::plainLabel(ControlPanelModel::waylandNotice(), kit::font(kit::TextStyle::caption),
                                    kit::palette::secondaryLabel(), content, true);
    m_waylandNote->setObjectName(QStringLiteral("waylandNote"));
    section->addWidget(m_waylandNote);

    // The menu's shortcut where the desktop has to run it: the offer, and what became of it.
    m_shortcutNote = new QWidget(content);
    m_shortcutNote->setObjectName(QStringLiteral("menuShortcutNote"));
    auto *shortcut = new QHBoxLayout(m_shortcutNote);
    shortcut->setContentsMargins(0, 0, 0, 0);
    shortcut->setSpacing(kit::defaultSpacing);
    shortcut->addWidget(
        kit::symbolLabel(QStringLiteral("dialog-information"), 14, kit::palette::secondaryLabel(), m_shortcutNote), 0,
        Qt::AlignTop);
    auto *shortcutTexts = new QVBoxLayout;
    shortcutTexts->setSpacing(kit::mediumSpacing);
    m_shortcutText = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(),
                                     m_shortcutNote, true);
    m_shortcutText->setObjectName(QStringLiteral("menuShortcutText"));
    // A stop of the keyboard's: the focus rests here when Add Shortcut goes, and the command
    // can be selected by keys to add it by hand.
    m_shortcutText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_shortcutText->setFocusPolicy(Qt::StrongFocus);
    shortcutTexts->addWidget(m_shortcutText);
    m_addShortcut = new QPushButton(tr("Add Shortcut"), m_shortcutNote);
    m_addShortcut->setAccessibleName(m_addShortcut->text());
    m_addShortcut->setAccessibleDescription(
        tr("Adds Ctrl+Alt+Space, which opens the menu, to your keyboard shortcuts"));
    kit::applyBorderedStyle(m_addShortcut, kit::BorderedStyle::bordered);
    auto *shortcutButtons = new QHBoxLayout;
    shortcutButtons->addWidget(m_addShortcut);
    shortcutButtons->addStretch(1);
    shortcutTexts->addLayout(shortcutButtons);
    shortcut->addLayout(shortcutTexts, 1);
    section->addWidget(m_shortcutNote);
    // Without a shortcut object the button stays unconnected. It is not seen either, since
    // refreshShortcut then gets an empty text and hides the whole note.
    if (m_menuShortcut) {
        // The user's consent, one click; the page shows what the desktop then holds.
        connect(m_addShortcut, &QPushButton::clicked, m_menuShortcut.get(), &DesktopShortcut::add);
        connect(m_menuShortcut.get(), &DesktopShortcut::stateChanged, this, &ControlPanelView::refreshShortcut);
    }
    stack->addLayout(section);
    if (withProgramSettings) {
        m_programSettings = new ProgramSettingsView(nullptr, content);
        stack->addWidget(m_programSettings);
    }
    // Absorbs spare height, so the sections stay together at the top.
    stack->addStretch(1);

    connect(m_model, &ControlPanelModel::changed, this, &ControlPanelView::refresh);
    // Needed even though the signal is connected: follow() emitted it before this view was
    // listening, and a model from outside may have sent its own long ago.
    refresh();
}

void ControlPanelView::refresh()
{
    // The focus never falls on the window's next control, out of sight (the analytics switch):
    // the switch turned off for want of the permission hands it to the banner's "Check
    // Again", and the banner leaving hands it back to the switch.
    const bool banner = m_model->isBannerShown();
    // Shown ahead of the rest because a hidden widget cannot take the focus, and Check Again may
    // be given it a few lines below.
    if (banner)
        m_banner->setVisible(true);
    m_switch->setChecked(m_model->isSwitchOn());
    // Must come before the switch is disabled. Qt moves the focus on by itself as soon as the
    // widget holding it is disabled, and by then it would be too late to choose where it goes.
    if (m_model->isSwitchDisabled())
        kit::passFocus(m_switch, m_checkAgain);
    m_switch->setEnabled(!m_model->isSwitchDisabled());
    // The way back, and the order matters again: the switch has just been enabled, so it can
    // accept the focus, and the banner is still visible, so it has not yet lost it.
    if (!banner)
        kit::passFocus(m_banner, m_switch);
    // Does the hiding; when the banner is to stay, it is already visible and nothing changes.
    m_banner->setVisible(banner);
    const QString description = ControlPanelModel::stateDescription(m_model->monitoringState());
    m_description->setText(description);
    m_description->setAccessibleName(description);
    m_note->setVisible(m_model->isPermissionNoteShown());
    m_webContentNote->setVisible(m_model->isWebContentNoticeShown());
    m_waylandNote->setVisible(m_model->isWaylandNoticeShown());
    m_originNote->setVisible(m_model->isWindowOriginNoticeShown());
    // Written even while the note is hidden, so no old text is left when it next appears.
    const QString origin = m_model->windowOriginNotice();
    m_originText->setText(origin);
    m_originText->setAccessibleName(origin);
    m_enableExtension->setVisible(m_model->canEnableWindowOrigins());
    // Called from here as well because the shortcut note also depends on the banner, which is the
    // model's matter and not announced by the shortcut object.
    refreshShortcut();
}

// Redraws the shortcut note alone, after a full refresh or when the desktop shortcut reports a new
// state.
void ControlPanelView::refreshShortcut()
{
    // Having no shortcut object is treated as a desktop that offers none.
    const MenuShortcut state = m_menuShortcut ? m_menuShortcut->state() : MenuShortcut::notOffered;
    const QString text = m_menuShortcut ? menuShortcutNotice(state, m_menuShortcut->command()) : QString();
    // Held back while the permission banner is up, so the page asks for one thing at a time.
    m_shortcutNote->setVisible(!text.isEmpty() && !m_model->isBannerShown());
    // Text and accessible name are set before the focus may move here, so a screen reader arriving
    // at the label finds the new message and not the former one.
    m_shortcutText->setText(text);
    m_shortcutText->setAccessibleName(text);
    const bool canAdd = canAddMenuShortcut(state);
    // The focus has to leave the button before it is hidden, for the same reason as with the
    // switch in refresh. isVisible is also false when a parent is hidden, so a page that is not on
    // screen leaves the focus where it is.
    if (!canAdd && m_shortcutNote->isVisible())
        kit::passFocus(m_addShortcut, m_shortcutText);
    m_addShortcut->setVisible(canAdd);
}

} // namespace qw
