/*
 * Watches the pointer's buttons over an X connection of its own, apart from Qt's, and reports a
 * press made outside a list of windows. A non-empty list opens the connection, checks the XInput
 * version and selects raw button presses on the root window; a socket notifier then calls the
 * reader when data comes. The reader drains the queue, asks the server where the pointer is now,
 * and signals if it is in none of the windows. An empty list closes the connection.
 */
#include "X11OutsideClicks.h"

#include "core/Logging.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <X11/extensions/XI2.h>

#include <sys/uio.h>

#include <cstdint>
#include <cstdlib>

QW_LOGGING_CATEGORY(lcOutsideClicks, "OutsideClicks")

namespace qw {

namespace {
// The two XInput 2 requests used, as the protocol lays them out (xcb's own bindings for the
// extension are not installed; the extension itself is part of every X server in use).
xcb_extension_t xinput{"XInputExtension", 0};
constexpr std::uint8_t xiSelectEvents = 46;
constexpr std::uint8_t xiQueryVersion = 47;

struct QueryVersionRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint16_t major;
    std::uint16_t minor;
};
// These structs are sent and read as raw bytes, so any padding would shift the fields; the size
// asserts catch that.
static_assert(sizeof(QueryVersionRequest) == 8);

struct QueryVersionReply {
    std::uint8_t responseType;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t major;
    std::uint16_t minor;
    std::uint8_t pad1[20];
};
static_assert(sizeof(QueryVersionReply) == 32);

struct SelectEventsRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t window;
    std::uint16_t masks;
    std::uint16_t pad;
};
static_assert(sizeof(SelectEventsRequest) == 12);

struct EventMask {
    std::uint16_t device;
    std::uint16_t length; // in 4-byte units
    std::uint32_t mask;
};
static_assert(sizeof(EventMask) == 8);

// The start of a raw event as xcb hands it over (a generic event).
struct RawEvent {
    // The fields read here end at byte 20, ahead of the full sequence number that xcb inserts
    // after the first 32 bytes of a generic event.
    std::uint8_t responseType;
    std::uint8_t extension;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t eventType;
    std::uint16_t device;
    std::uint32_t time;
    std::uint32_t detail; // the button
};

// Raw events come with the extension's 2.1 rules and later: to every client that selects them,
// whatever grab is active.
constexpr std::uint16_t wantedMajor = 2;
constexpr std::uint16_t wantedMinor = 2;

bool queryVersion(xcb_connection_t *c)
{
    static const xcb_protocol_request_t request{2, &xinput, xiQueryVersion, 0};
    // The zeros are filled in by xcb as it sends the request.
    QueryVersionRequest out{0, 0, 0, wantedMajor, wantedMinor};
    // xcb_send_request may use the two entries before the pointer it is given, so parts + 2 is
    // passed. The empty last entry is the place for padding to a multiple of 4 bytes; 8 bytes need
    // none.
    iovec parts[4];
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
    xcb_generic_error_t *error = nullptr;
    auto *reply = static_cast<QueryVersionReply *>(xcb_wait_for_reply(c, sequence, &error));
    free(error);
    // 2.0 is refused, 2.1 and 3.0 pass; no reply counts as refused.
    const bool ok = reply && (reply->major > 2 || (reply->major == 2 && reply->minor >= 1));
    free(reply);
    return ok;
}

bool selectRawPresses(xcb_connection_t *c, xcb_window_t root)
{
    // The last field is 1 because the request has no reply; xcb_request_check below waits until
    // the server has accepted or refused it.
    static const xcb_protocol_request_t request{4, &xinput, xiSelectEvents, 1};
    SelectEventsRequest out{0, 0, 0, root, 1, 0};
    // One mask word is enough: XI_RawButtonPress is event 15, so its bit lies within the first 32.
    EventMask mask{XIAllMasterDevices, 1, XI_RawButtonPressMask};
    iovec parts[6];
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    parts[4].iov_base = &mask;
    parts[4].iov_len = sizeof(mask);
    parts[5].iov_base = nullptr;
    parts[5].iov_len = 0;
    const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
    xcb_generic_error_t *error = xcb_request_check(c, cookie);
    free(error);
    return !error;
}
} // namespace

X11OutsideClicks::X11OutsideClicks(QObject *parent) : OutsideClicks(parent) {}

X11OutsideClicks::~X11OutsideClicks() { close(); }

void X11OutsideClicks::watch(const QList<WId> &inside)
{
    if (inside == m_inside)
        return;
    // Emptied again if open() fails, so the next call with windows differs from it and tries once
    // more. Going from one set of windows to another keeps the connection.
    m_inside = inside;
    if (m_inside.isEmpty())
        close();
    else if (!m_connection && !open())
        m_inside.clear();
}

bool X11OutsideClicks::open()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    int screen = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screen);
    // xcb_connect returns an object even on failure, so the error state has to be asked for, and
    // the object still released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        qCWarning(lcOutsideClicks, "No connection to the display: clicks outside the menu are not seen");
        return false;
    }
    // This data belongs to the connection: it is not freed here and is invalid after
    // xcb_disconnect.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xinput);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the display's default screen; the test of rem stops at the last one if the number
    // is too high.
    for (int i = 0; i < screen && it.rem > 1; ++i)
        xcb_screen_next(&it);
    // The version must be announced before the events are selected, since the server follows the
    // rules of the version this client named.
    if (!extension || !extension->present || !it.data || !queryVersion(c) || !selectRawPresses(c, it.data->root)) {
        xcb_disconnect(c);
        qCWarning(lcOutsideClicks, "The display has no raw button events: clicks outside the menu are not seen");
        return false;
    }
    m_connection = c;
    m_root = it.data->root;
    m_opcode = extension->major_opcode;
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11OutsideClicks::readEvents);
    return true;
}

void X11OutsideClicks::close()
{
    // The notifier goes first, as it must not watch a descriptor that is already closed.
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection); // the selection goes with the connection
    m_connection = nullptr;
}

bool X11OutsideClicks::pointerInside() const
{
    // The pointer is asked for relative to each window's own origin: with a width of 200, win_x
    // from 0 to 199 is inside. A window that is gone gives no reply and counts as not holding the
    // pointer.
    for (WId window : m_inside) {
        xcb_query_pointer_reply_t *pointer =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, xcb_window_t(window)), nullptr);
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, xcb_window_t(window)), nullptr);
        const bool inside = pointer && geometry && pointer->same_screen && pointer->win_x >= 0 && pointer->win_y >= 0 &&
                            pointer->win_x < geometry->width && pointer->win_y < geometry->height;
        free(pointer);
        free(geometry);
        if (inside)
            return true;
    }
    return false;
}

QPoint X11OutsideClicks::pointerAt() const
{
    xcb_query_pointer_reply_t *pointer =
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    const QPoint device = pointer ? QPoint(pointer->root_x, pointer->root_y) : QPoint();
    free(pointer);
    // Qt keeps each screen's origin and scales what lies within it.
    for (const QScreen *screen : QGuiApplication::screens()) {
        // With a screen at 1920,0 of logical size 1280x720 and ratio 1.5, the native area is
        // 1920x1080 from the same origin. A device position of 2220,300 is 300,300 into it, so
        // 200,200 when scaled, and 2120,200 is returned.
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect native(logical.topLeft(), logical.size() * ratio);
        if (native.contains(device))
            return logical.topLeft() + ((device - logical.topLeft()).toPointF() / ratio).toPoint();
    }
    // A position within no screen is returned unscaled.
    return device;
}

void X11OutsideClicks::readEvents()
{
    bool pressed = false;
    std::uint32_t time = 0;
    // A queued call may run after close(), when there is no connection to read.
    while (m_connection) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (!event)
            break;
        // The fields mean this only for a raw event, so the condition tests the type and the
        // extension before the button.
        const auto *raw = reinterpret_cast<const RawEvent *>(event);
        // Buttons 4 to 7 are the wheel's: scrolling elsewhere closes nothing.
        if ((event->response_type & ~0x80) == XCB_GE_GENERIC && raw->extension == m_opcode &&
            raw->eventType == XI_RawButtonPress && raw->detail >= 1 && raw->detail <= 3) {
            pressed = true;
            time = raw->time;
        }
        free(event);
    }
    // xcb_poll_for_event returns null for an empty queue and for a broken connection alike. A dead
    // socket would stay readable and keep waking the notifier.
    if (m_connection && xcb_connection_has_error(m_connection)) {
        qCWarning(lcOutsideClicks, "The connection to the display was lost");
        close();
        return;
    }
    // The repeated call queued below ends here once a pass finds no new press.
    if (!pressed || m_inside.isEmpty())
        return;
    // Events that came with the pointer's query wait in the connection's queue, unsignalled.
    QMetaObject::invokeMethod(this, &X11OutsideClicks::readEvents, Qt::QueuedConnection);
    // Several presses read at once close the menu once.
    if (!pointerInside())
        emit pressedOutside(time, pointerAt());
}

} // namespace qw
