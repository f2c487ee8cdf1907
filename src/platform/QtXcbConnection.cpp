/*
 * Borrows the X11 connection Qt already holds for direct xcb calls and finds the root window of
 * the screen DISPLAY names; atoms are interned by a blocking round trip to the server.
 */
#include "QtXcbConnection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace qw {

std::optional<QtXcbConnection> qtXcbConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    int screen = 0;
    char *host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Stops on the last screen when DISPLAY names one past the end: with two screens, :0.5 gives
    // screen 1.
    for (int i = 0; i < screen && it.rem > 1; ++i)
        xcb_screen_next(&it);
    return QtXcbConnection{connection, it.data ? it.data->root : xcb_window_t(XCB_WINDOW_NONE)};
}

std::uint32_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 lets the server create an atom that does not exist yet.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return out;
}

} // namespace qw
