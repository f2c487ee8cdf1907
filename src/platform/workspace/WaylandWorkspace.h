#pragma once

#include "Workspace.h"
#include "platform/ax/AXBackend.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

namespace qw {

// The applications of a Wayland session. Its X clients (under XWayland) as the X11 workspace
// sees them; while none of them is active, the front is the application whose top level the
// accessibility layer names ACTIVE, with its process: a native Wayland client, whose window's
// place comes from the compositor (WindowOrigins) alone. The compositor's own panels are no front.
class WaylandWorkspace final : public Workspace {
    Q_OBJECT
public:
    using Describe = std::function<RunningApplication(qint64 pid)>;

    // `describe` names a process the X side does not list (by default its desktop entry or
    // executable, ProcessApplication.h).
    WaylandWorkspace(std::shared_ptr<Workspace> xwayland, std::shared_ptr<AXBackend> ax,
                     std::shared_ptr<WindowOrigins> origins, Describe describe = {}, QObject *parent = nullptr);
    ~WaylandWorkspace() override;

    std::optional<RunningApplication> activeApplication() override;
    // The X side's, and the native client in front.
    QList<RunningApplication> runningApplications() override;
    // A native client cannot be brought forward by another (Wayland lets none): true only where
    // it is in front already.
    bool activate(const RunningApplication &app) override;
    bool unhide(const RunningApplication &app) override;
    // The X side's notices, while an X client is in front: a native one's selections come with
    // no X event.
    bool announcesSelections() const override;
    std::optional<RunningApplication> unlistedApplication(qint64 pid) override;
    bool isWaylandSession() const override { return true; }
    bool isNativeClient(qint64 pid) override { return isNative(pid); }
    WindowOriginStatus windowOriginStatus() const override;
    bool enableWindowOrigins() override;

    // Whether the process is a native client, and then the compositor's place of its window
    // where it is the one in front.
    NativeWindow nativeWindowOf(qint64 pid);

private:
    bool isNative(qint64 pid);
    RunningApplication describe(qint64 pid);
    // The native client in front now: told when it changed.
    void checkFront();

    std::shared_ptr<Workspace> m_x;
    std::shared_ptr<AXBackend> m_ax;
    std::shared_ptr<WindowOrigins> m_origins;
    Describe m_describe;
    int m_listener = 0;
    bool m_checkPosted = false;
    qint64 m_nativeFront = 0; // the native client last found in front; 0: none
    QSet<qint64> m_xClients;  // processes found with X windows
    QHash<qint64, RunningApplication> m_described;
    static constexpr int processesKept = 64;
};

} // namespace qw
