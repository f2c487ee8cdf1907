// On the test desktop, in a real XEmbed tray (trayer) on a dark panel: the tray icon is drawn
// in the foreground colour the tray asks for, and as the image itself when it asks none.
#include "app/TrayIcon.h"
#include "support/FakeSleeper.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

// Xlib's macros clash with Qt's names; it comes after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace qw;

namespace {
Display *display() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display(); }

Window trayManager()
{
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display()));
    return XGetSelectionOwner(display(), XInternAtom(display(), selection.constData(), False));
}

// As GTK panels do: twelve CARDINALs, the foreground colour first.
void setTrayColors(Window manager, const QColor &foreground)
{
    const Atom atom = XInternAtom(display(), "_NET_SYSTEM_TRAY_COLORS", False);
    if (!foreground.isValid()) {
        XDeleteProperty(display(), manager, atom);
    } else {
        const QRgba64 c = foreground.rgba64();
        long values[12] = {c.red(), c.green(), c.blue(), 65535, 0, 0, 65535, 32768, 0, 0, 65535, 0};
        XChangeProperty(display(), manager, atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(values), 12);
    }
    XSync(display(), False);
}

QWidget *embeddedIcon()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("QSystemTrayIconSys") && w->isVisible())
            return w;
    return nullptr;
}

// The lightest pixel of what the screen shows of the icon: the panel itself is near black.
int lightestOnScreen(QWidget *icon)
{
    const QRect area(icon->mapToGlobal(QPoint(0, 0)), icon->size());
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    int lightest = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            lightest = qMax(lightest, qGray(shot.pixel(x, y)));
    return lightest;
}
} // namespace

class TrayTest : public QObject {
    Q_OBJECT
    QProcess tray;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("QW_TEST_DESKTOP"))
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        tray.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                    QStringLiteral("48"), QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                    QStringLiteral("--height"), QStringLiteral("28"), QStringLiteral("--transparent"),
                    QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"),
                    QStringLiteral("0x101010")});
        QVERIFY2(tray.waitForStarted(), "trayer is missing (scripts/install-deps.sh)");
        QTRY_VERIFY_WITH_TIMEOUT(trayManager() != 0, 10000);
    }

    void cleanupTestCase()
    {
        tray.terminate();
        tray.waitForFinished(3000);
    }

    void iconOnADarkPanel_data()
    {
        QTest::addColumn<QColor>("trayForeground");
        QTest::addColumn<int>("minLightest");
        QTest::addColumn<int>("maxLightest");
        // Without the tray's colours the dark ink has a light rim: it stands out all the same.
        QTest::newRow("the tray asks nothing") << QColor() << 200 << 255;
        QTest::newRow("the tray asks for light ink") << QColor(0xEE, 0xEE, 0xEC) << 200 << 255;
    }

    void iconOnADarkPanel()
    {
        QFETCH(QColor, trayForeground);
        QFETCH(int, minLightest);
        QFETCH(int, maxLightest);
        setTrayColors(trayManager(), trayForeground);
        test::FakeSleeper sleeper;
        TrayIcon trayIcon(sleeper, {}); // the desktop's own tray colours, read as the app does
        sleeper.advance(TrayIcon::imageDelay);
        QWidget *icon = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((icon = embeddedIcon()) != nullptr, 10000);
        // Embedded, then painted in the tray's colours.
        int lightest = -1;
        QTRY_VERIFY2_WITH_TIMEOUT((lightest = lightestOnScreen(icon)) >= minLightest && lightest <= maxLightest,
                                  qPrintable(QString::number(lightest)), 10000);
    }
};

QTEST_MAIN(TrayTest)
#include "tst_tray.moc"
