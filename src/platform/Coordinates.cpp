/*
 * Pure geometry for moving rectangles between device pixels, toolkit pixels and the two logical
 * conventions. A toolkit's scale and a native window's origin are worked out first, and then feed
 * the conversion to accessibility coordinates; flip and windowGeometryForFrame need the primary
 * screen's height. Functions that have to guess from sizes return none rather than a doubtful
 * answer.
 */
#include "Coordinates.h"

#include <cmath>

namespace qw::coords {

std::optional<double> primaryScreenHeight(const QList<QRectF> &screenFrames)
{
    // With frames at (-1920, 0) and (0, 0), the second one's height is returned, whatever the list
    // order.
    for (const QRectF &f : screenFrames)
        if (f.x() == 0 && f.y() == 0)
            return f.height();
    return std::nullopt;
}

QRectF deviceToAccessibility(const QRect &device, double devicePixelRatio)
{
    // A ratio of zero, below zero or NaN counts as 1, which avoids dividing by it.
    const double r = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return QRectF(device.x() / r, device.y() / r, device.width() / r, device.height() / r);
}

QRectF toolkitToAccessibility(const QRect &reported, double toolkitScale, const QPoint &deviceShift,
                              double devicePixelRatio)
{
    const double s = toolkitScale > 0 ? toolkitScale : 1.0;
    const double r = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The shift is in device pixels, so it is added after scaling and before dividing, and it does
    // not touch the size. With scale 2, shift 10 and ratio 2, x = 100 becomes (200 + 10) / 2 =
    // 105.
    return QRectF((reported.x() * s + deviceShift.x()) / r, (reported.y() * s + deviceShift.y()) / r,
                  reported.width() * s / r, reported.height() * s / r);
}

std::optional<double> toolkitScale(const QSize &reportedTopLevel, const QList<QRect> &deviceWindows)
{
    constexpr int sameSize = 2;        // pixels of rounding between the two sizes
    constexpr double sameRatio = 0.05; // between the width's and the height's ratios
    if (reportedTopLevel.width() <= 0 || reportedTopLevel.height() <= 0)
        return std::nullopt;
    // The whole list is searched for an equal size first, so a scaled match earlier in the list
    // cannot win over it.
    for (const QRect &w : deviceWindows)
        if (std::abs(w.width() - reportedTopLevel.width()) <= sameSize &&
            std::abs(w.height() - reportedTopLevel.height()) <= sameSize)
            return 1.0;
    for (const QRect &w : deviceWindows) {
        const double x = double(w.width()) / reportedTopLevel.width();
        const double y = double(w.height()) / reportedTopLevel.height();
        // For a window 1584 wide and a reported width of 800, x = 1.98, and 7.92 rounds to 8,
        // giving 2.
        const double quarters = std::round(x * 4) / 4;
        // Both tolerances are relative to x. A ratio of 1.6 is refused: its nearest quarter is
        // 1.5, and 0.1 exceeds 0.08.
        if (quarters > 1 && std::abs(x - y) <= sameRatio * x && std::abs(x - quarters) <= sameRatio * x)
            return quarters;
    }
    return std::nullopt;
}

std::optional<QPoint> nativeWindowOrigin(const QRect &buffer, const QRect &frame, const QSize &content,
                                         const ToolkitQuirks::NativeOrigin &rule)
{
    using R = ToolkitQuirks::WindowRect;
    switch (rule.rect) {
    case R::buffer: return buffer.topLeft() + rule.offset;
    case R::frame: return frame.topLeft() + rule.offset;
    case R::contentInFrame: {
        if (content.width() <= 0 || content.height() <= 0)
            return std::nullopt;
        const int sides = frame.width() - content.width();
        const int side = sides / 2;
        // A 1010 x 640 frame around 1000 x 600 content gives sides 10, side 5 and top 640 - 600 -
        // 5 = 35.
        const int top = frame.height() - content.height() - side;
        // Decorations are a few pixels at the sides and a title bar above, never more than this.
        constexpr int largestDecoration = 128;
        // Tests sides, not side, because -1 / 2 is 0 in integer division and would hide content
        // wider than the frame.
        if (sides < 0 || top < 0 || side > largestDecoration || top > largestDecoration)
            return std::nullopt;
        return frame.topLeft() + QPoint(side, top) + rule.offset;
    }
    case R::unknown: break;
    }
    return std::nullopt;
}

QRectF flip(const QRectF &rect, double primaryHeight)
{
    const double w = std::abs(rect.width());
    const double h = std::abs(rect.height());
    // At height 1000, y = 20 with h = 50 gives 930, and 930 gives 20 again.
    return QRectF(rect.x(), primaryHeight - (rect.y() + h), w, h);
}

QRect windowGeometryForFrame(const QRectF &frame, double primaryHeight)
{
    // The frame's y is already its top edge, so the height is not subtracted as in flip.
    // toAlignedRect rounds outward, so the result covers the whole frame.
    return QRectF(frame.x(), primaryHeight - frame.y(), frame.width(), frame.height()).toAlignedRect();
}

} // namespace qw::coords
