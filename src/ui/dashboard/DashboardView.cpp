#include "DashboardView.h"

#include "DashboardStateModel.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qw {

DashboardView::DashboardView(DashboardStateModel &dashboard, OverlayStateModel &overlay, MonitoringSwitch monitor,
                             QWidget *parent)
    : QWidget(parent), m_dashboard(dashboard)
{
    setObjectName(QStringLiteral("DashboardView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new DashboardContentHeaderView(dashboard, overlay, std::move(monitor), this);
    column->addWidget(m_header);
    // The pages come into this area.
    m_content = new QWidget(this);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_content, 1);
}

void DashboardView::receiveMonitoringState(MonitoringState state)
{
    m_dashboard.setActive(state == MonitoringState::enabled);
}

void DashboardView::receiveApplicationInfo(const ApplicationInfo &info) { m_dashboard.setCurrentApplication(info); }

void DashboardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::palette::contentBackground());
}

} // namespace qw
