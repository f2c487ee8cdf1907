#include "DBusTrustProbe.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

bool DBusTrustProbe::isTrusted()
{
    auto msg = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Get"));
    msg << statusInterface << enabled;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(msg, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

bool DBusTrustProbe::requestTrust()
{
    auto msg = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Set"));
    msg << statusInterface << enabled << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(msg, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcTrust, "Could not switch the accessibility bus on: %s", qPrintable(reply.errorName()));
        return false;
    }
    return true;
}

} // namespace qw
