/*
 * Draws a bordered button from a style value, styles line edits through a style sheet and sets
 * content in a titled, rounded panel. The button measures itself in sizeHint and draws in
 * paintEvent; both take the icon's size from imageSize and use the same paddings and spacing, so a
 * change to one has to be made in the other or the text no longer fits. The field styling and the
 * panel work without the button.
 */
#include "AccountButtonStyle.h"

#include "ButtonStyles.h"
#include "Images.h"
#include "Palette.h"
#include "Style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace qw {

AccountButtonStyle AccountButtonStyle::outlined(std::optional<QString> imageName)
{
    return {kit::palette::ink(), QColor(Qt::white), kit::palette::borderGray(), 8, std::move(imageName)};
}

AccountButton::AccountButton(const QString &text, AccountButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(std::move(style))
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so a layout gives the button its sizeHint and does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The keyboard's focus, which the plate does not draw.
    kit::showFocusRing(this, m_style.cornerRadius);
}

// Without an image name the size is invalid, which the callers test before they reserve room or
// draw. A name with no path counts as 16 x 16; otherwise it is the size the icon really has within
// 16 x 16, which can be smaller on one side for a picture that is not square.
QSize AccountButton::imageSize() const
{
    if (!m_style.imageName)
        return {};
    const QString path = kit::imagePath(*m_style.imageName);
    return path.isEmpty() ? QSize(16, 16) : QIcon(path).actualSize(QSize(16, 16));
}

QSize AccountButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    const QSize image = imageSize();
    const qreal width = text.width() + (image.isValid() ? image.width() + AccountButtonStyle::imageSpacing : 0);
    const qreal height = qMax(text.height(), image.isValid() ? image.height() : 0);
    // The extra 1 makes up for the half pixel that paintEvent takes off each side, so the inner
    // area is no smaller than what was measured; rounding up keeps fractions from cutting the
    // text.
    return QSize(qCeil(width + 2 * AccountButtonStyle::horizontalPadding + 1),
                 qCeil(height + 2 * AccountButtonStyle::verticalPadding + 1));
}

void AccountButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 wide border covers whole pixels instead of straddling two, and none
    // of it falls outside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Moving the origin to the centre and back makes the button shrink towards its middle; scaling
    // alone would pull it to the top left corner. The scale and opacity hold for everything
    // painted below, icon and text included.
    if (isDown()) {
        p.translate(r.center());
        p.scale(AccountButtonStyle::pressedScale, AccountButtonStyle::pressedScale);
        p.translate(-r.center());
        p.setOpacity(AccountButtonStyle::pressedOpacity);
    }
    QPainterPath shape;
    shape.addRoundedRect(r, m_style.cornerRadius, m_style.cornerRadius);
    p.fillPath(shape, m_style.backgroundColor);
    p.setPen(QPen(m_style.borderColor, 1));
    p.drawPath(shape);

    const QRectF inner = r.adjusted(AccountButtonStyle::horizontalPadding, AccountButtonStyle::verticalPadding,
                                    -AccountButtonStyle::horizontalPadding, -AccountButtonStyle::verticalPadding);
    // The left edge of what is drawn next: the image moves it on by its width and the spacing, and
    // the text gets the rest of the inner width.
    qreal x = inner.left();
    if (const QSize image = imageSize(); image.isValid()) {
        const QPixmap tinted =
            kit::tintedSymbol(*m_style.imageName, QSizeF(image), m_style.foregroundColor, devicePixelRatioF());
        p.drawPixmap(QPointF(x, inner.center().y() - image.height() / 2.0), tinted);
        x += image.width() + AccountButtonStyle::imageSpacing;
    }
    p.setPen(m_style.foregroundColor);
    p.drawText(QRectF(x, inner.top(), inner.right() - x, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

namespace {
// Writes the alpha as a fraction from 0 to 1, so opaque white becomes "rgba(255, 255, 255, 1)".
QString cssColor(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
} // namespace

void AccountTextFieldModifier::apply(QLineEdit *field) const
{
    // A style sheet's border takes the place of the desktop's frame: the fill is clipped to
    // the rounded outline, and the padding lies inside it.
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Replaces any style sheet the field had. The padding asked for includes the 1 px border, so
    // 12 is written as 11, and anything below 1 becomes 0 instead of negative.
    field->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: %4px;"
                       " padding: %5px; }")
            .arg(cssColor(foregroundColor), cssColor(backgroundColor), cssColor(borderColor))
            .arg(cornerRadius)
            .arg(qMax<qreal>(0, padding - 1)));
}

RoundBox::RoundBox(const QString &title, QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(outerMargin, 0, outerMargin, 0);
    outer->setSpacing(0);
    // Clipped at 12 on all four corners, white behind.
    m_panel = new kit::RoundedPanel(Qt::white, cornerRadius, this);
    m_panel->setObjectName(QStringLiteral("roundBoxPanel"));
    outer->addWidget(m_panel);

    auto *stack = new QVBoxLayout(m_panel);
    stack->setContentsMargins(innerPadding, innerPadding, innerPadding, innerPadding);
    stack->setSpacing(spacing);
    m_title = kit::plainLabel(title, kit::fonts::medium26(), kit::palette::bodyText(), m_panel);
    stack->addWidget(m_title, 0, Qt::AlignLeft);
    // Null content leaves a panel with only its title. Otherwise the panel becomes the content's
    // parent, and so deletes it along with itself.
    if (content) {
        content->setParent(m_panel);
        stack->addWidget(content);
    }
}

} // namespace qw
