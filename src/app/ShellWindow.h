#pragma once

#include <QRectF>
#include <QString>

namespace qw {

// A top-level window as the shell drives it. Frames are in the shell's convention.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual QString identifier() const = 0;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF &frame, bool display) = 0;
    virtual qreal alpha() const = 0;
    virtual void setAlpha(qreal alpha) = 0;
    // Raised above the others without activating the application.
    virtual void raiseWithoutActivating() = 0;
    // Opaque white, normal level, on every workspace, not movable by its background.
    virtual void applyMainStyle() = 0;
    // Transparent, untitled, no shadow, above every ordinary window on every workspace.
    virtual void applyFloatingStyle(bool ignoresMouseEvents) = 0;
    // The window delegate turns a close of the main window into minimising it.
    virtual bool hasDelegate() const = 0;
    virtual void attachDelegate() = 0;
};

} // namespace qw
