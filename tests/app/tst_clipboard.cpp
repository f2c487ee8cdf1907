// On the test desktop: what the shell restored on the clipboard after a paste outlives the
// process when the desktop runs a clipboard manager (xfce4-clipman, the owner of
// CLIPBOARD_MANAGER), whether the shell is quit or sent SIGTERM, and after several pastes into
// real editors and browser fields, each run of the program ending in its exit. Qt hands the
// clipboard over (SAVE_TARGETS) when the application object goes; this manager also keeps each
// owner's targets itself and never answers SAVE_TARGETS, so that handover ends in Qt's
// five-second timeout. The manager quits a minute after its start when its icon finds no tray,
// and the clipboard it kept goes with it: a tray (trayer) runs beside it.
#include "support/Waits.h"
#include "../accessibility/DesktopSession.h"
#include "app/Lifecycle.h"
#include "platform/clipboard/ClipboardRestores.h"
#include "platform/clipboard/QtClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <csignal>

// Xlib's macros clash with Qt's names; it comes after every Qt header.
#include <X11/Xlib.h>

using namespace qw;
using namespace qw::test;

namespace {
const QString userText = QStringLiteral("copied by the user — Grüße");
const QString suggestion = QStringLiteral("the pasted suggestion");

// The shell's side of a paste that the process leaves before the restore is due: the user's
// clipboard is owed back as a paste owes it (the suggestion on the clipboard), then, 100 ms
// later, the process quits ("quit") or is sent SIGTERM by the test ("signal"), wired for its
// exit as the program's main is. With `announce`, the clipboard's log lines go to standard
// output ("log: ..."), where the test reads that the exit waits for the clipboard manager.
int pasteThenLeave(const QString &how, std::chrono::milliseconds handOverLimit, bool announce)
{
    if (announce) {
        QLoggingCategory::setFilterRules(QStringLiteral("*.Clipboard.debug=true"));
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            if (context.category && QByteArray(context.category).endsWith(".Clipboard")) {
                printf("log: %s\n", qPrintable(message));
                fflush(stdout);
            }
        });
    }
    restoreClipboardBeforeQuit(handOverLimit);
    auto board = std::make_shared<QtClipboard>();
    const ClipboardSnapshot saved = board->snapshot();
    if (saved.isEmpty()) {
        qWarning("child: the user's clipboard was empty");
        return 2;
    }
    ClipboardRestores::shared().add(board, saved, suggestion);
    board->setText(suggestion);
    QTimer::singleShot(100, [how] {
        printf("pasted\n");
        fflush(stdout);
        if (how == QLatin1String("quit"))
            quitApplication();
    });
    return QApplication::exec();
}

// The shell's side, in a process of its own: as an injection does, the user's clipboard is
// saved, the suggestion put there, the user's clipboard restored; then the process quits
// ("quit": the Quit command; "signal": a termination signal) and leaves main as the shell does.
int child(int argc, char **argv, const QString &how)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();
    if (how.startsWith(QLatin1String("paste-")))
        return pasteThenLeave(how.mid(6), clipboardHandOverLimit, false);
    // A clipboard manager that the test holds still: the exit waits for it as long as it takes.
    if (how.startsWith(QLatin1String("late-")))
        return pasteThenLeave(how.mid(5), std::chrono::minutes(1), true);
    QtClipboard board;
    const ClipboardSnapshot saved = board.snapshot();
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
    const QString out = run(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target},
        5000, &rc);
    return rc == 0 ? out : QString();
}

// The clipboard as another application pastes it, as bytes.
QByteArray pasteBytes(const QString &target)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                      QStringLiteral("-t"), target});
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 5000) {
        p.waitForFinished(20);
        QCoreApplication::processEvents();
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// xfce4-clipman has the session bus start its settings daemon: it ends with the case.
void endSettingsDaemon()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus ? bus->servicePid(QStringLiteral("org.xfce.Xfconf")) : QDBusReply<uint>();
    if (pid.isValid() && pid.value() > 1)
        ::kill(pid_t(pid.value()), SIGTERM);
}

// Contents of the test's own that note what other applications asked of them.
class WatchedMimeData final : public QMimeData {
public:
    mutable QSet<QString> asked;
    mutable int requests = 0;

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        asked.insert(format);
        ++requests;
        return QMimeData::retrieveData(format, type);
    }
};

bool hasClipboardManager()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return false;
    Display *display = x11->display();
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False)) != 0;
}
} // namespace

// xfce4-clipman with a tray to show its icon in (without one it quits after a minute).
class ClipboardManager {
public:
    ClipboardManager()
        : m_tray(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                  QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                  QStringLiteral("48"), QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                  QStringLiteral("--height"), QStringLiteral("24")}),
          m_manager(QStringLiteral("xfce4-clipman"), QStringList())
    {}
    ~ClipboardManager()
    {
        pause(false);
        m_manager.process().terminate();
        m_manager.process().waitForFinished(5000);
        endSettingsDaemon();
    }
    bool running() { return m_manager.process().state() == QProcess::Running; }
    // Holds the manager still (SIGSTOP) or lets it go on: a manager busy under load.
    void pause(bool paused) { ::kill(pid_t(m_manager.pid()), paused ? SIGSTOP : SIGCONT); }

private:
    App m_tray;
    App m_manager;
};

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        // As the product would have, for the Qt 5 editors of the rows (each row may run first).
        QVERIFY2(publishAccessibilityBus(), "the accessibility bus's address was not published on the root window");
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

        std::unique_ptr<ClipboardManager> clipman;
        if (manager) {
            clipman = std::make_unique<ClipboardManager>();
            QTRY_VERIFY_WITH_TIMEOUT(hasClipboardManager(), 10000);
        }

        // The user's clipboard, owned by another application (xclip in the foreground: it ends
        // when it loses the clipboard).
        App owner(QStringLiteral("xclip"),
                  {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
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

        if (kept) {
            QTRY_COMPARE_WITH_TIMEOUT(paste(target), userText, 5000);
        } else {
            // A clipboard manager takes a selection over when its owner goes, in its own time,
            // and nothing marks that it decided not to.
            waitThroughQuietWindow(std::chrono::milliseconds(300));
            QCOMPARE(paste(target), QString());
        }

        clipman.reset();
        // The next case starts with an empty clipboard and without a manager.
        QTRY_VERIFY_WITH_TIMEOUT(!hasClipboardManager(), 5000);
    }

    // The program quits (or is sent SIGTERM) right after a paste, before the restore is due:
    // the user's text and image are what the clipboard manager keeps, not the suggestion. Also
    // when the manager is busy at that moment (a loaded machine, its settings daemon starting)
    // and reads the restored clipboard only later ("manager late": held still from before the
    // paste until the exit is under way): the program stays until it has read it, so it keeps
    // the user's copy, not the older one it held before, nor the part it read by the exit.
    void userClipboardBackAfterAQuickQuit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("managerLate");
        QTest::newRow("Quit") << QStringLiteral("quit") << false;
        QTest::newRow("SIGTERM") << QStringLiteral("signal") << false;
        QTest::newRow("Quit, manager late") << QStringLiteral("quit") << true;
        QTest::newRow("SIGTERM, manager late") << QStringLiteral("signal") << true;
    }

    void userClipboardBackAfterAQuickQuit()
    {
        QFETCH(QString, how);
        QFETCH(bool, managerLate);
        ClipboardManager clipman;
        QTRY_VERIFY_WITH_TIMEOUT(hasClipboardManager(), 10000);
        if (managerLate) {
            // An older copy, read by the manager: what it would hand out once the program is gone.
            auto *older = new WatchedMimeData;
            older->setText(QStringLiteral("an older copy"));
            QPointer<WatchedMimeData> watched(older);
            QGuiApplication::clipboard()->setMimeData(older);
            QTRY_VERIFY_WITH_TIMEOUT(watched && watched->asked.contains(QStringLiteral("text/plain")), 10000);
            QVERIFY(waitUntilSteady([&] { return watched ? watched->requests : -1; }, std::chrono::milliseconds(300),
                                    std::chrono::seconds(10)));
            clipman.pause(true);
        }
        auto *mime = new QMimeData;
        mime->setText(userText);
        mime->setData(QStringLiteral("image/png"), redSquarePng());
        QGuiApplication::clipboard()->setMimeData(mime);
        QTRY_COMPARE_WITH_TIMEOUT(paste(QStringLiteral("UTF8_STRING")), userText, 5000);

        App shell(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), (managerLate ? QStringLiteral("late-") : QStringLiteral("paste-")) + how});
        QTRY_VERIFY_WITH_TIMEOUT(shell.linesSoFar().contains(QStringLiteral("pasted")), 10000);
        if (how == QLatin1String("signal"))
            shell.process().terminate();
        if (managerLate) {
            // The exit under way: the program either waits for the manager or has gone.
            QTRY_VERIFY_WITH_TIMEOUT(
                shell.process().state() == QProcess::NotRunning ||
                    shell.linesSoFar().join(QLatin1Char('\n')).contains(QLatin1String("Waiting for")),
                15000);
            clipman.pause(false);
        }
        QTRY_COMPARE_WITH_TIMEOUT(shell.process().state(), QProcess::NotRunning, 20000);
        QCOMPARE(shell.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.process().exitCode(), 0);

        QVERIFY(clipman.running());
        QTRY_COMPARE_WITH_TIMEOUT(paste(QStringLiteral("UTF8_STRING")), userText, 5000);
        QImage image;
        QVERIFY(image.loadFromData(pasteBytes(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(image.pixelColor(3, 3), QColor(Qt::red));
    }

    void keptAfterPastes_data()
    {
        QTest::addColumn<DesktopEditor>("editor");
        QTest::addColumn<DesktopBrowser>("browser"); // a page's field instead of the editor
        QTest::addColumn<int>("field");
        for (const DesktopEditor &e : desktopEditors(QStringLiteral(QW_TEXT_FIXTURE)))
            if (!e.takesText())
                QTest::newRow(qPrintable(e.name)) << e << DesktopBrowser{} << 0;
        for (const DesktopBrowser &b : desktopBrowsers()) {
            QTest::newRow(qPrintable(b.name + QStringLiteral(" textarea")))
                << DesktopEditor{} << b << int(PageField::textarea);
            QTest::newRow(qPrintable(b.name + QStringLiteral(" editable block")))
                << DesktopEditor{} << b << int(PageField::editableBlock);
        }
    }

    // The user copied a text and an image; the program (the probe: the injection service on the
    // desktop's clipboard, leaving through the shell's exit path) pastes into the field and
    // quits, three times: after each exit both are still there, kept by the manager.
    void keptAfterPastes()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        QFETCH(int, field);
        const bool inBrowser = !browser.program.isEmpty();
        const QString program = inBrowser ? browser.program : editor.program;
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("application not installed (scripts/install-deps.sh)");
        ClipboardManager clipman;
        QTRY_VERIFY_WITH_TIMEOUT(hasClipboardManager(), 10000);

        QTemporaryDir dir;
        const QString text = QStringLiteral("hello brave world\nsecond line");
        std::unique_ptr<App> app;
        quint64 window = 0;
        if (inBrowser) {
            app = startBrowser(browser, dir, writeFieldPage(dir, text, PageField(field)), &window);
        } else {
            const QByteArray document = text.toUtf8() + '\n';
            app = startEditor(editor, editor.argsOpening(writeNote(dir, document), document), &window);
        }
        QVERIFY2(window, "the application's window did not appear");
        // Its accessible tree built, with a text field focused in front.
        QVERIFY(waitForFieldInFront(QStringLiteral(QW_AX_PROBE), window));

        auto *mime = new QMimeData;
        mime->setText(userText);
        mime->setData(QStringLiteral("image/png"), redSquarePng());
        QGuiApplication::clipboard()->setMimeData(mime);
        QTRY_COMPARE_WITH_TIMEOUT(paste(QStringLiteral("UTF8_STRING")), userText, 5000);

        const auto selectFirstLine = [&] {
            activateWindow(window);
            keys({QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")});
        };
        for (int pasteNumber = 1; pasteNumber <= 3; ++pasteNumber) {
            selectFirstLine();
            QString out;
            int attempts = 0; // a browser's tree may still be building
            (void)pollUntil(
                [&] {
                    out = run(QStringLiteral(QW_AX_PROBE),
                              {QStringLiteral("--inject"), QStringLiteral("calm %1").arg(pasteNumber),
                               QStringLiteral("--paste-first")},
                              30000);
                    if (out.contains(QLatin1String("\"injected\":true")) || ++attempts >= 5)
                        return true;
                    // Nothing written: no selection was seen. Keys that came before the window
                    // had the keyboard selected nothing; a person selects again.
                    if (out.contains(QLatin1String("\"target\":null"))) {
                        const bool focused = hasKeyboard(window);
                        qInfo("paste %d: no selection seen (keyboard %s the window), selecting again", pasteNumber,
                              focused ? "on" : "not on");
                        selectFirstLine();
                    }
                    return false;
                },
                std::chrono::minutes(3), std::chrono::seconds(1));
            QVERIFY2(out.contains(QLatin1String("clipboard via paste")) ||
                         out.contains(QLatin1String("clipboard paste")),
                     qPrintable(out));
            QVERIFY(clipman.running());
            QTRY_COMPARE_WITH_TIMEOUT(paste(QStringLiteral("UTF8_STRING")), userText, 5000);
            QImage image;
            QVERIFY2(image.loadFromData(pasteBytes(QStringLiteral("image/png")), "PNG"),
                     qPrintable(QStringLiteral("no image after paste %1").arg(pasteNumber)));
            QCOMPARE(image.pixelColor(3, 3), QColor(Qt::red));
        }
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
