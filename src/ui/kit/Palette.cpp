/*
 * Turns hex text into colours and supplies the kit's named colours and fonts. colorFromHex trims
 * the text, scans a number from it, then lets the trimmed length alone decide how that number
 * splits into channels. The named colours and fonts are built from fixed values on each call and
 * share no state.
 */
#include "Palette.h"

#include "Style.h"
#include "core/Helpers.h"

namespace qw::kit {

namespace {
// Takes a whole code point, because half of a surrogate pair has no letter or number category of
// its own.
bool keptAtEnds(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // -1 marks a character that is no hex digit; 0 is a valid digit and could not serve.
    return -1;
}

quint64 scanHex(const QString &text)
{
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows it. Otherwise the scan reads the leading
    // 0 and stops at the x, giving 0.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        value = (value << 4) | quint64(d);
    }
    return value;
}
} // namespace

QColor colorFromHex(QStringView hex)
{
    // Trim by code points, so a letter outside the basic plane counts as a letter.
    const QList<uint> points = hex.toUcs4();
    // Text with nothing to keep leaves begin equal to end, so the trimmed string is empty and
    // takes the fallback below. "#1E90FF" loses only its "#".
    qsizetype begin = 0, end = points.size();
    while (begin < end && !keptAtEnds(points[begin]))
        ++begin;
    while (end > begin && !keptAtEnds(points[end - 1]))
        --end;
    const QString trimmed =
        QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + begin, end - begin);

    // The scan may stop before the end while the length still counts every character: "12g" scans
    // as 0x12 but has length 3, giving red 0, green 17 and blue 34. A "0x" prefix counts towards
    // the length too, so "0xF" is read as the short form 00F.
    const quint64 v = scanHex(trimmed);
    int a = 0, r = 0, g = 0, b = 0;
    switch (graphemeCount(trimmed)) {
    case 3:
        a = 255;
        // Multiplying by 17 repeats the digit: 8 becomes 136, which is 0x88, and 15 becomes 255.
        // Three characters hold at most three digits, so the top shift needs no mask.
        r = int(v >> 8) * 17;
        g = int((v >> 4) & 15) * 17;
        b = int(v & 15) * 17;
        break;
    case 6:
        a = 255;
        // At most six digits were scanned, so the shifted value stays within 255.
        r = int(v >> 16);
        g = int((v >> 8) & 255);
        b = int(v & 255);
        break;
    case 8:
        a = int(v >> 24);
        r = int((v >> 16) & 255);
        g = int((v >> 8) & 255);
        b = int(v & 255);
        break;
    default: a = 1, r = 1, g = 1, b = 0; break;
    }
    // Channels are on the 0-255 scale up to here; fromRgbF expects 0 to 1.
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a / 255.0));
}

QSizeF scaled(const QSizeF &size, qreal factor) { return QSizeF(size.width() * factor, size.height() * factor); }

namespace palette {
QColor accentBlueStroke() { return colorFromHex(u"EDF6FF"); }
QColor accentBlue() { return colorFromHex(u"0080FF"); }
QColor surfaceSubtle() { return colorFromHex(u"F9FAFB"); }
QColor nearBlack() { return colorFromHex(u"0F1115"); }
QColor primaryText() { return colorFromHex(u"0F1115"); }
QColor lightGray() { return colorFromHex(u"F2F3F5"); }
QColor pureWhite() { return colorFromHex(u"FFFFFF"); }
QColor accentBlueFill() { return colorFromHex(u"D8EBFF"); }
QColor iconSlate() { return colorFromHex(u"374957"); }
QColor contentBackground() { return colorFromHex(u"F1F3F5"); }
QColor borderGray() { return colorFromHex(u"DBDFE6"); }
QColor ink() { return colorFromHex(u"0F1115"); }
QColor surfaceWhite() { return colorFromHex(u"FFFFFF"); }
QColor bodyText() { return colorFromHex(u"3A4150"); }
QColor mutedText() { return colorFromHex(u"9AA3B7"); }
QColor paleGray() { return colorFromHex(u"EAECF0"); }
QColor midGray() { return colorFromHex(u"C3C9D5"); }

QColor systemGreen() { return colorFromHex(u"28A745"); }
QColor systemRed() { return colorFromHex(u"E5383B"); }
QColor systemGray() { return colorFromHex(u"8E8E93"); }
QColor systemOrange() { return colorFromHex(u"FF9500"); }
QColor systemBlue() { return colorFromHex(u"007AFF"); }
// Follows systemBlue, so changing that colour changes the accent as well.
QColor accent() { return systemBlue(); }
QColor label() { return colorFromHex(u"262626"); }
// Black at alpha 128 of 255, about half, so the colour beneath shows through; the two at alpha 26
// are about a tenth.
QColor secondaryLabel() { return QColor(0, 0, 0, 128); }
QColor quaternaryLabel() { return QColor(0, 0, 0, 26); }
QColor windowBackground() { return colorFromHex(u"ECECEC"); }
QColor controlBackground() { return colorFromHex(u"FFFFFF"); }
QColor separator() { return QColor(0, 0, 0, 26); }
} // namespace palette

namespace fonts {

// These fix only pixel size and weight; the rest of the font comes from systemFont.
QFont bold20() { return systemFont(20, QFont::Bold); }
QFont bold34() { return systemFont(34, QFont::Bold); }
QFont medium26() { return systemFont(26, QFont::Medium); }
QFont bold26() { return systemFont(26, QFont::Bold); }
QFont semibold16() { return systemFont(16, QFont::DemiBold); }
QFont regular16() { return systemFont(16, QFont::Normal); }
QFont regular14() { return systemFont(14, QFont::Normal); }
QFont medium14() { return systemFont(14, QFont::Medium); }
QFont regular12() { return systemFont(12, QFont::Normal); }
} // namespace fonts

} // namespace qw::kit
