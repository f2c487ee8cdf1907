/*
 * Finds out which compositor runs the session and passes on what the provider for it tells about
 * the window in front. makeWindowOrigins returns at once with an object that is still starting.
 * That object asks the session bus for GNOME Shell and, failing that, for KWin, then forwards the
 * status, place and signals of the provider it settles on. The choice is made once per object.
 * Apart from that, parseReport turns the raw arguments of a report into a checked place, with
 * helpers that accept several D-Bus number types and refuse the rest.
 */
#include "WindowOrigins.h"

#include "GnomeShellWindowOrigins.h"
#include "KWinWindowOrigins.h"
#include "core/Logging.h"

#include "DBusCalls.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cmath>
#include <limits>

QW_LOGGING_CATEGORY(lcOrigins, "WindowOrigins")

namespace qw {

namespace {

// Unwraps one level of D-Bus variant, then goes by the type held and not by whether it converts: a
// string "12" or a boolean is refused, although QVariant could make a number of either.
std::optional<double> numberOf(QVariant v)
{
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // The bound lets rectangleOf round to int without overflow: 2147483647 passes, 2147483648
        // is refused, as are NaN and infinities.
        if (!ok || !std::isfinite(d) || std::abs(d) > double(std::numeric_limits<int>::max()))
            return std::nullopt;
        return d;
    }
    default: return std::nullopt;
    }
}

// The numbers of an array or a structure, however the sender typed them.
std::optional<QList<double>> numbersOf(const QVariant &v)
{
    QList<double> out;
    // A structure or an array of plain integers arrives still packed in a QDBusArgument and has to
    // be opened as the kind it is; an array of variants arrives as a QVariantList and is read
    // further down.
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
        const QDBusArgument::ElementType type = arg.currentType();
        if (type == QDBusArgument::ArrayType)
            arg.beginArray();
        else if (type == QDBusArgument::StructureType)
            arg.beginStructure();
        else
            return std::nullopt;
        // Reads at most five elements: the fifth is enough for rectangleOf to see that the count
        // is not four, so a very long array is not read through.
        while (!arg.atEnd() && out.size() <= 4) {
            const auto n = numberOf(arg.asVariant());
            if (!n)
                return std::nullopt;
            out.append(*n);
        }
        if (type == QDBusArgument::ArrayType)
            arg.endArray();
        else
            arg.endStructure();
        return out;
    }
    if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant &e : v.toList()) {
            const auto n = numberOf(e);
            if (!n)
                return std::nullopt;
            out.append(*n);
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QRect> rectangleOf(const QVariant &v)
{
    const auto n = numbersOf(v);
    // Exactly four numbers make a rectangle. Fractions are rounded to the nearest integer, halves
    // away from zero: 10.5 gives 11 and -10.5 gives -11.
    if (!n || n->size() != 4)
        return std::nullopt;
    return QRect(int(std::lround((*n)[0])), int(std::lround((*n)[1])), int(std::lround((*n)[2])),
                 int(std::lround((*n)[3])));
}

// Where no compositor we know of runs: nothing tells where windows are.
class NoWindowOrigins final : public WindowOrigins {
public:
    using WindowOrigins::WindowOrigins;
    Compositor compositor() const override { return Compositor::other; }
    WindowOriginStatus status() const override { return WindowOriginStatus::unsupportedCompositor; }
    std::optional<WindowPlace> activeWindow() const override { return std::nullopt; }
};

// The compositor is found by which of the two names has an owner on the session bus (asked
// without waiting), then the provider for it is started; until then it is starting.
class SessionWindowOrigins final : public WindowOrigins {
public:
    explicit SessionWindowOrigins(QDBusConnection bus) : m_bus(std::move(bus))
    {
        dbus::callAsync(
            this, m_bus, dbus::busMethod(QStringLiteral("NameHasOwner"), {QStringLiteral("org.gnome.Shell")}),
            [this](const QDBusMessage &gnome) {
                if (ownerFound(gnome)) {
                    use(std::make_unique<GnomeShellWindowOrigins>(m_bus));
                    return;
                }
                dbus::callAsync(this, m_bus,
                                dbus::busMethod(QStringLiteral("NameHasOwner"), {QStringLiteral("org.kde.KWin")}),
                                [this](const QDBusMessage &kwin) {
                                    use(ownerFound(kwin) ? std::make_unique<KWinWindowOrigins>(m_bus) : nullptr);
                                });
            });
    }

    Compositor compositor() const override { return m_inner ? m_inner->compositor() : Compositor::other; }
    WindowOriginStatus status() const override
    {
        // A null m_inner has two meanings, told apart by m_found: the bus has answered and neither
        // compositor is there, or the answers are still awaited.
        return m_inner   ? m_inner->status()
               : m_found ? WindowOriginStatus::unsupportedCompositor
                         : WindowOriginStatus::starting;
    }
    std::optional<WindowPlace> activeWindow() const override
    {
        return m_inner ? m_inner->activeWindow() : std::nullopt;
    }
    qint64 compositorPid() const override { return m_inner ? m_inner->compositorPid() : 0; }
    bool enable() override { return m_inner && m_inner->enable(); }

private:
    // An error reply counts as no owner, so a failed first question leads on to the one about
    // KWin, and a failed second one ends in unsupportedCompositor.
    static bool ownerFound(const QDBusMessage &reply)
    {
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().constFirst().toBool();
    }

    void use(std::unique_ptr<WindowOrigins> inner)
    {
        // Set before the signal below, since status() would otherwise still say starting when
        // there is no provider.
        m_found = true;
        m_inner = std::move(inner);
        if (!m_inner)
            qCInfo(lcOrigins, "Neither GNOME Shell nor KWin runs: native Wayland windows cannot be placed");
        else {
            connect(m_inner.get(), &WindowOrigins::statusChanged, this, &WindowOrigins::statusChanged);
            connect(m_inner.get(), &WindowOrigins::activeWindowChanged, this, &WindowOrigins::activeWindowChanged);
        }
        // Sent even with a provider just connected: whatever status it reached while being
        // constructed was signalled before anyone listened.
        emit statusChanged(status());
    }

    QDBusConnection m_bus;
    std::unique_ptr<WindowOrigins> m_inner;
    bool m_found = false;
};

} // namespace

QString origins::extensionUuidFor(const QString &shellVersion)
{
    bool ok = false;
    // Only the part before the first dot counts: "43.9" gives 43 and the extension for the older
    // shells, "45.1" gives 45 and the newer one.
    const int major = shellVersion.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok && major < 45 ? QStringLiteral("window-origins-shell43@quillderwaven.org")
                            : QStringLiteral("window-origins@quillderwaven.org");
}

// The outer optional says whether the arguments read as a report, the inner one whether there is a
// window to place. A bare nullopt therefore means malformed, while an empty
// std::optional<WindowPlace> is a valid report of no window.
std::optional<std::optional<WindowPlace>> origins::parseReport(const QVariantList &arguments)
{
    if (arguments.size() != 4 || arguments[1].typeId() != QMetaType::QString)
        return std::nullopt;
    const auto pid = numberOf(arguments[0]);
    const auto buffer = rectangleOf(arguments[2]);
    const auto frame = rectangleOf(arguments[3]);
    if (!pid || *pid < 0 || !buffer || !frame)
        return std::nullopt;
    const QString client = arguments[1].toString();
    // Comes before the check of the client kind, so a report of no window may carry any string
    // there; its two rectangles must still read as four numbers each.
    if (*pid == 0)
        return std::optional<WindowPlace>();
    if (client != QLatin1String("wayland") && client != QLatin1String("x11"))
        return std::nullopt;
    if (buffer->isEmpty() || frame->isEmpty())
        return std::optional<WindowPlace>(); // a window not shown: no place to tell
    return std::optional<WindowPlace>(WindowPlace{qint64(*pid), client == QLatin1String("wayland"), *buffer, *frame});
}

std::shared_ptr<WindowOrigins> makeWindowOrigins()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus neither compositor could be asked for, so the status is
    // unsupportedCompositor from the beginning instead of a starting that never ends.
    if (!bus.isConnected())
        return std::make_shared<NoWindowOrigins>();
    return std::make_shared<SessionWindowOrigins>(bus);
}

} // namespace qw
