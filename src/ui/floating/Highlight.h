#pragma once

#include <QRegion>
#include <QSizeF>

class QPainter;

namespace qw {

// How the overlay draws the selection highlight. With a compositor the window is
// translucent and the highlight is a dark translucent fill with a white outline; without
// one, translucent pixels come out opaque, so the window is cut to an outline ring through a
// shape mask and only that ring is painted.
enum class HighlightMode { translucentFill, outlineMask };

inline constexpr qreal highlightCornerRadius = 6;
inline constexpr qreal highlightFillOpacity = 0.1;
inline constexpr qreal highlightStrokeWidth = 1;
inline constexpr int highlightOutlineRingWidth = 2; // outline mode: white outer, dark inner pixel

// Paints the highlight filling a W x H area at the painter's origin.
void paintHighlight(QPainter &painter, const QSizeF &size, HighlightMode mode);
// The window shape for outline mode: a ring of highlightOutlineRingWidth pixels along the
// rounded rectangle of `size`. Empty for sizes too small to hold a ring.
QRegion highlightOutlineMask(const QSize &size);

} // namespace qw
