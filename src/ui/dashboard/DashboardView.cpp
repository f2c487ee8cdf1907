/*
 * Assembles the signed-in window from sidebar and content area and feeds monitor reports into the
 * dashboard state. Data flows one way: the monitor's signals reach the receive methods, these
 * write the state model, and the child views redraw from the model's own signal. The children are
 * built before the monitor is read, so they pick up its first values as ordinary changes.
 */
#include "DashboardView.h"

#include "DashboardContentAreaView.h"
#include "DashboardSidebarView.h"
#include "DashboardStateModel.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "accessibility/AccessibilityMonitor.h"
#include "core/Logging.h"
#include "services/SuggestionDomainService.h"
#include "ui/kit/LayoutNames.h"

#include <QHBoxLayout>
#include <QPointer>

namespace qw {

QW_LOGGING_CATEGORY(lcDashboardView, "DashboardView")

DashboardView::DashboardView(const DashboardEnvironment &env, QWidget *parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("DashboardView"));
    applyDashboardWindowStyle(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::noSpacing);
    m_sidebar = new DashboardSidebarView(env, this);
    row->addWidget(m_sidebar);
    m_content = new DashboardContentAreaView(env, this);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_content, 1);

    if (AccessibilityMonitor *monitor = env.monitor) {
        connect(monitor, &AccessibilityMonitor::monitoringStateChanged, this, &DashboardView::receiveMonitoringState);
        connect(monitor, &AccessibilityMonitor::applicationInfoChanged, this, &DashboardView::receiveApplicationInfo);
        connect(monitor, &AccessibilityMonitor::windowOriginStatusChanged, this,
                [this](WindowOriginStatus status) { m_env.dashboardState->setWindowOriginStatus(status); });
        // Signals report only later changes, so the present values are copied in once by hand.
        m_env.dashboardState->setWindowOriginStatus(monitor->windowOriginStatus());
        receiveMonitoringState(monitor->monitoringState());
        receiveApplicationInfo(monitor->applicationInfo());
    }
    // The returned task is dropped on purpose of nothing here waiting for it; a QCoro task starts
    // at once and runs on without its handle.
    if (m_env.suggestions)
        refreshSuggestionTypes();
}

DashboardContentHeaderView *DashboardView::header() const { return m_content->header(); }

QCoro::Task<> DashboardView::refreshSuggestionTypes()
{
    // The window can be destroyed while the coroutine is suspended. The guarded pointer then turns
    // null, and the local shared pointer keeps the service alive without going through m_env.
    QPointer<DashboardView> self(this);
    std::shared_ptr<SuggestionDomainService> service = m_env.suggestions;
    try {
        co_await service->fetchSuggestionTypes();
    } catch (const std::exception &error) {
        if (self)
            qCDebug(lcDashboardView, "Error fetching suggestion types %s", qUtf8Printable(loggableError(error)));
    }
}

void DashboardView::receiveMonitoringState(MonitoringState state)
{
    // Two assignments can mean two change signals. For disabled to enabled, the header still shows
    // "Inactive" after the first and "Active" after the second; for frontNotVisible, active
    // becomes false.
    m_env.dashboardState->setMonitoringState(state);
    m_env.dashboardState->setActive(state == MonitoringState::enabled);
}

void DashboardView::receiveApplicationInfo(const ApplicationInfo &info)
{
    m_env.dashboardState->setCurrentApplication(info);
}

} // namespace qw
