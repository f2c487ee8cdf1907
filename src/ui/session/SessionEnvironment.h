#pragma once

#include "ui/env/ViewEnvironment.h"

namespace qw {

class MainStateModel;

// What the session hands down to its screens and to the dashboard it routes to: the view
// environment and the session's own state model (its owner: MainViewState).
struct SessionEnvironment : ViewEnvironment {
    MainStateModel *mainState = nullptr;
};

} // namespace qw
