#pragma once

namespace qw {

// Whether a compositing manager runs on the X display (it owns _NET_WM_CM_S<screen>).
// Without one, translucent window pixels come out opaque. False off X11.
bool hasCompositor();

} // namespace qw
