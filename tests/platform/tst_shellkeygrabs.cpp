// The menu's keys through our GNOME Shell extension: which keys go to the shell and which to
// the X grabs, what is asked of the extension and given back, and a press it tells.
#include "platform/shortcut/GnomeShellKeyGrabs.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace qw;

namespace {
const QString service = QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins");
const QString path = QStringLiteral("/org/quillderwaven/QuillderWaven/WindowOrigins");
const QString interfaceName = QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins");
const QKeyCombination open(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space);
const QKeyCombination up(Qt::Key_Up);
const QKeyCombination escape(Qt::Key_Escape);

class FakeGrabs final : public KeyGrabs {
public:
    void setGrabbed(const QList<QKeyCombination> &keys) override { m_keys = keys; }
    QList<QKeyCombination> grabbed() const override { return m_keys; }
    void press(QKeyCombination key) { emit pressed(key); }

private:
    QList<QKeyCombination> m_keys;
};

// The extension as far as the grabs use it: its version, GrabKeys (each accelerator an action
// from 5 on, "Tab" refused as held by another) and UngrabKeys.
class FakeExtension final : public QDBusVirtualObject {
public:
    explicit FakeExtension(uint version) : m_version(version) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QDBusMessage reply;
        if (message.member() == QLatin1String("Get")) {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(m_version)));
        } else if (message.member() == QLatin1String("GrabKeys")) {
            QList<uint> actions;
            for (const QString &accelerator : message.arguments().value(0).toStringList()) {
                grabbed << accelerator;
                actions << (accelerator == QLatin1String("Tab") ? 0u : m_next++);
            }
            caller = message.service();
            reply = message.createReply(QVariant::fromValue(actions));
        } else if (message.member() == QLatin1String("UngrabKeys")) {
            const QList<uint> actions = qdbus_cast<QList<uint>>(message.arguments().value(0));
            ungrabbed << actions;
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, QString());
        }
        connection.send(reply);
        return true;
    }

    QStringList grabbed;
    QList<uint> ungrabbed;
    QString caller;

private:
    uint m_version;
    uint m_next = 5;
};
} // namespace

class ShellKeyGrabsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!test::PrivateBus::available())
            QSKIP("needs dbus-daemon");
        m_address = m_bus.start();
        QVERIFY(!m_address.isEmpty());
    }

    void acceleratorsAsTheShellNamesThem()
    {
        QCOMPARE(GnomeShellKeyGrabs::acceleratorOf(up), QStringLiteral("Up"));
        QCOMPARE(GnomeShellKeyGrabs::acceleratorOf(QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab)),
                 QStringLiteral("<Shift>Tab"));
        QCOMPARE(GnomeShellKeyGrabs::acceleratorOf(open), QStringLiteral("<Control><Alt>space"));
        QCOMPARE(GnomeShellKeyGrabs::acceleratorOf(QKeyCombination(Qt::Key_A)), QString());
        QVERIFY(GnomeShellKeyGrabs::isMenuKey(escape));
        QVERIFY(!GnomeShellKeyGrabs::isMenuKey(open));
    }

    // The menu's keys to the shell while wanted, the opening shortcut to the X grabs; a press
    // told by the shell is the key's; given back when no longer wanted.
    void menuKeysThroughTheExtension()
    {
        QDBusConnection shell = QDBusConnection::connectToBus(m_address, QStringLiteral("shell"));
        FakeExtension extension(2);
        QVERIFY(shell.registerVirtualObject(path, &extension));
        QVERIFY(shell.interface()->registerService(service));
        QDBusConnection program = QDBusConnection::connectToBus(m_address, QStringLiteral("program"));
        auto x11 = std::make_shared<FakeGrabs>();
        {
            GnomeShellKeyGrabs grabs(x11, program);
            QSignalSpy pressed(&grabs, &KeyGrabs::pressed);
            grabs.setGrabbed({open, up, escape});
            QTRY_VERIFY(grabs.servedByShell());
            QCOMPARE(x11->grabbed(), QList<QKeyCombination>{open});
            QTRY_COMPARE(extension.grabbed, (QStringList{QStringLiteral("Up"), QStringLiteral("Escape")}));
            QCOMPARE(extension.caller, program.baseService());
            // Taken once the shell's answer is in; then a press it tells is the key's.
            QTRY_COMPARE(grabs.taken(), (QList<QKeyCombination>{open, up, escape}));
            // Told to the program: the action of Escape.
            QDBusMessage signal = QDBusMessage::createTargetedSignal(program.baseService(), path, interfaceName,
                                                                     QStringLiteral("KeyPressed"));
            signal << 6u;
            shell.send(signal);
            QTRY_COMPARE(pressed.size(), 1);
            QCOMPARE(pressed.constFirst().constFirst().value<QKeyCombination>(), escape);
            // Pressed over an X window: the X grab's.
            x11->press(open);
            QCOMPARE(pressed.size(), 2);
            // The menu closed: the keys go back.
            grabs.setGrabbed({open});
            QTRY_COMPARE(extension.ungrabbed.size(), 2);
            QCOMPARE((QSet<uint>{extension.ungrabbed.cbegin(), extension.ungrabbed.cend()}), (QSet<uint>{5u, 6u}));
            QCOMPARE(x11->grabbed(), QList<QKeyCombination>{open});
        }
        shell.unregisterObject(path);
        shell.interface()->unregisterService(service);
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
    }

    // No extension, or one that takes no keys: every key is the X grabs'.
    void everyKeyToTheXGrabsWithoutIt_data()
    {
        QTest::addColumn<int>("version"); // 0: not running
        QTest::newRow("not running") << 0;
        QTest::newRow("version 1") << 1;
    }
    void everyKeyToTheXGrabsWithoutIt()
    {
        QFETCH(int, version);
        QDBusConnection shell = QDBusConnection::connectToBus(m_address, QStringLiteral("shell"));
        FakeExtension extension{static_cast<uint>(version)};
        if (version > 0) {
            QVERIFY(shell.registerVirtualObject(path, &extension));
            QVERIFY(shell.interface()->registerService(service));
        }
        QDBusConnection program = QDBusConnection::connectToBus(m_address, QStringLiteral("program"));
        auto x11 = std::make_shared<FakeGrabs>();
        {
            GnomeShellKeyGrabs grabs(x11, program);
            grabs.setGrabbed({open, up, escape});
            QCOMPARE(x11->grabbed(), (QList<QKeyCombination>{open, up, escape}));
            QTRY_VERIFY(grabs.shellKnown());
            QVERIFY(!grabs.servedByShell());
            QCOMPARE(grabs.taken(), (QList<QKeyCombination>{open, up, escape}));
            QCOMPARE(x11->grabbed(), (QList<QKeyCombination>{open, up, escape}));
            QVERIFY(extension.grabbed.isEmpty());
        }
        if (version > 0) {
            shell.unregisterObject(path);
            shell.interface()->unregisterService(service);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
    }

private:
    test::PrivateBus m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(ShellKeyGrabsTest)
#include "tst_shellkeygrabs.moc"
