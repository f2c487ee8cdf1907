#pragma once

#include "platform/wayland/WindowOrigins.h"

#include <QObject>
#include <QString>

#include <optional>

namespace qw {

// A running application as the desktop sees it. `appId` is its reverse-DNS id
// (GTK application id, desktop-file id, Flatpak id, a known WM_CLASS, else WM_CLASS or the
// executable name); empty when none could be found.
struct RunningApplication {
    qint64 processIdentifier = 0;
    QString localizedName;
    QString appId;
    // A native Wayland client: known through the accessibility layer alone, its window placed
    // only where the compositor tells where it is (windowOriginStatus).
    bool nativeClient = false;
    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<RunningApplication> activeApplication() = 0;
    virtual QList<RunningApplication> runningApplications() = 0;
    // Both report whether the request could be made.
    virtual bool activate(const RunningApplication &app) = 0;
    virtual bool unhide(const RunningApplication &app) = 0;
    // Whether primarySelectionTaken and shiftReleased are emitted: the window system tells of
    // selections made with the mouse and of the key that makes them with the keyboard.
    virtual bool announcesSelections() const { return false; }
    // The application of a process the window system does not list (an XWayland client under a
    // compositor that publishes no client list); none unless the workspace can tell.
    virtual std::optional<RunningApplication> unlistedApplication(qint64) { return std::nullopt; }
    // The desktop is a Wayland session: its native Wayland clients have no window here, and
    // the active application is none while one of them is in front.
    virtual bool isWaylandSession() const { return false; }
    // Whether the process is a native Wayland client: its windows take no synthetic X input,
    // and the window system cannot bring them forward.
    virtual bool isNativeClient(qint64) { return false; }
    // Whether the places of native Wayland clients' windows can be had, and what is missing
    // where they cannot; available where there are none (an X11 session).
    virtual WindowOriginStatus windowOriginStatus() const { return WindowOriginStatus::available; }
    // Switches on what the compositor has off (GNOME: our extension); whether that was asked for.
    virtual bool enableWindowOrigins() { return false; }

signals:
    // An application became the active one.
    void applicationActivated(const qw::RunningApplication &app);
    // The active application's top-level window was moved or resized (the window system's
    // configure notice): what is drawn in it moved on the screen.
    void activeWindowConfigured(qint64 pid);
    // Some application took the primary selection: on X11 that is what selecting text does
    // (and typing does not), in any toolkit.
    void primarySelectionTaken();
    // The Shift key went up: a selection made with the keyboard is complete. (A Qt 5 toolkit
    // with its accessibility active takes no primary selection for one.)
    void shiftReleased();
    void windowOriginStatusChanged(qw::WindowOriginStatus status);
};

} // namespace qw
