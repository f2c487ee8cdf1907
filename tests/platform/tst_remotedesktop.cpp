// The RemoteDesktop portal's session against a stand-in portal on a private bus: a new session's
// first keys (the Shift taps that wake the compositor's keyboard) go out only once the keys'
// target holds the keyboard, never to the window in front meanwhile (the desktop's dialog, or
// another), and keys reach the portal in the order they were sent.
#include "platform/portal/RemoteDesktopSession.h"
#include "support/AwaitTask.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
constexpr int shiftL = 0xffe1;
constexpr int controlL = 0xffe3;
constexpr int keyV = 0x76;

// RemoteDesktop of `version` that grants each step at once and records every key event and
// the devices asked for; from version 2 on its Start gives a restore token ("token-N").
class GrantingPortal final : public QDBusVirtualObject {
public:
    void setVersion(uint version) { m_version = version; }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_version))));
        } else if (member == QLatin1String("CreateSession") || member == QLatin1String("SelectDevices") ||
                   member == QLatin1String("Start")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
            const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                        .arg(message.service().mid(1).replace(u'.', u'_'),
                                             options.value(QStringLiteral("handle_token")).toString());
            QVariantMap results;
            if (member == QLatin1String("CreateSession"))
                results.insert(QStringLiteral("session_handle"),
                               QStringLiteral("/org/freedesktop/portal/desktop/session/1/qw"));
            if (member == QLatin1String("SelectDevices"))
                selected.append(options);
            if (member == QLatin1String("Start")) {
                results.insert(QStringLiteral("devices"), 1u);
                if (m_version >= 2)
                    results.insert(QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(++m_tokens));
            }
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << 0u << results;
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            connection.send(response);
        } else if (member == QLatin1String("NotifyKeyboardKeysym")) {
            keys.append({message.arguments().value(2).toInt(), message.arguments().value(3).toUInt() == 1});
            connection.send(message.createReply());
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QString()));
        }
        return true;
    }
    QList<std::pair<int, bool>> keys;
    QList<QVariantMap> selected;

private:
    uint m_version = 1;
    int m_tokens = 0;
};

const QList<std::pair<int, bool>> warmUpKeys{{shiftL, true}, {shiftL, false}, {shiftL, true}, {shiftL, false}};
} // namespace

class RemoteDesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!PrivateBus::available())
            QSKIP("needs dbus-daemon");
        m_address = m_bus.start();
        QVERIFY(!m_address.isEmpty());
    }
    void init()
    {
        m_portalBus = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        m_portal = std::make_unique<GrantingPortal>();
        QVERIFY(m_portalBus.registerVirtualObject(path, m_portal.get()));
        QVERIFY(m_portalBus.interface()->registerService(service));
    }
    void cleanup()
    {
        m_portalBus.unregisterObject(path);
        m_portalBus.interface()->unregisterService(service);
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        m_portal.reset();
    }

    // The dialog (or another window) has the keyboard when the session opens: nothing goes out
    // until the target has it back; then the taps, then the caller's keys, in order.
    void firstKeysWaitForTheTarget()
    {
        RemoteDesktopSession session({}, QDBusConnection::connectToBus(m_address, QStringLiteral("program")),
                                     limits(10s));
        QCOMPARE(awaitTask(session.open()), RemoteDesktopSession::Access::granted);
        bool focused = false;
        bool warmed = false;
        bool done = false;
        [](RemoteDesktopSession *s, bool *focused, bool *warmed, bool *done) -> QCoro::Task<> {
            *warmed = co_await s->warmUp([focused] { return *focused; });
            *done = true;
        }(&session, &focused, &warmed, &done);
        // Every key sent so far has been seen once a call made after it is answered.
        sync();
        QVERIFY(m_portal->keys.isEmpty());
        QVERIFY(!done);
        focused = true;
        QTRY_VERIFY(done);
        QVERIFY(warmed);
        QVERIFY(session.keysym(controlL, true) && session.keysym(keyV, true));
        QVERIFY(session.keysym(keyV, false) && session.keysym(controlL, false));
        QTRY_VERIFY(session.keysSent());
        sync();
        const QList<std::pair<int, bool>> paste{{controlL, true}, {keyV, true}, {keyV, false}, {controlL, false}};
        QCOMPARE(m_portal->keys, warmUpKeys + paste);
        // Once is enough for the session.
        QVERIFY(awaitTask(session.warmUp([] { return false; })));
    }

    // The target never gets the keyboard back: no key at all, and the caller told.
    void noKeyWhenTheTargetNeverHoldsTheKeyboard()
    {
        RemoteDesktopSession session({}, QDBusConnection::connectToBus(m_address, QStringLiteral("program")),
                                     limits(200ms));
        QCOMPARE(awaitTask(session.open()), RemoteDesktopSession::Access::granted);
        QVERIFY(!awaitTask(session.warmUp([] { return false; })));
        sync();
        QVERIFY(m_portal->keys.isEmpty());
    }

    // Version 2 keeps the grant: its token saved (never shown) and given back at the next run's
    // session, which then asks nobody; version 1 is given none and asked for none.
    void grantKeptWhereThePortalCan()
    {
        m_portal->setVersion(2);
        QString stored;
        const RemoteDesktopSession::TokenStore tokens{[&] { return stored; },
                                                      [&](const QString &token) { stored = token; }};
        {
            RemoteDesktopSession first(tokens, QDBusConnection::connectToBus(m_address, QStringLiteral("program")),
                                       limits(1s));
            QVERIFY(first.asksUser());
            QCOMPARE(awaitTask(first.open()), RemoteDesktopSession::Access::granted);
        }
        QCOMPARE(stored, QStringLiteral("token-1"));
        QCOMPARE(m_portal->selected.at(0).value(QStringLiteral("persist_mode")).toUInt(), 2u);
        QVERIFY(!m_portal->selected.at(0).contains(QStringLiteral("restore_token")));
        RemoteDesktopSession second(tokens, QDBusConnection(QStringLiteral("program")), limits(1s));
        // The version is read at the first opening: until then it may ask.
        QCOMPARE(awaitTask(second.open()), RemoteDesktopSession::Access::granted);
        QCOMPARE(m_portal->selected.at(1).value(QStringLiteral("restore_token")).toString(), QStringLiteral("token-1"));
        QCOMPARE(stored, QStringLiteral("token-2")); // each token is good once: the new one kept
    }

    void noTokenFromAPortalThatKeepsNone()
    {
        QString stored = QStringLiteral("left from a newer desktop");
        int saves = 0;
        const RemoteDesktopSession::TokenStore tokens{[&] { return stored; }, [&](const QString &) { ++saves; }};
        RemoteDesktopSession session(tokens, QDBusConnection::connectToBus(m_address, QStringLiteral("program")),
                                     limits(1s));
        QCOMPARE(awaitTask(session.open()), RemoteDesktopSession::Access::granted);
        QVERIFY(!m_portal->selected.at(0).contains(QStringLiteral("restore_token")));
        QVERIFY(!m_portal->selected.at(0).contains(QStringLiteral("persist_mode")));
        QCOMPARE(saves, 0);
    }

private:
    static RemoteDesktopSession::Limits limits(std::chrono::milliseconds focusWait)
    {
        RemoteDesktopSession::Limits l;
        l.settle = 10ms;
        l.focusPoll = 10ms;
        l.focusWait = focusWait;
        return l;
    }
    void sync()
    {
        QDBusConnection program(QStringLiteral("program"));
        const QDBusMessage ping = program.call(QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
    }

    PrivateBus m_bus;
    QString m_address;
    QDBusConnection m_portalBus{QString()};
    std::unique_ptr<GrantingPortal> m_portal;
};

QTEST_GUILESS_MAIN(RemoteDesktopTest)
#include "tst_remotedesktop.moc"
