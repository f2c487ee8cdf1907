/*
 * Pure geometry for window frames, with y growing upwards. An element's frame is turned into a
 * selection rectangle, from which the overlay and action frames can be formed, and clampToScreen()
 * fits a frame to a screen. No state is kept and no window is touched.
 */
#include "Placement.h"

#include <algorithm>

namespace qw::placement {

bool intersects(const QRectF &a, const QRectF &b)
{
    // Normalising lets rectangles with negative sizes compare correctly; one with zero width or
    // height intersects nothing.
    const QRectF na = a.normalized(), nb = b.normalized();
    return na.width() > 0 && na.height() > 0 && nb.width() > 0 && nb.height() > 0 && na.left() < nb.right() &&
           nb.left() < na.right() && na.top() < nb.bottom() && nb.top() < na.bottom();
}

QRectF clampToScreen(const QRectF &input, const QList<ScreenInfo> &screens, const std::optional<ScreenInfo> &mainScreen)
{
    std::optional<ScreenInfo> screen;
    for (const ScreenInfo &candidate : screens) {
        // List order decides for a frame spanning two screens, not the larger overlap.
        if (intersects(candidate.frame, input)) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        screen = mainScreen;
    if (!screen)
        return input;

    // Bottom-left convention: y is the lower edge, y + height the upper one.
    const QRectF v = screen->visibleFrame;
    const qreal vMinX = v.x(), vMaxX = v.x() + v.width();
    const qreal vMinY = v.y(), vMaxY = v.y() + v.height();
    qreal x = input.x(), y = input.y(), w = input.width(), h = input.height();

    if (x + w > vMaxX - screenMargin)
        x = vMaxX - w - screenMargin;
    // Checked after the right edge, so the left margin wins when both cannot hold. With a visible
    // width of 1000 from 0, x 900 and w 300 give x 690.
    if (x < vMinX + screenMargin)
        x = vMinX + screenMargin;
    if (y + h > vMaxY - screenMargin)
        y = vMaxY - h - screenMargin;
    if (y < vMinY + screenMargin)
        y = vMinY + screenMargin;
    // For the same 1000, a width of 1200 becomes 980 at x 10, leaving 10 on each side.
    if (w > v.width() - sizeReserve) {
        w = v.width() - sizeReserve;
        x = vMinX + screenMargin;
    }
    if (h > v.height() - sizeReserve) {
        h = v.height() - sizeReserve;
        y = vMinY + screenMargin;
    }
    return QRectF(x, y, w, h);
}

QRectF actionFrame(const QPointF &selectionOrigin, const QSizeF &size)
{
    return QRectF(selectionOrigin,
                  QSizeF(std::max(size.width(), minimumActionWidth), std::max(size.height(), minimumActionHeight)));
}

QRectF selectionRect(const QRectF &elementFrame)
{
    const QRectF f = elementFrame.normalized();
    // A frame at y 500 with height 20 gives a selection from y 480 up to 500.
    return QRectF(f.x(), f.y() - f.height(), f.width(), f.height());
}

QRectF overlayFrame(const QRectF &selection)
{
    return QRectF(selection.x(), selection.y(), selection.width(), selection.height());
}

QRectF centredMainFrame(const std::optional<QRectF> &visibleFrame)
{
    // Without a visible frame the fallback puts the window at (510, 240).
    const QRectF screen = visibleFrame.value_or(fallbackScreenFrame);
    return QRectF(screen.x() + (screen.width() - mainWindowWidth) * 0.5,
                  screen.y() + (screen.height() - mainWindowHeight) * 0.5, mainWindowWidth, mainWindowHeight);
}

} // namespace qw::placement
