#pragma once

#include "WindowSystem.h"

#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <optional>

namespace qw::placement {

using namespace std::chrono_literals;

// Where a floating window with nothing to show waits: off every screen, invisible.
inline const QRectF parkingFrame{-10000, -10000, 50, 50};
inline constexpr qreal hiddenAlpha = 0.0;
inline constexpr qreal shownAlpha = 1.0;
inline constexpr qreal minimumActionWidth = 50;
inline constexpr qreal minimumActionHeight = 50;
inline constexpr qreal screenMargin = 10;
inline constexpr qreal sizeReserve = 20;
inline constexpr std::chrono::milliseconds placementDelay = 50ms;
inline constexpr std::chrono::milliseconds firstResizeDelay = 100ms;

inline constexpr qreal mainWindowWidth = 900;
inline constexpr qreal mainWindowHeight = 600;
inline const QRectF fallbackScreenFrame{0, 0, 1920, 1080};

// Strict overlap of two rectangles (touching edges do not intersect).
bool intersects(const QRectF &a, const QRectF &b);

// Moves and shrinks `rect` into the visible frame of the first screen whose frame it
// intersects (else the main screen), 10 inside every edge and at most 20 smaller than it;
// unchanged when there is no screen at all.
QRectF clampToScreen(const QRectF &rect, const QList<ScreenInfo> &screens, const std::optional<ScreenInfo> &mainScreen);

// The action window's frame before clamping: lower-left corner on the selection's lower-left
// corner, at least 50 x 50.
QRectF actionFrame(const QPointF &selectionOrigin, const QSizeF &size);

// The selection as a rectangle whose origin is its lower-left corner. ElementInfo.frame keeps
// its origin on the top-left corner (y up), so the lower edge is y - height.
QRectF selectionRect(const QRectF &elementFrame);

// The overlay window covers the selection exactly.
QRectF overlayFrame(const QRectF &selection);

// The main window, 900 x 600, centred in the main screen's visible frame (or the fallback
// 1920 x 1080 frame); not clamped, so a small screen gives a negative offset.
QRectF centredMainFrame(const std::optional<QRectF> &visibleFrame);

} // namespace qw::placement
