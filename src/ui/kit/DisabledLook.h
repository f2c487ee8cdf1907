#pragma once

#include "ButtonStyles.h"

class QWidget;

namespace qw::kit {

// Draws `control` at the kit's disabled opacity whenever it is disabled, for a widget whose
// painting the kit's button styles do not own.
void followDisabledLook(QWidget *control);

} // namespace qw::kit
