/*
 * Exercises the Qt window layer with real widgets: how scenes become windows, how frames are
 * converted, and what closing the main window does. A scene is first declared by identifier and
 * builds nothing until openWindow() is called with that identifier. The tests then look at the
 * same window from two sides, through the ShellWindow that the program uses and through the
 * QWidget beneath it. Frames on the ShellWindow side are y up, those of the widget y down.
 */
#include "app/Lifecycle.h"
#include "app/Placement.h"
#include "app/QtWindowSystem.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace qw;

namespace {
// A scene with nothing drawn in it, declared and opened: its window.
ShellWindow *openBareScene(QtWindowSystem &system, const QString &identifier, const QString &title, QSize size,
                           QtWindowSystem::Kind kind)
{
    // The last two values make the window accept input and give it no content builder. Declaring
    // has to come before opening, since an identifier that was not declared opens nothing.
    system.declareScene({identifier, title, size, kind, false, {}});
    system.openWindow(identifier);
    return findWindow(system, identifier);
}

ShellWindow *openBareMainWindow(QtWindowSystem &system)
{
    return openBareScene(system, QStringLiteral("main-window"), QStringLiteral("Main"), QSize(900, 600),
                         QtWindowSystem::Kind::main);
}
} // namespace

class QtWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void scenesOpenOnceWithTheirFlags()
    {
        QtWindowSystem system;
        int built = 0;
        system.declareScene({QStringLiteral("main-window"), QStringLiteral("Main"), QSize(900, 600),
                             QtWindowSystem::Kind::main, false, [&](QWidget *w) {
                                 ++built;
                                 return new QLabel(w);
                             }});
        system.declareScene({QStringLiteral("overlay-render"), QStringLiteral("Overlay Render"), QSize(50, 50),
                             QtWindowSystem::Kind::floating, true, [&](QWidget *w) {
                                 ++built;
                                 return new QLabel(w);
                             }});
        // Declaring both scenes has built no window and run neither builder.
        QVERIFY(system.windows().isEmpty());
        system.openWindow(QStringLiteral("overlay-render"));
        // The second call finds the window already open and the third names no scene. Neither may
        // add a window or run a builder, so both counts below stay at 1.
        system.openWindow(QStringLiteral("overlay-render"));
        system.openWindow(QStringLiteral("no-such-scene"));
        QCOMPARE(system.windows().size(), 1);
        QCOMPARE(built, 1);

        QWidget *overlay = system.widget(QStringLiteral("overlay-render"));
        QVERIFY(overlay);
        QCOMPARE(overlay->windowTitle(), QStringLiteral("Overlay Render"));
        QCOMPARE(overlay->windowFlags(), QtWindowSystem::floatingFlags(true));
        QVERIFY(overlay->windowFlags() & Qt::WindowTransparentForInput);
        QVERIFY(overlay->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(overlay->windowFlags() & Qt::X11BypassWindowManagerHint);
        QVERIFY(overlay->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
        // Parked and invisible from the start.
        ShellWindow *window = findWindow(system, QStringLiteral("overlay-render"));
        QCOMPARE(window->frame(), placement::parkingFrame);
        QCOMPARE(window->alpha(), 0.0);
        // Configuring keeps the native window: the flags are already right.
        const WId id = overlay->winId();
        window->applyFloatingStyle(true);
        QCOMPARE(overlay->winId(), id);

        system.openWindow(QStringLiteral("main-window"));
        QWidget *main = system.widget(QStringLiteral("main-window"));
        QCOMPARE(main->windowTitle(), QStringLiteral("Main"));
        QCOMPARE(main->size(), QSize(900, 600));
        QVERIFY(!(main->windowFlags() & Qt::WindowStaysOnTopHint));
    }

    void framesRoundTripThroughTheCoordinateHelper()
    {
        QtWindowSystem system;
        ShellWindow *window = openBareScene(system, QStringLiteral("action-render"), QStringLiteral("Action"),
                                            QSize(50, 50), QtWindowSystem::Kind::floating);
        // Declared with false where the overlay above has true, so this floating window takes
        // clicks.
        QVERIFY(!(system.widget(QStringLiteral("action-render"))->windowFlags() & Qt::WindowTransparentForInput));
        const double h = primaryScreenHeight();
        // The top edge lies 200 + 50 = 250 above the bottom of the screen. On a screen 1080 high,
        // Qt's y would be 1080 - 250 = 830.
        window->setFrame(QRectF(100, 200, 230, 50), true);
        QCOMPARE(window->frame(), QRectF(100, 200, 230, 50));
        // y up from the bottom of the primary screen: Qt's top edge is h - (200 + 50).
        QCOMPARE(system.widget(QStringLiteral("action-render"))->geometry(), QRect(100, int(h) - 250, 230, 50));
        window->setAlpha(1);
        QCOMPARE(window->alpha(), 1.0);
        const auto screen = system.mainScreen();
        QVERIFY(screen);
        QCOMPARE(screen->frame, QRectF(QPointF(0, 0), QSizeF(QGuiApplication::primaryScreen()->geometry().size())));
    }

    void delegateTurnsCloseIntoMinimise()
    {
        QtWindowSystem system;
        ShellWindow *window = openBareMainWindow(system);
        QVERIFY(!window->hasDelegate());
        window->attachDelegate();
        QVERIFY(window->hasDelegate());
        QWidget *main = system.widget(QStringLiteral("main-window"));
        // QWidget::close() returns false when the close event is refused, so the window still
        // exists and can be looked up afterwards.
        QVERIFY(!main->close()); // refused: minimised instead
        QVERIFY(system.widget(QStringLiteral("main-window")));
    }

    // Without a tray a minimised window has no way back on screen: the first close says so in
    // the window (launch again) and offers to quit; with a tray, or once told, it minimises.
    void closeWithoutATray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("answer"); // the note's button pressed, if it shows
        QTest::newRow("tray") << true << "";
        QTest::newRow("no tray, minimised") << false << "Minimize";
        // The quit row comes last: quitRequested() takes no window system, so its answer holds for
        // the whole process, and no later row runs with it set.
        QTest::newRow("no tray, quit") << false << "Quit QuillderWaven";
    }
    void closeWithoutATray()
    {
        QFETCH(bool, tray);
        QFETCH(QString, answer);
        // The second argument answers whether there is a tray, which lets a row decide this
        // without depending on the desktop it runs on.
        QtWindowSystem system(nullptr, [tray] { return tray; });
        openBareMainWindow(system)->attachDelegate();
        QWidget *main = system.widget(QStringLiteral("main-window"));
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(!main->close());
        auto *note = main->findChild<QMessageBox *>(QStringLiteral("closeNote"));
        // The note has to exist exactly when there is no tray.
        QCOMPARE(note != nullptr, !tray);
        if (tray) {
            // The window system may carry out minimising later, so the state is polled and not
            // read once.
            QTRY_VERIFY(main->isMinimized());
            return;
        }
        QVERIFY(!main->isMinimized()); // not before the user has read it
        QVERIFY(note->text().contains(QStringLiteral("start QuillderWaven again")));
        QPushButton *pressed = nullptr;
        for (auto *b : note->findChildren<QPushButton *>())
            if (b->text() == answer)
                pressed = b;
        // Stays null if no button carries the row's text, which ends the test before the click.
        QVERIFY(pressed);
        pressed->click();
        if (answer.startsWith(QLatin1String("Quit"))) {
            QVERIFY(quitRequested());
            return;
        }
        QTRY_VERIFY(main->isMinimized());
        // Told once: the next close minimises at once.
        main->showNormal();
        // The window has to be back first. Otherwise the check after the next close could pass on
        // the old minimised state.
        QTRY_VERIFY(!main->isMinimized());
        QVERIFY(!main->close());
        QTRY_VERIFY(main->isMinimized());
        // Looks for the note by its object name: the first one has to be gone and the second close
        // must not have made another.
        QTRY_VERIFY(!main->findChild<QMessageBox *>(QStringLiteral("closeNote")));
    }
};

// Unlike a test of bare geometry, this one creates widgets and so needs the QApplication that
// QTEST_MAIN sets up.
QTEST_MAIN(QtWindowsTest)
#include "tst_qtwindows.moc"
