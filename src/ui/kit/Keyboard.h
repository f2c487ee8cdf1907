#pragma once

#include <Qt>

class QWidget;

namespace qw::kit {

// The keyboard conventions every window of the program keeps, installed once on the
// application: Return and Enter press the focused button as Space does (a push button of a
// dialog presses itself; a view's own Return shortcut, such as a default action, comes
// first). It also follows whether the user last used the keyboard or the pointer.
void applyApplicationKeys();

// The user's last input was a key (not the pointer): a focus moved for them is drawn.
bool lastInputWasKeyboard();
// The reason to give a focus that moves because its control goes: the keyboard's while the
// user uses the keyboard (its ring is drawn), else another.
Qt::FocusReason movedFocusReason();
// Gives `to` the focus when the window's focus is on `leaving` or inside it, before `leaving`
// is hidden or removed: the focus stays where the user sees it instead of falling on the next
// control of the window's chain, wherever that lies.
void passFocus(QWidget *leaving, QWidget *to);
// The first control inside `area` the keyboard reaches, or none.
QWidget *firstControl(QWidget *area);

} // namespace qw::kit
