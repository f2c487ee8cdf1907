#include "Palette.h"

namespace qw::kit {

QColor colorFromHex(QStringView hex)
{
    auto isAlnum = [](QChar c) { return c.isLetterOrNumber(); };
    qsizetype begin = 0, end = hex.size();
    while (begin < end && !isAlnum(hex[begin]))
        ++begin;
    while (end > begin && !isAlnum(hex[end - 1]))
        --end;
    const QStringView digits = hex.mid(begin, end - begin);
    const QColor fallback(1, 1, 0, 1);
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    if (!ok)
        return fallback;
    int a = 255, r = 0, g = 0, b = 0;
    switch (digits.size()) {
    case 3:
        r = int((value >> 8) & 0xF) * 17;
        g = int((value >> 4) & 0xF) * 17;
        b = int(value & 0xF) * 17;
        break;
    case 6:
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    case 8:
        a = int((value >> 24) & 0xFF);
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    default:
        return fallback;
    }
    return QColor(r, g, b, a);
}

namespace palette {
QColor ink() { return colorFromHex(u"0F1115"); }
QColor primaryText() { return colorFromHex(u"0F1115"); }
QColor bodyText() { return colorFromHex(u"3A4150"); }
QColor mutedText() { return colorFromHex(u"9AA3B7"); }
QColor borderGray() { return colorFromHex(u"DBDFE6"); }
QColor surfaceWhite() { return colorFromHex(u"FFFFFF"); }
QColor contentBackground() { return colorFromHex(u"F1F3F5"); }
QColor iconSlate() { return colorFromHex(u"374957"); }
QColor accentBlue() { return colorFromHex(u"0080FF"); }
QColor accentBlueFill() { return colorFromHex(u"D8EBFF"); }
QColor accentBlueStroke() { return colorFromHex(u"EDF6FF"); }

QColor systemGreen() { return colorFromHex(u"28A745"); }
QColor systemRed() { return colorFromHex(u"E5383B"); }
QColor secondaryLabel() { return QColor(0, 0, 0, 128); }
QColor controlBackground() { return colorFromHex(u"FFFFFF"); }
QColor separator() { return QColor(0, 0, 0, 26); }
} // namespace palette

} // namespace qw::kit
