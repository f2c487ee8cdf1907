/*
 * Animates the dots by elapsed time, not by counting frames: the timer only asks for repaints, and
 * each paint works out every dot's scale from the time since the widget was shown. Late frames
 * therefore cost smoothness, not speed. Showing starts the clock and the timer together and hiding
 * ends both, so each showing begins with the dots at rest.
 */
#include "TypingIndicator.h"

#include "Palette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qw::kit {

TypingIndicator::TypingIndicator(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_frames.setInterval(frameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize TypingIndicator::sizeHint() const
{
    // Three dots and two gaps make 3 x 8 + 2 x 4 = 32, so the pill is 56 x 24 with its padding.
    const qreal row = dotCount * dotSize + (dotCount - 1) * dotSpacing;
    return QSize(int(row + 2 * horizontalPadding), int(dotSize + 2 * verticalPadding));
}

qreal TypingIndicator::dotScale(int index, qreal elapsedSeconds)
{
    const qreal t = elapsedSeconds - index * dotDelaySeconds;
    if (t <= 0)
        return 1 + restOffset;
    // For dot 1 at 0.5 s, t is 0.3 and half of leg 0 is done: scale 1.15, growing. At 1.1 s, t is
    // 0.9, halfway through leg 1: 1.15 again, shrinking.
    const qreal legs = t / legSeconds;
    const qreal leg = std::floor(legs);
    const qreal within = legs - leg;
    static const QEasingCurve easing(QEasingCurve::InOutQuad);
    const qreal progress = easing.valueForProgress(within);
    // Even legs swell, odd legs shrink back.
    const qreal towards = (qint64(leg) % 2 == 0) ? progress : 1 - progress;
    return 1 + restOffset + (animatedOffset - restOffset) * towards;
}

QPointF TypingIndicator::dotCentre(int index)
{
    return QPointF(horizontalPadding + index * (dotSize + dotSpacing) + dotSize / 2, verticalPadding + dotSize / 2);
}

qreal TypingIndicator::elapsedSeconds() const { return m_shownFor.isValid() ? m_shownFor.elapsed() / 1000.0 : 0; }

void TypingIndicator::showEvent(QShowEvent *)
{
    m_shownFor.start();
    m_frames.start();
}

void TypingIndicator::hideEvent(QHideEvent *)
{
    m_frames.stop();
    m_shownFor.invalidate();
}

void TypingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF pill(sizeHint());
    const QRectF pillRect(QPointF((width() - pill.width()) / 2, (height() - pill.height()) / 2), pill);
    QColor fill = palette::systemGray();
    fill.setAlphaF(0.1f);
    QPainterPath shape;
    // At a height of 24 the limit is 12, below cornerRadius, so the ends are half circles.
    const qreal radius = std::min(cornerRadius, pill.height() / 2);
    shape.addRoundedRect(pillRect, radius, radius);
    painter.fillPath(shape, fill);

    QColor dot = palette::systemGray();
    dot.setAlphaF(0.6f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    const qreal elapsed = elapsedSeconds();
    for (int i = 0; i < dotCount; ++i) {
        const qreal d = dotSize * dotScale(i, elapsed);
        // dotCentre counts from the pill's corner, which moves when the widget is larger than its
        // hint.
        const QPointF c = dotCentre(i) + pillRect.topLeft();
        painter.drawEllipse(c, d / 2, d / 2);
    }
}

} // namespace qw::kit
