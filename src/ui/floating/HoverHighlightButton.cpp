#include "HoverHighlightButton.h"

#include "ui/kit/Palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qw {

HoverHighlightButton::HoverHighlightButton(QWidget *label, QWidget *parent) : QAbstractButton(parent), m_label(label)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->addWidget(label);
    label->setParent(this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade.setDuration(fadeMs);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_level = v.toReal();
        update();
    });
}

QSize HoverHighlightButton::sizeHint() const { return layout()->sizeHint(); }

void HoverHighlightButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_fade.stop();
    m_fade.setStartValue(m_level);
    m_fade.setEndValue(hovered ? 1.0 : 0.0);
    m_fade.start();
}

void HoverHighlightButton::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    update();
}

// A disabled row is still told of the pointer: it shows no hover for it, as it takes no click.
void HoverHighlightButton::enterEvent(QEnterEvent *) { setHovered(isEnabled()); }
void HoverHighlightButton::leaveEvent(QEvent *) { setHovered(false); }

void HoverHighlightButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setHovered(isEnabled() && underMouse());
}

void HoverHighlightButton::paintEvent(QPaintEvent *)
{
    // The keyboard's current row is shown also while disabled (where the keys are); the
    // pointer's only on a row it can press.
    const qreal level = m_current ? 1.0 : isEnabled() ? m_level : 0.0;
    if (level <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = kit::palette::ink();
    fill.setAlphaF(float(hoverOpacity * level));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, fill);
}

} // namespace qw
