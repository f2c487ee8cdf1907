#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include <functional>

class QObject;

namespace qw::dbus {

// Sends the call without waiting; `done` gets the reply (or the error) on the main thread, unless
// `owner` is gone by then.
void callAsync(QObject *owner, const QDBusConnection &bus, const QDBusMessage &call,
               std::function<void(const QDBusMessage &reply)> done);

// The session bus's own methods (org.freedesktop.DBus).
QDBusMessage busMethod(const QString &method, const QVariantList &arguments);

} // namespace qw::dbus
