#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QWindow>

namespace qw {

// Presses of the pointer's buttons anywhere on the desktop, while watched. The floating windows
// never take the focus, so a popup's usual way of seeing a click elsewhere (a pointer grab) would
// take the click from the application under the pointer: these presses are only looked at, and
// the click still goes where the user clicked.
class OutsideClicks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Watches while `inside` is not empty; an empty list stops watching. A press of the left,
    // middle or right button with the pointer outside every one of these windows is reported.
    virtual void watch(const QList<WId> &inside) = 0;
    virtual QList<WId> watched() const = 0;

signals:
    // `timestamp`: the window system's time of the press (the clock of Qt's mouse events);
    // `at`: where the pointer was when it was looked at, in Qt's global coordinates.
    void pressedOutside(quint64 timestamp, QPoint at);
};

} // namespace qw
