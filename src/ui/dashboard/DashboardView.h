#pragma once

#include "DashboardContentHeaderView.h"
#include "accessibility/ElementInfo.h"
#include "DashboardEnvironment.h"

#include <QWidget>

namespace qw {

class DashboardContentAreaView;
class DashboardSidebarView;

// The signed-in main window: the sidebar and the content area on the dashboard background.
// While shown it keeps the dashboard state in step with the monitor (env.monitor, current
// values first), and each time it is built it refreshes the suggestion types.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    // env.dashboardState and env.overlayState must be set.
    explicit DashboardView(const DashboardEnvironment &env, QWidget *parent = nullptr);

    void receiveMonitoringState(MonitoringState state);
    void receiveApplicationInfo(const ApplicationInfo &info);

    DashboardContentHeaderView *header() const;
    DashboardContentAreaView *contentArea() const { return m_content; }
    DashboardSidebarView *sidebar() const { return m_sidebar; }

private:
    QCoro::Task<> refreshSuggestionTypes();

    DashboardEnvironment m_env;
    DashboardSidebarView *m_sidebar = nullptr;
    DashboardContentAreaView *m_content = nullptr;
};

} // namespace qw
