// The real session services on the test desktop's private D-Bus session and X display.
#include "platform/DBusTrustProbe.h"
#include "platform/notifications/DBusSessionEvents.h"
#include "platform/pasteboard/QtPasteboard.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace qw;

class PlatformDesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screenSaverSignalsOnlyFromItsOwner();
    void pasteboardSnapshotRestoresEveryFormat();
    void trustProbe();
};

void PlatformDesktopTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QW_TEST_DESKTOP") || !QDBusConnection::sessionBus().isConnected())
        QSKIP("needs the test desktop (scripts/test-desktop.sh)");
}

void PlatformDesktopTest::screenSaverSignalsOnlyFromItsOwner()
{
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    QDBusConnection owner = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("owner"));
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QVERIFY(owner.registerService(service));

    DBusSessionEvents events(QDBusConnection::sessionBus(), QDBusConnection(QStringLiteral("no system bus")));
    QSignalSpy locked(&events, &SessionEvents::screenLocked);
    QSignalSpy unlocked(&events, &SessionEvents::screenUnlocked);
    auto signal = [&](QDBusConnection &from, bool active) {
        auto msg = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"), service,
                                              QStringLiteral("ActiveChanged"));
        msg << active;
        from.send(msg);
    };

    signal(impostor, true);
    QTest::qWait(300);
    QCOMPARE(locked.count(), 0);

    signal(owner, true);
    QTRY_COMPARE(locked.count(), 1);
    signal(owner, false);
    QTRY_COMPARE(unlocked.count(), 1);

    owner.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("owner"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

void PlatformDesktopTest::pasteboardSnapshotRestoresEveryFormat()
{
    QtPasteboard board;
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("plain"));
    mime->setHtml(QStringLiteral("<b>rich</b>"));
    mime->setData(QStringLiteral("application/x-qw-test"), QByteArray("\x00\x01raw", 5));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::qWait(100);
    const quint64 before = board.changeCount();

    const PasteboardSnapshot snap = board.snapshot();
    QCOMPARE(snap.data(QStringLiteral("application/x-qw-test")), QByteArray("\x00\x01raw", 5));
    board.setText(QStringLiteral("injected"));
    QTRY_VERIFY(board.changeCount() > before);
    QCOMPARE(board.text(), QStringLiteral("injected"));

    board.restore(snap);
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(now->text(), QStringLiteral("plain"));
    QVERIFY(now->html().contains(QLatin1String("<b>rich</b>")));
    QCOMPARE(now->data(QStringLiteral("application/x-qw-test")), QByteArray("\x00\x01raw", 5));

    board.restore(PasteboardSnapshot{});
    QVERIFY(board.text().isEmpty());
}

void PlatformDesktopTest::trustProbe()
{
    DBusTrustProbe probe;
    QVERIFY(probe.requestTrust());
    QVERIFY(probe.isTrusted());   // the test desktop switches the accessibility bus on

    // Switched off and on again from outside: the probe follows without asking.
    const auto setEnabled = [](bool on) {
        auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        msg << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
        return QDBusConnection::sessionBus().call(msg).type() == QDBusMessage::ReplyMessage;
    };
    QVERIFY(setEnabled(false));
    QTRY_VERIFY(!probe.isTrusted());
    QVERIFY(setEnabled(true));
    QTRY_VERIFY(probe.isTrusted());
}

QTEST_MAIN(PlatformDesktopTest)
#include "tst_desktop.moc"
