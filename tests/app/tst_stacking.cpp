// On the test desktop: the floating windows stay above the application they point at when that
// application's window is raised again, with the window manager and (in a private desktop of
// its own) without one, where nothing but the shell keeps them on top.
#include "support/Waits.h"
#include "../accessibility/DesktopSession.h"
#include "app/MainApp.h"
#include "app/QtWindowSystem.h"
#include "core/Keychain.h"
#include "ShellTestMain.h"
#include "services/DefaultRegistrations.h"

#include <QApplication>
#include <algorithm>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
bool hasWindowManager() { return qgetenv("QW_DESKTOP_WM") != "0"; }

quint64 hexId(const QString &text) { return text.toULongLong(nullptr, 16); }

// The root's children, topmost first (xwininfo lists them in stacking order from the top).
QList<quint64> rootChildrenTopFirst()
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    QList<quint64> ids;
    static const QRegularExpression child(QStringLiteral("^\\s+0x([0-9a-f]+)\\s"), QRegularExpression::MultilineOption);
    for (auto it = child.globalMatch(out.section(QStringLiteral("children:"), 1)); it.hasNext();)
        ids.append(hexId(it.next().captured(1)));
    return ids;
}

// The child of the root that holds `window` (a window manager's frame, or the window itself).
quint64 toplevelOf(quint64 window)
{
    static const QRegularExpression root(QStringLiteral("Root window id: 0x([0-9a-f]+)"));
    static const QRegularExpression parent(QStringLiteral("Parent window id: 0x([0-9a-f]+)"));
    for (int depth = 0; depth < 10; ++depth) {
        const QString out =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("-tree")});
        const quint64 up = hexId(parent.match(out).captured(1));
        if (!up || up == hexId(root.match(out).captured(1)))
            return window;
        window = up;
    }
    return 0;
}

// The editor in front and focused, with or without a window manager.
void raise(quint64 window)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), QString::number(window)});
    if (hasWindowManager())
        activateWindow(window);
    else
        run(QStringLiteral("xdotool"),
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

QString orderText(const QList<quint64> &order)
{
    QStringList parts;
    for (quint64 id : order)
        parts.append(QString::number(id, 16));
    return parts.join(QLatin1Char(' '));
}
} // namespace

class StackingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
    }

    void floatingWindowsStayAboveTheEditor()
    {
        QTemporaryDir dir;
        quint64 editorWindow = 0;
        const std::unique_ptr<App> editor = startMousepadOnNote(dir, "hello brave world\nsecond line\n", &editorWindow);
        QVERIFY(editorWindow);

        MainApp app;
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().isActionConfigured(), 5000);
        QWidget *overlayWidget = app.windowSystem().widget(overlayWindowIdentifier());
        QWidget *actionWidget = app.windowSystem().widget(actionWindowIdentifier());
        QVERIFY(overlayWidget && actionWidget);
        const QList<quint64> ours{overlayWidget->winId(), actionWidget->winId()};

        // The editor raised after the shell's windows were mapped. Without a window manager
        // it is above them now (a window manager may keep its frames below them).
        raise(editorWindow);
        const quint64 editorTop = toplevelOf(editorWindow);
        QVERIFY(editorTop);
        QList<quint64> order = rootChildrenTopFirst();
        QVERIFY2(order.contains(editorTop), qPrintable(orderText(order)));
        if (!hasWindowManager())
            for (quint64 id : ours)
                QVERIFY2(order.indexOf(editorTop) < order.indexOf(id), qPrintable(orderText(order)));

        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
              QStringLiteral("ctrl+shift+Left")});
        const QRect editorGeometry = windowGeometry(editorWindow);
        QRect word;
        QTRY_VERIFY2(!(word = highlightBox(editorGeometry)).isEmpty(), "no selection highlight on screen");

        // Placed over the word, as the monitor would publish it.
        const double h = primaryScreenHeight();
        ElementInfo info;
        info.text = QStringLiteral("brave");
        info.applicationName = QStringLiteral("Mousepad");
        info.frame = QRectF(word.x(), h - word.y(), word.width(), word.height());
        info.isSelectedText = true;
        app.overlayWindowContent()->receiveElementInfo(info);
        app.actionWindowContent()->receiveElementInfo(info);
        // Shown, and at rest where it was placed, as the X server and Qt both see it.
        QVERIFY(QTest::qWaitForWindowExposed(actionWidget));
        QVERIFY(
            waitUntilSteady([&] { return std::pair(windowGeometry(actionWidget->winId()), actionWidget->geometry()); },
                            std::chrono::milliseconds(200), std::chrono::seconds(10)));
        const QRect button = actionWidget->frameGeometry();
        QVERIFY2(editorGeometry.intersects(button), "the action button is not over the editor");
        const QImage shown = settledGrab(button);

        for (int pass = 0; pass < 2; ++pass) {
            raise(editorWindow);
            // The program raises its windows again once it hears of the restack.
            const auto oursAbove = [&] {
                order = rootChildrenTopFirst();
                return std::all_of(ours.cbegin(), ours.cend(),
                                   [&](quint64 id) { return order.indexOf(id) < order.indexOf(editorTop); });
            };
            QTRY_VERIFY2(oursAbove(), qPrintable(QStringLiteral("pass %1: ours %2 not above the editor %3 in %4")
                                                     .arg(pass)
                                                     .arg(orderText(ours))
                                                     .arg(editorTop, 0, 16)
                                                     .arg(orderText(order))));
            // And on screen: the button's pixels are the button's, not the editor's.
            QCOMPARE(grabArea(button), shown);
        }

        // Parked: nothing is raised any more, the editor stays on top.
        app.overlayWindowContent()->receiveElementInfo(std::nullopt);
        app.actionWindowContent()->receiveElementInfo(std::nullopt);
        raise(editorWindow);
        // The program would raise its windows in answer to the restack, and nothing it does
        // marks that it decided not to: a window as long as its answer takes above.
        waitThroughQuietWindow(std::chrono::milliseconds(300));
        order = rootChildrenTopFirst();
        if (!hasWindowManager())
            for (quint64 id : ours)
                QVERIFY2(order.indexOf(editorTop) < order.indexOf(id), qPrintable(orderText(order)));
    }

    // Where this desktop has a window manager, the same case again in a private desktop
    // without one.
    void withoutAWindowManager()
    {
        if (!hasWindowManager())
            QSKIP("this desktop has no window manager: the case above was run without one");
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QW_DESKTOP_INNER"));
        env.remove(QStringLiteral("DISPLAY"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(QW_SOURCE_DIR "/scripts/test-desktop.sh"),
                    {QStringLiteral("--no-wm"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("floatingWindowsStayAboveTheEditor")});
        QVERIFY(child.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 120000);
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : StackingTest::floatingWindowsStayAboveTheEditor()"), out.constData());
        qInfo("%s", out.constData());
    }
};

int main(int argc, char **argv) { return runShellTest<StackingTest>(argc, argv); }
#include "tst_stacking.moc"
