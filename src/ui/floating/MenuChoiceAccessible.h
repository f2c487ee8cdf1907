#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace qw {

// What screen readers are told of the action menu's buttons. The menu's window never takes the
// keyboard focus, so the choice the keyboard's ring stands on is the focused and selected one;
// pressing acts through the button's own click, and the idle button names the desktop-wide
// key that opens the list as its press's key binding.
class MenuChoiceAccessible : public QAccessibleWidget {
public:
    explicit MenuChoiceAccessible(QAbstractButton *button);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

    // Installed once; serves every button inside an action menu.
    static void installFactory();

private:
    QAbstractButton *button() const;
    bool isCurrent() const;
};

} // namespace qw
