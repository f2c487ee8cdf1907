/*
 * Presents the buttons inside an ActionView to assistive tools through Qt's accessibility
 * interfaces. Once installFactory has run, Qt asks the factory for an interface, and a button with
 * an ActionView above it gets one that works out focus and selection from the view's current
 * choice at each query. This class stores no state of its own, so the answer follows the view as
 * it stands when asked.
 */
#include "MenuChoiceAccessible.h"

#include "ActionView.h"

#include <QAbstractButton>
#include <QKeySequence>

namespace qw {

namespace {
// Searches upwards from the object's parent and gives the nearest ActionView, or null for a null
// object or one outside such a view.
ActionView *menuOf(const QObject *object)
{
    for (QObject *up = object ? object->parent() : nullptr; up; up = up->parent())
        if (auto *view = qobject_cast<ActionView *>(up))
            return view;
    return nullptr;
}

QAccessibleInterface *menuChoiceFactory(const QString &, QObject *object)
{
    // Asked for each class of the object's chain, most derived first: the first answer holds.
    auto *button = qobject_cast<QAbstractButton *>(object);
    // A null answer leaves the object to other factories and to Qt's own interfaces.
    if (!button || !menuOf(button))
        return nullptr;
    return new MenuChoiceAccessible(button);
}
} // namespace

MenuChoiceAccessible::MenuChoiceAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

void MenuChoiceAccessible::installFactory()
{
    // The initialiser of a local static runs once, so repeated calls do not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(menuChoiceFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAbstractButton *MenuChoiceAccessible::button() const { return static_cast<QAbstractButton *>(widget()); }

bool MenuChoiceAccessible::isCurrent() const
{
    // Looked up each time, because the button may have been moved out of the menu since this
    // interface was made.
    const ActionView *view = menuOf(button());
    return view && view->currentChoice() == button();
}

QAccessible::State MenuChoiceAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = button()->isDown();
    // The idle button is reached by its shortcut, never by the ring.
    if (qobject_cast<ActionIdleButton *>(button()))
        return s;
    s.focusable = true;
    s.selectable = true;
    s.focused = isCurrent();
    s.selected = isCurrent();
    return s;
}

QStringList MenuChoiceAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    // A disabled button offers no press; doAction tests this again, since the button may be
    // disabled after the names were read.
    if (button()->isEnabled())
        names.prepend(pressAction());
    return names;
}

void MenuChoiceAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction()) {
        if (button()->isEnabled())
            button()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList MenuChoiceAccessible::keyBindingsForAction(const QString &actionName) const
{
    if (actionName == pressAction() && qobject_cast<ActionIdleButton *>(button()))
        return {QKeySequence(ActionIdleButton::openShortcut()).toString(QKeySequence::NativeText)};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

} // namespace qw
