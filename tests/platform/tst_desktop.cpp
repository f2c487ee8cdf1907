// The real session services on the test desktop's private D-Bus session and X display.
#include "platform/DBusTrustProbe.h"
#include "platform/notifications/DBusSessionEvents.h"
#include "platform/pasteboard/QtPasteboard.h"
#include "platform/workspace/X11Workspace.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using namespace qw;

class PlatformDesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screenSaverSignalsOnlyFromItsOwner();
    void pasteboardSnapshotRestoresEveryFormat();
    void trustProbe();
    void frontmostApplicationFollowsActivation();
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

namespace {
QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

// The frontmost application is kept between calls (the monitor asks twice a second): it must
// still follow every activation, also one the workspace only learns of inside a call, with no
// event loop run in between.
void PlatformDesktopTest::frontmostApplicationFollowsActivation()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs mousepad and xdotool");
    QProcess editor;
    editor.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server")});
    QVERIFY(editor.waitForStarted());
    const qint64 editorPid = editor.processId();
    const QString editorWindow = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(editorPid)})
                                     .section(QLatin1Char('\n'), 0, 0);
    QVERIFY(!editorWindow.isEmpty());
    QWidget own;
    own.setWindowTitle(QStringLiteral("workspace test"));
    own.resize(200, 100);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    const QString ownWindow = QString::number(own.winId());

    X11Workspace workspace;
    QSignalSpy activations(&workspace, &Workspace::applicationActivated);
    auto front = [&] { const auto app = workspace.frontmostApplication(); return app ? app->processIdentifier : 0; };
    for (int round = 0; round < 2; ++round) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editorWindow});
        QCOMPARE(front(), editorPid);   // no event loop ran since the change
        QCOMPARE(front(), editorPid);
        QCOMPARE(workspace.frontmostApplication()->localizedName.isEmpty(), false);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), ownWindow});
        QCOMPARE(front(), QCoreApplication::applicationPid());
        QCOMPARE(front(), QCoreApplication::applicationPid());
    }
    // Each change is announced once the event loop runs, whoever noticed it first.
    QTRY_VERIFY(activations.count() >= 2);
    editor.kill();
    editor.waitForFinished();
}

QTEST_MAIN(PlatformDesktopTest)
#include "tst_desktop.moc"
