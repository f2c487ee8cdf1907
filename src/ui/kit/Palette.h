#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QStringView>

namespace qw::kit {

// sRGB colour from a hex text, with the parser's long-standing rules (callers and stored
// colours rely on them):
// - characters other than letters, marks and numbers are trimmed from both ends only;
// - the number is scanned from the start (an optional "0x"), stopping at the first character
//   that is not a hex digit; nothing read gives 0;
// - the trimmed text's length in user-perceived characters picks the form: 3 (RGB, each
//   digit repeated), 6 (RRGGBB) or 8 (AARRGGBB); any other length gives the fallback, alpha,
//   red and green 1 and blue 0 on the 0-255 scale.
QColor colorFromHex(QStringView hex);

// The size with both sides multiplied by `factor`.
QSizeF scaled(const QSizeF &size, qreal factor);

namespace palette {
QColor accentBlueStroke();  // EDF6FF
QColor accentBlue();        // 0080FF
QColor surfaceSubtle();     // F9FAFB
QColor nearBlack();         // 0F1115
QColor primaryText();       // 0F1115
QColor lightGray();         // F2F3F5
QColor pureWhite();         // FFFFFF
QColor accentBlueFill();    // D8EBFF
QColor iconSlate();         // 374957
QColor contentBackground(); // F1F3F5
QColor borderGray();        // DBDFE6
QColor ink();               // 0F1115
QColor surfaceWhite();      // FFFFFF
QColor bodyText();          // 3A4150
QColor mutedText();         // 9AA3B7
QColor paleGray();          // EAECF0
QColor midGray();           // C3C9D5

// Stand-ins for the platform's named colours on this desktop (light appearance).
QColor systemGreen();
QColor systemRed();
QColor systemGray();
QColor systemOrange();
QColor systemBlue();
QColor accent(); // the accent of prominent buttons, switches and links
QColor label();  // the default text colour
QColor secondaryLabel();
QColor quaternaryLabel();   // the faintest outline
QColor windowBackground();  // behind a window's content
QColor controlBackground(); // cards and panels over it
QColor separator();
} // namespace palette

// The system font at fixed sizes, in pixels so that they measure the same on every screen
// setting; made afresh on every read (the text styles are in Style.h).
namespace fonts {
QFont bold20();
QFont bold34();
QFont medium26();
QFont bold26();
QFont semibold16();
QFont regular16();
QFont regular14();
QFont medium14();
QFont regular12();
} // namespace fonts

} // namespace qw::kit
