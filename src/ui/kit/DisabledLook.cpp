/*
 * Fades a widget while it is disabled by switching an opacity effect on and off. An event filter
 * follows the enabled state, and both helper objects belong to the control and go with it.
 */
#include "DisabledLook.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace qw::kit {

namespace {
void applyLook(QWidget *control, QGraphicsOpacityEffect *effect)
{
    // Off while enabled: the control paints as it always does, pixel for pixel.
    effect->setEnabled(!control->isEnabled());
}

class DisabledLookFilter : public QObject {
public:
    DisabledLookFilter(QWidget *control, QGraphicsOpacityEffect *effect) : QObject(control), m_effect(effect) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Also sent when a parent's change disables the control.
        if (event->type() == QEvent::EnabledChange)
            applyLook(static_cast<QWidget *>(watched), m_effect);
        return false;
    }

private:
    QGraphicsOpacityEffect *m_effect;
};
} // namespace

void followDisabledLook(QWidget *control)
{
    auto *effect = new QGraphicsOpacityEffect(control);
    effect->setOpacity(disabledOpacity);
    control->setGraphicsEffect(effect);
    control->installEventFilter(new DisabledLookFilter(control, effect));
    // A control that is disabled already gets no change event, so its look is set here once.
    applyLook(control, effect);
}

} // namespace qw::kit
