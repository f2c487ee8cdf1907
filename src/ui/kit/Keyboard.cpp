/*
 * An event filter on the application object sees input before the widgets do. It records whether a
 * key or a pointer press came last, and turns Return or Enter on a focused button into a click.
 * The focus helpers read that record to choose a focus reason, so applyApplicationKeys must run
 * first; until then the record stays at pointer.
 */
#include "Keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace qw::kit {

namespace {
bool keyboardLast = false;

// A push button that presses itself on Return: the default button, or any in a dialog.
bool pressesItselfOnReturn(const QAbstractButton *button)
{
    const auto *push = qobject_cast<const QPushButton *>(button);
    return push && (push->autoDefault() || push->isDefault());
}

class KeyConventions final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            keyboardLast = true;
            auto *key = static_cast<QKeyEvent *>(event);
            const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Keypad Enter carries the keypad modifier, so that bit is masked out. Ctrl+Return and
            // the repeats of a held key pass through.
            if (!returnKey || key->isAutoRepeat() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
                break;
            auto *button = qobject_cast<QAbstractButton *>(watched);
            // The filter also sees the key on its way through other objects, so only the focused
            // button itself counts.
            if (!button || button != QApplication::focusWidget() || !button->isEnabled() ||
                pressesItselfOnReturn(button))
                break;
            // As Space does: drawn pressed for a moment, then clicked.
            button->animateClick();
            // Consumed here, or the key would go on to the parents, where a dialog could press its
            // default button too.
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: keyboardLast = false; break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void applyApplicationKeys()
{
    // The pointer clears itself when the application deletes the filter, so a later application
    // object gets a new one and repeated calls do nothing.
    static QPointer<KeyConventions> conventions;
    if (!conventions && qApp) {
        conventions = new KeyConventions(qApp);
        qApp->installEventFilter(conventions);
    }
}

bool lastInputWasKeyboard() { return keyboardLast; }

Qt::FocusReason movedFocusReason() { return keyboardLast ? Qt::TabFocusReason : Qt::OtherFocusReason; }

void passFocus(QWidget *leaving, QWidget *to)
{
    if (!leaving || !to)
        return;
    // The window's own focus widget is known even while the window is inactive, unlike the
    // application's.
    QWidget *focus = leaving->window()->focusWidget();
    if (focus && (focus == leaving || leaving->isAncestorOf(focus)) && to->isEnabled())
        to->setFocus(movedFocusReason());
}

QWidget *firstControl(QWidget *area)
{
    if (!area)
        return nullptr;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to
    // `area`. Visibility is judged relative to `area`, which may itself still be hidden.
    for (QWidget *w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain())
        if (area->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(area))
            return w;
    return nullptr;
}

} // namespace qw::kit
