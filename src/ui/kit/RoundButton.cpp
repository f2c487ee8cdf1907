/*
 * Paints a circular icon button in layers, from disc to focus ring, and runs the stored action on
 * each click.
 */
#include "RoundButton.h"

#include "Images.h"

#include <QPainter>
#include <QPainterPath>

namespace qw::kit {

RoundButton::RoundButton(const QString &assetName, const QColor &backgroundColor, const QColor &borderColor,
                         const QColor &iconColor, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_assetName(assetName), m_background(backgroundColor), m_border(borderColor),
      m_icon(iconColor), m_action(std::move(action))
{
    // The icon is the only label; owners that know its meaning name the button better.
    setAccessibleName(assetName);
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // Calling an empty std::function would throw, so a button without an action just ignores the
    // click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void RoundButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, diameter, diameter);
    QPainterPath disc;
    disc.addEllipse(box);
    p.setClipPath(disc);
    // Fills the whole square; the clip cuts it to the disc.
    p.fillRect(box, m_background);
    // Stroked on the circle's edge: the clip leaves its inner half.
    p.setPen(QPen(m_border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
    // Centred by its natural size: an icon 16 wide starts at (40 - 16) / 2 = 12.
    const QSizeF natural = imageNaturalSize(m_assetName);
    const QPixmap icon = tintedSymbol(m_assetName, natural, m_icon, devicePixelRatioF());
    if (!icon.isNull())
        p.drawPixmap(QPointF((diameter - natural.width()) / 2, (diameter - natural.height()) / 2), icon);
    // Moved in by half the pen's width, so the 2-pixel ring ends at the clip's edge and is not
    // cut.
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

} // namespace qw::kit
