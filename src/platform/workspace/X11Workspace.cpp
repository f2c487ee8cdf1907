#include "X11Workspace.h"

#include "core/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSettings>
#include <QSet>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <functional>
#include <utility>

#include <poll.h>

QW_LOGGING_CATEGORY(lcWorkspace, "Workspace")

namespace qw {

namespace {
constexpr int maxClientWindows = 4096;

// A watched window may be gone by the time a request about it arrives: that is no fault.
XErrorHandler previousErrorHandler = nullptr;
int ignoreBadWindow(Display *dpy, XErrorEvent *e)
{
    if (e->error_code == BadWindow)
        return 0;
    return previousErrorHandler ? previousErrorHandler(dpy, e) : 0;
}
} // namespace

struct X11Workspace::Private {
    Display *dpy = nullptr;
    Window root = 0;
    Atom netActiveWindow = 0, netClientList = 0, netWmPid = 0, netSupportingWmCheck = 0, utf8 = 0, gtkAppId = 0,
         kdeDesktopFile = 0, gtkFrameExtents = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // The active application as last found through the window manager's active window:
    // the monitor asks on every pass, and it only changes with the root's properties.
    std::optional<RunningApplication> front;
    // The window manager names no active window, and nothing holds the input focus or only a
    // window of no client does: no application is in front until the root's properties change.
    bool noFront = false;

    // The active client window and the top-level window that holds it (the window manager's
    // frame, or the client itself): their configure notices say it moved.
    Window watchedClient = 0, watchedFrame = 0;
    qint64 watchedPid = 0;
    bool configured = false; // a notice of the watched windows came since the last announce
    // The XFixes event that tells of a new owner of the primary selection; -1 without XFixes.
    int selectionNotify = -1;
    bool primaryTaken = false; // such a notice came since the last announce
    // XKB's event: the modifiers' state changed (only then, not on every key); -1 without XKB.
    int xkbEvent = -1;
    bool shiftDown = false;
    bool shiftReleased = false; // since the last announce

    bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                          qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");

    unsigned long drainedAt = 0; // the next request's number when the queue was last drained

    // Nothing can be waiting: no request went out since the last drain (a reply's read can
    // leave events queued with the socket quiet), and the socket holds nothing. One poll,
    // where reading the queue costs two reads of the socket.
    bool quiet()
    {
        if (NextRequest(dpy) != drainedAt || XEventsQueued(dpy, QueuedAlready) > 0)
            return false;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    // Reads what the X server sent meanwhile (also what Xlib queued during a reply, which
    // leaves the socket quiet); true when the active window or the window manager changed.
    bool takeEvents()
    {
        if (quiet())
            return false;
        bool activeChanged = false;
        while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == selectionNotify) {
                primaryTaken = true;
                continue;
            }
            if (ev.type == xkbEvent) {
                const auto &xkb = reinterpret_cast<const XkbEvent &>(ev);
                if (xkb.any.xkb_type == XkbStateNotify) {
                    const bool down = (xkb.state.mods & ShiftMask) != 0;
                    if (shiftDown && !down)
                        shiftReleased = true;
                    shiftDown = down;
                }
                continue;
            }
            if (ev.type == ConfigureNotify) {
                const Window w = ev.xconfigure.window;
                if (w && (w == watchedClient || w == watchedFrame))
                    configured = true;
                continue;
            }
            if (ev.type != PropertyNotify)
                continue;
            if (ev.xproperty.atom == netActiveWindow)
                activeChanged = true;
            if (ev.xproperty.atom == netActiveWindow || ev.xproperty.atom == netSupportingWmCheck) {
                front.reset();
                noFront = false;
            }
        }
        drainedAt = NextRequest(dpy);
        return activeChanged;
    }

    // The child of the root that holds the window: where a window manager moves it.
    Window topLevelOf(Window w)
    {
        for (int i = 0; i < 32 && w && w != root; ++i) {
            Window r, parent, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(dpy, w, &r, &parent, &kids, &n))
                return 0;
            if (kids)
                XFree(kids);
            if (parent == root)
                return w;
            w = parent;
        }
        return 0;
    }

    // Configure notices of the active client and its top-level window, and of no other.
    void watch(Window client, qint64 pid)
    {
        if (client == watchedClient)
            return;
        for (Window w : {watchedClient, watchedFrame})
            if (w && w != root)
                XSelectInput(dpy, w, NoEventMask);
        watchedClient = client;
        watchedPid = pid;
        watchedFrame = client ? topLevelOf(client) : 0;
        for (Window w : {watchedClient, watchedFrame})
            if (w && w != root)
                XSelectInput(dpy, w, StructureNotifyMask);
        XFlush(dpy);
    }

    QByteArray property(Window w, Atom prop, Atom type, int *format = nullptr, unsigned long *count = nullptr)
    {
        Atom actualType;
        int actualFormat = 0;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, type, &actualType, &actualFormat, &n, &after, &data) !=
                Success ||
            !data) {
            return {};
        }
        const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
        QByteArray out(reinterpret_cast<const char *>(data), int(n) * unit);
        XFree(data);
        if (format)
            *format = actualFormat;
        if (count)
            *count = n;
        return out;
    }

    QList<Window> windowList(Window w, Atom prop)
    {
        unsigned long n = 0;
        int format = 0;
        const QByteArray raw = property(w, prop, XA_WINDOW, &format, &n);
        QList<Window> out;
        if (format != 32)
            return out;
        const auto *ids = reinterpret_cast<const unsigned long *>(raw.constData());
        for (unsigned long i = 0; i < n && i < maxClientWindows; ++i)
            out.append(Window(ids[i]));
        return out;
    }

    bool hasWindowManager()
    {
        const QList<Window> check = windowList(root, netSupportingWmCheck);
        return !check.isEmpty() && check.first() != 0;
    }

    qint64 pidOf(Window w)
    {
        unsigned long n = 0;
        int format = 0;
        const QByteArray raw = property(w, netWmPid, XA_CARDINAL, &format, &n);
        if (format != 32 || n < 1)
            return 0;
        return qint64(*reinterpret_cast<const unsigned long *>(raw.constData()));
    }

    // The client windows: EWMH's list, else the top-level windows that carry WM_STATE or a pid.
    QList<Window> clients()
    {
        if (hasWindowManager()) {
            const QList<Window> list = windowList(root, netClientList);
            if (!list.isEmpty())
                return list;
        }
        QList<Window> out;
        Window r, parent, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, root, &r, &parent, &kids, &n))
            return out;
        for (unsigned int i = 0; i < n && i < maxClientWindows; ++i) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(dpy, kids[i], &attrs) && attrs.map_state == IsViewable &&
                !attrs.override_redirect && pidOf(kids[i]) > 0)
                out.append(kids[i]);
        }
        if (kids)
            XFree(kids);
        return out;
    }

    // Walks up from a window (the focus may sit on a child) to one that names its process.
    Window clientOf(Window w)
    {
        for (int i = 0; i < 32 && w && w != root; ++i) {
            if (pidOf(w) > 0)
                return w;
            Window r, parent, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(dpy, w, &r, &parent, &kids, &n))
                return 0;
            if (kids)
                XFree(kids);
            w = parent;
        }
        return 0;
    }

    QPair<QString, QString> wmClass(Window w)
    {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(dpy, w, &hint))
            return {};
        QPair<QString, QString> out{QString::fromLocal8Bit(hint.res_name), QString::fromLocal8Bit(hint.res_class)};
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return out;
    }

    static QString flatpakId(qint64 pid)
    {
        QSettings info(QStringLiteral("/proc/%1/root/.flatpak-info").arg(pid), QSettings::IniFormat);
        return info.value(QStringLiteral("Application/name")).toString();
    }

    static QString executableName(qint64 pid)
    {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    }

    RunningApplication describe(Window w, qint64 pid)
    {
        RunningApplication app;
        app.processIdentifier = pid;
        const auto [instance, cls] = wmClass(w);
        app.localizedName = !cls.isEmpty() ? cls : executableName(pid);
        QString id = QString::fromUtf8(property(w, gtkAppId, utf8));
        if (id.isEmpty()) {
            id = QString::fromUtf8(property(w, kdeDesktopFile, utf8));
            if (id.endsWith(QLatin1String(".desktop")))
                id.chop(8);
        }
        if (id.isEmpty())
            id = flatpakId(pid);
        if (id.isEmpty())
            id = appIdForWmClass(cls);
        if (id.isEmpty())
            id = !instance.isEmpty() ? instance : executableName(pid);
        app.appId = id;
        return app;
    }

    QList<Window> windowsOf(qint64 pid)
    {
        QList<Window> out;
        for (Window w : clients())
            if (pidOf(w) == pid)
                out.append(w);
        return out;
    }
};

QList<QRect> X11Workspace::windowFrames(qint64 pid)
{
    QList<QRect> out;
    if (!d->dpy || pid <= 0)
        return out;
    const auto later = qScopeGuard([this] { takeQueuedLater(); });
    for (Window w : d->windowsOf(pid)) {
        XWindowAttributes attrs;
        Window child;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(d->dpy, w, &attrs) || attrs.map_state != IsViewable ||
            !XTranslateCoordinates(d->dpy, w, d->root, 0, 0, &x, &y, &child))
            continue;
        QRect frame(x, y, attrs.width, attrs.height);
        // Client-side decorations: the shadow around the visible window is not part of it.
        unsigned long n = 0;
        int format = 0;
        const QByteArray extents = d->property(w, d->gtkFrameExtents, XA_CARDINAL, &format, &n);
        if (format == 32 && n == 4) {
            const auto *e = reinterpret_cast<const unsigned long *>(extents.constData());
            frame.adjust(int(e[0]), int(e[2]), -int(e[1]), -int(e[3]));
        }
        out.append(frame);
    }
    return out;
}

X11Workspace::X11Workspace(QObject *parent) : Workspace(parent), d(std::make_unique<Private>())
{
    d->dpy = XOpenDisplay(nullptr);
    if (!d->dpy) {
        qCDebug(lcWorkspace, "No X display; no applications can be seen");
        return;
    }
    d->root = DefaultRootWindow(d->dpy);
    auto atom = [this](const char *n) { return XInternAtom(d->dpy, n, False); };
    d->netActiveWindow = atom("_NET_ACTIVE_WINDOW");
    d->netClientList = atom("_NET_CLIENT_LIST");
    d->netWmPid = atom("_NET_WM_PID");
    d->netSupportingWmCheck = atom("_NET_SUPPORTING_WM_CHECK");
    d->utf8 = atom("UTF8_STRING");
    d->gtkAppId = atom("_GTK_APPLICATION_ID");
    d->kdeDesktopFile = atom("_KDE_NET_WM_DESKTOP_FILE");
    d->gtkFrameExtents = atom("_GTK_FRAME_EXTENTS");

    if (!previousErrorHandler) {
        previousErrorHandler = XSetErrorHandler(ignoreBadWindow);
        if (previousErrorHandler == ignoreBadWindow)
            previousErrorHandler = nullptr;
    }
    // Activations are changes of _NET_ACTIVE_WINDOW on the root window.
    XSelectInput(d->dpy, d->root, PropertyChangeMask);
    // A selection made in any application: it takes the primary selection (the version is
    // asked first, or the server refuses the extension's requests).
    int fixesEventBase = 0, fixesErrorBase = 0, major = 5, minor = 0;
    if (XFixesQueryExtension(d->dpy, &fixesEventBase, &fixesErrorBase) && XFixesQueryVersion(d->dpy, &major, &minor) &&
        major >= 1) {
        XFixesSelectSelectionInput(d->dpy, d->root, XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
        d->selectionNotify = fixesEventBase + XFixesSelectionNotify;
    }
    // A selection made with the keyboard: the Shift key's release. Its state changes alone are
    // asked for, so typing brings no event.
    int xkbOpcode = 0, xkbEventBase = 0, xkbErrorBase = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(d->dpy, &xkbOpcode, &xkbEventBase, &xkbErrorBase, &xkbMajor, &xkbMinor) &&
        XkbSelectEventDetails(d->dpy, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask)) {
        d->xkbEvent = xkbEventBase;
        XkbStateRec state{};
        if (XkbGetState(d->dpy, XkbUseCoreKbd, &state) == Success)
            d->shiftDown = (state.mods & ShiftMask) != 0;
    }
    if (!announcesSelections())
        qCDebug(lcWorkspace, "No XFixes or XKB extension; selections are not told of by the window system");
    XFlush(d->dpy);
    d->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(d->dpy), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &X11Workspace::takeAndAnnounce);
}

void X11Workspace::takeAndAnnounce()
{
    if (d->takeEvents())
        announceActivation();
    announceConfigured();
    announceSelections();
}

// Events Xlib read while waiting for a reply leave the socket quiet, so its notifier never
// fires for them: they are taken on the loop's next turn.
void X11Workspace::takeQueuedLater()
{
    if (XEventsQueued(d->dpy, QueuedAlready) > 0)
        QMetaObject::invokeMethod(this, &X11Workspace::takeAndAnnounce, Qt::QueuedConnection);
}

bool X11Workspace::isWaylandSession() const { return d->waylandSession; }

bool X11Workspace::announcesSelections() const { return d->selectionNotify >= 0 && d->xkbEvent >= 0; }

void X11Workspace::announceSelections()
{
    if (std::exchange(d->primaryTaken, false))
        emit primarySelectionTaken();
    if (std::exchange(d->shiftReleased, false))
        emit shiftReleased();
}

X11Workspace::~X11Workspace()
{
    d->notifier.reset();
    if (d->dpy)
        XCloseDisplay(d->dpy);
}

void X11Workspace::announceConfigured()
{
    if (!std::exchange(d->configured, false) || d->watchedPid <= 0)
        return;
    emit activeWindowConfigured(d->watchedPid);
}

void X11Workspace::announceActivation()
{
    if (auto app = activeApplication())
        emit applicationActivated(*app);
}

std::optional<RunningApplication> X11Workspace::activeApplication()
{
    if (!d->dpy)
        return std::nullopt;
    const auto later = qScopeGuard([this] { takeQueuedLater(); });
    if (d->takeEvents()) {
        // Found here rather than by the notifier: announced all the same, once this call is done.
        QMetaObject::invokeMethod(this, &X11Workspace::announceActivation, Qt::QueuedConnection);
    }
    if (d->configured)
        QMetaObject::invokeMethod(this, &X11Workspace::announceConfigured, Qt::QueuedConnection);
    if (d->primaryTaken || d->shiftReleased)
        QMetaObject::invokeMethod(this, &X11Workspace::announceSelections, Qt::QueuedConnection);
    if (d->front)
        return d->front;
    if (d->noFront)
        return std::nullopt;
    Window w = 0;
    const bool managed = d->hasWindowManager();
    if (managed) {
        const QList<Window> active = d->windowList(d->root, d->netActiveWindow);
        if (!active.isEmpty())
            w = active.first();
    }
    const bool followed = w != 0; // its changes reach us as property events; the input focus's do not
    if (!w) {
        int revert = 0;
        XGetInputFocus(d->dpy, &w, &revert);
        if (w == PointerRoot || w == None) {
            // Its end reaches us as a property event only where a window manager runs; events
            // that came with these replies may already say it ended.
            if (d->takeEvents())
                QMetaObject::invokeMethod(this, &X11Workspace::announceActivation, Qt::QueuedConnection);
            else
                d->noFront = managed;
            return std::nullopt;
        }
    }
    const Window client = d->clientOf(w);
    if (!client) {
        // The focus on a window of no client: the window manager's own (Openbox keeps it on its
        // check window while no client is active). A client taking it is told on the root as
        // above.
        if (d->takeEvents())
            QMetaObject::invokeMethod(this, &X11Workspace::announceActivation, Qt::QueuedConnection);
        else
            d->noFront = managed && !followed;
        return std::nullopt;
    }
    RunningApplication app = d->describe(client, d->pidOf(client));
    d->watch(client, app.processIdentifier);
    // Events that came with these replies may already say it changed again.
    if (d->takeEvents())
        QMetaObject::invokeMethod(this, &X11Workspace::announceActivation, Qt::QueuedConnection);
    else if (followed)
        d->front = app;
    return app;
}

QList<RunningApplication> X11Workspace::runningApplications()
{
    QList<RunningApplication> out;
    if (!d->dpy)
        return out;
    const auto later = qScopeGuard([this] { takeQueuedLater(); });
    QSet<qint64> seen;
    for (Window w : d->clients()) {
        const qint64 pid = d->pidOf(w);
        if (pid <= 0 || seen.contains(pid))
            continue;
        seen.insert(pid);
        out.append(d->describe(w, pid));
    }
    return out;
}

bool X11Workspace::activate(const RunningApplication &app)
{
    if (!d->dpy)
        return false;
    const auto later = qScopeGuard([this] { takeQueuedLater(); });
    const QList<Window> windows = d->windowsOf(app.processIdentifier);
    if (windows.isEmpty())
        return false;
    const Window w = windows.last(); // the newest window of the application
    if (d->hasWindowManager()) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = d->netActiveWindow;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // source: a pager, so the request is honoured
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d->dpy, d->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
        XRaiseWindow(d->dpy, w);
        XSetInputFocus(d->dpy, w, RevertToParent, CurrentTime);
    }
    XFlush(d->dpy);
    return true;
}

bool X11Workspace::unhide(const RunningApplication &app)
{
    if (!d->dpy)
        return false;
    const auto later = qScopeGuard([this] { takeQueuedLater(); });
    const QList<Window> windows = d->windowsOf(app.processIdentifier);
    for (Window w : windows) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(d->dpy, w, &attrs) && attrs.map_state != IsViewable)
            XMapWindow(d->dpy, w);
    }
    XFlush(d->dpy);
    return !windows.isEmpty();
}

QString X11Workspace::appIdForWmClass(const QString &wmClass)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("firefox-esr"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("navigator"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("chromium"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium")},
        {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")},
        {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.Edge")},
        {QStringLiteral("opera"), QStringLiteral("com.opera.Opera")},
        {QStringLiteral("vivaldi-stable"), QStringLiteral("com.vivaldi.Vivaldi")},
        {QStringLiteral("epiphany"), QStringLiteral("org.gnome.Epiphany")},
        {QStringLiteral("mousepad"), QStringLiteral("org.xfce.mousepad")},
        {QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit")},
        {QStringLiteral("kate"), QStringLiteral("org.kde.kate")},
        {QStringLiteral("thunderbird"), QStringLiteral("org.mozilla.Thunderbird")},
    };
    return table.value(wmClass.toLower());
}

} // namespace qw
