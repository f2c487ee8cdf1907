/*
 * Draws the selection highlight in one of two modes and builds the window shape that the outline
 * mode needs. Painting and mask work from the same size and corner radius, so the painted ring
 * falls on the pixels the mask leaves visible.
 */
#include "Highlight.h"

#include <QPainter>
#include <QPainterPath>

namespace qw {

namespace {
QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
} // namespace

void paintHighlight(QPainter &painter, const QSizeF &size, HighlightMode mode)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds(QPointF(0, 0), size);
    if (mode == HighlightMode::translucentFill) {
        // An opacity of 0.1 gives 25.5 of 255, rounded to an alpha of 26.
        painter.fillPath(roundedPath(bounds, highlightCornerRadius),
                         QColor(0, 0, 0, qRound(255 * highlightFillOpacity)));
        // The stroke is centred on the outline; the half outside the window is cut off.
        painter.setPen(QPen(Qt::white, highlightStrokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(bounds, highlightCornerRadius));
    } else {
        // Opaque ring: white outside, a mid grey inside so it reads on light and dark text.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(bounds, Qt::white);
        // One pixel in, then half a pixel more, centres the grey pen at 1.5, so it covers the
        // second pixel from the edge, the inner one of the mask's two.
        const QRectF inner = bounds.adjusted(1, 1, -1, -1);
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), highlightCornerRadius - 1,
                                highlightCornerRadius - 1);
    }
    painter.restore();
}

QRegion highlightOutlineMask(const QSize &size)
{
    const int ring = highlightOutlineRingWidth;
    if (size.width() <= 2 * ring || size.height() <= 2 * ring)
        return QRegion(QRect(QPoint(0, 0), size));
    const QRectF outer(QPointF(0, 0), QSizeF(size));
    const QRectF inner = outer.adjusted(ring, ring, -ring, -ring);
    const QRegion outside(roundedPath(outer, highlightCornerRadius).toFillPolygon().toPolygon());
    // The hole's radius shrinks with the inset, 6 - 2 = 4, which keeps the ring equally wide
    // around the corners.
    const QRegion hole(roundedPath(inner, qMax<qreal>(0, highlightCornerRadius - ring)).toFillPolygon().toPolygon());
    return outside.subtracted(hole);
}

} // namespace qw
