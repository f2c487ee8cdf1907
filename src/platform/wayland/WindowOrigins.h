#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QVariantList>

#include <optional>

namespace qw {

// The window in front as the compositor of a Wayland session tells of it: what a native
// client's accessibility extents, relative to its own window, are placed from.
struct WindowPlace {
    qint64 pid = 0;
    bool wayland = false; // a native Wayland client; else an X11 one (under XWayland)
    QRect buffer;         // its surface, client-side shadows included
    QRect frame;          // the window as shown: decorations included, shadows left out
    friend bool operator==(const WindowPlace &, const WindowPlace &) = default;
};

// Whether the place of the window in front can be had, and what is missing where it cannot.
enum class WindowOriginStatus {
    available,                  // the compositor tells it (our KWin script, our GNOME Shell extension)
    starting,                   // asked for, not told yet
    gnomeExtensionNotInstalled, // GNOME Shell knows no such extension, and none is installed
    gnomeExtensionNeedsLogin,   // installed after GNOME Shell started: on Wayland it loads at the next login
    gnomeExtensionDisabled,     // known to GNOME Shell and switched off
    gnomeExtensionOutdated,     // not made for this version of GNOME Shell
    gnomeExtensionFailed,       // GNOME Shell could not run it
    kwinScriptRefused,          // KWin did not load or run our script
    unsupportedCompositor,      // neither GNOME Shell nor KWin: nothing tells where windows are
};
// Native Wayland windows cannot be placed in this state, nor is it being found out.
inline bool isOriginMissing(WindowOriginStatus status)
{
    return status != WindowOriginStatus::available && status != WindowOriginStatus::starting;
}

enum class Compositor { other, gnomeShell, kwin };

// What the platform knows of a process's window for placing what its toolkit reports relative
// to it: whether it is a native Wayland client, and then the compositor's place of its window
// where that window is the one in front.
struct NativeWindow {
    bool native = false;
    std::optional<WindowPlace> place;
};

// The D-Bus names our KWin script calls and our GNOME Shell extension serves.
namespace origins {
inline const QString service = QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins"); // the extension's
inline const QString path = QStringLiteral("/org/quillderwaven/QuillderWaven/WindowOrigins");
inline const QString interface = QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins");
inline const QString changed = QStringLiteral("ActiveWindowChanged");
// Our GNOME Shell extension for the shell's version ("43.9"): GNOME Shell 45 made extensions ES
// modules, so the one for 43 and 44 is another; an unreadable version is taken as the newer.
QString extensionUuidFor(const QString &shellVersion);
// A report's arguments: the process (0: no window in front), "wayland" or "x11", the buffer and
// the frame rectangle (x, y, width, height each, as numbers of any D-Bus type, a structure or
// an array). None where they do not read as one; an unset place where no window is in front.
std::optional<std::optional<WindowPlace>> parseReport(const QVariantList &arguments);
} // namespace origins

// The place of the window in front, from the compositor. Main thread only.
class WindowOrigins : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual Compositor compositor() const = 0;
    virtual WindowOriginStatus status() const = 0;
    // The window in front as last told; none while nothing is told (or nothing is in front).
    virtual std::optional<WindowPlace> activeWindow() const = 0;
    // The compositor's own process (its panels and switchers are no application in front); 0
    // while unknown.
    virtual qint64 compositorPid() const { return 0; }
    // Switches on what the compositor knows of but has off (GNOME: the extension); whether
    // that could be asked for.
    virtual bool enable() { return false; }

signals:
    void statusChanged(qw::WindowOriginStatus status);
    // The window in front changed, moved or changed its size.
    void activeWindowChanged(const std::optional<qw::WindowPlace> &place);
};

// For a Wayland session: our GNOME Shell extension under GNOME Shell, our KWin script under
// KWin, else a provider that tells nothing (unsupportedCompositor). Each is started here.
std::shared_ptr<WindowOrigins> makeWindowOrigins();

} // namespace qw

Q_DECLARE_METATYPE(qw::WindowPlace)
Q_DECLARE_METATYPE(std::optional<qw::WindowPlace>)
Q_DECLARE_METATYPE(qw::WindowOriginStatus)
