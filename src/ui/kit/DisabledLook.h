#pragma once

#include <QtGlobal>

class QWidget;

namespace qw::kit {

// The one look of a control that cannot be used now, whatever its style: the whole control
// drawn at this opacity over what is behind it.
inline constexpr qreal disabledOpacity = 0.4;

// Draws `control` with the disabled look whenever it is disabled, and as it is otherwise.
void followDisabledLook(QWidget *control);

} // namespace qw::kit
