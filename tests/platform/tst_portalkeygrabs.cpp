// The menu's keys through the GlobalShortcuts portal against a stand-in portal on a private bus:
// a portal that lists the interface but refuses every session (xdg-desktop-portal 1.16 on GNOME,
// which hands it to another desktop's backend) leaves the keys to the X grabs, once.
#include "platform/portal/PortalKeyGrabs.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include <memory>

using namespace qw;

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QKeyCombination open(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space);
const QKeyCombination up(Qt::Key_Up);

// Keeps only the last list it was given, so grabbed() shows what the X side holds now, not all it
// was ever asked for.
class FakeGrabs final : public KeyGrabs {
public:
    void setGrabbed(const QList<QKeyCombination> &keys) override { m_keys = keys; }
    QList<QKeyCombination> grabbed() const override { return m_keys; }

private:
    QList<QKeyCombination> m_keys;
};

// GlobalShortcuts version 1, each CreateSession answered 2 (failed) through its Request;
// Ping answers at once (all the caller sent before it has been seen).
class RefusingPortal final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Whatever property is asked for, the answer is version 1, wrapped in a variant as a
        // property Get replies.
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
        } else if (message.member() == QLatin1String("CreateSession")) {
            ++sessionsAsked;
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
            // The caller's unique name and token make the request's path, which lets a caller
            // listen before the reply comes: from ":1.5" with token "t" it ends in
            // "request/1_5/t".
            const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                        .arg(message.service().mid(1).replace(u'.', u'_'),
                                             options.value(QStringLiteral("handle_token")).toString());
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << 2u << QVariantMap();
            // The reply with the handle goes first and the Response after it on the same
            // connection, so the caller gets them in that order.
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            connection.send(response);
        } else if (message.member() == QLatin1String("Ping")) {
            connection.send(message.createReply());
        } else {
            // An error rather than silence, so that a caller waiting for a reply is not left to
            // time out.
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QString()));
        }
        return true;
    }
    int sessionsAsked = 0;
};
} // namespace

class PortalKeyGrabsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip here skips the whole test case, not just this function.
        if (!test::PrivateBus::available())
            QSKIP("needs dbus-daemon");
        m_address = m_bus.start();
        QVERIFY(!m_address.isEmpty());
    }

    void refusedSessionsLeaveTheKeysToTheXGrabs()
    {
        // Two named connections to one bus give the portal and the program separate unique names,
        // as two processes would have.
        QDBusConnection portalBus = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        RefusingPortal portal;
        QVERIFY(portalBus.registerVirtualObject(path, &portal));
        QVERIFY(portalBus.interface()->registerService(service));
        QDBusConnection program = QDBusConnection::connectToBus(m_address, QStringLiteral("program"));
        // Shared, so that the test can still read what PortalKeyGrabs passes on to it.
        auto x11 = std::make_shared<FakeGrabs>();
        {
            PortalKeyGrabs grabs(x11, program);
            grabs.setGrabbed({open, up});
            // Waited for first, so that the keys are known to reach the X grabs in a run where the
            // portal was really asked.
            QTRY_VERIFY(portal.sessionsAsked > 0);
            QTRY_COMPARE(x11->grabbed(), (QList<QKeyCombination>{open, up}));
            QVERIFY(!grabs.servedByPortal());
            QCOMPARE(grabs.taken(), (QList<QKeyCombination>{open, up}));
            // Asked no more: nothing was sent after the refusals (the portal has seen all the
            // program sent before its Ping).
            const int asked = portal.sessionsAsked;
            QVERIFY(asked <= 2);
            // Compared without waiting: once refused, a new list must reach the X grabs within the
            // call itself.
            grabs.setGrabbed({open});
            QCOMPARE(x11->grabbed(), QList<QKeyCombination>{open});
            const QDBusMessage ping = program.call(QDBusMessage::createMethodCall(
                service, path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
            // A failed or timed-out call returns an error message, and the count below would then
            // prove nothing.
            QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(portal.sessionsAsked, asked);
        }
        // The inner block has already ended grabs, so it goes while the portal still answers; the
        // object is unregistered before the local portal is destroyed.
        portalBus.unregisterObject(path);
        portalBus.interface()->unregisterService(service);
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

private:
    test::PrivateBus m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(PortalKeyGrabsTest)
#include "tst_portalkeygrabs.moc"
