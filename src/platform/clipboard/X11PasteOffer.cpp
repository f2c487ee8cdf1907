#include "X11PasteOffer.h"

#include "core/Logging.h"

#include <QList>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

QW_LOGGING_CATEGORY(lcPasteOffer, "Clipboard")

namespace qw {

namespace {

// Above this a text goes in pieces (the selection protocol's INCR), as ICCCM asks of data
// larger than a request should carry.
constexpr std::size_t pieceBytes = 256 * 1024;

// The X-Resource request that names the process of a window's client (its 1.2 QueryClientIds),
// as the protocol lays it out: xcb's bindings for the extension are not installed.
xcb_extension_t xres{"X-Resource", 0};
constexpr std::uint8_t xresQueryClientIds = 4;
constexpr std::uint32_t clientIdPidMask = 1u << 1;

struct QueryClientIdsRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t numSpecs;
    std::uint32_t client;
    std::uint32_t mask;
};
static_assert(sizeof(QueryClientIdsRequest) == 16);

struct QueryClientIdsReply {
    std::uint8_t responseType;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint32_t numIds;
    std::uint8_t pad1[20];
    // followed by the values: client, mask, length (in bytes), then the value itself
};
static_assert(sizeof(QueryClientIdsReply) == 32);

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

struct X11PasteOffer::Connection {
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_timestamp_t since = XCB_CURRENT_TIME;
    bool haveXRes = false;
    qint64 target = 0;
    qint64 self = 0;
    QByteArray utf8;
    QByteArray latin1; // empty where the text has characters Latin-1 lacks
    struct {
        xcb_atom_t clipboard, targets, timestamp, multiple, utf8, text, plain, plainUtf8, incr, hint, atom, stamp;
    } a{};
    // Pieces still owed to requestors, by their window and property.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype sent = 0;
    };
    QList<Transfer> transfers;

    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }

    // The process of the client that made `window`; 0 where it cannot be told. Asked anew each
    // time: the ids of a client gone are given to the next one.
    qint64 pidOf(xcb_window_t window)
    {
        if (!haveXRes)
            return 0;
        static const xcb_protocol_request_t request{2, &xres, xresQueryClientIds, 0};
        QueryClientIdsRequest out{0, 0, 0, 1, window, clientIdPidMask};
        iovec parts[4];
        parts[2].iov_base = &out;
        parts[2].iov_len = sizeof(out);
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        const unsigned int sequence = xcb_send_request(c, 0, parts + 2, &request);
        xcb_generic_error_t *error = nullptr;
        auto *reply = static_cast<QueryClientIdsReply *>(xcb_wait_for_reply(c, sequence, &error));
        std::free(error);
        qint64 pid = 0;
        if (reply) {
            const auto *p = reinterpret_cast<const std::uint32_t *>(reply + 1);
            const std::uint32_t *end = p + reply->length;
            for (std::uint32_t i = 0; i < reply->numIds && p + 3 <= end; ++i) {
                const std::uint32_t mask = p[1], bytes = p[2];
                if (mask == clientIdPidMask && bytes >= 4 && p + 4 <= end)
                    pid = p[3];
                p += 3 + (bytes + 3) / 4;
            }
            std::free(reply);
        }
        return pid;
    }

    void notify(const xcb_selection_request_event_t *r, xcb_atom_t property)
    {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = r->time;
        event.requestor = r->requestor;
        event.selection = r->selection;
        event.target = r->target;
        event.property = property;
        xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }

    QList<xcb_atom_t> offered() const
    {
        QList<xcb_atom_t> out{a.targets, a.timestamp, a.utf8, a.plainUtf8, a.plain, a.text, a.hint};
        if (!latin1.isEmpty() || utf8.isEmpty())
            out << XCB_ATOM_STRING;
        return out;
    }

    // The data and type of a target; false for one not offered.
    bool dataOf(xcb_atom_t target, QByteArray *data, xcb_atom_t *type) const
    {
        if (target == a.utf8 || target == a.plainUtf8 || target == a.plain || target == a.text) {
            *data = utf8;
            *type = target == a.text ? a.utf8 : target;
            return true;
        }
        if (target == XCB_ATOM_STRING && (!latin1.isEmpty() || utf8.isEmpty())) {
            *data = latin1;
            *type = XCB_ATOM_STRING;
            return true;
        }
        if (target == a.hint) {
            *data = QByteArrayLiteral("secret");
            *type = a.hint;
            return true;
        }
        return false;
    }

    // Answers a request; whether the target process was served its text.
    bool answer(const xcb_selection_request_event_t *r, bool owned)
    {
        const xcb_atom_t property = r->property != XCB_ATOM_NONE ? r->property : r->target; // an old client
        const qint64 pid = pidOf(r->requestor);
        const bool known = pid > 0;
        // Only the target and this process; anybody where nobody can be told apart, or where
        // no target is named.
        const bool anyone = target <= 0;
        if (!owned || r->selection != a.clipboard || (known && !anyone && pid != target && pid != self)) {
            notify(r, XCB_ATOM_NONE);
            return false;
        }
        bool served = false;
        if (r->target == a.targets) {
            const QList<xcb_atom_t> list = offered();
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32,
                                std::uint32_t(list.size()), list.constData());
        } else if (r->target == a.timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
        } else {
            QByteArray data;
            xcb_atom_t type = XCB_ATOM_NONE;
            if (!dataOf(r->target, &data, &type)) {
                notify(r, XCB_ATOM_NONE); // MULTIPLE among them: the requestor asks one by one
                return false;
            }
            if (std::size_t(data.size()) > pieceBytes) {
                const std::uint32_t size = std::uint32_t(data.size());
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, r->requestor, XCB_CW_EVENT_MASK, &mask);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, a.incr, 32, 1, &size);
                transfers.append(Transfer{r->requestor, property, type, data, 0});
            } else {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, property, type, 8,
                                    std::uint32_t(data.size()), data.constData());
            }
            served = r->target != a.hint && (anyone || pid == target || !known);
        }
        notify(r, property);
        return served;
    }

    // The next piece of a transfer, once the requestor has taken the last one (deleted it).
    void propertyDeleted(const xcb_property_notify_event_t *e)
    {
        for (qsizetype i = 0; i < transfers.size(); ++i) {
            Transfer &t = transfers[i];
            if (t.requestor != e->window || t.property != e->atom)
                continue;
            const qsizetype n = std::min<qsizetype>(qsizetype(pieceBytes), t.data.size() - t.sent);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, std::uint32_t(n),
                                t.data.constData() + t.sent);
            t.sent += n;
            if (n == 0) { // the empty piece that ends it has gone out
                const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                xcb_change_window_attributes(c, t.requestor, XCB_CW_EVENT_MASK, &none);
                transfers.removeAt(i);
            }
            return;
        }
    }
};

std::unique_ptr<X11PasteOffer> X11PasteOffer::offer(const QString &text, qint64 target)
{
    int screenNumber = 0;
    auto c = std::make_unique<Connection>();
    c->c = xcb_connect(nullptr, &screenNumber);
    if (!c->c || xcb_connection_has_error(c->c))
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c->c));
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    if (!it.data)
        return nullptr;
    const struct {
        xcb_atom_t *atom;
        const char *name;
    } names[] = {{&c->a.clipboard, "CLIPBOARD"}, {&c->a.targets, "TARGETS"},
                 {&c->a.timestamp, "TIMESTAMP"}, {&c->a.multiple, "MULTIPLE"},
                 {&c->a.utf8, "UTF8_STRING"},    {&c->a.text, "TEXT"},
                 {&c->a.plain, "text/plain"},    {&c->a.plainUtf8, "text/plain;charset=utf-8"},
                 {&c->a.incr, "INCR"},           {&c->a.hint, "x-kde-passwordManagerHint"},
                 {&c->a.atom, "ATOM"},           {&c->a.stamp, "_QW_PASTE_OFFER"}};
    for (const auto &n : names)
        *n.atom = intern(c->c, n.name);
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c->c, &xres);
    c->haveXRes = extension && extension->present;
    c->target = target;
    c->self = qint64(::getpid());
    c->utf8 = text.toUtf8();
    bool latin = true;
    for (const QChar ch : text)
        latin = latin && ch.unicode() <= 0xff;
    c->latin1 = latin ? text.toLatin1() : QByteArray();

    c->window = xcb_generate_id(c->c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c->c, XCB_COPY_FROM_PARENT, c->window, it.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // The server's time, as a property change tells it: ICCCM's owners name a real time. It is
    // taken again until it has moved on: an owner of the same millisecond (Qt, just before)
    // would take the change for one older than its own and go on thinking it owns the clipboard.
    const auto serverTime = [&c]() -> std::optional<xcb_timestamp_t> {
        xcb_change_property(c->c, XCB_PROP_MODE_APPEND, c->window, c->a.stamp, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c->c);
        while (xcb_generic_event_t *event = xcb_wait_for_event(c->c)) {
            const bool stamp = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t time = stamp ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
            std::free(event);
            if (stamp)
                return time;
        }
        return std::nullopt;
    };
    const std::optional<xcb_timestamp_t> first = serverTime();
    if (!first)
        return nullptr;
    for (std::optional<xcb_timestamp_t> now = first; now && *now == *first;) {
        ::usleep(500);
        if (!(now = serverTime()))
            return nullptr;
        c->since = *now;
    }
    xcb_set_selection_owner(c->c, c->window, c->a.clipboard, c->since);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c->c, xcb_get_selection_owner(c->c, c->a.clipboard), nullptr);
    const bool owned = owner && owner->owner == c->window;
    std::free(owner);
    if (!owned) {
        qCWarning(lcPasteOffer, "Could not take the clipboard for a paste");
        return nullptr;
    }
    std::unique_ptr<X11PasteOffer> out(new X11PasteOffer);
    if (::pipe2(out->m_stop, O_CLOEXEC) != 0)
        return nullptr; // the selection goes with the connection
    out->m_c = std::move(c);
    out->m_owned = true;
    out->m_taken = !out->m_c->haveXRes; // nobody can be told apart: taken as far as can be told
    out->m_thread = std::thread([o = out.get()] { o->serve(); });
    return out;
}

X11PasteOffer::~X11PasteOffer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : m_stop)
        if (fd >= 0)
            ::close(fd);
}

void X11PasteOffer::serve()
{
    Connection &c = *m_c;
    pollfd fds[2] = {{xcb_get_file_descriptor(c.c), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c.c)) {
            switch (event->response_type & ~0x80) {
            case XCB_SELECTION_REQUEST:
                if (c.answer(reinterpret_cast<xcb_selection_request_event_t *>(event), m_owned.load()))
                    m_taken = true;
                break;
            case XCB_SELECTION_CLEAR:
                // Another owner now (the user's clipboard given back, or a copy): pieces still
                // owed go on, nothing new is served.
                m_owned = false;
                break;
            case XCB_PROPERTY_NOTIFY: {
                auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (e->state == XCB_PROPERTY_DELETE)
                    c.propertyDeleted(e);
                break;
            }
            default: break;
            }
            std::free(event);
        }
        xcb_flush(c.c);
        if (xcb_connection_has_error(c.c) || (!m_owned.load() && c.transfers.isEmpty()))
            return;
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
    }
}

} // namespace qw
