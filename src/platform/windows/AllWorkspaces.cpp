#include "AllWorkspaces.h"

#include "platform/QtXcbConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace qw {
namespace {

void sendToWindowManager(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}
} // namespace

void showWindowOnAllWorkspaces(WId window)
{
    const std::optional<QtXcbConnection> x = qtXcbConnection();
    if (!x || !x->connection || !window)
        return;
    xcb_connection_t *c = x->connection;
    const auto id = xcb_window_t(window);
    constexpr uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktop = internAtom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(c, "_NET_WM_STATE_STICKY");
    // The property is what a window manager reads when it maps the window (and what stands
    // without one); a mapped window's workspace belongs to the window manager, which is asked.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    if (x->root != XCB_WINDOW_NONE) {
        sendToWindowManager(c, x->root, id, desktop, {allDesktops, 1, 0, 0, 0});
        constexpr uint32_t add = 1, fromApplication = 1;
        sendToWindowManager(c, x->root, id, state, {add, sticky, 0, fromApplication, 0});
    }
    xcb_flush(c);
}

} // namespace qw
