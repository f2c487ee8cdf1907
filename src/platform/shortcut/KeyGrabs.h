#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>

namespace qw {

// Keys taken from the whole desktop while the program wants them. The floating windows never
// take the keyboard focus, so the keys that open and drive the action menu are grabbed here
// instead, and only while the menu can use them; every other key goes where the user types.
class KeyGrabs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Grabs exactly these keys (each with exactly its modifiers, whatever the lock keys) and
    // lets go of the others. A key the display refuses (another client holds it) is left out.
    virtual void setGrabbed(const QList<QKeyCombination> &keys) = 0;
    virtual QList<QKeyCombination> grabbed() const = 0;
    // Those of the grabbed keys in effect now: a desktop portal or the shell takes them a round
    // trip after they are asked for.
    virtual QList<QKeyCombination> taken() const { return grabbed(); }

signals:
    // A grabbed key was pressed (or repeats while held).
    void pressed(QKeyCombination key);
};

} // namespace qw
