#pragma once

#include <QColor>

#include <optional>

namespace qw {

// The foreground colour the desktop's system tray asks its icons to be drawn in
// (_NET_SYSTEM_TRAY_COLORS on the tray manager's window, set by GTK panels and others); none
// without an X11 display, a tray manager or that hint.
std::optional<QColor> systemTrayForeground();

} // namespace qw
