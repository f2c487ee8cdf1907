// The real session services on the test desktop's private D-Bus session and X display.
#include "../accessibility/DesktopSession.h"
#include "bench/AtspiCounter.h"
#include "core/Helpers.h"
#include "platform/DBusTrustProbe.h"
#include "platform/ax/AtspiBackend.h"
#include "platform/notifications/DBusSessionEvents.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/clipboard/X11PasteOffer.h"
#include "platform/keys/XTestKeySynthesizer.h"
#include "platform/workspace/X11Workspace.h"
#include "support/Waits.h"

#include <QClipboard>
#include <algorithm>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace qw;

class PlatformDesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screenSaverSignalsOnlyFromItsOwner();
    void clipboardSnapshotRestoresEveryFormat();
    void pasteOfferIsForItsTargetAlone_data();
    void pasteOfferIsForItsTargetAlone();
    void pasteOfferGivesTheClipboardBack();
    void trustProbe();
    void noWindowInFrontIsKept();
    void activeApplicationFollowsActivation();
    void activeWindowMoveIsAnnounced();
    void elementOfAnApplicationGoneIsStale_data();
    void elementOfAnApplicationGoneIsStale();
    void applicationSilentAWhileIsFoundAgain();
    void selectionMovesAreAnnounced_data();
    void selectionMovesAreAnnounced();
    void overLongSelectionIsReadToItsBound_data();
    void overLongSelectionIsReadToItsBound();
    void typingBringsOnlyTheEventsListenedTo();
    void selectionsAreToldByTheWindowSystem_data();
    void selectionsAreToldByTheWindowSystem();
    void keysAreOursAlone_data();
    void keysAreOursAlone();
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
    // A round trip from the impostor to this connection comes back after its signal reached us:
    // whatever the signal set off is in our event queue by then.
    const QDBusMessage pong = impostor.call(
        QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    QCOMPARE(pong.type(), QDBusMessage::ReplyMessage);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(locked.count(), 0);

    signal(owner, true);
    QTRY_COMPARE(locked.count(), 1);
    signal(owner, false);
    QTRY_COMPARE(unlocked.count(), 1);
    // The owner is asked in the signals' order: the impostor's was answered, and refused, first.
    QCOMPARE(locked.count(), 1);

    owner.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("owner"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

void PlatformDesktopTest::clipboardSnapshotRestoresEveryFormat()
{
    QtClipboard board;
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("plain"));
    mime->setHtml(QStringLiteral("<b>rich</b>"));
    mime->setData(QStringLiteral("application/x-qw-test"), QByteArray("\x00\x01raw", 5));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    const quint64 before = board.changeCount();

    const ClipboardSnapshot snap = board.snapshot();
    QCOMPARE(snap.data(QStringLiteral("application/x-qw-test")), QByteArray("\x00\x01raw", 5));
    board.setText(QStringLiteral("injected"));
    QTRY_VERIFY(board.changeCount() > before);
    QCOMPARE(board.text(), QStringLiteral("injected"));

    board.restore(snap);
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(now->text(), QStringLiteral("plain"));
    QVERIFY(now->html().contains(QLatin1String("<b>rich</b>")));
    QCOMPARE(now->data(QStringLiteral("application/x-qw-test")), QByteArray("\x00\x01raw", 5));

    board.restore(ClipboardSnapshot{});
    QVERIFY(board.text().isEmpty());
}

namespace {
// A reader of the clipboard whose process id is known before it asks: xclip, started once a
// line arrives on its input (exec keeps the shell's process).
struct ClipboardReader {
    QProcess process;
    explicit ClipboardReader(const QString &target)
    {
        process.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("read go; exec xclip -o -selection clipboard -t '%1'").arg(target)});
        process.waitForStarted();
    }
    qint64 pid() const { return process.processId(); }
    // What it read; nullopt when it was refused (xclip fails).
    std::optional<QByteArray> read()
    {
        process.write("\n");
        process.closeWriteChannel();
        // The event loop runs meanwhile: this process may be the owner it asks.
        if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 20000) ||
            process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }
};
} // namespace

void PlatformDesktopTest::pasteOfferIsForItsTargetAlone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("readerIsTarget");
    QTest::addColumn<bool>("noTarget");       // offered to whoever asks
    QTest::addColumn<QByteArray>("expected"); // empty: refused

    const QString accents = QStringLiteral("Gr\u00fc\u00dfe, caf\u00e9 \u2014 ok");
    QTest::newRow("the target reads it") << accents << "UTF8_STRING" << true << false << accents.toUtf8();
    QTest::newRow("as text/plain") << accents << "text/plain;charset=utf-8" << true << false << accents.toUtf8();
    QTest::newRow("a Latin-1 text as STRING") << "plain text"
                                              << "STRING" << true << false << QByteArray("plain text");
    QTest::newRow("the managers' hint") << accents << "x-kde-passwordManagerHint" << true << false
                                        << QByteArray("secret");
    QTest::newRow("a text in pieces") << QString(600 * 1024, QLatin1Char('w')) << "UTF8_STRING" << true << false
                                      << QByteArray(600 * 1024, 'w');
    QTest::newRow("another process") << accents << "UTF8_STRING" << false << false << QByteArray();
    // A native Wayland client's paste, asked for by the compositor's bridge.
    QTest::newRow("no target named: whoever asks") << accents << "UTF8_STRING" << false << true << accents.toUtf8();
}

// A clipboard manager that reads no hint (xfce4-clipman, GPaste) would keep the paste's text:
// only the process pasted into gets it.
void PlatformDesktopTest::pasteOfferIsForItsTargetAlone()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(bool, readerIsTarget);
    QFETCH(bool, noTarget);
    QFETCH(QByteArray, expected);
    ClipboardReader reader(format);
    ClipboardReader target(QStringLiteral("UTF8_STRING"));
    const std::unique_ptr<X11PasteOffer> offer = X11PasteOffer::offer(text, noTarget         ? 0
                                                                            : readerIsTarget ? reader.pid()
                                                                                             : target.pid());
    QVERIFY(offer);
    QVERIFY(offer->owned());
    QVERIFY(!offer->taken());
    const std::optional<QByteArray> read = reader.read();
    if (expected.isEmpty()) {
        QVERIFY(!read);
        QVERIFY(!offer->taken());
    } else {
        QVERIFY(read);
        QCOMPARE(read->size(), expected.size());
        QCOMPARE(*read, expected);
        QCOMPARE(offer->taken(), format != QLatin1String("x-kde-passwordManagerHint"));
    }
    // The one it is for still gets it after a refusal.
    QCOMPARE(target.read().value_or(QByteArray()), readerIsTarget ? QByteArray() : text.toUtf8());
    // This process reads it too (the check before the user's clipboard is put back).
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

// The user's clipboard comes back over the offer, and the offer's own change is no copy of the
// user's: a restore checks that count.
void PlatformDesktopTest::pasteOfferGivesTheClipboardBack()
{
    QtClipboard board;
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("the user's"));
    mime->setData(QStringLiteral("application/x-qw-test"), QByteArray("raw"));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    const ClipboardSnapshot saved = board.snapshot();

    ClipboardReader reader(QStringLiteral("UTF8_STRING"));
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    board.offerForPaste(QStringLiteral("suggestion"), reader.pid());
    const quint64 offered = board.changeCount();
    QCOMPARE(reader.read().value_or(QByteArray()), QByteArray("suggestion"));
    QVERIFY(board.offerTaken());
    QTRY_VERIFY(!changed.isEmpty()); // Qt hears of the owner change on its own connection
    QCOMPARE(board.changeCount(), offered);
    QCOMPARE(board.text(), QStringLiteral("suggestion"));

    board.restore(saved);
    ClipboardReader after(QStringLiteral("UTF8_STRING"));
    QCOMPARE(after.read().value_or(QByteArray()), QByteArray("the user's"));
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/x-qw-test")),
             QByteArray("raw"));

    // Another application's copy over an offer is a change.
    ClipboardReader other(QStringLiteral("UTF8_STRING"));
    board.offerForPaste(QStringLiteral("suggestion"), other.pid());
    const quint64 again = board.changeCount();
    QProcess copy;
    copy.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("printf copied | xclip -selection clipboard")});
    QVERIFY(copy.waitForFinished(20000));
    QTRY_VERIFY(board.changeCount() != again);
    QCOMPARE(board.text(), QStringLiteral("copied"));
}

void PlatformDesktopTest::trustProbe()
{
    DBusTrustProbe probe;
    QVERIFY(probe.requestTrust());
    QVERIFY(probe.isTrusted()); // the test desktop switches the accessibility bus on

    // Switched off and on again from outside: the probe follows without asking.
    const auto setEnabled = [](bool on) {
        auto msg =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        msg << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(on));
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

// No client in front, the input focus on the window manager's own window (Openbox keeps it on its
// check window then): the answer stands until the root's properties change, with no question
// to the X server on each call (each a wait for its answer: a wake-up of the monitor's thread).
void PlatformDesktopTest::noWindowInFrontIsKept()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        QSKIP("needs xdotool and xprop");
    X11Workspace workspace;
    QTRY_VERIFY(!workspace.activeApplication());
    const QString check =
        test::run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .section(QLatin1Char('#'), 1)
            .trimmed();
    const QString focus = xdotool({QStringLiteral("getwindowfocus")});
    QVERIFY2(!check.isEmpty() && check.toULongLong(nullptr, 16) == focus.toULongLong(),
             qPrintable(QStringLiteral("window manager %1, focus %2").arg(check, focus)));

    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < 200; ++i)
        QVERIFY(!workspace.activeApplication());
    getrusage(RUSAGE_THREAD, &after);
    const long waits = after.ru_nvcsw - before.ru_nvcsw;
    qInfo("200 calls with no client in front: %ld waits of this thread", waits);
    QVERIFY2(waits <= 10, qPrintable(QString::number(waits)));

    // A window taking the front is seen at once.
    QWidget own;
    own.setWindowTitle(QStringLiteral("workspace test"));
    own.resize(200, 100);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(own.winId())});
    QCOMPARE(workspace.activeApplication() ? workspace.activeApplication()->processIdentifier : 0,
             QCoreApplication::applicationPid());
}

// The active application is kept between calls (the monitor asks twice a second): it must
// still follow every activation, also one the workspace only learns of inside a call, with no
// event loop run in between.
void PlatformDesktopTest::activeApplicationFollowsActivation()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs mousepad and xdotool");
    QProcess editor;
    editor.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server")});
    QVERIFY(editor.waitForStarted());
    const qint64 editorPid = editor.processId();
    const QString editorWindow =
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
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
    auto front = [&] {
        const auto app = workspace.activeApplication();
        return app ? app->processIdentifier : 0;
    };
    for (int round = 0; round < 2; ++round) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editorWindow});
        QCOMPARE(front(), editorPid); // no event loop ran since the change
        QCOMPARE(front(), editorPid);
        QCOMPARE(workspace.activeApplication()->localizedName.isEmpty(), false);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), ownWindow});
        QCOMPARE(front(), QCoreApplication::applicationPid());
        QCOMPARE(front(), QCoreApplication::applicationPid());
    }
    // Each change is announced once the event loop runs, whoever noticed it first.
    QTRY_VERIFY(activations.count() >= 2);
    // The bus names it too (where the window system names none: native Wayland clients), also
    // with its focus taken before anyone listened: a backend made only now.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), editorWindow});
    AtspiBackend backend;
    QTRY_COMPARE_WITH_TIMEOUT(backend.focusedApplicationPid(), editorPid, 10000);
    editor.kill();
    editor.waitForFinished();
    QTRY_VERIFY(backend.focusedApplicationPid() != editorPid);
}

// A held selection moves on the screen with its window, and its application says nothing of
// it: the window system's configure notice of the active window is announced, and only that
// window's.
void PlatformDesktopTest::activeWindowMoveIsAnnounced()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs mousepad and xdotool");
    test::App editor(QStringLiteral("mousepad"), {QStringLiteral("--disable-server")});
    const quint64 editorWindow = test::waitForWindow(editor.pid());
    QVERIFY(editorWindow);
    QWidget own;
    own.setWindowTitle(QStringLiteral("workspace test"));
    own.resize(200, 100);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));

    X11Workspace workspace;
    QSignalSpy moves(&workspace, &Workspace::activeWindowConfigured);
    test::activateWindow(editorWindow);
    QTRY_COMPARE(workspace.activeApplication() ? workspace.activeApplication()->processIdentifier : 0, editor.pid());

    // A window behind moved: once the window manager has placed it, nothing was announced.
    const QRect ownBefore = test::windowGeometry(own.winId());
    xdotool({QStringLiteral("windowmove"), QString::number(own.winId()), QString::number(ownBefore.x() + 40),
             QString::number(ownBefore.y() + 30)});
    QTRY_VERIFY(test::windowGeometry(own.winId()).topLeft() != ownBefore.topLeft());
    workspace.activeApplication(); // reads what the X server sent meanwhile
    QCoreApplication::processEvents();
    QCOMPARE(moves.count(), 0);

    // The active window moved: announced with its application.
    const QRect before = test::windowGeometry(editorWindow);
    xdotool({QStringLiteral("windowmove"), QString::number(editorWindow), QString::number(before.x() + 60),
             QString::number(before.y() + 40)});
    QTRY_VERIFY(moves.count() > 0);
    QCOMPARE(moves.first().first().toLongLong(), editor.pid());
}

namespace {
// The application's focused element, when it is a text area.
AXElement focusedTextArea(AtspiBackend &backend, qint64 pid)
{
    AXValue value;
    const AXElement application = backend.createApplication(pid);
    if (!application || backend.copyAttributeValue(application, ax::FocusedUIElement, &value) != AXError::success)
        return {};
    const AXElement *focused = valueAs<AXElement>(value);
    AXValue role;
    if (!focused || backend.copyAttributeValue(*focused, ax::Role, &role) != AXError::success ||
        !valueAs<QString>(role) || *valueAs<QString>(role) != ax::RoleTextArea)
        return {};
    return *focused;
}
} // namespace

void PlatformDesktopTest::elementOfAnApplicationGoneIsStale_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("gone"); // "quit", "close tab" (ctrl+W), "drop" (the fixture's editor)
    const QStringList mousepad{QStringLiteral("--disable-server")};
    QTest::newRow("GTK 3 application quits") << QStringLiteral("mousepad") << mousepad << QStringLiteral("quit");
    QTest::newRow("GTK 3 application drops the field")
        << QStringLiteral("mousepad")
        << (QStringList(mousepad) << QStringLiteral("one.txt") << QStringLiteral("two.txt"))
        << QStringLiteral("close tab");
    QTest::newRow("Qt application quits") << QStringLiteral(QW_TEXT_FIXTURE) << QStringList() << QStringLiteral("quit");
    QTest::newRow("Qt application drops the field")
        << QStringLiteral(QW_TEXT_FIXTURE) << QStringList() << QStringLiteral("drop");
}

// Whether an element is still there is known from the bus's own notices (the application's
// name losing its owner, its cache dropping the element, its events): asking costs no round
// trip while nothing happens in the application, and the element is stale once it is gone.
void PlatformDesktopTest::elementOfAnApplicationGoneIsStale()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, gone);
    if (!test::desktopAvailable() || QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("needs the accessibility bus and the application");
    QTemporaryDir dir;
    for (QString &arg : args)
        if (arg.endsWith(QLatin1String(".txt"))) {
            QFile file(dir.filePath(arg));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("some text\n") > 0);
            arg = file.fileName();
        }
    AtspiBackend backend;
    QVERIFY(backend.isAvailable());
    test::App app(program, args);
    const quint64 window = test::waitForWindow(app.pid());
    QVERIFY(window);
    test::activateWindow(window);

    AXElement field;
    QTRY_VERIFY_WITH_TIMEOUT((field = focusedTextArea(backend, app.pid())), 10000);

    // At rest (once the application's start-up events are through) asking costs nothing.
    qint64 pid = 0;
    const auto roundTripsOfOnePass = [&] {
        QCoreApplication::processEvents(); // a new turn: nothing read in the last one is reused
        const qint64 before = bench::atspiTraffic().calls;
        const AXError status = backend.getPid(field, &pid);
        return status == AXError::success ? bench::atspiTraffic().calls - before : -1;
    };
    QTRY_COMPARE(roundTripsOfOnePass(), 0);
    for (int pass = 0; pass < 5; ++pass)
        QCOMPARE(roundTripsOfOnePass(), 0);
    QCOMPARE(pid, app.pid());

    if (gone == QLatin1String("quit")) {
        app.process().kill();
        QVERIFY(app.process().waitForFinished(5000));
    } else if (gone == QLatin1String("close tab")) {
        test::keys({QStringLiteral("ctrl+w")});
    } else {
        app.process().write("drop\n");
        QCOMPARE(app.waitForLine(QStringLiteral("dropped ")), QStringLiteral("editor"));
        // Qt's bridge says nothing of a destroyed widget, not even a focus change: the
        // pass's next read finds the element unknown.
        AXValue range;
        QTRY_VERIFY(backend.copyAttributeValue(field, ax::SelectedTextRange, &range) != AXError::success);
    }
    QTRY_COMPARE(backend.getPid(field, &pid), AXError::invalidUIElement);
    QCOMPARE(backend.getPid(field, &pid), AXError::invalidUIElement);
}

// An application that did not answer for a while (stopped, or slow on a loaded machine) is
// not gone: a question it let time out says nothing of its elements, and once it answers again
// it is found and read as before.
void PlatformDesktopTest::applicationSilentAWhileIsFoundAgain()
{
    if (!test::desktopAvailable())
        QSKIP("needs the accessibility bus");
    AtspiBackend backend;
    QVERIFY(backend.isAvailable());
    QTRY_VERIFY(backend.hearsApplicationsJoin());
    test::App app(QStringLiteral(QW_TEXT_FIXTURE), {});
    const quint64 window = test::waitForWindow(app.pid());
    QVERIFY(window);
    AXElement application;
    QTRY_VERIFY_WITH_TIMEOUT((application = backend.createApplication(app.pid())), 10000);

    struct Stopped {
        pid_t pid;
        explicit Stopped(qint64 p) : pid(pid_t(p)) { ::kill(pid, SIGSTOP); }
        ~Stopped() { ::kill(pid, SIGCONT); }
    };
    qint64 pid = 0;
    AXError status = AXError::success;
    {
        const Stopped stopped(app.pid());
        QCoreApplication::processEvents(); // a new turn: its states are asked, not remembered
        status = backend.getPid(application, &pid);
    }
    QCOMPARE(status, AXError::success);
    QCOMPARE(pid, app.pid());
    test::activateWindow(window);
    QTRY_VERIFY_WITH_TIMEOUT(focusedTextArea(backend, app.pid()), 10000);
}

void PlatformDesktopTest::selectionMovesAreAnnounced_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("startMs");
    QTest::addColumn<QStringList>("before"); // keys that put the caret in place
    QTest::addColumn<QStringList>("select");
    QTest::addColumn<bool>("caretHeard"); // the monitor asks for caret moves with nothing selected
    QTest::addColumn<bool>("announced");
    const QStringList wordKeys{QStringLiteral("shift+ctrl+Right")};
    const QStringList allKeys{QStringLiteral("ctrl+a")};
    const QStringList atStart{QStringLiteral("ctrl+Home")}, atEnd{QStringLiteral("ctrl+End")};
    using Notices = test::DesktopEditor::Notices;
    for (const test::DesktopEditor &e : test::desktopEditors(QStringLiteral(QW_TEXT_FIXTURE))) {
        if (e.notices == Notices::unknown)
            continue;
        const QStringList args = e.takesText() ? e.args : QStringList(e.args) << QStringLiteral("note.txt");
        // Nothing selected, the layer hears no caret moves: an editor whose selection moves come
        // with caret moves only announces nothing (its silence is not trusted).
        QTest::addRow("%s, a word by keys", qPrintable(e.name))
            << e.program << args << e.startMs << atStart << wordKeys << false << (e.notices == Notices::every);
        // The caret need not move: only the selection's notice says anything happened.
        QTest::addRow("%s, all from the end", qPrintable(e.name))
            << e.program << args << e.startMs << atEnd << allKeys << false << (e.notices == Notices::every);
        // Where caret moves alone announce a selection, the monitor listens to them.
        if (e.notices == Notices::caretMovesOnly)
            QTest::addRow("%s, a word by keys, caret moves heard", qPrintable(e.name))
                << e.program << args << e.startMs << atStart << wordKeys << true << true;
    }
}

// The monitor trusts an application's silence for a few passes: while no caret or selection
// notice of it came, its selection is taken as unchanged. Which toolkits announce what a person
// selects, and that nothing is announced at rest.
void PlatformDesktopTest::selectionMovesAreAnnounced()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, startMs);
    QFETCH(QStringList, before);
    QFETCH(QStringList, select);
    QFETCH(bool, caretHeard);
    QFETCH(bool, announced);
    if (!test::desktopAvailable() || QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("needs the accessibility bus and the application");
    QTemporaryDir dir;
    for (QString &arg : args)
        if (arg == QLatin1String("note.txt"))
            arg = test::writeNote(dir, "alpha beta gamma\ndelta epsilon\n");
    AtspiBackend backend;
    QVERIFY(backend.isAvailable());
    backend.setCaretEventsWanted(caretHeard);
    test::App app(program, args);
    const quint64 window = test::waitForWindow(app.pid(), startMs);
    QVERIFY(window);
    test::activateWindow(window);
    AXElement field;
    QTRY_VERIFY_WITH_TIMEOUT((field = focusedTextArea(backend, app.pid())), startMs);
    test::keys(before);

    // At rest the count stands still (once the start-up's and the keys' notices are through).
    const auto notices = [&] {
        QCoreApplication::processEvents();
        const auto serial = backend.selectionNoticeSerial(field);
        return serial ? qint64(*serial) : -1;
    };
    const auto selected = [&] {
        AXValue range;
        return backend.copyAttributeValue(field, ax::SelectedTextRange, &range) == AXError::success &&
                       valueAs<AXRange>(range)
                   ? valueAs<AXRange>(range)->length
                   : -1;
    };
    // The one question the monitor's check asks says what the range says, in each editor.
    const auto hasSelection = [&] {
        AXValue has;
        return backend.copyAttributeValue(field, ax::HasSelectedText, &has) == AXError::success && valueAs<bool>(has)
                   ? int(*valueAs<bool>(has))
                   : -1;
    };
    QTRY_COMPARE(selected(), 0);
    QCOMPARE(hasSelection(), 0);
    QVERIFY(test::waitUntilSteady(notices, std::chrono::milliseconds(700), std::chrono::seconds(10)));
    const qint64 resting = notices();
    QVERIFY(resting >= 0);

    test::keys(select);
    QTRY_VERIFY(selected() > 0);
    QCOMPARE(notices() != resting, announced);
    QCOMPARE(hasSelection(), 1);
}

void PlatformDesktopTest::overLongSelectionIsReadToItsBound_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("length"); // characters of the text, all of them selected
    for (const char *editor : {"mousepad", "Qt fixture"}) {
        QTest::addRow("%s, under the bound", editor) << editor << 5000;
        QTest::addRow("%s, over the bound", editor) << editor << 100000; // a command line takes no more
    }
}

// All of a long text selected: the layer hands over the whole selection up to the bound, and of
// a longer one only its start, enough to show it is over, with its range from the offsets.
void PlatformDesktopTest::overLongSelectionIsReadToItsBound()
{
    QFETCH(QString, editor);
    QFETCH(int, length);
    if (!test::desktopAvailable() || QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty())
        QSKIP("needs the accessibility bus and mousepad");
    QString text;
    while (text.size() < length)
        text += QStringLiteral("lorem ipsum dolor ");
    text.truncate(length);
    QTemporaryDir dir;
    const bool gtk = editor == QLatin1String("mousepad");
    test::App app(gtk ? QStringLiteral("mousepad") : QStringLiteral(QW_TEXT_FIXTURE),
                  gtk ? QStringList{QStringLiteral("--disable-server"), test::writeNote(dir, text.toUtf8())}
                      : QStringList{QStringLiteral("--text"), text});
    AtspiBackend backend;
    QVERIFY(backend.isAvailable());
    const quint64 window = test::waitForWindow(app.pid(), 10000);
    QVERIFY(window);
    test::activateWindow(window);
    AXElement field;
    QTRY_VERIFY_WITH_TIMEOUT((field = focusedTextArea(backend, app.pid())), 10000);
    test::keys({QStringLiteral("ctrl+a")});
    const auto selected = [&] {
        QCoreApplication::processEvents();
        AXValue range;
        return backend.copyAttributeValue(field, ax::SelectedTextRange, &range) == AXError::success &&
                       valueAs<AXRange>(range)
                   ? valueAs<AXRange>(range)->length
                   : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(selected(), qint64(length), 10000);

    // Read afresh: another selection first, then all again.
    test::keys({QStringLiteral("ctrl+Home")});
    QTRY_COMPARE(selected(), qint64(0));
    test::keys({QStringLiteral("ctrl+a")});
    QTRY_COMPARE(selected(), qint64(length));
    test::keys({QStringLiteral("ctrl+Home")});
    QTRY_COMPARE(selected(), qint64(0));
    test::keys({QStringLiteral("ctrl+a")});
    const auto before = bench::atspiTraffic();
    QTRY_COMPARE(selected(), qint64(length));
    AXValue value;
    QCOMPARE(backend.copyAttributeValue(field, ax::SelectedText, &value), AXError::success);
    const qint64 received = bench::atspiTraffic().bytesReceived - before.bytesReceived;
    const QString got = valueAs<QString>(value) ? *valueAs<QString>(value) : QString();
    if (length <= ax::selectionLengthBound) {
        QCOMPARE(got, text);
    } else {
        QVERIFY(exceedsGraphemes(got, ax::selectionLengthBound));
        QVERIFY(text.startsWith(got));
        QVERIFY2(received < 8 * ax::selectionLengthBound, qPrintable(QString::number(received)));
    }
}

// Typing into an editor changes the state of its buttons (undo, save: "sensitive", "enabled")
// at each key: none of those changes may reach the layer, which listens to focus, selection and
// elements going only (a wake-up of the monitor per change is what typing would cost).
void PlatformDesktopTest::typingBringsOnlyTheEventsListenedTo()
{
    if (!test::desktopAvailable() || QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty())
        QSKIP("needs the accessibility bus and mousepad");
    QTemporaryDir dir;
    AtspiBackend backend;
    QVERIFY(backend.isAvailable());
    test::App app(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), test::writeNote(dir, "\n")});
    const quint64 window = test::waitForWindow(app.pid(), 10000);
    QVERIFY(window);
    test::activateWindow(window);
    AXElement field;
    QTRY_VERIFY_WITH_TIMEOUT((field = focusedTextArea(backend, app.pid())), 10000);
    const auto text = [&] {
        QCoreApplication::processEvents();
        AXValue value;
        return backend.copyAttributeValue(field, ax::Value, &value) == AXError::success && valueAs<QString>(value)
                   ? *valueAs<QString>(value)
                   : QString();
    };
    QTRY_COMPARE(text(), QStringLiteral("\n"));
    // The first key marks the document changed (its title, its tab): a burst of its own, once.
    test::keys({QStringLiteral("x")});
    QTRY_COMPARE(text(), QStringLiteral("x\n"));

    const QString typed = QStringLiteral("typing flood ").repeated(4);
    const qint64 before = bench::atspiTraffic().signalsReceived;
    test::run(QStringLiteral("xdotool"),
              {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed});
    QTRY_COMPARE(text(), QLatin1Char('x') + typed + QLatin1Char('\n'));
    const qint64 events = bench::atspiTraffic().signalsReceived - before;
    QVERIFY2(events < typed.size() / 4,
             qPrintable(QStringLiteral("%1 events for %2 characters").arg(events).arg(typed.size())));
}

void PlatformDesktopTest::selectionsAreToldByTheWindowSystem_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("mousepad (GTK 3)") << "mousepad" << QStringList{QStringLiteral("--disable-server")};
    // While Qt 5's accessibility bridge passes key events on to a listener, it hands KTextEditor
    // copies of the Shift key's release that still say Shift is down: a selection by keys then
    // takes no primary selection, and only Shift's release tells of it.
    QTest::newRow("KWrite (KTextEditor, Qt 5)") << "kwrite" << QStringList{};
}

// Selections a person makes are told by the window system whatever the toolkit: by the mouse,
// the primary selection is taken; by the keyboard, Shift goes up. Typing tells of neither.
void PlatformDesktopTest::selectionsAreToldByTheWindowSystem()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    if (!test::desktopAvailable() || QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("needs the accessibility bus and the application");
    AtspiBackend backend; // first: it publishes the accessibility bus that a Qt 5 application looks for
    QVERIFY(backend.isAvailable());
    X11Workspace workspace;
    QVERIFY(workspace.announcesSelections());
    QSignalSpy primary(&workspace, &Workspace::primarySelectionTaken);
    QSignalSpy shift(&workspace, &Workspace::shiftReleased);
    QTemporaryDir dir;
    test::App app(program, QStringList(args) << test::writeNote(dir, "alpha beta gamma\ndelta epsilon\n"));
    const quint64 window = test::waitForWindow(app.pid(), 15000);
    QVERIFY(window);
    test::activateWindow(window);
    AXElement field; // read as the monitor reads it: the toolkit's accessibility is active
    QTRY_VERIFY_WITH_TIMEOUT((field = focusedTextArea(backend, app.pid())), 15000);
    const auto text = [&] {
        AXValue value;
        return backend.copyAttributeValue(field, ax::Value, &value) == AXError::success && valueAs<QString>(value)
                   ? *valueAs<QString>(value)
                   : QString();
    };
    const auto drain = [&] {
        workspace.activeApplication(); // reads what the X server sent meanwhile
        QCoreApplication::processEvents();
    };

    test::keys({QStringLiteral("ctrl+End")});
    test::run(QStringLiteral("xdotool"),
              {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("typed words")});
    QTRY_VERIFY(text().contains(QLatin1String("typed words")));
    drain();
    QCOMPARE(primary.count(), 0);
    QCOMPARE(shift.count(), 0);

    test::keys({QStringLiteral("ctrl+Home"), QStringLiteral("shift+ctrl+Right")});
    QTRY_VERIFY(shift.count() > 0);

    // A word double-clicked on the first line.
    primary.clear();
    AXValue position;
    QVERIFY(backend.copyAttributeValue(field, ax::Position, &position) == AXError::success &&
            valueAs<QPointF>(position));
    test::doubleClick(valueAs<QPointF>(position)->toPoint() + QPoint(60, 10));
    QTRY_VERIFY(primary.count() > 0);
}

namespace {
// A window that keeps every key event it is given, in order.
class KeyRecorder : public QWidget {
public:
    struct Key {
        bool press;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    QList<Key> keys;

protected:
    void keyPressEvent(QKeyEvent *e) override { record(e, true); }
    void keyReleaseEvent(QKeyEvent *e) override { record(e, false); }

private:
    void record(const QKeyEvent *e, bool press)
    {
        if (!e->isAutoRepeat())
            keys.append({press, e->key(), e->modifiers()});
    }
};

bool isMenuModifier(int key)
{
    return key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}
} // namespace

void PlatformDesktopTest::keysAreOursAlone_data()
{
    QTest::addColumn<QStringList>("held"); // xdotool's names
    QTest::addColumn<int>("modifiers");    // what they are to Qt
    QTest::newRow("Shift") << QStringList{QStringLiteral("shift")} << int(Qt::ShiftModifier);
    QTest::newRow("Alt") << QStringList{QStringLiteral("alt")} << int(Qt::AltModifier);
    QTest::newRow("Ctrl") << QStringList{QStringLiteral("ctrl")} << int(Qt::ControlModifier);
    QTest::newRow("Shift and Alt") << QStringList{QStringLiteral("shift"), QStringLiteral("alt")}
                                   << int(Qt::ShiftModifier | Qt::AltModifier);
    QTest::newRow("Super") << QStringList{QStringLiteral("super")} << int(Qt::MetaModifier);
}

// Whatever modifier the user holds, a key of ours comes with Control alone, the held modifiers
// are back once it is sent, and no Alt or Super is ever seen pressed and let go with no key
// between (a tap, which Firefox's and Qt 5's menu bars, and some desktops' menus, act on).
void PlatformDesktopTest::keysAreOursAlone()
{
    QFETCH(QStringList, held);
    QFETCH(int, modifiers);
    if (!test::desktopAvailable())
        QSKIP("needs the test desktop");
    KeyRecorder window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(QGuiApplication::focusWindow() == window.windowHandle());
    for (const QString &h : held)
        test::run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), h});
    QTRY_COMPARE(int(QGuiApplication::queryKeyboardModifiers()), modifiers);
    XTestKeySynthesizer keys;
    QCOMPARE(keys.postKeystroke(KeySynthesizer::keyV, KeySynthesizer::commandModifier), KeySynthesizer::Posted::yes);
    // The user's hands again, as they were.
    QTRY_COMPARE(int(QGuiApplication::queryKeyboardModifiers()), modifiers);
    for (const QString &h : held)
        test::run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), h});
    QTRY_COMPARE(int(QGuiApplication::queryKeyboardModifiers()), int(Qt::NoModifier));
    // Every key let go of again, the user's last: all the events are in.
    const auto allIn = [&] {
        int down = 0;
        for (const KeyRecorder::Key &k : std::as_const(window.keys))
            down += k.press ? 1 : -1;
        return down == 0 && std::any_of(window.keys.cbegin(), window.keys.cend(),
                                        [](const KeyRecorder::Key &k) { return k.key == Qt::Key_V; });
    };
    QTRY_VERIFY(allIn());

    int pressesOfV = 0, taps = 0;
    bool armed = false; // Qt's own rule: a menu modifier pressed alone, then let go
    QStringList seen;
    for (const KeyRecorder::Key &k : std::as_const(window.keys)) {
        seen << QStringLiteral("%1%2(%3)")
                    .arg(k.press ? QLatin1Char('+') : QLatin1Char('-'))
                    .arg(QKeySequence(k.key).toString())
                    .arg(int(k.modifiers), 0, 16);
        if (k.key == Qt::Key_V && k.press) {
            ++pressesOfV;
            QCOMPARE(k.modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
        }
        if (isMenuModifier(k.key) && k.press) {
            const Qt::KeyboardModifiers others = k.modifiers & ~(Qt::AltModifier | Qt::MetaModifier);
            armed = others == Qt::NoModifier && !(k.modifiers & Qt::AltModifier && k.modifiers & Qt::MetaModifier);
        } else if (isMenuModifier(k.key) && !k.press) {
            taps += armed ? 1 : 0;
            armed = false;
        } else {
            armed = false;
        }
    }
    qInfo("%s", qPrintable(seen.join(QLatin1Char(' '))));
    QCOMPARE(pressesOfV, 1);
    QCOMPARE(taps, 0);
}

QTEST_MAIN(PlatformDesktopTest)
#include "tst_desktop.moc"
