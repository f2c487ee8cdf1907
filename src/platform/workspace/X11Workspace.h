#pragma once

#include "Workspace.h"

#include <QRect>

#include <memory>

namespace qw {

// Applications from the X server: EWMH (_NET_CLIENT_LIST, _NET_ACTIVE_WINDOW, _NET_WM_PID)
// when a window manager provides it, else the top-level windows and the input focus.
class X11Workspace final : public Workspace {
    Q_OBJECT
public:
    explicit X11Workspace(QObject *parent = nullptr);
    ~X11Workspace() override;

    std::optional<RunningApplication> activeApplication() override;
    QList<RunningApplication> runningApplications() override;
    bool activate(const RunningApplication &app) override;
    bool unhide(const RunningApplication &app) override;
    bool announcesSelections() const override;
    // Its desktop entry or its executable (ProcessApplication.h).
    std::optional<RunningApplication> unlistedApplication(qint64 pid) override;
    // WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland, read at construction.
    bool isWaylandSession() const override;

    // The frames of the process's client windows in root coordinates (device pixels).
    QList<QRect> windowFrames(qint64 pid);

    // The reverse-DNS id for a WM_CLASS class name that browsers and common applications use.
    static QString appIdForWmClass(const QString &wmClass);

    struct Private;

private:
    void announceActivation();
    void announceConfigured();
    void announceSelections();
    void takeAndAnnounce();
    void takeQueuedLater();

    std::unique_ptr<Private> d;
};

} // namespace qw
