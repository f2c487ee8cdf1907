/*
 * Builds the right-hand side of the dashboard and swaps the page under the header when the content
 * state changes. The constructor puts up the header and a first page, then listens to the
 * dashboard state. From there follow() answers each announcement, with m_shown recording which
 * state the present page was built for.
 */
#include "DashboardContentAreaView.h"
#include "ui/kit/AccessibleTree.h"

#include "DashboardContentHeaderView.h"
#include "ui/pages/SuggestionsView.h"
#include "accessibility/AccessibilityMonitor.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/pages/AccountView.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/kit/Style.h"
#include "ui/kit/WindowLook.h"
#include "ui/pages/SettingsView.h"

#include <QVBoxLayout>

namespace qw {

namespace {
MonitoringSwitch switchOf(AccessibilityMonitor *monitor)
{
    // Without a monitor both functions stay empty; the header tests each one before calling it.
    if (!monitor)
        return {};
    return {[monitor] { monitor->enableMonitoring(); }, [monitor] { monitor->disableMonitoring(); }};
}

} // namespace

void applyDashboardWindowStyle(QWidget *view) { kit::applyBackground(view, kit::palette::contentBackground()); }

QWidget *makeDashboardPage(DashboardContentState state, const SessionEnvironment &env, QWidget *parent)
{
    switch (state) {
    case DashboardContentState::controlPanel: return new ControlPanelView(env, parent);
    case DashboardContentState::suggestions: return new SuggestionsView(env, parent);
    case DashboardContentState::settings: return new SettingsView(env, parent);
    case DashboardContentState::account: return new AccountView(env, parent);
    }
    // Reached only by a value outside the four enumerators, so the caller still gets a widget to
    // lay out.
    return new QWidget(parent);
}

DashboardContentAreaView::DashboardContentAreaView(const DashboardEnvironment &env, QWidget *parent)
    : QWidget(parent), m_env(env)
{
    Q_ASSERT(env.dashboardState && env.overlayState);
    setObjectName(QStringLiteral("DashboardContentAreaView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kit::noSpacing);
    m_header = new DashboardContentHeaderView(*env.dashboardState, *env.overlayState, switchOf(env.monitor), this);
    m_column->addWidget(m_header);
    m_shown = env.dashboardState->contentState();
    m_page = makeDashboardPage(m_shown, m_env, this);
    m_column->addWidget(m_page, 1);
    connect(env.dashboardState, &DashboardStateModel::changed, this, &DashboardContentAreaView::follow);
}

void DashboardContentAreaView::follow()
{
    // The signal does not tell which field changed; without this test a new application name would
    // also rebuild the page and lose what the user had entered.
    const DashboardContentState wanted = m_env.dashboardState->contentState();
    if (wanted == m_shown)
        return;
    // The page left goes with all its state; the new one starts afresh.
    m_shown = wanted;
    kit::deleteAnnounced(m_page);
    m_page = makeDashboardPage(m_shown, m_env, this);
    m_column->addWidget(m_page, 1);
    // A widget created under an already visible parent starts out hidden.
    m_page->show();
}

} // namespace qw
