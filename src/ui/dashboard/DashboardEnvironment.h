#pragma once

#include "ui/session/SessionEnvironment.h"

namespace qw {

class DashboardStateModel;
class OverlayStateModel;

// What the dashboard hands down to its sidebar, header and pages: the session's environment and
// the two state models the program owns for the dashboard window and the floating ones.
struct DashboardEnvironment : SessionEnvironment {
    DashboardStateModel *dashboardState = nullptr;
    OverlayStateModel *overlayState = nullptr;
};

} // namespace qw
