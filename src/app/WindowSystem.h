#pragma once

#include "ShellWindow.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace qw {

// Window identifiers shared by the scenes, the start-up sequence and the window contents.
const QString &mainWindowIdentifier();    // "main-window"
const QString &overlayWindowIdentifier(); // "overlay-render"
const QString &actionWindowIdentifier();  // "action-render"

// One screen. Both rectangles use the frame convention of the shell: origin at the
// bottom left of the primary screen, y up, logical pixels.
struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame; // without panels and docks
    bool operator==(const ScreenInfo &) const = default;
};

// The application's windows and the screens, as the shell sees them.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // In the application's window order.
    virtual QList<ShellWindow *> windows() const = 0;
    // Opens the scene's window, or brings it forward when it exists already.
    virtual void openWindow(const QString &identifier) = 0;
    virtual QList<ScreenInfo> screens() const = 0;
    virtual std::optional<ScreenInfo> mainScreen() const = 0;
    // Every window of the application drawn light, whatever the desktop's theme.
    virtual void setLightAppearance() = 0;
};

// The first window whose identifier begins with `identifier` (case-sensitive); windows
// without an identifier never match.
ShellWindow *findWindow(const WindowSystem &system, const QString &identifier);

} // namespace qw
