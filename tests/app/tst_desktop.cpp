// On the test desktop: the real windows of the shell, seen from outside through xwininfo.
#include "support/Waits.h"
#include "../accessibility/DesktopSession.h"
#include "../ui/SessionFakes.h"
#include "app/MainApp.h"
#include "core/Keychain.h"
#include "ShellTestMain.h"
#include "services/DefaultRegistrations.h"
#include "app/Placement.h"
#include "app/QtWindowSystem.h"
#include "platform/Coordinates.h"
#include "services/DefaultRegistrations.h"
#include "ui/dashboard/DashboardView.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
struct XWindow {
    bool found = false;
    QRect geometry;
    bool overrideRedirect = false;
    bool viewable = false;
};

XWindow xwininfo(const QString &name)
{
    int rc = 0;
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-name"), name}, 5000, &rc);
    XWindow w;
    if (rc != 0)
        return w;
    auto value = [&](const char *key) {
        const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(key)));
        return re.match(out).captured(1).toInt();
    };
    w.found = true;
    w.geometry = QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
    w.overrideRedirect = out.contains(QLatin1String("Override Redirect State: yes"));
    w.viewable = out.contains(QLatin1String("Map State: IsViewable"));
    return w;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
    }

    // Each case's app cancels its loops as it goes; they end on a posted wake-up, delivered here.
    void cleanup() { QCoreApplication::sendPostedEvents(); }

    void windowsAfterStartUp()
    {
        MainApp app;
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().isActionConfigured(), 5000);

        // Mapped, and at rest where the window manager put it.
        XWindow main;
        QTRY_VERIFY((main = xwininfo(QStringLiteral("QuillderWaven"))).found && main.viewable);
        QVERIFY(test::waitUntilSteady([] { return xwininfo(QStringLiteral("QuillderWaven")).geometry; },
                                      std::chrono::milliseconds(200), std::chrono::seconds(10)));
        main = xwininfo(QStringLiteral("QuillderWaven"));
        QCOMPARE(main.geometry.size(), QSize(900, 600));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(qAbs(main.geometry.center().x() - available.center().x()) <= 2, qPrintable(rectText(main.geometry)));

        for (const char *name : {"Overlay Render", "Action"}) {
            XWindow w;
            QTRY_VERIFY2((w = xwininfo(QString::fromLatin1(name))).found && w.viewable, name);
            // Bypasses the window manager, mapped but parked far off every screen.
            QVERIFY2(w.overrideRedirect, name);
            QVERIFY2(w.viewable, name);
            QCOMPARE(w.geometry.x(), -10000);
            QVERIFY2(!QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size()).intersects(w.geometry),
                     qPrintable(rectText(w.geometry)));
        }
    }

    // The floating windows placed over another application's selection: clicking the action
    // button opens the menu and leaves the keyboard focus where it was.
    void clickKeepsTheFocusInTheEditor()
    {
        QTemporaryDir dir;
        quint64 editorWindow = 0;
        const std::unique_ptr<App> editor = startMousepadOnNote(dir, "hello brave world\n", &editorWindow);
        QVERIFY(editorWindow);
        activateWindow(editorWindow);
        const QRect editorGeometry = windowGeometry(editorWindow);

        MainApp app;
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().isActionConfigured(), 5000);
        activateWindow(editorWindow);

        // A selection 200 x 20 in the middle of the editor, as the monitor would publish it.
        const double h = primaryScreenHeight();
        const QRect target(editorGeometry.center() - QPoint(100, 10), QSize(200, 20));
        ElementInfo info;
        info.text = QStringLiteral("brave");
        info.applicationName = QStringLiteral("Mousepad");
        info.frame = QRectF(target.x(), h - target.y(), target.width(), target.height()); // top-left corner, y up
        info.isSelectedText = true;
        app.overlayWindowContent()->receiveElementInfo(info);
        app.actionWindowContent()->receiveElementInfo(info);
        QTRY_COMPARE(xwininfo(QStringLiteral("Overlay Render")).geometry, target);
        QTRY_COMPARE(xwininfo(QStringLiteral("Action")).geometry,
                     QRect(target.left(), target.bottom() + 1 - 50, 50, 50));

        const XWindow overlay = xwininfo(QStringLiteral("Overlay Render"));
        QCOMPARE(overlay.geometry, target);
        saveTestScreenshot(QStringLiteral("desktop_placed"), QGuiApplication::primaryScreen()->grabWindow(
                                                                 0, editorGeometry.x(), editorGeometry.y(),
                                                                 editorGeometry.width(), editorGeometry.height()));
        const XWindow action = xwininfo(QStringLiteral("Action"));
        // Lower-left corner on the selection's lower-left corner, 50 x 50.
        QCOMPARE(action.geometry, QRect(target.left(), target.bottom() + 1 - 50, 50, 50));

        const QString focusBefore =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
                .trimmed();
        QCOMPARE(focusBefore.toLongLong(), editor->pid());
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(action.geometry.center().x()),
             QString::number(action.geometry.center().y()), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayStateModel().actionToolState(), ActionToolState::options, 3000);
        // The focus is looked at once the menu is shown on the X server, at its grown size.
        QTRY_VERIFY(xwininfo(QStringLiteral("Action")).geometry.width() > 50);
        const QString focusAfter =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
                .trimmed();
        QCOMPARE(focusAfter.toLongLong(), editor->pid());

        // The menu grew upwards and to the right from the same corner.
        const XWindow grown = xwininfo(QStringLiteral("Action"));
        QVERIFY2(grown.geometry.width() > 50, qPrintable(rectText(grown.geometry)));
        QCOMPARE(grown.geometry.left(), target.left());
        QCOMPARE(grown.geometry.bottom(), target.bottom());

        // No element any more: both parked.
        app.overlayWindowContent()->receiveElementInfo(std::nullopt);
        app.actionWindowContent()->receiveElementInfo(std::nullopt);
        QTRY_COMPARE(xwininfo(QStringLiteral("Overlay Render")).geometry.x(), -10000);
        QTRY_COMPARE(xwininfo(QStringLiteral("Action")).geometry.x(), -10000);
        QCOMPARE(app.overlayStateModel().actionToolState(), ActionToolState::idle);
    }

    // The whole road with the real monitor: Start, select a word, the windows follow it.
    void followsTheSelectionInMousepad()
    {
        QTemporaryDir dir;
        quint64 editorWindow = 0;
        const std::unique_ptr<App> editor = startMousepadOnNote(dir, "hello brave world\nsecond line\n", &editorWindow);
        QVERIFY(editorWindow);
        // Its frame in the screen's corner: a window there reports the origin as GTK 4's
        // window-relative extents do, and must not be taken for one.
        run(QStringLiteral("xdotool"),
            {QStringLiteral("windowmove"), QString::number(editorWindow), QStringLiteral("0"), QStringLiteral("0")});
        // Moved: its frame's corner on the screen's, the window inside it by the frame's border.
        QTRY_VERIFY(windowGeometry(editorWindow).x() < 50 && windowGeometry(editorWindow).y() < 80);

        MainApp app;
        // Signed in already: this road starts at the dashboard.
        auto auth = std::make_shared<FakeAuthentication>();
        auth->validateResult = AuthState::loggedIn();
        ViewEnvironment services = ViewEnvironment::withDefaultServices();
        services.authentication = auth;
        app.setServices(services);
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().isMainConfigured(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(app.mainWindowContent()->findChild<DashboardView *>(), 5000);
        // The word selected first, so its highlight can be found on screen before our windows
        // cover part of it.
        activateWindow(editorWindow);
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
              QStringLiteral("ctrl+shift+Left")});
        const QRect drawn = highlightBox(windowGeometry(editorWindow));
        QVERIFY2(!drawn.isEmpty(), "no selection highlight on screen");

        auto *dashboard = app.mainWindowContent()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Start"));
        dashboard->header()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(app.accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);
        QCOMPARE(dashboard->header()->statusText(), QStringLiteral("Active"));
        QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(app.overlayStateModel().elementInfo().has_value(), 5000);
        QCOMPARE(app.overlayStateModel().elementInfo()->text, QStringLiteral("brave"));

        // The overlay covers the reported frame; the drawn selection lies inside it.
        const QRect frame =
            coords::windowGeometryForFrame(app.overlayStateModel().elementInfo()->frame, primaryScreenHeight());
        QTRY_COMPARE(xwininfo(QStringLiteral("Overlay Render")).geometry, frame);
        QTRY_COMPARE(xwininfo(QStringLiteral("Action")).geometry, QRect(frame.left(), frame.bottom() + 1 - 50, 50, 50));
        const XWindow overlay = xwininfo(QStringLiteral("Overlay Render"));
        QVERIFY2(
            overlay.geometry.adjusted(-1, -1, 1, 1).contains(drawn),
            qPrintable(QStringLiteral("overlay %1, selection %2").arg(rectText(overlay.geometry), rectText(drawn))));
        const XWindow action = xwininfo(QStringLiteral("Action"));
        QCOMPARE(action.geometry, QRect(frame.left(), frame.bottom() + 1 - 50, 50, 50));
        const QRect editorGeometry = windowGeometry(editorWindow);
        saveTestScreenshot(QStringLiteral("desktop_mousepad_selection"),
                           QGuiApplication::primaryScreen()->grabWindow(0, editorGeometry.x(), editorGeometry.y(),
                                                                        editorGeometry.width(),
                                                                        editorGeometry.height()));

        // Clicking the action button opens the menu; the keyboard focus stays in the editor.
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(action.geometry.center().x()),
             QString::number(action.geometry.center().y()), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayStateModel().actionToolState(), ActionToolState::options, 3000);
        QVERIFY(app.accessibilityManager().isInteractionActive());
        // The focus is looked at once the menu is shown on the X server, at its grown size.
        QTRY_VERIFY(xwininfo(QStringLiteral("Action")).geometry.width() > 50);
        const QString focus =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
                .trimmed();
        QCOMPARE(focus.toLongLong(), editor->pid());

        // Closing the menu resumes monitoring; clearing the selection then parks both windows.
        QAbstractButton *close = nullptr;
        for (auto *button : app.actionWindowContent()->findChildren<QAbstractButton *>())
            if (button->accessibleName() == QLatin1String("Close suggestions") && button->isVisible())
                close = button;
        QVERIFY(close);
        // Clicked once the menu is at rest: grown on the X server and laid out inside.
        QVERIFY(test::waitUntilSteady(
            [close] {
                return std::pair(xwininfo(QStringLiteral("Action")).geometry,
                                 close->mapToGlobal(close->rect().center()));
            },
            std::chrono::milliseconds(300), std::chrono::seconds(10)));
        const QPoint closeCentre = close->mapToGlobal(close->rect().center());
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(closeCentre.x()), QString::number(closeCentre.y()),
             QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(app.overlayStateModel().actionToolState(), ActionToolState::idle, 3000);
        QVERIFY(!app.accessibilityManager().isInteractionActive());
        keys({QStringLiteral("Right")});
        QTRY_VERIFY_WITH_TIMEOUT(!app.overlayStateModel().elementInfo().has_value(), 5000);
        QTRY_COMPARE(xwininfo(QStringLiteral("Overlay Render")).geometry.x(), -10000);
        QTRY_COMPARE(xwininfo(QStringLiteral("Action")).geometry.x(), -10000);
    }
};

int main(int argc, char **argv) { return runShellTest<DesktopTest>(argc, argv); }
#include "tst_desktop.moc"
