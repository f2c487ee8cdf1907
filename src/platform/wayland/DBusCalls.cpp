/*
 * Sends method calls whose answers arrive later through a callback tied to the life of an owner
 * object, and builds the calls meant for the bus daemon itself.
 */
#include "DBusCalls.h"

#include <QDBusPendingCallWatcher>

namespace qw::dbus {

void callAsync(QObject *owner, const QDBusConnection &bus, const QDBusMessage &call,
               std::function<void(const QDBusMessage &reply)> done)
{
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
    // With the owner as context and as the watcher's parent, destroying it drops the callback even
    // while the call is under way.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

QDBusMessage busMethod(const QString &method, const QVariantList &arguments)
{
    QDBusMessage msg =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    msg.setArguments(arguments);
    return msg;
}

} // namespace qw::dbus
