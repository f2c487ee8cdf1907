/*
 * Keeps one private D-Bus connection to the accessibility bus for two jobs: hearing which
 * applications come and go, and asking a single application whether it still answers. start()
 * opens the connection, subscribes, then makes a round trip whose successful reply sets the ready
 * flag. The registry's signals arrive in childrenChanged(), which filters them and passes a joined
 * flag and a bus name to the handler. ask() finds the same connection by its name, so before
 * start() it can only report no answer.
 */
#include "AtspiRegistryWatch.h"

#include "core/Logging.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

QW_LOGGING_CATEGORY(lcRegistryWatch, "AtspiBackend")

namespace qw::atspi {

namespace {
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
} // namespace

RegistryWatch::RegistryWatch(Handler changed, QObject *parent) : QObject(parent), m_changed(std::move(changed)) {}

RegistryWatch::~RegistryWatch()
{
    // Qt holds a named connection until it is disconnected by name, so it would outlive this
    // object. An empty name means start() never opened one.
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void RegistryWatch::start(const QString &address, std::function<void()> ready)
{
    // The name is set before connecting, so a second call does nothing, even after a failed first
    // one, and its `ready` is not run.
    if (!m_connectionName.isEmpty() || address.isEmpty())
        return;
    m_connectionName = QStringLiteral("qw-atspi-registry-%1").arg(quintptr(this), 0, 16);
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected() ||
        !bus.connect(registryService, rootPath, QStringLiteral("org.a11y.atspi.Event.Object"),
                     QStringLiteral("ChildrenChanged"), this, SLOT(childrenChanged(QDBusMessage)))) {
        qCDebug(lcRegistryWatch, "The registry's notices of applications cannot be heard");
        return;
    }
    // The rule goes to the bus before this call on the same connection: once it is answered,
    // every change after it is heard.
    const QDBusPendingCall call = bus.asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, ready = std::move(ready)] {
        watcher->deleteLater();
        if (watcher->isError())
            return;
        m_ready = true;
        if (ready)
            ready();
    });
}

void RegistryWatch::ask(const QString &bus, int timeoutMs, std::function<void(bool answered)> done)
{
    QDBusConnection connection(m_connectionName);
    if (m_connectionName.isEmpty() || !connection.isConnected()) {
        // This runs before ask() returns, while the other path answers later from the event loop:
        // a caller must cope with both.
        done(false);
        return;
    }
    QDBusMessage question = QDBusMessage::createMethodCall(
        bus, rootPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("ChildCount");
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(question, timeoutMs), this);
    // With this object as the context, `done` is not run once the object is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        // An error of its own is an answer too; no reply, or a bus that lost the name, is none.
        const QString error = watcher->isError() ? watcher->error().name() : QString();
        // An UnknownMethod error, say, gives true, since something replied; NoReply gives false.
        done(error.isEmpty() || (error != QLatin1String("org.freedesktop.DBus.Error.NoReply") &&
                                 error != QLatin1String("org.freedesktop.DBus.Error.Timeout") &&
                                 error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
                                 error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")));
    });
}

// "add" or "remove", an index, 0, and the application's root as (bus name, path).
void RegistryWatch::childrenChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 4)
        return;
    const QString detail = args.at(0).toString();
    // The fourth argument is a variant, and Qt leaves a structure inside it undecoded. Another
    // type converts to an empty QDBusArgument, which the signature check turns away.
    const QDBusArgument child = qvariant_cast<QDBusVariant>(args.at(3)).variant().value<QDBusArgument>();
    if (child.currentSignature() != QLatin1String("(so)"))
        return;
    QString bus;
    QDBusObjectPath path;
    child.beginStructure();
    child >> bus >> path;
    child.endStructure();
    if (bus.isEmpty() || path.path() != rootPath)
        return;
    // Only the start is compared, so "add/system" counts as an add too.
    if (detail.startsWith(QLatin1String("add")))
        m_changed(true, bus);
    else if (detail.startsWith(QLatin1String("remove")))
        m_changed(false, bus);
}

} // namespace qw::atspi
