#pragma once

#include <QColor>
#include <QStringView>

namespace qw::kit {

// sRGB colour from a hex text: 3 digits (RGB, each times 17), 6 (RRGGBB) or 8 (AARRGGBB).
// Characters that are neither letters nor digits are trimmed from both ends; any other
// length gives the fallback (alpha 1, red 1, green 1, blue 0 on the 0-255 scale).
QColor colorFromHex(QStringView hex);

namespace palette {
QColor ink();                // 0F1115
QColor primaryText();        // 0F1115
QColor bodyText();           // 3A4150
QColor mutedText();          // 9AA3B7
QColor borderGray();         // DBDFE6
QColor surfaceWhite();       // FFFFFF
QColor contentBackground();  // F1F3F5
QColor iconSlate();          // 374957
QColor accentBlue();         // 0080FF
QColor accentBlueFill();     // D8EBFF
QColor accentBlueStroke();   // EDF6FF

// Stand-ins for the platform's named colours on this desktop.
QColor systemGreen();
QColor systemRed();
QColor secondaryLabel();
QColor controlBackground();
QColor separator();
} // namespace palette

} // namespace qw::kit
