/*
 * Builds style sheet text from colours and measures without touching a widget; the caller applies
 * the result. Colours are written as decimal channels or as a hex name, depending on the rule.
 */
#include "LayoutNames.h"

namespace qw::kit {

namespace {
QString rgba(const QColor &c, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}
} // namespace

QString badgeStyleSheet(const QColor &tint)
{
    return QStringLiteral("QLabel { background: rgba(%1, %2, %3, 0.1); border-radius: %4px; }")
        .arg(tint.red())
        .arg(tint.green())
        .arg(tint.blue())
        .arg(badgeRadius);
}

QString linkButtonStyleSheet()
{
    return QStringLiteral("QPushButton { border: none; color: palette(highlight); }"
                          "QPushButton:disabled { color: palette(mid); }");
}

QString bareToolButtonStyleSheet(std::optional<int> padding)
{
    // No padding writes no rule at all, while a padding of 0 writes an explicit one.
    const QString padded = padding ? QStringLiteral("padding: %1; ").arg(*padding) : QString();
    return QStringLiteral("QToolButton { border: none; background: transparent; %1}").arg(padded);
}

QString lineStyleSheet(const QColor &color)
{
    return QStringLiteral("background: %1; border: none;").arg(color.name());
}

QString pillButtonStyleSheet(const QColor &background, qreal backgroundAlpha, const QColor &foreground)
{
    // The background's own alpha is ignored in favour of `backgroundAlpha`; the foreground keeps
    // its own.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                          " padding: 6px 10px; }")
        .arg(rgba(background, backgroundAlpha), rgba(foreground, foreground.alphaF()));
}

QString textColorStyleSheet(const QColor &color)
{
    // The default name format would drop the alpha. Black at alpha 128 becomes #80000000, alpha
    // first.
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

} // namespace qw::kit
