#pragma once

#include "SessionEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>

namespace qw {

// Screen lock and unlock from the screensaver services (org.freedesktop.ScreenSaver,
// org.gnome.ScreenSaver: ActiveChanged) and from logind (Lock, Unlock of our session), and
// this application becoming active. A signal counts only when its sender owns the service
// name when asked (the main thread never waits for the bus).
class DBusSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    explicit DBusSessionEvents(QDBusConnection session = QDBusConnection::sessionBus(),
                               QDBusConnection system = QDBusConnection::systemBus(), QObject *parent = nullptr);

private slots:
    void onScreenSaverActiveChanged(bool active, const QDBusMessage &message);
    void onLogindLock(const QDBusMessage &message);
    void onLogindUnlock(const QDBusMessage &message);

private:
    // Emits `emitted` once the bus has told that the message's sender owns `name`.
    void ifFromOwner(const QDBusConnection &bus, const QString &name, const QDBusMessage &message,
                     void (SessionEvents::*emitted)());

    QDBusConnection m_session;
    QDBusConnection m_system;
};

} // namespace qw
