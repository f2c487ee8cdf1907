/*
 * Draws the dashboard's top band and turns its one button into a start or stop request. Both state
 * models feed the same refresh(), which picks a DashboardHeaderFace from the monitoring state and
 * copies it into the labels and the button. A click goes the other way: press() calls the
 * functions in MonitoringSwitch and leaves the labels to the state changes that come back through
 * the models. The models are held by reference, so they must outlive this widget.
 */
#include "DashboardContentHeaderView.h"

#include "DashboardStateModel.h"
#include "ui/pages/WaylandNotices.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/kit/Images.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qw {

DashboardHeaderFace DashboardHeaderFace::forActive(bool isActive)
{
    if (isActive)
        return {QObject::tr("Active"), kit::palette::systemGreen(), QStringLiteral("media-playback-stop"),
                QObject::tr("Stop"), kit::palette::systemRed()};
    return {QObject::tr("Inactive"), kit::palette::secondaryLabel(), QStringLiteral("media-playback-start"),
            QObject::tr("Start"), kit::palette::systemGreen()};
}

// Shares its button text, symbol and colour with the active face, because monitoring is still on
// here. refresh() relies on that: it compares the button text alone to decide whether the button
// needs restyling.
DashboardHeaderFace DashboardHeaderFace::notWatching(const QString &application)
{
    return {wayland::notWatchingStatus(application), kit::palette::systemOrange(),
            QStringLiteral("media-playback-stop"), QObject::tr("Stop"), kit::palette::systemRed()};
}

DashboardContentHeaderView::DashboardContentHeaderView(DashboardStateModel &dashboard, OverlayStateModel &overlay,
                                                       MonitoringSwitch monitor, QWidget *parent)
    : QWidget(parent), m_dashboard(dashboard), m_overlay(overlay), m_monitor(std::move(monitor))
{
    setObjectName(QStringLiteral("DashboardContentHeaderView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    outer->setSpacing(kit::mediumSpacing);
    auto *row = new QHBoxLayout;
    outer->addLayout(row);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::smallSpacing);
    texts->addWidget(kit::plainLabel(tr("QuillderWaven Assistant"), kit::font(kit::TextStyle::title2, QFont::Bold),
                                     kit::palette::label(), this));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(kit::defaultSpacing);
    // Text and colour stay unset here; the refresh() at the end of the constructor fills them in.
    m_status = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), {}, this);
    statusRow->addWidget(m_status);
    const QFont caption = kit::font(kit::TextStyle::caption);
    statusRow->addWidget(kit::symbolLabel(QStringLiteral("utilities-terminal"), QFontMetrics(caption).height(),
                                          kit::palette::secondaryLabel(), this));
    m_application = kit::plainLabel(QString(), caption, kit::palette::secondaryLabel(), this);
    m_application->setObjectName(QStringLiteral("currentApplication"));
    statusRow->addWidget(m_application);
    statusRow->addStretch(1);
    texts->addLayout(statusRow);
    m_limit = kit::plainLabel(QString(), caption, kit::palette::secondaryLabel(), this, true);
    m_limit->setObjectName(QStringLiteral("monitoringLimit"));
    texts->addWidget(m_limit);
    row->addLayout(texts, 1);

    m_button = new QPushButton(this);
    m_button->setFont(kit::font(kit::TextStyle::body, QFont::Medium));
    const int symbol = kit::lineHeight(kit::TextStyle::title2);
    m_button->setIconSize(QSize(symbol, symbol));
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &DashboardContentHeaderView::press);

    connect(&m_dashboard, &DashboardStateModel::changed, this, &DashboardContentHeaderView::refresh);
    connect(&m_overlay, &OverlayStateModel::changed, this, &DashboardContentHeaderView::refresh);
    // Neither model announces its present values on connection, so the first face has to be put up
    // by hand. The button text is still empty at this point and differs from both "Start" and
    // "Stop", which makes this call style the button too.
    refresh();
}

QString DashboardContentHeaderView::statusText() const { return m_status->text(); }
QString DashboardContentHeaderView::buttonText() const { return m_button->text(); }
QString DashboardContentHeaderView::currentApplicationText() const { return m_application->text(); }

QString DashboardContentHeaderView::currentApplicationText(const OverlayStateModel &overlay)
{
    const std::optional<ElementInfo> &info = overlay.elementInfo();
    return info ? info->applicationName : tr("None");
}

// Wider than isActive(), which is false in the frontNotVisible state although monitoring is
// switched on. Testing isActive() alone would make press() start the monitor again while the
// button reads "Stop".
bool DashboardContentHeaderView::isOn() const
{
    return m_dashboard.isActive() || m_dashboard.monitoringState() == MonitoringState::frontNotVisible;
}

void DashboardContentHeaderView::refresh()
{
    // This state is tested first because isActive() is false in it as well, and forActive(false)
    // would show "Inactive" with a Start button.
    const bool notWatching = m_dashboard.monitoringState() == MonitoringState::frontNotVisible;
    const DashboardHeaderFace face = notWatching
                                         ? DashboardHeaderFace::notWatching(m_dashboard.currentApplication().name)
                                         : DashboardHeaderFace::forActive(m_dashboard.isActive());
    m_status->setText(face.statusText);
    m_status->setAccessibleName(face.statusText);
    kit::setTextColor(m_status, face.statusColor);
    const QString application = currentApplicationText(m_overlay);
    m_application->setText(application);
    m_application->setAccessibleName(tr("Current application: %1").arg(application));
    // The notice is asked for only in the not-watching state. In other states the string is empty,
    // which also hides the label below, so it takes no room in the column.
    const QString limit = notWatching ? wayland::originMissingNotice(m_dashboard.windowOriginStatus()) : QString();
    m_limit->setText(limit);
    m_limit->setAccessibleName(limit);
    m_limit->setVisible(!limit.isEmpty());
    // The overlay changes with every selection; the button only with the monitoring state.
    if (m_button->text() == face.buttonText)
        return;
    // From here on the code runs only when the text flips between "Start" and "Stop". Going from
    // active to not watching keeps "Stop" and returns above, while the status label has already
    // changed. A new face that reuses a text with another symbol or colour would need a wider test
    // than the text.
    m_button->setText(face.buttonText);
    m_button->setAccessibleName(face.buttonText);
    // The symbol is drawn at the icon size set in the constructor and in the face's colour, so it
    // has to be made anew together with the text.
    const QSize symbol = m_button->iconSize();
    m_button->setIcon(
        QIcon(kit::tintedSymbol(face.buttonSymbol, QSizeF(symbol), face.buttonColor, devicePixelRatioF())));
    kit::applyBorderedStyle(m_button, kit::BorderedStyle::bordered, face.buttonColor, kit::ControlSize::large);
}

void DashboardContentHeaderView::press()
{
    // Stopping leaves the overlay's element and tool state as they are; only a start resets them.
    if (isOn()) {
        if (m_monitor.disableMonitoring)
            m_monitor.disableMonitoring();
        return;
    }
    // The reset comes before the monitor is enabled, so that an element reported by the new run is
    // not wiped by it. Each setter emits changed, so the application label already reads "None"
    // when monitoring starts.
    m_overlay.setElementInfo(std::nullopt);
    m_overlay.setActionToolState(ActionToolState::idle);
    if (m_monitor.enableMonitoring)
        m_monitor.enableMonitoring();
}

void DashboardContentHeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::palette::controlBackground());
    // A one pixel line inside the bottom edge: with a height of 80 it fills row 79. It is painted
    // after the background, which would otherwise cover it.
    p.fillRect(QRect(0, height() - 1, width(), 1), kit::palette::separator());
}

} // namespace qw
