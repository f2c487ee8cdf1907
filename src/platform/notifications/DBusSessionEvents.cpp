#include "DBusSessionEvents.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QGuiApplication>

QW_LOGGING_CATEGORY(lcSession, "SessionEvents")

namespace qw {

namespace {
struct ScreenSaver {
    const char *service;
    const char *path;
};
constexpr ScreenSaver screenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};
const QString logind = QStringLiteral("org.freedesktop.login1");
} // namespace

DBusSessionEvents::DBusSessionEvents(QDBusConnection session, QDBusConnection system, QObject *parent)
    : SessionEvents(parent), m_session(std::move(session)), m_system(std::move(system))
{
    if (m_session.isConnected()) {
        for (const auto &s : screenSavers)
            m_session.connect(QString::fromLatin1(s.service), QString::fromLatin1(s.path),
                              QString::fromLatin1(s.service), QStringLiteral("ActiveChanged"), this,
                              SLOT(onScreenSaverActiveChanged(bool, QDBusMessage)));
    }
    if (m_system.isConnected()) {
        auto call = QDBusMessage::createMethodCall(logind, QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("GetSessionByPID"));
        call << quint32(QCoreApplication::applicationPid());
        const QDBusReply<QDBusObjectPath> reply = m_system.call(call, QDBus::Block, 2000);
        if (reply.isValid()) {
            const QString path = reply.value().path();
            const QString iface = QStringLiteral("org.freedesktop.login1.Session");
            m_system.connect(logind, path, iface, QStringLiteral("Lock"), this, SLOT(onLogindLock(QDBusMessage)));
            m_system.connect(logind, path, iface, QStringLiteral("Unlock"), this, SLOT(onLogindUnlock(QDBusMessage)));
        }
    }
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                emit applicationDidBecomeActive();
        });
    }
}

bool DBusSessionEvents::fromOwner(const QDBusConnection &bus, const QString &name, const QDBusMessage &message) const
{
    auto *iface = bus.interface();
    if (!iface)
        return false;
    const QDBusReply<QString> owner = iface->serviceOwner(name);
    const bool ok = owner.isValid() && !owner.value().isEmpty() && owner.value() == message.service();
    if (!ok)
        qCDebug(lcSession, "Ignoring %s from %s: it does not own %s", qPrintable(message.member()),
                qPrintable(message.service()), qPrintable(name));
    return ok;
}

void DBusSessionEvents::onScreenSaverActiveChanged(bool active, const QDBusMessage &message)
{
    if (!fromOwner(m_session, message.interface(), message))
        return;
    if (active)
        emit screenLocked();
    else
        emit screenUnlocked();
}

void DBusSessionEvents::onLogindLock(const QDBusMessage &message)
{
    if (fromOwner(m_system, logind, message))
        emit screenLocked();
}

void DBusSessionEvents::onLogindUnlock(const QDBusMessage &message)
{
    if (fromOwner(m_system, logind, message))
        emit screenUnlocked();
}

} // namespace qw
