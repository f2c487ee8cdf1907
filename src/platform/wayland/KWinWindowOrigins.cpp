/*
 * Gets the focused window's place from a script that runs inside KWin and calls an object on our
 * own connection. That object is registered first; then KWin's owner is looked up, a leftover
 * script is unloaded, and the new one is loaded from a temporary file and started. From the
 * look-up on, these steps run in the callback of the one before, and m_attempt marks the chain
 * they belong to, so that late answers of an older one are dropped. The first readable report
 * makes the status available; a failed load or start, or no report in time, makes it refused.
 */
#include "KWinWindowOrigins.h"

#include "DBusCalls.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcOrigins)

namespace qw {

namespace {
const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

QDBusMessage scripting(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, method);
    msg.setArguments(arguments);
    return msg;
}

bool failed(const QDBusMessage &reply) { return reply.type() != QDBusMessage::ReplyMessage; }
} // namespace

// The object the script calls, on our connection's path.
class KWinWindowOrigins::Receiver final : public QDBusVirtualObject {
public:
    explicit Receiver(KWinWindowOrigins *owner) : m_owner(owner) {}
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Both outcomes return true because the call has been answered here; false would have
        // QtDBus answer it with an error of its own.
        if (!m_owner->receive(message)) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not taken")));
            return true;
        }
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString &) const override
    {
        // Describes the arguments as a variant, a string and two lists of variants, in that order.
        // It is for introspection; the arguments that really arrive are checked by parseReport().
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"><arg type=\"v\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"av\" direction=\"in\"/>"
                              "<arg type=\"av\" direction=\"in\"/></method></interface>")
            .arg(origins::interface, origins::changed);
    }

private:
    // Not owned: the owner holds this object in m_receiver and so outlives it.
    KWinWindowOrigins *m_owner;
};

QString KWinWindowOrigins::pluginName()
{
    // The process id keeps two running instances from unloading each other's script: process 4321
    // uses quillderwaven-window-origins-4321. It stays the same for the whole process, so unload()
    // finds what load() loaded.
    return QStringLiteral("quillderwaven-window-origins-%1").arg(QCoreApplication::applicationPid());
}

QString KWinWindowOrigins::scriptFor(const QString &service)
{
    // Only a unique name (":1.42") goes into the script's text.
    static const QRegularExpression unique(QStringLiteral("^:[0-9]+\\.[0-9]+$"));
    // A name such as org.example.App fails here, as does the empty name of a connection that is
    // not on the bus. The caller takes the empty text as a refusal.
    if (!unique.match(service).hasMatch())
        return {};
    QFile source(QStringLiteral(":/platform/wayland/kwin/window-origins.js"));
    if (!source.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(source.readAll()).replace(QLatin1String("@SERVICE@"), service);
}

KWinWindowOrigins::KWinWindowOrigins(QDBusConnection bus, std::chrono::milliseconds firstReportWithin, QObject *parent)
    : WindowOrigins(parent), m_bus(std::move(bus)), m_firstReportWithin(firstReportWithin),
      m_receiver(std::make_unique<Receiver>(this))
{
    // The object has to be in place before the script starts, since the script calls it at once.
    // If that fails, no look-up or watcher is started and the status stays refused.
    if (!m_bus.registerVirtualObject(origins::path, m_receiver.get(), QDBusConnection::SingleNode)) {
        refused("our D-Bus object could not be registered");
        return;
    }
    auto *watcher = new QDBusServiceWatcher(kwinService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                // KWin went, or came again (restarted): what it ran of ours is gone with it.
                m_loaded = false;
                // With the owner cleared, receive() turns reports away until the look-up has found
                // the new one.
                m_kwin.clear();
                m_place.reset();
                emit activeWindowChanged(m_place);
                if (owner.isEmpty())
                    refused("KWin left the session bus");
                else
                    findKWin();
            });
    // Unloaded while the connection still runs: at the end of the event loop, not at exit.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &KWinWindowOrigins::unload);
    findKWin();
}

// After aboutToQuit has done the unloading, the call here does nothing. The path is released
// before m_receiver is destroyed, so that no call reaches a dead object.
KWinWindowOrigins::~KWinWindowOrigins()
{
    unload();
    m_bus.unregisterObject(origins::path);
}

void KWinWindowOrigins::setStatus(WindowOriginStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void KWinWindowOrigins::refused(const char *why)
{
    qCWarning(lcOrigins, "KWin does not tell where its windows are: %s", why);
    setStatus(WindowOriginStatus::kwinScriptRefused);
}

void KWinWindowOrigins::findKWin()
{
    // Set again for a restarted KWin too, because the timer at the end of load() refuses only from
    // this status.
    setStatus(WindowOriginStatus::starting);
    const int attempt = ++m_attempt;
    dbus::callAsync(this, m_bus, dbus::busMethod(QStringLiteral("GetNameOwner"), {kwinService}),
                    [this, attempt](const QDBusMessage &reply) {
                        if (attempt != m_attempt)
                            return;
                        if (failed(reply) || reply.arguments().isEmpty()) {
                            refused("KWin is not on the session bus");
                            return;
                        }
                        // This is the unique name, such as :1.7, that receive() compares senders
                        // with. It must be known before the script starts, or the first report
                        // would be turned away.
                        m_kwin = reply.arguments().constFirst().toString();
                        // The pid is fetched on the side; loading goes ahead without it, and a
                        // failure leaves the rest working.
                        dbus::callAsync(this, m_bus,
                                        dbus::busMethod(QStringLiteral("GetConnectionUnixProcessID"), {m_kwin}),
                                        [this](const QDBusMessage &pid) {
                                            if (!failed(pid) && !pid.arguments().isEmpty())
                                                m_kwinPid = pid.arguments().constFirst().toLongLong();
                                        });
                        load();
                    });
}

void KWinWindowOrigins::load()
{
    const QString text = scriptFor(m_bus.baseService());
    if (text.isEmpty()) {
        refused("the script could not be made");
        return;
    }
    // KWin reads the script from a file: ours alone (0600), in the runtime folder, kept while loaded.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Replacing the old object also removes the file of an earlier attempt.
    m_script = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/quillderwaven-kwin-XXXXXX.js"));
    // KWin opens the file by its name, so text still held in our buffer would be missing from what
    // it reads; hence the flush before the call.
    if (!m_script->open() || m_script->write(text.toUtf8()) < 0 || !m_script->flush()) {
        refused("the script could not be written");
        return;
    }
    const int attempt = m_attempt;
    const QString plugin = pluginName();
    // One left loaded under this name (by this process, before KWin restarted) goes first.
    dbus::callAsync(
        this, m_bus, scripting(QStringLiteral("unloadScript"), {plugin}),
        [this, attempt, plugin](const QDBusMessage &) {
            // The answer itself is not looked at: an error here can simply mean that nothing was
            // loaded under this name.
            if (attempt != m_attempt)
                return;
            dbus::callAsync(
                this, m_bus, scripting(QStringLiteral("loadScript"), {m_script->fileName(), plugin}),
                [this, attempt](const QDBusMessage &loaded) {
                    if (attempt != m_attempt)
                        return;
                    // The reply carries a number for the script, and a negative one means it was
                    // not loaded: 0 or 3 goes on to the start, -1 ends as refused.
                    if (failed(loaded) || loaded.arguments().isEmpty() || loaded.arguments().constFirst().toInt() < 0) {
                        refused(failed(loaded) ? "loadScript failed" : "loadScript gave no script");
                        return;
                    }
                    // Set before the start, so that unload() also removes a script that was loaded
                    // but did not start.
                    m_loaded = true;
                    dbus::callAsync(this, m_bus, scripting(QStringLiteral("start")),
                                    [this, attempt](const QDBusMessage &r) {
                                        if (attempt != m_attempt)
                                            return;
                                        if (failed(r)) {
                                            refused("the script could not be started");
                                            return;
                                        }
                                        // It reports at once; a script that does not (an API it does not know) is
                                        // refused.
                                        QTimer::singleShot(m_firstReportWithin, this, [this, attempt] {
                                            // A readable report would have moved the status on
                                            // from starting. A timer left from an earlier attempt
                                            // fails the first comparison and says nothing.
                                            if (attempt == m_attempt && m_status == WindowOriginStatus::starting)
                                                refused("the script made no report");
                                        });
                                    });
                });
        });
}

void KWinWindowOrigins::unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    // Answers and timers still pending now carry an old number and are ignored.
    ++m_attempt;
    // Not waited for: nothing here depends on the answer.
    m_bus.send(scripting(QStringLiteral("unloadScript"), {pluginName()}));
}

bool KWinWindowOrigins::receive(const QDBusMessage &message)
{
    if (message.interface() != origins::interface || message.member() != origins::changed)
        return false;
    // The bus itself fills in the sender's unique name, so a program cannot pass for KWin by
    // naming it. With KWin at :1.7, a report from :1.30 gets the AccessDenied answer.
    if (m_kwin.isEmpty() || message.service() != m_kwin) {
        qCWarning(lcOrigins, "A window report not from KWin was refused");
        return false;
    }
    const auto report = origins::parseReport(message.arguments());
    if (!report) {
        qCWarning(lcOrigins, "A window report from KWin could not be read");
        return false;
    }
    // This holds after a refusal as well: a first report that comes later than the time allowed
    // still makes the status available.
    setStatus(WindowOriginStatus::available);
    // A report that repeats the known place is accepted, but gives no signal.
    if (*report != m_place) {
        m_place = *report;
        emit activeWindowChanged(m_place);
    }
    return true;
}

} // namespace qw
