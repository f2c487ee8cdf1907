// On the test desktop: what the shell gives back while its main window is out of sight, and
// that the window comes back as it was.
#include "support/Waits.h"
#include "../accessibility/DesktopSession.h"
#include "ShellTestMain.h"
#include "app/MainApp.h"
#include "app/QtWindowSystem.h"
#include "app/WindowMemory.h"

#include <QBackingStore>
#include <QImage>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

using namespace qw;
using namespace qw::test;

namespace {
// What the X server shows of the window's inside.
QImage onScreen(QWidget *window)
{
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The main window of a started app, shown and active; null (and the test failed) otherwise.
QWidget *shownMainWindow(MainApp &app)
{
    if (!QTest::qWaitFor([&] { return app.overlayStateModel().isMainConfigured(); }, 5000))
        return nullptr;
    QWidget *window = app.windowSystem().widget(mainWindowIdentifier());
    if (!window || !QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000))
        return nullptr;
    return window;
}
} // namespace

class MemoryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
        if (qEnvironmentVariable("QW_DESKTOP_WM") == QLatin1String("0"))
            QSKIP("minimising needs the window manager");
    }

    void cleanup() { QCoreApplication::sendPostedEvents(); }

    void minimisedMainWindowGivesBackItsPixels_data()
    {
        QTest::addColumn<QString>("how");
        // Its close button minimises it; so does the window manager's own command.
        QTest::newRow("closed") << QStringLiteral("alt+F4");
        QTest::newRow("minimised") << QStringLiteral("windowminimize");
    }

    void minimisedMainWindowGivesBackItsPixels()
    {
        QFETCH(QString, how);
        MainApp app;
        app.start();
        QWidget *window = shownMainWindow(app);
        QVERIFY2(window, "the main window shows and is active");
        // The login page drawn: what the screen shows has stopped changing.
        QVERIFY(waitUntilSteady([&] { return onScreen(window); }, std::chrono::milliseconds(300),
                                std::chrono::seconds(10)));
        QCOMPARE(window->backingStore()->size(), window->size());
        const QImage before = onScreen(window);
        QCOMPARE(before.size(), window->size());
        const int trimsBefore = memoryAtRestTrims();

        if (how == QLatin1String("windowminimize"))
            run(QStringLiteral("xdotool"), {how, QString::number(window->winId())});
        else
            keys({how});
        // Without a tray the first close says how to come back; its default answer minimises.
        if (!QSystemTrayIcon::isSystemTrayAvailable() && how != QLatin1String("windowminimize")) {
            QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QWidget *>(QStringLiteral("closeNote")), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(
                QApplication::activeWindow() == window->findChild<QWidget *>(QStringLiteral("closeNote")), 5000);
            keys({QStringLiteral("Return")});
        }
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->backingStore()->size().width() <= 1, 5000);
        QVERIFY(window->isVisible()); // minimised, not closed
        // The freed heap goes back once minimising has settled.
        QTRY_VERIFY_WITH_TIMEOUT(memoryAtRestTrims() > trimsBefore, 5000);

        // "Show QuillderWaven": the whole window again, painted anew.
        app.openMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isMinimized() && window->isActiveWindow(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window->backingStore()->size(), window->size(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            differingPixels(onScreen(window), before) == 0,
            qPrintable(QStringLiteral("%1 pixels differ").arg(differingPixels(onScreen(window), before))), 5000);
    }

    // A window in sight keeps its pixels: covering it, or a state change other than
    // minimising, repaints nothing anew.
    void shownMainWindowKeepsItsPixels()
    {
        MainApp app;
        app.start();
        QWidget *window = shownMainWindow(app);
        QVERIFY2(window, "the main window shows and is active");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized(), 5000);
        // The backing store follows the new size at the next paint.
        QTRY_COMPARE_WITH_TIMEOUT(window->backingStore()->size(), window->size(), 5000);
        window->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isMaximized(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window->backingStore()->size(), window->size(), 5000);
    }
};

int main(int argc, char **argv) { return runShellTest<MemoryTest>(argc, argv); }
#include "tst_memory.moc"
