/*
 * Turns lock and unlock signals from the D-Bus screensavers and logind into the signals of
 * SessionEvents, and passes on the application's activation. The constructor subscribes; the
 * logind part follows once the bus has told which session this process belongs to. Each D-Bus
 * signal lands in a slot that hands it to ifFromOwner, and the Qt signal goes out only when the
 * owner lookup confirms the sender. Replies arrive through the event loop, so no lock is reported
 * unless it runs.
 */
#include "DBusSessionEvents.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

QW_LOGGING_CATEGORY(lcSession, "SessionEvents")

namespace qw {

namespace {
struct ScreenSaver {
    const char *service;
    const char *path;
};
// Each service name doubles as the interface name when subscribing. The first service is listened
// to on two paths, so one that signals on both runs the slot twice and listeners can see the same
// state announced twice.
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
        // Asked without waiting: the system bus may be slow to answer at start.
        auto call = QDBusMessage::createMethodCall(logind, QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("GetSessionByPID"));
        call << quint32(QCoreApplication::applicationPid());
        auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // Without a session path there is nothing to subscribe to, so only the screensaver
            // services report locks from here on.
            if (reply.isError()) {
                qCDebug(lcSession, "No logind session to follow: %s", qPrintable(reply.error().name()));
                return;
            }
            const QString path = reply.value().path();
            const QString iface = QStringLiteral("org.freedesktop.login1.Session");
            // Bound to this session's object path, so locks of other sessions do not arrive.
            m_system.connect(logind, path, iface, QStringLiteral("Lock"), this, SLOT(onLogindLock(QDBusMessage)));
            m_system.connect(logind, path, iface, QStringLiteral("Unlock"), this, SLOT(onLogindUnlock(QDBusMessage)));
        });
    }
    // The cast gives null under a plain QCoreApplication, and activation is then not reported.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                emit applicationDidBecomeActive();
        });
    }
}

// The owner is asked without waiting; the bus answers in order, so signals keep theirs.
void DBusSessionEvents::ifFromOwner(const QDBusConnection &bus, const QString &name, const QDBusMessage &message,
                                    void (SessionEvents::*emitted)())
{
    auto call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << name;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call), this);
    // Sender and member are copied out because the message reference need not be valid when the
    // reply comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name, sender = message.service(), member = message.member(), emitted](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QString> owner = *w;
                // Both sides are unique bus names: a signal from :1.42 passes when the owner is
                // :1.42 and is dropped when it is :1.57. A service that quit before the lookup has
                // no owner, which also drops its signal.
                if (owner.isError() || owner.value().isEmpty() || owner.value() != sender) {
                    qCDebug(lcSession, "Ignoring %s from %s: it does not own %s", qPrintable(member),
                            qPrintable(sender), qPrintable(name));
                    return;
                }
                emit(this->*emitted)();
            });
}

void DBusSessionEvents::onScreenSaverActiveChanged(bool active, const QDBusMessage &message)
{
    // The interface equals the service name for every entry subscribed above, so it tells which
    // screensaver name the sender has to own.
    ifFromOwner(m_session, message.interface(), message,
                active ? &SessionEvents::screenLocked : &SessionEvents::screenUnlocked);
}

void DBusSessionEvents::onLogindLock(const QDBusMessage &message)
{
    ifFromOwner(m_system, logind, message, &SessionEvents::screenLocked);
}

void DBusSessionEvents::onLogindUnlock(const QDBusMessage &message)
{
    ifFromOwner(m_system, logind, message, &SessionEvents::screenUnlocked);
}

} // namespace qw
