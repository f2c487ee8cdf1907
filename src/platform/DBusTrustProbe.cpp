/*
 * Answers whether the session's accessibility bus is enabled, and can ask for it to be switched
 * on. The answer is cached in m_enabled, where an empty value means it must be read again.
 * Property signals update or clear the cache, and a new owner of the service clears it. Without a
 * signal subscription nothing is cached, and each check asks over D-Bus.
 */
#include "DBusTrustProbe.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

QW_LOGGING_CATEGORY(lcTrust, "TrustProbe")

namespace qw {

namespace {
const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabled = QStringLiteral("IsEnabled");
} // namespace

DBusTrustProbe::DBusTrustProbe(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The slot is matched by its text signature, so its parameter types must stay in step with
    // onPropertiesChanged. A failed connection returns false, which turns caching off.
    m_following = bus.connect(service, path, properties, QStringLiteral("PropertiesChanged"), this,
                              SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    auto *watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // A new owner may hold a different value without having signalled a change.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_enabled.reset(); });
}

void DBusTrustProbe::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                         const QStringList &invalidated)
{
    // The signal is shared by the interfaces on this object path, so others are ignored.
    if (interface != statusInterface)
        return;
    if (const auto it = changed.constFind(enabled); it != changed.constEnd())
        m_enabled = it->toBool();
    else if (invalidated.contains(enabled))
        m_enabled.reset();
}

bool DBusTrustProbe::isTrusted()
{
    if (m_enabled)
        return *m_enabled;
    auto msg = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Get"));
    msg << statusInterface << enabled;
    // Blocks the calling thread for up to two seconds.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(msg, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const bool on = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
    // Without the signal a stored value would never be refreshed.
    if (m_following)
        m_enabled = on;
    return on;
}

bool DBusTrustProbe::requestTrust()
{
    auto msg = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Set"));
    // Set expects the value wrapped in a D-Bus variant, hence QDBusVariant around the bool.
    msg << statusInterface << enabled << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(msg, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcTrust, "Could not switch the accessibility bus on: %s", qPrintable(reply.errorName()));
        return false;
    }
    // A reply shows that the call was accepted, not what the state now is, so the next isTrusted
    // reads it afresh.
    m_enabled.reset();
    return true;
}

} // namespace qw
