#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace qw::kit {

// Stack spacings besides the steps around the padding (Style.h: smallSpacing 4,
// defaultSpacing 8, mediumSpacing 12, largeSpacing 16, sectionSpacing 24), so that views
// name every space they leave.
inline constexpr int noSpacing = 0;       // parts that touch: a page's column, a bar beside its content
inline constexpr int lineSpacing = 2;     // the lines of one text block: a title and its subtitle
inline constexpr int compactSpacing = 6;  // a symbol beside its text, the lines of a header
inline constexpr int formRowSpacing = 14; // the rows of a settings card
inline constexpr int blockSpacing = 20;   // the blocks of a page or a sheet

// Corner radii of the rounded shapes views draw.
inline constexpr qreal badgeRadius = 4;
inline constexpr qreal smallCardRadius = 8;
inline constexpr qreal cardRadius = 10;
inline constexpr qreal largeCardRadius = 12;

// Style sheets of the few looks drawn by the desktop's style with a rule of their own.
// A label on a tint of `tint` (at opacity 0.1), rounded at badgeRadius.
QString badgeStyleSheet(const QColor &tint);
// A flat push button in the highlight colour, dimmed when disabled: a link.
QString linkButtonStyleSheet();
// A tool button with neither border nor background; `padding`, when given, in pixels.
QString bareToolButtonStyleSheet(std::optional<int> padding = std::nullopt);
// A flat line (a frame used as a divider) in `color`.
QString lineStyleSheet(const QColor &color);
// A borderless push button on `background` at opacity `backgroundAlpha`, its text in
// `foreground`, rounded at 6 and padded 6 x 10: a small pill.
QString pillButtonStyleSheet(const QColor &background, qreal backgroundAlpha, const QColor &foreground);
// A label's text in `color`, its alpha kept.
QString textColorStyleSheet(const QColor &color);

} // namespace qw::kit
