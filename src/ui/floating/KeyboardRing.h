#pragma once

#include <QList>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace qw {

// The keyboard's current choice among a face's buttons, moved as a popup menu moves it, and the
// outline drawn around it. The menu's window never takes the keyboard focus, so the ring stands
// in for it: the current row takes the focused look, and screen readers are told of each move
// as of a focus change.
class KeyboardRing {
public:
    // The outline is drawn in `view`, over the choices.
    explicit KeyboardRing(QWidget *view);

    QAbstractButton *current() const { return m_current; }
    void setCurrent(QAbstractButton *choice);
    // The choice `step` places on from the current one among `choices`, wrapping round at both
    // ends; from none, the first (forward) or the last (back). Null when there is no choice.
    QAbstractButton *stepFrom(const QList<QAbstractButton *> &choices, int step) const;
    // Draws the outline around the current choice where it now is; none when it is not shown.
    void place();
    // The outline while it is shown, else null.
    QWidget *outline() const;

private:
    QWidget *m_view;
    QWidget *m_outline;
    QPointer<QAbstractButton> m_current;
};

} // namespace qw
