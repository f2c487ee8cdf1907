#pragma once

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

namespace qw::kit {

// A set of corners as bits of one integer (top left 1, top right 2, bottom right 4,
// bottom left 8), in screen coordinates: y grows downward.
struct RectCorner {
    qint64 rawValue = 0;

    static constexpr RectCorner topLeft() { return {1}; }
    static constexpr RectCorner topRight() { return {2}; }
    static constexpr RectCorner bottomRight() { return {4}; }
    static constexpr RectCorner bottomLeft() { return {8}; }
    static constexpr RectCorner allCorners() { return {15}; }

    constexpr bool contains(RectCorner other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isDisjoint(RectCorner other) const { return (rawValue & other.rawValue) == 0; }
    constexpr bool isSubset(RectCorner other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr RectCorner operator|(RectCorner o) const { return {rawValue | o.rawValue}; }
    constexpr RectCorner operator&(RectCorner o) const { return {rawValue & o.rawValue}; }
    constexpr RectCorner operator^(RectCorner o) const { return {rawValue ^ o.rawValue}; }
    constexpr void insert(RectCorner o) { rawValue |= o.rawValue; }
    constexpr void remove(RectCorner o) { rawValue &= ~o.rawValue; }
    constexpr bool operator==(const RectCorner &) const = default;
};

// Appends the arc-to-point element (PostScript arct, canvas arcTo): an arc of `radius`
// tangent to the line from the current point to `p1` and to the line from `p1` to `p2`,
// preceded by the straight piece up to the first tangent point. Where the points coincide
// or lie on one line, or the radius is 0, it is a line to `p1`: the corner stays square.
void addTangentArc(QPainterPath &path, const QPointF &p1, const QPointF &p2, qreal radius);

// A rectangle rounded with `radius` only at the chosen corners, drawn clockwise from the
// left side below the top-left corner. The radius is used as given, not limited to the sides.
QPainterPath specificRoundedCornerRectangle(const QRectF &rect, qreal radius, RectCorner corners);

enum class Edge { top, leading, bottom, trailing };

// Strips of `width` along the chosen edges, inside the rectangle, one per entry in order.
QPainterPath edgeBorder(const QRectF &rect, qreal width, const QList<Edge> &edges);

// Clips a widget (and its children) to the rounded-corner rectangle of its size, following
// its resizes.
void clipToCorners(QWidget *widget, qreal radius, RectCorner corners);

} // namespace qw::kit
