#pragma once

#include "core/DependencyContainer.h"

namespace qw {

// The application's wiring: the three shared managers as singletons, the network and domain
// services as factories (a new service per resolution). The app installs it with
// DependencyContainer::setDefaultRegistrar before anything resolves.
void registerDefaults(DependencyContainer &container);

} // namespace qw
