/*
 * Builds painter paths for rectangles with chosen round corners and for edge bars, and clips
 * widgets to such a shape. addTangentArc does the geometry for one corner,
 * specificRoundedCornerRectangle calls it four times clockwise from the top left, and
 * clipToCorners turns the resulting path into a mask that follows the widget's size.
 */
#include "Shapes.h"

#include <QEvent>
#include <QRegion>
#include <QtMath>

namespace qw::kit {

namespace {
qreal length(const QPointF &v) { return std::hypot(v.x(), v.y()); }
// Qt's arc angles: degrees, counter-clockwise on screen, 0 at three o'clock.
qreal screenAngle(const QPointF &centre, const QPointF &p)
{
    return qRadiansToDegrees(std::atan2(centre.y() - p.y(), p.x() - centre.x()));
}
} // namespace

// Draws a line from the current point towards p1, then an arc touching both legs of the corner.
// From (0, 10) round (0, 0) to (10, 0) with radius 10, the tangent points are those two ends, the
// centre is (10, 10) and the sweep is -90.
void addTangentArc(QPainterPath &path, const QPointF &p1, const QPointF &p2, qreal radius)
{
    const QPointF p0 = path.elementCount() > 0 ? path.currentPosition() : p1;
    const QPointF v1 = p0 - p1;
    const QPointF v2 = p2 - p1;
    const qreal l1 = length(v1);
    const qreal l2 = length(v2);
    const qreal cross = v1.x() * v2.y() - v1.y() * v2.x();
    // With no radius, a leg of no length or legs in one line there is no arc to fit, so the path
    // runs straight to the corner.
    if (radius <= 0 || l1 == 0 || l2 == 0 || qFuzzyIsNull(cross / (l1 * l2))) {
        path.lineTo(p1);
        return;
    }
    const QPointF u1 = v1 / l1;
    const QPointF u2 = v2 / l2;
    // Rounding can push the product just past 1, where acos gives NaN.
    const qreal cosTheta = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const qreal halfTheta = std::acos(cosTheta) / 2;
    const qreal toTangent = radius / std::tan(halfTheta);
    const QPointF t1 = p1 + u1 * toTangent;
    const QPointF t2 = p1 + u2 * toTangent;
    const QPointF bisector = (u1 + u2) / length(u1 + u2);
    const QPointF centre = p1 + bisector * (radius / std::sin(halfTheta));
    path.lineTo(t1);
    const qreal start = screenAngle(centre, t1);
    qreal sweep = screenAngle(centre, t2) - start;
    // Takes the short way round: a bottom-left corner goes from -90 to 180, and its 270 becomes
    // -90.
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, sweep);
}

QPainterPath specificRoundedCornerRectangle(const QRectF &rect, qreal radius, RectCorner corners)
{
    const qreal tl = corners.contains(RectCorner::topLeft()) ? radius : 0;
    const qreal tr = corners.contains(RectCorner::topRight()) ? radius : 0;
    const qreal br = corners.contains(RectCorner::bottomRight()) ? radius : 0;
    const qreal bl = corners.contains(RectCorner::bottomLeft()) ? radius : 0;
    const qreal minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();

    QPainterPath path;
    path.moveTo(minX, minY + tl);
    // For a square corner both points coincide, and addTangentArc falls back to a plain line to
    // the corner.
    addTangentArc(path, {minX, minY}, {minX + tl, minY}, radius);
    path.lineTo(maxX - tr, minY);
    addTangentArc(path, {maxX, minY}, {maxX, minY + tr}, radius);
    path.lineTo(maxX, maxY - br);
    addTangentArc(path, {maxX, maxY}, {maxX - br, maxY}, radius);
    path.lineTo(minX + bl, maxY);
    addTangentArc(path, {minX, maxY}, {minX, maxY - bl}, radius);
    path.closeSubpath();
    return path;
}

QPainterPath edgeBorder(const QRectF &rect, qreal width, const QList<Edge> &edges)
{
    QPainterPath path;
    for (Edge edge : edges) {
        switch (edge) {
        case Edge::top: path.addRect(rect.left(), rect.top(), rect.width(), width); break;
        case Edge::leading: path.addRect(rect.left(), rect.top(), width, rect.height()); break;
        // Bars lie inside the rectangle, so the far edges start one width before the end.
        case Edge::bottom: path.addRect(rect.left(), rect.bottom() - width, rect.width(), width); break;
        case Edge::trailing: path.addRect(rect.right() - width, rect.top(), width, rect.height()); break;
        }
    }
    return path;
}

namespace {
class CornerClip : public QObject {
public:
    CornerClip(QWidget *widget, qreal radius, RectCorner corners)
        : QObject(widget), m_radius(radius), m_corners(corners)
    {
        widget->installEventFilter(this);
        // Applied at once, as a widget that already has its final size may get no resize event.
        apply(widget);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply(static_cast<QWidget *>(watched));
        // The event is only observed; the widget still handles it.
        return false;
    }

private:
    void apply(QWidget *widget)
    {
        const QPainterPath shape = specificRoundedCornerRectangle(QRectF(widget->rect()), m_radius, m_corners);
        // A mask works in whole pixels, so the curve is flattened to a polygon with integer
        // points.
        widget->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    qreal m_radius;
    RectCorner m_corners;
};
} // namespace

void clipToCorners(QWidget *widget, qreal radius, RectCorner corners)
{
    // The widget is the parent and deletes the filter with itself.
    if (widget)
        new CornerClip(widget, radius, corners);
}

} // namespace qw::kit
