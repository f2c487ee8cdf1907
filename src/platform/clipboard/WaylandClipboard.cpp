/*
 * Keeps a connection to the Wayland compositor and uses its data-control protocol to read, set and
 * watch the seat's clipboard. Compositor events reach the static listeners in Private, which
 * update the offers, the current one and the change count, while setSource() puts our own contents
 * up and sourceSend() hands them to readers. Events are handled when the socket notifier fires or
 * when a public read calls dispatch(), so all this state belongs to one thread. Contents of our
 * own are answered from memory, and those of another client come through a pipe under a time
 * limit.
 */
#include "WaylandClipboard.h"

#include "core/Logging.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <list>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcClipboard)

namespace qw {

namespace {
const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString plainText = QStringLiteral("text/plain");
const QString managerHint = QStringLiteral("x-kde-passwordManagerHint");

// One format being written to a reader that does not take it all at once.
struct Transfer {
    int fd = -1;
    QByteArray data;
    qsizetype written = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};
} // namespace

struct WaylandClipboard::Private {
    WaylandClipboard *q = nullptr;
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    zwlr_data_control_device_v1 *device = nullptr;
    std::unique_ptr<QSocketNotifier> readable;
    // Bounds a whole snapshot() or text() call, not each format: the caller starts one clock and
    // passes it to every receive().
    std::chrono::milliseconds readLimit{1500};

    // Offers announced by the compositor with their formats; `current` holds the clipboard.
    QHash<zwlr_data_control_offer_v1 *, QStringList> offers;
    zwlr_data_control_offer_v1 *current = nullptr;
    // What we put on the clipboard, while it holds it.
    zwlr_data_control_source_v1 *source = nullptr;
    // What `source` promises, filled and cleared together with it; sourceSend(), snapshot() and
    // text() answer from this copy.
    ClipboardSnapshot served;
    // Tells that something changed, not how often: when another client takes over from us,
    // sourceCancelled() adds one and the selection() that follows adds another, so 5 can become 7.
    quint64 changes = 0;
    std::list<Transfer> transfers;

    // Also runs for a connection given up half way, hence the null checks. Protocol objects go
    // before the display they belong to, and so does the notifier watching its descriptor.
    // `current` needs no line of its own, being a key of `offers`.
    ~Private()
    {
        for (Transfer &t : transfers)
            ::close(t.fd);
        transfers.clear();
        for (auto it = offers.begin(); it != offers.end(); ++it)
            zwlr_data_control_offer_v1_destroy(it.key());
        if (source)
            zwlr_data_control_source_v1_destroy(source);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        readable.reset();
        if (display)
            wl_display_disconnect(display);
    }

    void flush() { wl_display_flush(display); }

    void dispatch()
    {
        // A non-zero result means events are already queued, and these must be dispatched before
        // the socket may be read. After a zero result wl_display_read_events() has to follow, and
        // it returns at once if nothing has arrived, so callers need not wait for the notifier.
        if (wl_display_prepare_read(display) == 0) {
            if (wl_display_read_events(display) != 0)
                qCWarning(lcClipboard, "Lost the compositor's clipboard connection");
        }
        wl_display_dispatch_pending(display);
        // The handlers just run may have queued requests, such as destroying an old offer, and
        // nothing else would send them soon.
        flush();
    }

    // --- listeners ---
    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *d = static_cast<Private *>(data);
        // The first of each interface is kept. Both are bound at version 1, whatever higher
        // version is announced, so only version 1 events have to be handled.
        if (!d->manager && qstrcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            d->manager = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        else if (!d->seat && qstrcmp(interface, wl_seat_interface.name) == 0)
            d->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, qMin(version, 1u)));
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}

    static void offerMime(void *data, zwlr_data_control_offer_v1 *offer, const char *mime)
    {
        auto *d = static_cast<Private *>(data);
        d->offers[offer].append(QString::fromUtf8(mime));
    }

    static void dataOffer(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        // Static because libwayland keeps the pointer to the listener, not a copy of it.
        static const zwlr_data_control_offer_v1_listener listener{offerMime};
        auto *d = static_cast<Private *>(data);
        d->offers.insert(offer, {});
        zwlr_data_control_offer_v1_add_listener(offer, &listener, d);
    }

    static void selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        auto *d = static_cast<Private *>(data);
        // The previous offer is dead once a new selection is told, so it leaves the hash and is
        // destroyed together. `offer` is null when the clipboard is empty, and then `current`
        // becomes null as well.
        if (d->current && d->current != offer) {
            d->offers.remove(d->current);
            zwlr_data_control_offer_v1_destroy(d->current);
        }
        d->current = offer;
        // Our own source is told back as an offer: only another's counts as a change (ours
        // would have been cancelled first).
        if (!d->source)
            ++d->changes;
    }

    static void finished(void *data, zwlr_data_control_device_v1 *)
    {
        auto *d = static_cast<Private *>(data);
        qCWarning(lcClipboard, "The compositor ended the clipboard connection");
        zwlr_data_control_device_v1_destroy(d->device);
        // From here setSource() returns without doing anything, and the destructor does not
        // destroy the device a second time.
        d->device = nullptr;
    }

    static void sourceSend(void *data, zwlr_data_control_source_v1 *source, const char *mime, int32_t fd)
    {
        auto *d = static_cast<Private *>(data);
        // A request for a source other than the present one gets no data; closing the descriptor
        // still lets the reader see the end.
        if (source != d->source) {
            ::close(fd);
            return;
        }
        d->serve(fd, d->served.data(QString::fromUtf8(mime)));
    }

    static void sourceCancelled(void *data, zwlr_data_control_source_v1 *source)
    {
        auto *d = static_cast<Private *>(data);
        zwlr_data_control_source_v1_destroy(source);
        if (source == d->source) {
            d->source = nullptr;
            d->served = {};
            ++d->changes;
        }
    }

    // Writes what the reader takes now, the rest as it becomes ready; never blocks.
    void serve(int fd, QByteArray bytes)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // The transfer holds its own bytes, so replacing or clearing `served` does not disturb a
        // reader still being written to.
        transfers.push_back(Transfer{fd, std::move(bytes), 0, nullptr});
        auto it = std::prev(transfers.end());
        if (writeSome(*it)) {
            finish(it);
            return;
        }
        it->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        // Looks the transfer up by descriptor each time instead of holding an iterator. finish()
        // erases the entry, so the loop must return right after it and not step on.
        QObject::connect(it->notifier.get(), &QSocketNotifier::activated, q, [this, fd] {
            for (auto t = transfers.begin(); t != transfers.end(); ++t)
                if (t->fd == fd) {
                    if (writeSome(*t))
                        finish(t);
                    return;
                }
        });
    }

    // True when done (all written, or the reader went).
    static bool writeSome(Transfer &t)
    {
        // With 200000 bytes and a pipe that takes 65536, `written` stops at 65536, the next write
        // would block and false is returned; the notifier later resumes from there. Empty data is
        // done at once, and closing the descriptor tells the reader so.
        while (t.written < t.data.size()) {
            const ssize_t n = ::write(t.fd, t.data.constData() + t.written, size_t(t.data.size() - t.written));
            if (n > 0) {
                t.written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        }
        return true;
    }

    void finish(std::list<Transfer>::iterator it)
    {
        // Switched off before the descriptor is closed, since the number may be reused for
        // something else.
        if (it->notifier)
            it->notifier->setEnabled(false);
        ::close(it->fd);
        // The notifier may be the one calling: it goes once the loop is back.
        if (it->notifier)
            it->notifier.release()->deleteLater();
        transfers.erase(it);
    }

    void setSource(const ClipboardSnapshot &snapshot)
    {
        static const zwlr_data_control_source_v1_listener listener{sourceSend, sourceCancelled};
        if (!device)
            return;
        // The one we replace is ours: gone without a change counted.
        if (source)
            zwlr_data_control_source_v1_destroy(source);
        source = nullptr;
        served = {};
        if (snapshot.isEmpty()) {
            // An empty snapshot clears the clipboard instead of offering a source with no formats.
            zwlr_data_control_device_v1_set_selection(device, nullptr);
            ++changes;
            flush();
            return;
        }
        source = zwlr_data_control_manager_v1_create_data_source(manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        // All formats must be offered before set_selection; the protocol does not allow adding any
        // afterwards.
        for (const auto &[format, bytes] : snapshot.items)
            zwlr_data_control_source_v1_offer(source, format.toUtf8().constData());
        served = snapshot;
        zwlr_data_control_device_v1_set_selection(device, source);
        // Counted here because selection() skips the echo of our own source.
        ++changes;
        flush();
    }

    // One format of another client's offer, as it writes it, within the time left.
    std::optional<QByteArray> receive(zwlr_data_control_offer_v1 *offer, const QString &format, QElapsedTimer &clock)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        // libwayland duplicates the descriptor when it queues the request, so ours can be closed
        // before the flush. It has to be closed: while we held a write end, the read below would
        // never see the end of the data.
        zwlr_data_control_offer_v1_receive(offer, format.toUtf8().constData(), fds[1]);
        ::close(fds[1]);
        flush();
        QByteArray out;
        char buffer[65536];
        for (;;) {
            // If earlier formats used 1200 of 1500 ms, this one has 300 left, and the poll below
            // waits no longer than that.
            const qint64 left = readLimit.count() - clock.elapsed();
            if (left <= 0) {
                ::close(fds[0]);
                return std::nullopt;
            }
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                ::close(fds[0]);
                return std::nullopt;
            }
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        ::close(fds[0]);
        return out;
    }
};

std::unique_ptr<WaylandClipboard> WaylandClipboard::connectToCompositor(std::chrono::milliseconds readLimit)
{
    static const wl_registry_listener registryListener{Private::global, Private::globalRemove};
    // The last entry is for primary_selection, which came with version 2 of the protocol; the
    // manager is bound at version 1, so it is not sent.
    static const zwlr_data_control_device_v1_listener deviceListener{Private::dataOffer, Private::selection,
                                                                     Private::finished, nullptr};
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return nullptr;
    auto d = std::make_unique<Private>();
    d->readLimit = readLimit;
    d->display = wl_display_connect(nullptr);
    if (!d->display)
        return nullptr;
    d->registry = wl_display_get_registry(d->display);
    wl_registry_add_listener(d->registry, &registryListener, d.get());
    // The first round trip brings the globals, without which no device can be made; the second,
    // below, brings the present offer and its formats.
    wl_display_roundtrip(d->display);
    if (!d->manager || !d->seat) {
        qCDebug(lcClipboard, "The compositor offers no data control");
        return nullptr;
    }
    d->device = zwlr_data_control_manager_v1_get_data_device(d->manager, d->seat);
    zwlr_data_control_device_v1_add_listener(d->device, &deviceListener, d.get());
    // The clipboard as it is now.
    wl_display_roundtrip(d->display);
    // The listeners hold the address of Private, which stays the same as the pointer moves into
    // the board.
    std::unique_ptr<WaylandClipboard> board(new WaylandClipboard(std::move(d)));
    qCDebug(lcClipboard, "Clipboard through the compositor's data control");
    return board;
}

WaylandClipboard::WaylandClipboard(std::unique_ptr<Private> p) : d(std::move(p))
{
    // Needed only by serve(), which runs for a source of ours, and none can exist before this
    // constructor.
    d->q = this;
    d->readable = std::make_unique<QSocketNotifier>(wl_display_get_fd(d->display), QSocketNotifier::Read);
    connect(d->readable.get(), &QSocketNotifier::activated, this, [this] { d->dispatch(); });
}

WaylandClipboard::~WaylandClipboard() = default;

ClipboardSnapshot WaylandClipboard::snapshot()
{
    d->dispatch();
    // Must come before `current`, which may be the echo of our own source: receive() dispatches no
    // events, so reading that would wait for an answer from this very thread until time ran out.
    if (d->source)
        return d->served;
    ClipboardSnapshot snap;
    if (!d->current)
        return snap;
    QElapsedTimer clock;
    clock.start();
    const QStringList formats = d->offers.value(d->current);
    QSet<QString> read; // a compositor may list a format twice
    for (const QString &format : formats) {
        if (format.isEmpty() || read.contains(format))
            continue;
        read.insert(format);
        const std::optional<QByteArray> bytes = d->receive(d->current, format, clock);
        // Formats already read are kept, so the result can be a part of what was offered.
        if (!bytes) {
            qCWarning(lcClipboard, "The clipboard's owner did not give all of it in time");
            break;
        }
        snap.items.append({format, *bytes});
    }
    return snap;
}

void WaylandClipboard::restore(const ClipboardSnapshot &snapshot) { d->setSource(snapshot); }

void WaylandClipboard::setText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    ClipboardSnapshot snap;
    // The same UTF-8 bytes under five names, as readers ask for text by MIME type or by X11 target
    // name.
    snap.items = {{utf8Text, utf8},
                  {plainText, utf8},
                  {QStringLiteral("UTF8_STRING"), utf8},
                  {QStringLiteral("TEXT"), utf8},
                  {QStringLiteral("STRING"), utf8},
                  {managerHint, QByteArrayLiteral("secret")}};
    d->setSource(snap);
}

QString WaylandClipboard::text()
{
    d->dispatch();
    if (d->source)
        return QString::fromUtf8(d->served.data(utf8Text).isNull() ? d->served.data(plainText)
                                                                   : d->served.data(utf8Text));
    if (!d->current)
        return {};
    const QStringList formats = d->offers.value(d->current);
    // Only these two names are looked for; an offer of other text formats alone gives an empty
    // string.
    const QString format = formats.contains(utf8Text) ? utf8Text : formats.contains(plainText) ? plainText : QString();
    if (format.isEmpty())
        return {};
    QElapsedTimer clock;
    clock.start();
    return QString::fromUtf8(d->receive(d->current, format, clock).value_or(QByteArray()));
}

quint64 WaylandClipboard::changeCount()
{
    // Takes in changes that have arrived but that the event loop has not yet delivered.
    d->dispatch();
    return d->changes;
}

} // namespace qw
