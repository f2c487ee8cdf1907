#pragma once

#include "platform/shortcut/KeyGrabs.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <QHash>
#include <QPointer>

#include <QCoroTask>
#include <memory>

namespace qw {

// One shortcut as the portal takes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap options;
};
QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &shortcut);

// The keys of the menu taken through the desktop's GlobalShortcuts portal, where it serves one
// (KDE now, GNOME 48 and later): a native Wayland window in front gives its keys to no X client,
// so XGrabKey sees nothing there. The shortcut that opens the menu is bound for the whole run,
// in a session of its own (its name fixed, so that a key the user chose for it in the desktop's
// settings is kept); the menu's own keys (arrows, Return, Escape...) in a second session, made
// while they are wanted and closed after, so that the desktop gives them back to the window in
// front. Until the portal is known to serve, and where it does not (no interface, or a session
// refused), the X grabs stand in.
class PortalKeyGrabs final : public KeyGrabs {
    Q_OBJECT
public:
    explicit PortalKeyGrabs(std::shared_ptr<KeyGrabs> fallback, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject *parent = nullptr);
    ~PortalKeyGrabs() override;

    void setGrabbed(const QList<QKeyCombination> &keys) override;
    QList<QKeyCombination> grabbed() const override { return m_wanted; }
    QList<QKeyCombination> taken() const override;
    // Whether the portal serves the keys (false until its version has been read, and once it
    // has refused a session).
    bool servedByPortal() const { return m_portal; }

    // The portal's trigger text of a key ("CTRL+ALT+space", "Up"); empty for one it cannot name.
    static QString triggerOf(const QKeyCombination &key);

private slots:
    void activated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);

private:
    struct Session {
        QString handle;              // while open
        QList<QKeyCombination> keys; // bound in it
        bool opening = false;
    };
    static QCoro::Task<> findPortal(QPointer<PortalKeyGrabs> self);
    static QCoro::Task<> open(QPointer<PortalKeyGrabs> self, int which, QList<QKeyCombination> keys);
    void apply();
    static void sessionRefused(uint code);
    void close(Session &session);

    std::shared_ptr<KeyGrabs> m_fallback;
    QDBusConnection m_bus;
    bool m_portal = false;
    QList<QKeyCombination> m_wanted;
    Session m_sessions[2]; // 0: the open shortcut, 1: the menu's keys
};

} // namespace qw

Q_DECLARE_METATYPE(qw::PortalShortcut)
