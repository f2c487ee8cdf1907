/*
 * Paints a white rounded square with the logo in its centre, using the shared button style, and
 * names the opening shortcut in its tooltip.
 */
#include "ActionIdleButton.h"

#include "ActionView.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"

#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>

namespace qw {

ActionIdleButton::ActionIdleButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Show suggestions"));
    setToolTip(tr("Show suggestions (%1)").arg(QKeySequence(openShortcut()).toString(QKeySequence::NativeText)));
}

QKeyCombination ActionIdleButton::openShortcut()
{
    return QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space);
}

void ActionIdleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), ActionView::cornerRadius, ActionView::cornerRadius);
    painter.setClipPath(clip);
    // The styled label: logo frame plus the style's padding, centred in the square.
    const QSizeF styled = kit::plateSize(QSizeF(logoSize, logoSize));
    // With a 72 x 56 label the origin is (50 - 72) / 2 = -11 and (50 - 56) / 2 = -3, so the label
    // starts outside the square on both axes.
    const QRectF labelRect(QPointF((size - styled.width()) / 2, (size - styled.height()) / 2), styled);
    // Comes before the background and the logo, since painter state affects only what is drawn
    // after it.
    kit::applyButtonState(painter, labelRect, kit::ButtonStyle::White, isDown(), true);
    kit::paintButtonBackground(painter, labelRect, kit::ButtonStyle::White);
    const QPixmap logo = kit::image(QStringLiteral("logo_mid"), QSizeF(logoSize, logoSize), devicePixelRatioF());
    // (50 - 40) / 2.0 leaves 5 on each side.
    const QPointF logoOrigin((size - logoSize) / 2.0, (size - logoSize) / 2.0);
    painter.drawPixmap(logoOrigin, logo);
}

} // namespace qw
