/*
 * Decides what the accessibility page shows and draws it. The model holds the monitor's last
 * reported state and permission, the functions that ask the monitor to change, and the settings
 * program found on this desktop. Clicks go from the view through the model to those functions;
 * reports come back through the monitor's signals, which store a value and emit changed, and the
 * view then rereads the model as a whole. Because of this loop the widgets keep no state of their
 * own that matters. The model must follow the monitor before the view is built if the first
 * drawing is to show current values.
 */
#include "ControlPanelView.h"

#include "ScreenStyle.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/WebContentAccessibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ViewEnvironment.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace qw {

// Takes the first candidate that the lookup finds and returns its full path with the candidate's
// own arguments. If only systemsettings is installed, at /usr/bin/systemsettings, the first lookup
// is empty, the second succeeds, and the result is that path with "kcm_access". The lookup is a
// parameter so that a caller can decide what counts as installed.
std::optional<SettingsCommand> accessibilitySettingsCommand(const std::function<QString(const QString &)> &findExecutable)
{
    // An empty function means a search of the executable path. Calling an empty std::function
    // would throw, so the replacement is chosen before the loop.
    const auto find = findExecutable ? findExecutable
                                     : [](const QString &name) { return QStandardPaths::findExecutable(name); };
    // Fixed programs with fixed arguments, in the order of the desktops' own settings.
    static const QList<SettingsCommand> candidates{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}},
        {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_access")}},
        {QStringLiteral("xfce4-accessibility-settings"), {}},
        {QStringLiteral("mate-at-properties"), {}},
    };
    // Order decides when several desktops are installed side by side: the earlier entry wins,
    // whichever desktop is running.
    for (const SettingsCommand &candidate : candidates) {
        const QString path = find(candidate.program);
        if (!path.isEmpty())
            return SettingsCommand{path, candidate.arguments};
    }
    // Without a command the model's openSystemSettings does nothing, which is why the banner has a
    // text for this case.
    return std::nullopt;
}

// Any function in the controls may be empty, and so may the settings command; the methods below
// test each before use. The launcher is the exception, since it gets a default here.
ControlPanelModel::ControlPanelModel(MonitoringControls controls, std::optional<SettingsCommand> settings,
                                     Launcher launcher, QObject *parent)
    : QObject(parent), m_controls(std::move(controls)), m_settings(std::move(settings)), m_launcher(std::move(launcher))
{
    // Guarantees that m_launcher can be called, so openSystemSettings checks only for a command.
    if (!m_launcher)
        m_launcher = [](const SettingsCommand &command) {
            // Detached, so the settings program is not tied to this process and stays open when
            // the application quits. The arguments go over as a list, with no shell to split or
            // expand them.
            return QProcess::startDetached(command.program, command.arguments);
        };
}

// The signals tell only of later changes, so the present values are copied here as well, and one
// changed covers both. The monitor is not stored; Qt drops the connections when either side is
// destroyed.
void ControlPanelModel::follow(AccessibilityManagerImpl &monitor)
{
    connect(&monitor, &AccessibilityManagerImpl::monitoringStateChanged, this, &ControlPanelModel::receiveMonitoringState);
    connect(&monitor, &AccessibilityManagerImpl::hasAccessibilityPermissionChanged, this,
            &ControlPanelModel::receivePermission);
    m_state = monitor.monitoringState();
    m_hasPermission = monitor.hasAccessibilityPermission();
    emit changed();
}

// A new state needs a case of its own here; without one it falls through to the empty string at
// the end.
QString ControlPanelModel::stateDescription(MonitoringState state)
{
    switch (state) {
    case MonitoringState::disabled:
        return QStringLiteral("Monitoring is turned off. Enable to detect text fields.");
    case MonitoringState::enabled:
        return QStringLiteral("Actively monitoring text fields across applications.");
    case MonitoringState::paused:
        return QStringLiteral("Monitoring paused (screen locked).");
    case MonitoringState::awaitingPermissions:
        return QStringLiteral("Waiting for accessibility permissions to be granted.");
    }
    return {};
}

QString ControlPanelModel::webContentNotice() { return WebContentAccessibility::notice(); }

// The value is stored before the signal goes out, because a listener such as
// ControlPanelView::refresh reads it back from the model while changed is being delivered.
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

// Asks the monitor and leaves m_state alone; the new state arrives through receiveMonitoringState.
// The button has already flipped itself by the time its click gets here, so changed is emitted
// even if the monitor refused: refresh then sets the button back to the model's value.
void ControlPanelModel::setSwitchOn(bool on)
{
    // The view disables the button by the same query, so this matters for callers that reach the
    // model directly.
    if (isSwitchDisabled())
        return;
    if (on) {
        if (m_controls.enableMonitoring)
            m_controls.enableMonitoring();
    } else if (m_controls.disableMonitoring) {
        m_controls.disableMonitoring();
    }
    // The switch shows what the monitor became, not what was asked.
    emit changed();
}

// Emits nothing itself. When the model follows a monitor, a different answer comes back through
// receivePermission and redraws the page from there.
void ControlPanelModel::checkAgain()
{
    if (m_controls.refreshPermissionState)
        m_controls.refreshPermissionState();
}

void ControlPanelModel::openSystemSettings()
{
    // The answer is not looked at: the page stays as it is either way.
    if (m_settings)
        m_launcher(*m_settings);
}

// Being checkable, the button flips its checked state before it emits clicked, so the handler
// receives the new position. Strong focus lets the keyboard reach it by Tab as well as by a click.
SwitchButton::SwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// All sizes derive from the widget's rectangle. At 38 by 22 the track is 36 by 20 starting at (1,
// 1), its radius is 10 and the knob is 16 across. The knob's left edge is at 1 + 2 = 3 when off
// and at 37 - 2 - 16 = 19 when on, which keeps a gap of 2 at either end.
void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so track and knob fade together.
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? screens::systemBlue() : QColor(0, 0, 0, 40));
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        // The brush is still white from the knob; left set, it would fill the ring and cover the
        // whole switch.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(screens::systemBlue().lighter(140), 1.5));
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), r, r);
    }
}

namespace {
// The functions capture the bare pointer, so the monitor has to outlive every use of the model
// that holds them. Without a monitor all three stay empty, and the model's requests then do
// nothing.
MonitoringControls controlsFor(AccessibilityManagerImpl *monitor)
{
    if (!monitor)
        return {};
    return {[monitor] { monitor->enableMonitoring(); }, [monitor] { monitor->disableMonitoring(); },
            [monitor] { monitor->refreshPermissionState(); }};
}
} // namespace

// The model is a child of the view and goes with it. The empty launcher argument selects the
// detached start set up in the model's constructor.
ControlPanelView::ControlPanelView(const ViewEnvironment &env, QWidget *parent)
    : QWidget(parent), m_model(new ControlPanelModel(controlsFor(env.monitor), accessibilitySettingsCommand(), {}, this))
{
    // Comes before build, so the refresh at its end already reads the monitor's values. The
    // changed emitted by follow reaches no widget yet.
    if (env.monitor)
        m_model->follow(*env.monitor);
    build();
}

// Shows a model made elsewhere. The view neither follows a monitor nor takes ownership, so the
// caller keeps the model alive as long as the view; it must not be null, since build uses it at
// once.
ControlPanelView::ControlPanelView(ControlPanelModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    build();
}

// Runs once, from a constructor. It creates every widget that refresh touches, including those
// that may start hidden, so refresh needs no null checks.
void ControlPanelView::build()
{
    using namespace screens;
    setObjectName(QStringLiteral("ControlPanelView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content follows the viewport's width, which makes the long labels wrap instead of
    // running off to the side, where no scroll bar would reach them.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    stack->setSpacing(20);
    scroll->setWidget(content);

    // The permission banner.
    QColor orangeFill = systemOrange();
    orangeFill.setAlphaF(0.1);
    QColor orangeStroke = systemOrange();
    orangeStroke.setAlphaF(0.3);
    m_banner = new RoundedPanel(orangeFill, 12, orangeStroke, content);
    m_banner->setObjectName(QStringLiteral("permissionBanner"));
    auto *banner = new QVBoxLayout(m_banner);
    banner->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    banner->setSpacing(12);
    auto *bannerTitle = new QHBoxLayout;
    bannerTitle->setSpacing(defaultSpacing);
    bannerTitle->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 16, systemOrange(), m_banner));
    bannerTitle->addWidget(
        textLabel(tr("Accessibility Permission Required"), textFont(TextStyle::headline), kit::palette::ink(), m_banner));
    bannerTitle->addStretch(1);
    banner->addLayout(bannerTitle);
    banner->addWidget(textLabel(tr("QuillderWaven needs accessibility permission to detect text fields and provide "
                                   "suggestions. Please grant permission in System Settings."),
                                textFont(TextStyle::body), kit::palette::secondaryLabel(), m_banner, true));
    // Decided once, while building: a settings program installed later is not noticed by this
    // page.
    if (!m_model->canOpenSystemSettings()) {
        // Nothing to open on this desktop: say how to switch it on by hand.
        banner->addWidget(textLabel(tr("This desktop has no accessibility settings to open. Switch accessibility on "
                                       "with the command \"gsettings set org.gnome.desktop.interface "
                                       "toolkit-accessibility true\", then choose Check Again."),
                                    textFont(TextStyle::body), kit::palette::secondaryLabel(), m_banner, true));
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(defaultSpacing);
    m_openSettings = new QPushButton(tr("Open System Settings"), m_banner);
    m_openSettings->setAccessibleName(m_openSettings->text());
    m_openSettings->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                                 "border-radius: 6px; padding: 5px 12px; }"
                                                 "QPushButton:pressed { background: %2; }")
                                      .arg(systemBlue().name(), systemBlue().darker(120).name()));
    // Made on every desktop and merely hidden where there is nothing to open, so the member and
    // its connection exist either way.
    m_openSettings->setVisible(m_model->canOpenSystemSettings());
    m_checkAgain = new QPushButton(tr("Check Again"), m_banner);
    m_checkAgain->setAccessibleName(m_checkAgain->text());
    m_checkAgain->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: white; border: 1px solid %2; "
                                               "border-radius: 6px; padding: 4px 12px; }"
                                               "QPushButton:pressed { background: %3; }")
                                    .arg(kit::palette::ink().name(), kit::palette::borderGray().name(),
                                         kit::palette::contentBackground().name()));
    buttons->addWidget(m_openSettings);
    buttons->addWidget(m_checkAgain);
    buttons->addStretch(1);
    banner->addLayout(buttons);
    connect(m_openSettings, &QPushButton::clicked, m_model, &ControlPanelModel::openSystemSettings);
    connect(m_checkAgain, &QPushButton::clicked, m_model, &ControlPanelModel::checkAgain);
    stack->addWidget(m_banner);

    // The monitoring-control section.
    auto *section = new QVBoxLayout;
    section->setSpacing(12);
    section->addWidget(textLabel(tr("Monitoring Control"), textFont(TextStyle::headline), kit::palette::ink(), content));
    // The default-constructed QColor is invalid, which RoundedPanel takes as no outline.
    auto *card = new RoundedPanel(kit::palette::controlBackground(), 8, QColor(), content);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(defaultPadding, defaultPadding, defaultPadding, defaultPadding);
    cardRow->setSpacing(defaultSpacing);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(textLabel(tr("Text Field Monitoring"), textFont(TextStyle::body), kit::palette::ink(), card));
    // Starts empty; the refresh at the end of build fills it in.
    m_description = textLabel(QString(), textFont(TextStyle::caption), kit::palette::secondaryLabel(), card, true);
    texts->addWidget(m_description);
    cardRow->addLayout(texts, 1);
    m_switch = new SwitchButton(card);
    m_switch->setAccessibleName(tr("Text Field Monitoring"));
    cardRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    // A click asks the monitor; the switch then shows what the monitor published.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) { m_model->setSwitchOn(checked); });
    section->addWidget(card);

    // Icon and text share one widget so that refresh can hide both with a single call.
    m_note = new QWidget(content);
    m_note->setObjectName(QStringLiteral("permissionNote"));
    auto *note = new QHBoxLayout(m_note);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(defaultSpacing);
    note->addWidget(symbolLabel(QStringLiteral("info.circle"), 14, systemBlue(), m_note));
    note->addWidget(textLabel(tr("Accessibility permission is required to enable monitoring."),
                              textFont(TextStyle::caption), kit::palette::secondaryLabel(), m_note, true),
                    1);
    section->addWidget(m_note);

    // Quiet, in the caption style; selectable, so the option can be copied into a launcher.
    m_webContentNote = new QWidget(content);
    m_webContentNote->setObjectName(QStringLiteral("webContentNote"));
    auto *webContent = new QHBoxLayout(m_webContentNote);
    webContent->setContentsMargins(0, 0, 0, 0);
    webContent->setSpacing(defaultSpacing);
    webContent->addWidget(symbolLabel(QStringLiteral("info.circle"), 14, kit::palette::secondaryLabel(), m_webContentNote),
                          0, Qt::AlignTop);
    // The text is fetched once; refresh changes only whether the note is visible.
    m_webContentText = textLabel(ControlPanelModel::webContentNotice(), textFont(TextStyle::caption),
                                 kit::palette::secondaryLabel(), m_webContentNote, true);
    m_webContentText->setObjectName(QStringLiteral("webContentText"));
    m_webContentText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    webContent->addWidget(m_webContentText, 1);
    section->addWidget(m_webContentNote);
    stack->addLayout(section);
    stack->addStretch(1);

    // Later changes come through this connection, but changes from before it are lost, hence the
    // direct call that follows.
    connect(m_model, &ControlPanelModel::changed, this, &ControlPanelView::refresh);
    refresh();
}

// Rereads everything on each change instead of being told what changed, so it can be called at any
// time and repeated without effect.
void ControlPanelView::refresh()
{
    m_banner->setVisible(m_model->isBannerShown());
    // setChecked does not emit clicked, the signal build listens to, so showing the monitor's
    // state here never turns into a new request to it.
    m_switch->setChecked(m_model->isSwitchOn());
    m_switch->setEnabled(!m_model->isSwitchDisabled());
    const QString description = ControlPanelModel::stateDescription(m_model->monitoringState());
    m_description->setText(description);
    // textLabel set the accessible name from the empty starting text and setText does not update
    // it, so a screen reader depends on this line.
    m_description->setAccessibleName(description);
    m_note->setVisible(m_model->isPermissionNoteShown());
    m_webContentNote->setVisible(m_model->isWebContentNoticeShown());
}

} // namespace qw
