#include "DashboardContentHeaderView.h"

#include "DashboardStateModel.h"
#include "ui/action/OverlayStateModel.h"
#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qw {

DashboardHeaderFace DashboardHeaderFace::forActive(bool isActive)
{
    if (isActive)
        return {QObject::tr("Active"), kit::palette::systemGreen(), QStringLiteral("stop.circle.fill"),
                QObject::tr("Stop"), kit::palette::systemRed()};
    return {QObject::tr("Inactive"), kit::palette::secondaryLabel(), QStringLiteral("play.circle.fill"),
            QObject::tr("Start"), kit::palette::systemGreen()};
}

DashboardContentHeaderView::DashboardContentHeaderView(DashboardStateModel &dashboard, OverlayStateModel &overlay,
                                                       MonitoringSwitch monitor, QWidget *parent)
    : QWidget(parent), m_dashboard(dashboard), m_overlay(overlay), m_monitor(std::move(monitor))
{
    setObjectName(QStringLiteral("DashboardContentHeaderView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);
    auto *row = new QHBoxLayout;
    outer->addLayout(row);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(tr("QuillderWaven Assistant"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: #000000;"));
    m_status = new QLabel(this);
    QFont caption = m_status->font();
    caption.setPointSizeF(10);
    m_status->setFont(caption);
    texts->addWidget(title);
    texts->addWidget(m_status);
    row->addLayout(texts);
    row->addStretch(1);

    m_button = new QPushButton(this);
    QFont buttonFont = m_button->font();
    buttonFont.setPointSizeF(13);
    buttonFont.setWeight(QFont::Medium);
    m_button->setFont(buttonFont);
    m_button->setIconSize(QSize(20, 20));
    m_button->setMinimumHeight(36);
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &DashboardContentHeaderView::press);

    connect(&m_dashboard, &DashboardStateModel::changed, this, &DashboardContentHeaderView::refresh);
    refresh();
}

QString DashboardContentHeaderView::statusText() const { return m_status->text(); }
QString DashboardContentHeaderView::buttonText() const { return m_button->text(); }

void DashboardContentHeaderView::refresh()
{
    const DashboardHeaderFace face = DashboardHeaderFace::forActive(m_dashboard.isActive());
    m_status->setText(face.statusText);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(face.statusColor.name(QColor::HexArgb)));
    m_button->setText(face.buttonText);
    m_button->setIcon(QIcon(kit::tintedSymbol(face.buttonSymbol, QSizeF(20, 20), face.buttonColor, devicePixelRatioF())));
    m_button->setStyleSheet(QStringLiteral(
        "QPushButton { color: %1; background: #FFFFFF; border: 1px solid %2; border-radius: 8px; padding: 6px 14px; }"
        "QPushButton:pressed { background: #F1F3F5; }")
                                .arg(face.buttonColor.name(), kit::palette::borderGray().name()));
}

void DashboardContentHeaderView::press()
{
    if (m_dashboard.isActive()) {
        if (m_monitor.disableMonitoring)
            m_monitor.disableMonitoring();
        return;
    }
    m_overlay.setElementInfo(std::nullopt);
    m_overlay.setActionToolState(ActionToolState::idle);
    if (m_monitor.enableMonitoring)
        m_monitor.enableMonitoring();
}

void DashboardContentHeaderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::palette::controlBackground());
    p.fillRect(QRect(0, height() - 1, width(), 1), kit::palette::separator());
}

} // namespace qw
