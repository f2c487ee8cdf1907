// The control panel's hints on browsers and Electron applications and on Wayland sessions, on a
// page as narrow as the dashboard's content area gets.
#include "Gallery.h"
#include "ui/dashboard/DashboardContentAreaView.h"
#include "ui/pages/ControlPanelView.h"

#include <QVBoxLayout>

namespace {

using namespace qw;

std::unique_ptr<QWidget> panel(MonitoringState state, int width, bool wayland = false,
                               WindowOriginStatus origins = WindowOriginStatus::available)
{
    auto holder = std::make_unique<QWidget>();
    applyDashboardWindowStyle(holder.get());
    auto *model = new ControlPanelModel(
        {}, std::nullopt, [](const SettingsCommand &) { return true; }, holder.get());
    model->receiveMonitoringState(state);
    model->receivePermission(true);
    model->setWaylandSession(wayland);
    model->receiveWindowOriginStatus(origins);
    auto *layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ControlPanelView(model, holder.get()));
    holder->resize(width, 360);
    return holder;
}

const gallery::Registration webContent(
    QStringLiteral("control-panel-web-content"),
    {{QStringLiteral("monitoring"), [] { return panel(MonitoringState::enabled, 660); }},
     {QStringLiteral("narrow"), [] { return panel(MonitoringState::disabled, 380); }},
     // In a Wayland session: what can be seen there.
     {QStringLiteral("wayland"), [] { return panel(MonitoringState::enabled, 660, true); }},
     // A native Wayland client in front whose window cannot be placed, on a narrow page: the
     // state's words and what is missing wrap.
     {QStringLiteral("wayland-native-front"),
      [] { return panel(MonitoringState::frontNotVisible, 660, true, WindowOriginStatus::gnomeExtensionDisabled); }},
     {QStringLiteral("wayland-native-front-narrow"), [] {
          return panel(MonitoringState::frontNotVisible, 380, true, WindowOriginStatus::gnomeExtensionNeedsLogin);
      }}});

} // namespace
