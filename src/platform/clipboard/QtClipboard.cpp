#include "QtClipboard.h"

#include "X11PasteOffer.h"
#include "core/Logging.h"
#include "platform/QtXcbConnection.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

QW_LOGGING_CATEGORY(lcClipboard, "Clipboard")

namespace qw {

QByteArray ClipboardSnapshot::data(const QString &format) const
{
    for (const auto &[f, bytes] : items)
        if (f == format)
            return bytes;
    return {};
}

namespace {
QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Selection-protocol targets that describe the transfer rather than hold data.
bool isProtocolTarget(const QString &format)
{
    static const QStringList targets = {QStringLiteral("TARGETS"),   QStringLiteral("MULTIPLE"),
                                        QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                        QStringLiteral("DELETE"),    QStringLiteral("INCR")};
    return targets.contains(format);
}

// Contents that note each request another application makes of them (Qt asks the mime data for
// a format when it answers a selection request).
class ServedMimeData final : public QMimeData {
public:
    std::function<void(const QString &)> onRequest;

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        if (onRequest)
            onRequest(format);
        return QMimeData::retrieveData(format, type);
    }
};

// Whether a clipboard manager runs: the owner of CLIPBOARD_MANAGER, which takes the clipboard
// over when its owner leaves.
bool clipboardManagerRuns()
{
    const std::optional<QtXcbConnection> x = qtXcbConnection();
    if (!x)
        return false;
    const xcb_atom_t manager = internAtom(x->connection, "CLIPBOARD_MANAGER");
    if (manager == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(x->connection, xcb_get_selection_owner(x->connection, manager), nullptr);
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return runs;
}

// How long requests must have stopped, once every format was asked for, before the manager is
// taken to be done: one format may go out as several targets (text as UTF8_STRING, STRING, ...).
constexpr std::chrono::milliseconds requestsQuiet{100};
} // namespace

struct QtClipboard::Requests {
    QSet<QString> formats;
    QElapsedTimer last;
    bool ownRead = false; // our own reads of it are not another application's requests
};

QtClipboard::QtClipboard(QObject *parent) : QObject(parent)
{
    if (auto *cb = clipboard())
        connect(cb, &QClipboard::dataChanged, this, [this] { ++m_changes; });
}

QtClipboard::~QtClipboard() = default;

quint64 QtClipboard::changeCount()
{
    if (m_offer && m_offer->owned())
        return m_offerChanges;
    return m_changes;
}

void QtClipboard::offerForPaste(const QString &text, qint64 target)
{
    m_offer.reset();
    if (clipboard() && qtXcbConnection())
        m_offer = X11PasteOffer::offer(text, target);
    if (m_offer) {
        m_offerChanges = ++m_changes;
        return;
    }
    // Without an X display of our own (or one that refused the owner change): through Qt, still
    // marked for the managers that read KDE's hint.
    auto *cb = clipboard();
    if (!cb)
        return;
    auto *mime = new QMimeData;
    mime->setText(text);
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    cb->setMimeData(mime, QClipboard::Clipboard);
}

bool QtClipboard::offerTaken() { return !m_offer || m_offer->taken(); }

// While we read the clipboard ourselves, what we restored does not count it as a request.
auto QtClipboard::readingOwn()
{
    if (m_requests)
        m_requests->ownRead = true;
    return qScopeGuard([requests = m_requests] {
        if (requests)
            requests->ownRead = false;
    });
}

ClipboardSnapshot QtClipboard::snapshot()
{
    const auto own = readingOwn();
    ClipboardSnapshot snap;
    auto *cb = clipboard();
    const QMimeData *mime = cb ? cb->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime)
        return snap;
    const QStringList formats = mime->formats();
    for (const QString &format : formats) {
        if (isProtocolTarget(format))
            continue;
        // Qt's own image form is a view of the real image formats, which are kept as they are.
        if (format == QLatin1String("application/x-qt-image"))
            continue;
        const QByteArray bytes = mime->data(format);
        if (!bytes.isEmpty())
            snap.items.append({format, bytes});
    }
    return snap;
}

void QtClipboard::restore(const ClipboardSnapshot &snapshot)
{
    auto *cb = clipboard();
    if (!cb)
        return;
    // The offer goes once Qt owns the clipboard again: in between, a paste still finds text.
    const auto offerGoes = qScopeGuard([this] { m_offer.reset(); });
    if (snapshot.isEmpty()) {
        cb->clear(QClipboard::Clipboard);
        return;
    }
    // Text is offered first. A clipboard manager that keeps the clipboard once its owner quits
    // (xfce4-clipman) drops the first target it was offered; plain text comes as several
    // (text/plain, UTF8_STRING, STRING, TEXT), so losing one costs nothing, while an image
    // offered first would be gone after the program's next exit.
    auto *mime = new ServedMimeData;
    m_requests = std::make_shared<Requests>();
    mime->onRequest = [requests = m_requests](const QString &format) {
        if (requests->ownRead)
            return;
        requests->formats.insert(format);
        requests->last.start();
    };
    const QString text = QStringLiteral("text/plain");
    for (const auto &[format, bytes] : snapshot.items)
        if (format == text)
            mime->setData(format, bytes);
    for (const auto &[format, bytes] : snapshot.items)
        if (format != text)
            mime->setData(format, bytes);
    cb->setMimeData(mime, QClipboard::Clipboard);
    m_restored = mime;
}

void QtClipboard::handOverBeforeExit(std::chrono::milliseconds limit)
{
    auto *cb = clipboard();
    if (!cb || !m_restored || !m_requests || cb->mimeData(QClipboard::Clipboard) != m_restored.data())
        return;
    const QStringList formats = m_restored->formats();
    const std::shared_ptr<Requests> requests = m_requests;
    auto handedOver = [&] {
        // Another copy since (ours or another application's): nothing of ours to hand over.
        if (!cb->ownsClipboard() || cb->mimeData(QClipboard::Clipboard) != m_restored.data())
            return true;
        for (const QString &format : formats)
            if (!requests->formats.contains(format))
                return false;
        return requests->last.isValid() && requests->last.elapsed() >= requestsQuiet.count();
    };
    if (handedOver() || !clipboardManagerRuns())
        return;
    qCDebug(lcClipboard, "Waiting for the clipboard manager to read the clipboard before the exit");
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (handedOver() || waited.elapsed() >= limit.count())
            loop.quit();
    });
    check.start(std::chrono::milliseconds(20));
    loop.exec();
    if (!handedOver())
        qCWarning(lcClipboard, "The clipboard manager did not read the clipboard within %lld ms; leaving",
                  qint64(limit.count()));
}

void QtClipboard::setText(const QString &text)
{
    if (auto *cb = clipboard())
        cb->setText(text, QClipboard::Clipboard);
    m_offer.reset();
}

QString QtClipboard::text()
{
    const auto own = readingOwn();
    auto *cb = clipboard();
    return cb ? cb->text(QClipboard::Clipboard) : QString();
}

} // namespace qw
