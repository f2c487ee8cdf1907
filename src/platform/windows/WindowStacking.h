#pragma once

#include <QObject>
#include <qwindowdefs.h>

namespace qw {

// A change another client made to the stacking order of the display's top-level windows.
struct StackingChange {
    enum class Kind {
        mapped,      // shown, on top of its siblings
        restacked,   // configured: `above` is the sibling now directly below it (a move keeps it)
        raisedToTop, // circulated to the top
    };
    Kind kind = Kind::restacked;
    WId window = 0;
    WId above = 0;                 // restacked only; 0: at the bottom
    bool overrideRedirect = false; // a menu, tooltip or other window no window manager handles
};

// The stacking of top-level windows on the display, and whether a compositing manager draws
// them. Following costs the process an event for every change on the display, so it is on
// only while something needs it.
class WindowStacking : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // While on, changes to the stacking of top-level windows are reported through `changed`.
    virtual void setFollowing(bool on) = 0;
    // One of the process's own top-level windows above its siblings.
    virtual void raise(QWindow *window) = 0;
    // Translucent window pixels reach the screen only through a compositing manager.
    virtual bool hasCompositor() = 0;

signals:
    void changed(const qw::StackingChange &change);
};

} // namespace qw
