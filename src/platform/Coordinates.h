#pragma once

#include "ax/ToolkitQuirks.h"

#include <QList>
#include <QRect>
#include <QRectF>

#include <optional>

namespace qw {

// Frames of the screens in Qt logical pixels, top-left origin.
class Screens {
public:
    virtual ~Screens() = default;
    virtual QList<QRectF> frames() = 0;
};

// The one place that converts between the three coordinate conventions:
// - device: AT-SPI screen coordinates, top-left origin, device pixels;
// - accessibility: top-left origin, y downward, logical pixels;
// - screen: origin at the bottom-left of the primary screen, y upward, logical pixels (the
//   convention of ElementInfo.frame, whose origin is the rectangle's top-left corner).
namespace coords {
// Height of the first screen whose origin is exactly (0, 0).
std::optional<double> primaryScreenHeight(const QList<QRectF> &screenFrames);
QRectF deviceToAccessibility(const QRect &device, double devicePixelRatio);
// A rectangle an application reported in its toolkit's own pixels (GTK with GDK_SCALE=2 reports
// half the device pixels), `toolkitScale` device pixels each, then moved by `deviceShift`
// device pixels, in accessibility coordinates.
QRectF toolkitToAccessibility(const QRect &reported, double toolkitScale, const QPoint &deviceShift,
                              double devicePixelRatio);
// The toolkit's scale, from the size its top level reports and the frames of the application's
// windows (device pixels): 1 where one has that size, else the ratio (in quarters) of a window
// whose width and height are both about that many times as large; none when none fits.
std::optional<double> toolkitScale(const QSize &reportedTopLevel, const QList<QRect> &deviceWindows);
// Where a native Wayland client's window-relative extents count from, in device pixels: the
// compositor's buffer or frame rectangle of its window, or its top level's content (`content`,
// the size the top level reports) inside the frame with margins of one width at the sides and
// the bottom and the rest above; then moved by the rule's offset. None where the rule is
// unknown, or the content does not fit the frame so.
std::optional<QPoint> nativeWindowOrigin(const QRect &buffer, const QRect &frame, const QSize &content,
                                         const ToolkitQuirks::NativeOrigin &rule);
// (x, y, w, h) → (x, H − (y + h), w, h); its own inverse.
QRectF flip(const QRectF &rect, double primaryHeight);
// Qt window geometry (top-left origin) for a frame in the screen convention with its origin at
// the top-left corner.
QRect windowGeometryForFrame(const QRectF &frame, double primaryHeight);
} // namespace coords

} // namespace qw
