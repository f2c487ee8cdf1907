/*
 * A timer that runs only between show and hide steps a phase through 0 to 11 and asks for a
 * repaint; painting turns the phase into the opacity of each spoke.
 */
#include "Spinner.h"

#include <QPainter>
#include <QtMath>

namespace qw::kit {

Spinner::Spinner(qreal diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % 12;
        update();
    });
}

QSize Spinner::sizeHint() const { return QSize(qCeil(m_diameter), qCeil(m_diameter)); }

void Spinner::showEvent(QShowEvent *) { m_timer.start(); }
void Spinner::hideEvent(QHideEvent *) { m_timer.stop(); }

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    QPen pen(QColor(60, 60, 67), qMax<qreal>(1.5, d / 10), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        QColor c = pen.color();
        // The spoke just behind the phase is the strongest: at phase 3, spoke 2 gives 11 and alpha
        // 1, spoke 3 gives 0 and alpha 0.15. Adding 12 keeps the remainder from going negative.
        c.setAlphaF(0.15 + 0.85 * (((i - m_phase + 12) % 12) / 11.0));
        pen.setColor(c);
        p.setPen(pen);
        p.drawLine(QPointF(0, -d * 0.25), QPointF(0, -d * 0.45));
        p.rotate(30);
    }
}

} // namespace qw::kit
