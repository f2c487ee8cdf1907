#pragma once

#include <qwindowdefs.h>

namespace qw {

// Puts a top-level window of ours on every workspace of the X display Qt is connected to: the
// property a window manager reads as it maps the window, and a request to the one that manages
// it already. Off X11, nothing.
void showWindowOnAllWorkspaces(WId window);

} // namespace qw
