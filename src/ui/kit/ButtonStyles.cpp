#include "ButtonStyles.h"

#include "Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qw::kit {

QFont buttonLabelFont()
{
    QFont font = fonts::regular12();
    font.setBold(true);
    return font;
}

QColor buttonLabelColor(ButtonStyle style)
{
    return style == ButtonStyle::White ? QColor(Qt::black) : QColor(Qt::white);
}

void applyButtonState(QPainter &painter, const QRectF &rect, ButtonStyle style, bool pressed, bool enabled)
{
    if (pressed) {
        const QPointF c = rect.center();
        painter.translate(c);
        painter.scale(buttonPressedScale, buttonPressedScale);
        painter.translate(-c);
    }
    // Only the black style reads the enabled flag.
    const bool dim = pressed || (style == ButtonStyle::Black && !enabled);
    painter.setOpacity(painter.opacity() * (dim ? buttonDimmedOpacity : 1.0));
}

void paintButtonBackground(QPainter &painter, const QRectF &rect, ButtonStyle style)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(rect, buttonCornerRadius, buttonCornerRadius);
    QColor fill;
    switch (style) {
    case ButtonStyle::White: fill = Qt::white; break;
    case ButtonStyle::Black: fill = Qt::black; break;
    case ButtonStyle::Green: fill = palette::systemGreen(); break;
    case ButtonStyle::Red: fill = palette::systemRed(); break;
    }
    painter.fillPath(shape, fill);
    if (style == ButtonStyle::White) {
        QPen pen(palette::borderGray(), 1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, buttonCornerRadius, buttonCornerRadius);
    }
}

StyledButton::StyledButton(const QString &text, ButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(style)
{
    setText(text);
    setFont(buttonLabelFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label is the button's name for screen readers and tests.
    setAccessibleName(text);
}

QSize StyledButton::sizeHint() const
{
    return plateSize(QFontMetricsF(font()).size(Qt::TextSingleLine, text())).toSize();
}

QSizeF plateSize(const QSizeF &label)
{
    return QSizeF(std::ceil(label.width() + 2 * buttonHorizontalPadding),
                  std::ceil(label.height() + 2 * buttonVerticalPadding));
}

void StyledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    applyButtonState(painter, r, m_style, isDown(), isEnabled());
    paintButtonBackground(painter, r, m_style);
    painter.setPen(buttonLabelColor(m_style));
    painter.setFont(font());
    painter.drawText(r, Qt::AlignCenter, text());
}

} // namespace qw::kit
