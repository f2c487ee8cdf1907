#include "Platform.h"

#include "DBusTrustProbe.h"
#include "ax/AtspiBackend.h"
#include "core/Async.h"
#include "keys/XTestKeySynthesizer.h"
#include "notifications/DBusSessionEvents.h"
#include "portal/PortalKeySynthesizer.h"
#include "portal/RemoteDesktopSession.h"
#include "clipboard/QtClipboard.h"
#include "clipboard/WaylandClipboard.h"
#include "windows/X11WindowStacking.h"
#include "workspace/WaylandWorkspace.h"
#include "workspace/X11Workspace.h"

#include <QGuiApplication>
#include <QScreen>

namespace qw {

namespace {
class QtScreens final : public Screens {
public:
    QList<QRectF> frames() override
    {
        QList<QRectF> out;
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            for (QScreen *s : QGuiApplication::screens())
                out.append(QRectF(s->geometry()));
        return out;
    }
};

std::unique_ptr<Platform> &slot()
{
    static std::unique_ptr<Platform> p;
    return p;
}
} // namespace

Platform Platform::makeReal()
{
    Platform p;
    auto atspi = std::make_shared<AtspiBackend>();
    auto x11 = std::make_shared<X11Workspace>();
    atspi->setWindowFrames([workspace = std::weak_ptr<X11Workspace>(x11)](qint64 pid) {
        const auto ws = workspace.lock();
        return ws ? ws->windowFrames(pid) : QList<QRect>();
    });
    p.ax = atspi;
    p.workspace = x11;
    if (x11->isWaylandSession()) {
        // Native clients are seen through the accessibility layer, placed where the compositor says.
        auto wayland = std::make_shared<WaylandWorkspace>(x11, atspi, makeWindowOrigins());
        atspi->setNativeWindows([workspace = std::weak_ptr<WaylandWorkspace>(wayland)](qint64 pid) {
            const auto ws = workspace.lock();
            return ws ? ws->nativeWindowOf(pid) : NativeWindow{};
        });
        p.workspace = wayland;
    }
    p.trust = std::make_shared<DBusTrustProbe>();
    p.keys = std::make_shared<XTestKeySynthesizer>();
    if (x11->isWaylandSession())
        // A native window takes keys only from the compositor: through its RemoteDesktop portal.
        p.keys = std::make_shared<PortalKeySynthesizer>(p.keys, p.workspace, atspi,
                                                        std::make_shared<RemoteDesktopSession>());
    p.clipboard = std::make_shared<QtClipboard>();
    // Where the compositor offers data control (KWin), the clipboard of the seat itself: an X
    // client's reaches KWin's native windows only while an X window is active.
    if (x11->isWaylandSession())
        if (std::unique_ptr<WaylandClipboard> seat = WaylandClipboard::connectToCompositor())
            p.clipboard = std::move(seat);
    p.session = std::make_shared<DBusSessionEvents>();
    p.screens = std::make_shared<QtScreens>();
    p.stacking = std::make_shared<X11WindowStacking>();
    p.sleeper = &RealSleeper::shared();
    return p;
}

Platform &Platform::shared()
{
    auto &p = slot();
    if (!p)
        p = std::make_unique<Platform>(makeReal());
    return *p;
}

void Platform::install(Platform platform) { slot() = std::make_unique<Platform>(std::move(platform)); }

} // namespace qw
