#pragma once

#include "AtspiHandles.h"

namespace qw::atspi {

// The layer's role name ("AXTextArea", …) for an element of this AT-SPI role.
QString roleName(AtspiAccessible *a, AtspiRole role);
// Password fields and terminals: never read or written through accessibility.
inline bool isProtectedRole(AtspiRole role) { return role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_TERMINAL; }

} // namespace qw::atspi
