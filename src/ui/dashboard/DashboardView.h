#pragma once

#include "DashboardContentHeaderView.h"
#include "accessibility/ElementInfo.h"

#include <QWidget>

namespace qw {

class DashboardStateModel;
class OverlayStateModel;

// The dashboard frame: the header above the content area, on the dashboard background.
// While shown it keeps the dashboard state in step with the monitor: the owner forwards the
// monitor's published monitoring state and application (current values first).
class DashboardView : public QWidget {
    Q_OBJECT
public:
    DashboardView(DashboardStateModel &dashboard, OverlayStateModel &overlay, MonitoringSwitch monitor,
                  QWidget *parent = nullptr);

    void receiveMonitoringState(MonitoringState state);
    void receiveApplicationInfo(const ApplicationInfo &info);

    DashboardContentHeaderView *header() const { return m_header; }
    QWidget *contentArea() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    DashboardStateModel &m_dashboard;
    DashboardContentHeaderView *m_header = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace qw
