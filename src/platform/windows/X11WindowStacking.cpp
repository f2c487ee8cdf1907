/*
 * Reports changes to the stacking of top-level windows by listening to the root window over the
 * connection Qt itself uses. Because that connection has a single event mask per window,
 * setFollowing first reads the mask Qt chose, then adds to it or puts it back. The events arrive
 * through Qt's native event filter, which turns three kinds into the changed signal and hides
 * those Qt did not ask for. Whether a compositing manager runs is asked separately through Xlib,
 * with no need to follow anything.
 */
#include "X11WindowStacking.h"

#include "platform/QtXcbConnection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

// Xlib's macros clash with Qt's names; it comes after every Qt header.
#include <X11/Xlib.h>

#include <cstdlib>

namespace qw {

X11WindowStacking::X11WindowStacking(QObject *parent) : WindowStacking(parent) {}

X11WindowStacking::~X11WindowStacking()
{
    // The connection ends with the application object.
    if (m_following && m_connection && QCoreApplication::instance()) {
        // Gives the root back the mask Qt had. m_qtMask is valid here, as m_following becomes true
        // only after it was read.
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &m_qtMask);
        xcb_flush(m_connection);
    }
}

bool X11WindowStacking::connectToDisplay()
{
    // The first attempt decides for the life of the object, which also keeps the event filter from
    // being installed twice.
    if (m_tried)
        return m_connection != nullptr;
    m_tried = true;
    const auto x11 = qtXcbConnection();
    if (!x11)
        return false;
    m_root = x11->root;
    m_connection = x11->connection;
    qApp->installNativeEventFilter(this);
    return true;
}

void X11WindowStacking::setFollowing(bool on)
{
    // The comparison comes first, so switching off what was never on does not even connect.
    if (on == m_following || !connectToDisplay() || m_root == XCB_WINDOW_NONE)
        return;
    if (!m_qtMaskKnown) {
        // The mask Qt gave the root, which this client's selection replaces: read once.
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr);
        // m_following stays as it was, so a later call tries again.
        if (!reply)
            return;
        m_qtMask = reply->your_event_mask;
        m_qtFollowsSubstructure = (m_qtMask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) != 0;
        m_qtMaskKnown = true;
        free(reply);
    }
    // Setting a mask replaces the client's former one, so Qt's bits have to be included or Qt
    // would stop getting its own root events.
    const uint32_t mask = on ? (m_qtMask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) : m_qtMask;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    m_following = on;
}

void X11WindowStacking::raise(QWindow *window)
{
    if (window)
        window->raise();
}

bool X11WindowStacking::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_qtMaskKnown || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client with SendEvent; without it the type
    // compares equal to the constants.
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: break;
    default: return false;
    }
    // Every substructure event carries the parent (here the root) and the child first.
    const auto *words = reinterpret_cast<const uint32_t *>(event);
    const xcb_window_t parent = words[1];
    const xcb_window_t child = words[2];
    // An event about the root itself, such as its new size when the screen changes, names the root
    // as the child too. It is left to Qt.
    if (parent != m_root || child == m_root)
        return false;
    if (!m_following) {
        // Still queued from before the selection was dropped.
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        emit changed({StackingChange::Kind::restacked, configure->window, configure->above_sibling,
                      bool(configure->override_redirect)});
    } else if (type == XCB_MAP_NOTIFY) {
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        emit changed({StackingChange::Kind::mapped, map->window, XCB_WINDOW_NONE, bool(map->override_redirect)});
    } else if (type == XCB_CIRCULATE_NOTIFY) {
        // A window circulated to the bottom is not reported. The event carries no
        // override-redirect flag, hence the false below.
        const auto *circulate = reinterpret_cast<const xcb_circulate_notify_event_t *>(event);
        if (circulate->place == XCB_PLACE_ON_TOP)
            emit changed({StackingChange::Kind::raisedToTop, circulate->window, XCB_WINDOW_NONE, false});
    }
    // Only asked for here: Qt's own handling of root events (screen changes) is not
    // meant for them.
    return !m_qtFollowsSubstructure;
}

bool X11WindowStacking::hasCompositor()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    Display *display = x11->display();
    // By convention a compositing manager owns a selection named after its screen: _NET_WM_CM_S0
    // for screen 0. The owner is asked for on each call, so a manager started or stopped in
    // between is noticed.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, atom) != 0;
}

} // namespace qw
