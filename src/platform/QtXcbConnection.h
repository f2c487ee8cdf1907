#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace qw {

// The xcb connection Qt opened and the root window of the screen $DISPLAY names. The
// connection belongs to Qt and ends with the application object.
struct QtXcbConnection {
    xcb_connection_t *connection = nullptr;
    std::uint32_t root = 0; // XCB_WINDOW_NONE when the screen has none
};

// Qt's connection and root; nullopt off X11 (another platform plugin, or no application).
std::optional<QtXcbConnection> qtXcbConnection();

// The atom of `name`, interned on `connection` (XCB_ATOM_NONE when the server gives none).
std::uint32_t internAtom(xcb_connection_t *connection, const char *name);

} // namespace qw
