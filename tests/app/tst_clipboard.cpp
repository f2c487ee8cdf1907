// On the test desktop: what the shell restored on the clipboard after a paste outlives the
// process when the desktop runs a clipboard manager (xfce4-clipman, the owner of
// CLIPBOARD_MANAGER), whether the shell is quit or sent SIGTERM. Qt hands the clipboard over
// (SAVE_TARGETS) when the application object goes; this manager also keeps each owner's text
// itself and never answers SAVE_TARGETS, so that handover ends in Qt's five-second timeout.
#include "../accessibility/DesktopSession.h"
#include "app/Lifecycle.h"
#include "platform/pasteboard/QtPasteboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTimer>
#include <QtTest>

#include <csignal>

// Xlib's macros clash with Qt's names; it comes after every Qt header.
#include <X11/Xlib.h>

using namespace qw;
using namespace qw::test;

namespace {
const QString userText = QStringLiteral("copied by the user — Grüße");
const QString suggestion = QStringLiteral("the pasted suggestion");

// The shell's side, in a process of its own: as an injection does, the user's clipboard is
// saved, the suggestion put there, the user's clipboard restored; then the process quits
// ("quit": the Quit command; "signal": a termination signal) and leaves main as the shell does.
int child(int argc, char **argv, const QString &how)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();
    QtPasteboard board;
    const PasteboardSnapshot saved = board.snapshot();
    if (saved.isEmpty()) {
        qWarning("child: the user's clipboard was empty");
        return 2;
    }
    board.setText(suggestion);
    board.restore(saved);
    QTimer::singleShot(200, [how] {
        printf("restored\n");
        fflush(stdout);
        if (how == QLatin1String("quit"))
            QTimer::singleShot(200, &quitApplication);
    });
    return QApplication::exec();
}

// The clipboard as another application pastes it, in one format; empty when nobody offers it.
QString paste(const QString &target)
{
    int rc = 0;
    const QString out = run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                     QStringLiteral("clipboard"), QStringLiteral("-t"), target},
                            5000, &rc);
    return rc == 0 ? out : QString();
}

// xfce4-clipman has the session bus start its settings daemon: it ends with the case.
void endSettingsDaemon()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus ? bus->servicePid(QStringLiteral("org.xfce.Xfconf")) : QDBusReply<uint>();
    if (pid.isValid() && pid.value() > 1)
        ::kill(pid_t(pid.value()), SIGTERM);
}

bool hasClipboardManager()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return false;
    Display *display = x11->display();
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False)) != 0;
}
} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
    }

    void restoredTextOutlivesTheProcess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("manager");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Quit") << QStringLiteral("quit") << true << true;
        // A session ending or `kill`: the same exit path, not a death by the signal.
        QTest::newRow("SIGTERM") << QStringLiteral("signal") << true << true;
        // What the manager is for: without one the text goes with its owner.
        QTest::newRow("Quit, no clipboard manager") << QStringLiteral("quit") << false << false;
    }

    void restoredTextOutlivesTheProcess()
    {
        QFETCH(QString, how);
        QFETCH(bool, manager);
        const QString target = QStringLiteral("UTF8_STRING");
        QFETCH(bool, kept);

        std::unique_ptr<App> clipman;
        if (manager) {
            clipman = std::make_unique<App>(QStringLiteral("xfce4-clipman"), QStringList());
            QTRY_VERIFY_WITH_TIMEOUT(hasClipboardManager(), 10000);
        }

        // The user's clipboard, owned by another application (xclip in the foreground: it ends
        // when it loses the clipboard).
        App owner(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                                            QStringLiteral("clipboard"), QStringLiteral("-t"), target});
        owner.process().write(userText.toUtf8());
        owner.process().closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(paste(target), userText, 5000);

        App shell(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), how});
        QTRY_VERIFY_WITH_TIMEOUT(shell.linesSoFar().contains(QStringLiteral("restored")), 10000);
        // Ours now, with the user's text.
        QTRY_COMPARE_WITH_TIMEOUT(owner.process().state(), QProcess::NotRunning, 5000);
        QCOMPARE(paste(target), userText);

        if (how == QLatin1String("signal"))
            shell.process().terminate();
        QTRY_COMPARE_WITH_TIMEOUT(shell.process().state(), QProcess::NotRunning, 10000);
        QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.process().exitCode(), 0);

        QTest::qWait(300);
        if (kept)
            QCOMPARE(paste(target), userText);
        else
            QCOMPARE(paste(target), QString());

        if (clipman) {
            clipman->process().terminate();
            QTRY_COMPARE_WITH_TIMEOUT(clipman->process().state(), QProcess::NotRunning, 5000);
            endSettingsDaemon();
        }
        // The next case starts with an empty clipboard and without a manager.
        QTRY_VERIFY_WITH_TIMEOUT(!hasClipboardManager(), 5000);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return child(1, argv, QString::fromLatin1(argv[2]));
    QApplication app(argc, argv);
    ClipboardTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_clipboard.moc"
