// The control panel's hint on browsers and Electron applications, whose text can be read only
// once they are started for it.
#include "accessibility/AccessibilityManager.h"
#include "accessibility/WebContentAccessibility.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeSleeper.h"
#include "ui/dashboard/pages/ControlPanelView.h"

#include <QLabel>
#include <QTest>

using namespace qw;
using namespace std::chrono_literals;

class ControlPanelTest : public QObject {
    Q_OBJECT
private slots:
    void webContentNoticeFollowsTheBanner_data()
    {
        QTest::addColumn<MonitoringState>("state");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("shown");
        QTest::newRow("disabled") << MonitoringState::disabled << true << true;
        QTest::newRow("disabled, no permission") << MonitoringState::disabled << false << true;
        QTest::newRow("enabled") << MonitoringState::enabled << true << true;
        QTest::newRow("paused") << MonitoringState::paused << true << true;
        // The permission comes first: the banner alone says what to do.
        QTest::newRow("awaiting permission") << MonitoringState::awaitingPermissions << false << false;
    }
    void webContentNoticeFollowsTheBanner()
    {
        QFETCH(MonitoringState, state);
        QFETCH(bool, permission);
        QFETCH(bool, shown);
        ControlPanelModel model({}, std::nullopt);
        ControlPanelView view(&model);
        model.receiveMonitoringState(state);
        model.receivePermission(permission);
        QCOMPARE(model.isWebContentNoticeShown(), shown);
        QCOMPARE(!view.webContentNote()->isHidden(), shown);
        // Leaving the wait brings it back.
        model.receiveMonitoringState(MonitoringState::enabled);
        QVERIFY(!view.webContentNote()->isHidden());
    }

    // In a Wayland session the page says what it can see there: applications under XWayland.
    void waylandNoticeInAWaylandSession_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<MonitoringState>("state");
        QTest::addColumn<bool>("shown");
        QTest::newRow("X11, enabled") << false << MonitoringState::enabled << false;
        QTest::newRow("Wayland, enabled") << true << MonitoringState::enabled << true;
        QTest::newRow("Wayland, disabled") << true << MonitoringState::disabled << true;
        QTest::newRow("Wayland, awaiting permission") << true << MonitoringState::awaitingPermissions << false;
    }
    void waylandNoticeInAWaylandSession()
    {
        QFETCH(bool, wayland);
        QFETCH(MonitoringState, state);
        QFETCH(bool, shown);
        ControlPanelModel model({}, std::nullopt);
        model.setWaylandSession(wayland);
        ControlPanelView view(&model);
        model.receivePermission(true);
        model.receiveMonitoringState(state);
        QCOMPARE(!view.waylandNote()->isHidden(), shown);
        QCOMPARE(view.waylandNote()->textFormat(), Qt::PlainText);
        QCOMPARE(view.waylandNote()->accessibleName(), view.waylandNote()->text());
        QVERIFY(view.waylandNote()->text().contains(QLatin1String("under XWayland")));
    }

    // The page over the monitor itself: what it says while an application it cannot see is in
    // front, and that it says it no longer once one it sees comes.
    void stateOfTheFrontApplication_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("nativeInFront");
        QTest::addColumn<QString>("words");
        const QString watching = QStringLiteral("Actively monitoring text fields across applications.");
        const QString unseen = QStringLiteral("The application in front runs as a native Wayland application, which "
                                              "QuillderWaven cannot see. Applications under XWayland work.");
        QTest::newRow("Wayland, native client in front") << true << true << unseen;
        QTest::newRow("Wayland, XWayland client in front") << true << false << watching;
        QTest::newRow("X11, no active window") << false << true << watching;
        QTest::newRow("X11, editor in front") << false << false << watching;
    }
    void stateOfTheFrontApplication()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, nativeInFront);
        QFETCH(QString, words);
        test::FakeSleeper sleeper;
        FakePlatform fakes;
        fakes.install(&sleeper);
        fakes.trust->trusted = true;
        fakes.workspace->waylandSession = wayland;
        fakes.workspace->apps = {{42, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")}};
        fakes.workspace->activeIndex = nativeInFront ? -1 : 0;
        fakes.ax->addApplication(42, QStringLiteral("mousepad"));
        fakes.ax->addApplication(77, QStringLiteral("gnome-text-editor"));
        fakes.ax->focusedApplication = nativeInFront ? 77 : 42;
        AXElementRegistry registry;
        AccessibilityManagerImpl monitor(fakes.platform(&sleeper), AccessibilityMonitorIntervals(), &registry);
        ControlPanelModel model({[&] { monitor.enableMonitoring(); }, [&] { monitor.disableMonitoring(); }, [] {}},
                                std::nullopt);
        model.follow(monitor);
        ControlPanelView view(&model);
        view.monitoringSwitch()->click();
        test::drainEvents();
        sleeper.advance(500ms);
        QCOMPARE(view.stateDescription()->text(), words);
        QCOMPARE(view.stateDescription()->textFormat(), Qt::PlainText);
        QCOMPARE(view.stateDescription()->accessibleName(), words);
        QVERIFY(view.monitoringSwitch()->isChecked()); // switched on all the same
        // The XWayland editor comes in front.
        fakes.workspace->activeIndex = 0;
        fakes.ax->focusedApplication = 42;
        sleeper.advance(500ms);
        QCOMPARE(view.stateDescription()->text(),
                 QStringLiteral("Actively monitoring text fields across applications."));
        view.monitoringSwitch()->click();
        QCOMPARE(monitor.monitoringState(), MonitoringState::disabled);
        test::drainEvents();
    }

    void webContentNoticeIsPlainSelectableText()
    {
        ControlPanelModel model({}, std::nullopt);
        ControlPanelView view(&model);
        QLabel *text = view.webContentText();
        QCOMPARE(text->text(), WebContentAccessibility::notice());
        QVERIFY(text->text().contains(QLatin1String("--force-renderer-accessibility")));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->accessibleName(), text->text());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(text->wordWrap());
    }

    // On a narrow page the hint wraps under the card instead of widening the page.
    void webContentNoticeWrapsOnANarrowPage()
    {
        ControlPanelModel model({}, std::nullopt);
        model.receivePermission(true);
        ControlPanelView view(&model);
        view.resize(360, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel *text = view.webContentText();
        QVERIFY2(text->width() <= 360, qPrintable(QString::number(text->width())));
        QVERIFY(text->height() > 2 * text->fontMetrics().height());
    }
};

QTEST_MAIN(ControlPanelTest)
#include "tst_controlpanel.moc"
