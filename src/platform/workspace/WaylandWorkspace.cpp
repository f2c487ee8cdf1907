/*
 * Presents X clients and native Wayland clients of one session as a single Workspace. The X side
 * answers for XWayland clients; the accessibility layer names the process in front otherwise, and
 * the compositor's reports help to tell the two kinds apart. activeApplication makes that decision
 * and records a native front in m_nativeFront, which the list of applications, the selection
 * answer and the forwarded signals rely on. Activation notices and compositor reports both end in
 * checkFront, which announces a native front once, while X activations are passed straight on.
 */
#include "WaylandWorkspace.h"

#include "ProcessApplication.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QMetaObject>

#include <algorithm>

QW_LOGGING_CATEGORY(lcWayland, "WaylandWorkspace")

namespace qw {

// The X side, the accessibility layer and the origins may each be null, and the methods do without
// them. An empty describe falls back to looking the process up by its executable.
WaylandWorkspace::WaylandWorkspace(std::shared_ptr<Workspace> xwayland, std::shared_ptr<AXBackend> ax,
                                   std::shared_ptr<WindowOrigins> origins, Describe describe, QObject *parent)
    : Workspace(parent), m_x(std::move(xwayland)), m_ax(std::move(ax)), m_origins(std::move(origins)),
      m_describe(describe ? std::move(describe) : [](qint64 pid) { return applicationOfProcess(pid); })
{
    if (m_x) {
        connect(m_x.get(), &Workspace::applicationActivated, this, &Workspace::applicationActivated);
        connect(m_x.get(), &Workspace::activeWindowConfigured, this, &Workspace::activeWindowConfigured);
        connect(m_x.get(), &Workspace::primarySelectionTaken, this, &Workspace::primarySelectionTaken);
        connect(m_x.get(), &Workspace::shiftReleased, this, &Workspace::shiftReleased);
    }
    if (m_origins) {
        connect(m_origins.get(), &WindowOrigins::statusChanged, this, &Workspace::windowOriginStatusChanged);
        connect(m_origins.get(), &WindowOrigins::activeWindowChanged, this,
                [this](const std::optional<WindowPlace> &place) {
                    // The compositor may tell of an activation before the toolkit does.
                    checkFront();
                    // Compared after checkFront, which may just have made this process the native
                    // front; its first report then already counts as a configured window.
                    if (place && place->wayland && place->pid == m_nativeFront)
                        emit activeWindowConfigured(place->pid);
                });
    }
    if (m_ax) {
        // Runs inside the layer's dispatch: the front is looked at once that returns.
        m_listener = m_ax->addNoticeListener([this](qint64, AXBackend::Notice notice) {
            // Several activation notices before the event loop runs again lead to one queued
            // check.
            if (notice != AXBackend::Notice::activation || m_checkPosted)
                return;
            m_checkPosted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the check, so that an activation noticed during it queues
                    // another.
                    m_checkPosted = false;
                    checkFront();
                },
                Qt::QueuedConnection);
        });
    }
}

WaylandWorkspace::~WaylandWorkspace()
{
    // The listener captures this, and the shared accessibility layer can outlive the workspace.
    if (m_ax && m_listener)
        m_ax->removeNoticeListener(m_listener);
}

void WaylandWorkspace::checkFront()
{
    // Read first because activeApplication overwrites m_nativeFront. With 0 before and native
    // process 4200 in front the signal goes out; the next call finds 4200 before and stays silent.
    // An X application in front sets it to 0 again, so a return to 4200 is announced anew.
    const qint64 before = m_nativeFront;
    const std::optional<RunningApplication> front = activeApplication();
    if (front && front->nativeClient && front->processIdentifier != before)
        emit applicationActivated(*front);
}

// Goes from the surest source to the weakest: the compositor's word if its active window belongs
// to this process, then the X clients remembered, then the X side's current list. A process found
// in none of them is taken as native, so the answer for one process can change once its X window
// is listed.
bool WaylandWorkspace::isNative(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (m_origins)
        if (const auto place = m_origins->activeWindow(); place && place->pid == pid)
            return place->wayland;
    if (m_xClients.contains(pid))
        return false;
    bool listed = false;
    if (m_x)
        for (const RunningApplication &app : m_x->runningApplications())
            listed = listed || app.processIdentifier == pid;
    // Only an X client is remembered: one starting may have no window listed yet.
    if (listed) {
        // Emptying the whole set keeps it bounded and loses nothing but a lookup, as the X side's
        // list is asked again.
        if (m_xClients.size() >= processesKept)
            m_xClients.clear();
        m_xClients.insert(pid);
    }
    return !listed;
}

RunningApplication WaylandWorkspace::describe(qint64 pid)
{
    auto it = m_described.find(pid);
    if (it == m_described.end()) {
        if (m_described.size() >= processesKept)
            m_described.clear();
        RunningApplication app = m_describe(pid);
        // The description may come back empty, without a process id, when the executable cannot be
        // read; the id asked for is set in any case.
        app.processIdentifier = pid;
        it = m_described.insert(pid, app);
    }
    // Name and id come from the cache, but nativeClient is worked out on a copy at each call
    // because isNative can change its answer.
    RunningApplication app = *it;
    app.nativeClient = isNative(pid);
    return app;
}

std::optional<RunningApplication> WaylandWorkspace::activeApplication()
{
    // The X side has precedence: when it names an active application, the accessibility layer is
    // not asked.
    if (m_x)
        if (auto x = m_x->activeApplication()) {
            m_nativeFront = 0;
            return x;
        }
    const qint64 pid = m_ax ? m_ax->activeApplicationPid() : 0;
    const bool compositor = m_origins && pid > 0 && pid == m_origins->compositorPid();
    // Neither our own windows nor the compositor's panels count as an application in front.
    // Resetting m_nativeFront means that the client in front before is announced again when it
    // returns.
    if (pid <= 0 || pid == ownProcessId() || compositor) {
        m_nativeFront = 0;
        return std::nullopt;
    }
    RunningApplication app = describe(pid);
    if (!app.nativeClient && m_x) {
        // An X client the X side does not name active yet: named as it names it.
        m_nativeFront = 0;
        for (const RunningApplication &listed : m_x->runningApplications())
            if (listed.processIdentifier == pid)
                return listed;
        return app;
    }
    if (m_nativeFront != pid)
        qCDebug(lcWayland, "A native Wayland client is in front");
    m_nativeFront = pid;
    return app;
}

QList<RunningApplication> WaylandWorkspace::runningApplications()
{
    QList<RunningApplication> out = m_x ? m_x->runningApplications() : QList<RunningApplication>();
    // The X side does not list native clients, so the one in front is added, unless its process is
    // in the list already. Other native clients do not appear.
    if (m_nativeFront > 0 && std::none_of(out.begin(), out.end(), [this](const RunningApplication &a) {
            return a.processIdentifier == m_nativeFront;
        }))
        out.append(describe(m_nativeFront));
    return out;
}

bool WaylandWorkspace::activate(const RunningApplication &app)
{
    if (!isNative(app.processIdentifier))
        return m_x && m_x->activate(app);
    // Nothing here raises a native client's window; the call succeeds only if that application is
    // in front already. Asking also brings m_nativeFront up to date.
    const std::optional<RunningApplication> front = activeApplication();
    return front && front->processIdentifier == app.processIdentifier;
}

bool WaylandWorkspace::unhide(const RunningApplication &app)
{
    return !isNative(app.processIdentifier) && m_x && m_x->unhide(app);
}

// Goes by the front last recorded, without asking anew: while that is a native client, the X
// side's announcements are not counted on.
bool WaylandWorkspace::announcesSelections() const { return m_nativeFront == 0 && m_x && m_x->announcesSelections(); }

std::optional<RunningApplication> WaylandWorkspace::unlistedApplication(qint64 pid)
{
    RunningApplication app = describe(pid);
    // An empty name means the process could not be described, for instance because it has ended.
    if (app.localizedName.isEmpty())
        return std::nullopt;
    return app;
}

WindowOriginStatus WaylandWorkspace::windowOriginStatus() const
{
    return m_origins ? m_origins->status() : WindowOriginStatus::unsupportedCompositor;
}

bool WaylandWorkspace::enableWindowOrigins() { return m_origins && m_origins->enable(); }

NativeWindow WaylandWorkspace::nativeWindowOf(qint64 pid)
{
    NativeWindow out;
    out.native = isNative(pid);
    if (!out.native || !m_origins)
        return out;
    // The compositor tells of the window in front only, so a native client behind it is returned
    // as native but without a place.
    if (const auto place = m_origins->activeWindow(); place && place->pid == pid && place->wayland)
        out.place = place;
    return out;
}

} // namespace qw
