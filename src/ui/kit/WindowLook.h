#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace qw::kit {

// The look every window of the application shares, set up in one place so that ui-gallery
// draws what a person sees: the Fusion style (light whatever the desktop's theme), the
// palette below and the body text style as the application font. The style, palette and font
// are kept: a change of the desktop's theme, palette, style or font while the program runs is
// undone, on the application and on every widget that the desktop handed a palette of its own.
void applyApplicationLook();
// The light palette: the window background behind content, white cards and fields, dark
// text, the accent for selections and links.
QPalette applicationPalette();
// A top-level window: its own background, painted in the window background colour.
void applyWindowLook(QWidget *window);
// A widget that paints `color` behind its children; they inherit it as their window colour,
// so a child that fills its background matches it.
void applyBackground(QWidget *widget, const QColor &color);
// Gives a widget a palette of its own, and keeps it: a desktop that hands every widget its
// palette while the program runs (qt6ct does, with its colour scheme) has it put back, as the
// application's look is.
void setOwnPalette(QWidget *widget, const QPalette &palette);

} // namespace qw::kit
