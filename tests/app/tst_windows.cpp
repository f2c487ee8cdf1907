/*
 * Drives the overlay and action window contents against a fake window system and a fake clock,
 * then checks where the two floating windows end up. Each test publishes a selection, or none, to
 * the contents. These and the placer share one state model, and the placer's moves show up in the
 * fake windows' frames and in a journal. Delayed placements run only when a test advances the
 * sleeper, so nothing waits in real time for them. Expected frames have y growing upwards: a
 * selection given as (300, 500, 200, 20) has its top at 500 and yields a frame starting at y 480.
 */
#include "FakeWindowSystem.h"
#include "app/Placement.h"
#include "app/ActionWindowContent.h"
#include "app/FloatingWindowPlacer.h"
#include "app/MainWindowContent.h"
#include "app/OverlayWindowContent.h"
#include "support/FakeSleeper.h"
#include "support/SelectionElement.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/floating/OverlayView.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    // The filter is installed on one widget only, so paints of its parent or children are not
    // counted. Qt drops the filter when this object is destroyed, so a counter declared after the
    // fixture goes away cleanly before the widget it watches.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on, so the widget still paints as usual and is merely
        // counted.
        return false;
    }
    int count = 0;
};

// Wires the parts together as one set per test, so no state leaks between tests. Members are built
// in declaration order and refer to earlier ones: the windows need the sleeper, the placer needs
// windows and model, the contents need model and placer. Reordering them would hand out references
// to objects not yet constructed.
struct Fixture {
    FakeSleeper sleeper;
    FakeWindowSystem windows{&sleeper};
    OverlayStateModel model;
    FloatingWindowPlacer placer{windows, model};
    // These fake windows are separate from the content widgets below. Frame, alpha and front order
    // are checked here, while painting and masks are checked on the widgets.
    FakeWindow *overlayWindow = windows.add(QStringLiteral("overlay-render"));
    FakeWindow *actionWindow = windows.add(QStringLiteral("action-render"));
    int pauses = 0, resumes = 0;
    MainWindowContent main{model, [](QWidget *parent) { return new QLabel(QStringLiteral("main view"), parent); }};
    OverlayWindowContent overlay{model, placer, HighlightMode::translucentFill};
    // The two callbacks count how often opening the menu pauses and closing it resumes. They
    // capture this, so a fixture must stay where it was built and not be copied.
    ActionWindowContent action{model, placer, sleeper, {[this] { ++pauses; }, [this] { ++resumes; }}};

    // The second rectangle covers y 80 to 875 and is the area the action window is kept within,
    // with a 10 margin. The highest y for a 50 high window is therefore 875 - 10 - 50 = 815.
    Fixture() { windows.m_screens = {{QRectF(0, 0, 1440, 900), QRectF(0, 80, 1440, 795)}}; }
    // Must run before publishing in tests that expect placement, since unconfigured contents
    // ignore what they receive.
    void configure()
    {
        model.setMainConfigured(true);
        model.setOverlayConfigured(true);
        model.setActionConfigured(true);
    }
    // Gives all three contents the same value in a fixed order; nullopt stands for no selection.
    void publish(const std::optional<ElementInfo> &info)
    {
        main.receiveElementInfo(info);
        overlay.receiveElementInfo(info);
        action.receiveElementInfo(info);
    }
};
} // namespace

// Qt Test runs each private slot as a separate test. A failing check returns from its slot at
// once, so later checks in that slot are skipped.
class WindowsTest : public QObject {
    Q_OBJECT
private slots:
    void unconfiguredContentsIgnoreTheMonitor()
    {
        Fixture f;
        QVERIFY(f.main.showsPlaceholder());
        QCOMPARE(f.main.findChild<QLabel *>(QStringLiteral("loadingText"))->text(), QStringLiteral("Loading..."));
        f.main.resize(900, 600);
        saveTestScreenshot(QStringLiteral("main_loading"), f.main.grab());
        QVERIFY(!f.overlay.overlayView());
        QVERIFY(!f.action.actionView());
        // Set away from idle first, because a nil that got through would reset it to idle and so
        // be noticed below.
        f.model.setActionToolState(ActionToolState::options);
        f.publish(selection(300, 500, 200, 20));
        f.publish(std::nullopt);
        QVERIFY(!f.model.elementInfo());
        QCOMPARE(f.model.actionToolState(), ActionToolState::options); // nil ignored while unconfigured
        // Runs any placement that might have been scheduled, so the empty journal also rules out
        // delayed moves.
        f.sleeper.advance(1s);
        QVERIFY(f.windows.journal.isEmpty());
    }

    void configuredContentsShowTheirViews()
    {
        Fixture f;
        f.configure();
        QVERIFY(!f.main.showsPlaceholder());
        QCOMPARE(qobject_cast<QLabel *>(f.main.shownView())->text(), QStringLiteral("main view"));
        QVERIFY(f.overlay.overlayView());
        QVERIFY(f.action.actionView());
    }

    void placingOverTheSelection()
    {
        Fixture f;
        f.configure();
        f.publish(selection(300, 500, 200, 20));
        QVERIFY(f.model.elementInfo());
        // The overlay covers the selection; the action window's lower-left corner sits on the
        // selection's lower-left corner.
        QCOMPARE(f.overlayWindow->frame(), QRectF(300, 480, 200, 20));
        QCOMPARE(f.overlayWindow->alpha(), 1.0);
        // One publish brings the window to the front once, although three contents receive the
        // value.
        QCOMPARE(f.overlayWindow->m_frontCount, 1);
        QCOMPARE(f.actionWindow->frame(), QRectF(300, 480, 50, 50));
        QCOMPARE(f.actionWindow->alpha(), 1.0);
        QCOMPARE(f.actionWindow->m_frontCount, 1);
        // Overlay is never clamped.
        f.publish(selection(-30, 895, 200, 20));
        // The wanted corner (-30, 875) is used as it is for the overlay. For the action window, x
        // is raised to 0 + 10 = 10 and y lowered to 815.
        QCOMPARE(f.overlayWindow->frame(), QRectF(-30, 875, 200, 20));
        QCOMPARE(f.actionWindow->frame(), QRectF(10, 815, 50, 50));
    }

    void nilParksBothAndClosesTheMenu()
    {
        Fixture f;
        f.configure();
        f.publish(selection(300, 500, 200, 20));
        f.model.setActionToolState(ActionToolState::options);
        QCOMPARE(f.pauses, 1);
        // Lets the delayed placement caused by opening the menu run now, so it cannot be mistaken
        // for the one caused by nil. It also puts the clock at 100, which is why the last entry
        // checked below is stamped 150.
        f.sleeper.advance(100ms);
        f.windows.journal.clear();
        f.publish(std::nullopt);
        QCOMPARE(f.model.actionToolState(), ActionToolState::idle);
        QCOMPARE(f.resumes, 1);
        QCOMPARE(f.overlayWindow->frame(), placement::parkingFrame);
        QCOMPARE(f.overlayWindow->alpha(), 0.0);
        QCOMPARE(f.actionWindow->frame(), placement::parkingFrame);
        QCOMPARE(f.actionWindow->alpha(), 0.0);
        // Only the growth of this count matters, so the test does not depend on how many times the
        // window is parked immediately.
        const int parkedNow = f.windows.journal.filter("frame action-render -10000").size();
        // The state change parks the action window once more 0.05 s later.
        f.sleeper.advance(49ms);
        QCOMPARE(f.windows.journal.filter("frame action-render -10000").size(), parkedNow);
        f.sleeper.advance(1ms);
        QCOMPARE(f.windows.journal.filter("frame action-render -10000").size(), parkedNow + 1);
        QVERIFY(f.windows.journal.contains("150 frame action-render -10000,-10000 50x50 nodisplay"));
    }

    void growingMenuKeepsTheLowerLeftCorner()
    {
        Fixture f;
        f.configure();
        f.publish(selection(100, 320, 80, 20)); // lower-left corner (100, 300)
        f.sleeper.advance(100ms);               // first resize: still the 50 x 50 button
        QCOMPARE(f.actionWindow->frame(), QRectF(100, 300, 50, 50));
        f.model.setActionToolState(ActionToolState::options);
        // Measured after the state change, because the size differs between button and menu.
        const QSize menu = f.action.actionView()->measuredSize();
        // Guards the test itself: a menu no wider than the button would make the growth checks
        // below meaningless.
        QVERIFY(menu.width() > 50 && menu.height() >= 50);
        // Resized at once to the menu's size, anchored at the selection's lower-left corner ...
        QCOMPARE(f.actionWindow->frame(), QRectF(QPointF(100, 300), QSizeF(menu)));
        // ... and placed again 0.05 s later with the same result.
        f.sleeper.advance(50ms);
        QCOMPARE(f.actionWindow->frame(), QRectF(QPointF(100, 300), QSizeF(menu)));
        // Back to the button: the window shrinks around the same corner.
        f.model.setActionToolState(ActionToolState::idle);
        f.sleeper.advance(50ms);
        QCOMPARE(f.actionWindow->frame(), QRectF(100, 300, 50, 50));
    }

    void growingMenuNearTheEdgeStaysOnScreen()
    {
        Fixture f;
        f.configure();
        f.publish(selection(1400, 120, 30, 20)); // lower-left (1400, 100), near the right edge
        // Starting at x 1400 the button would reach 1450, past the limit of 1430, so it moves left
        // to 1430 - 50 = 1380. Its y of 100 is above the lower limit of 90 and stays.
        QCOMPARE(f.actionWindow->frame(), QRectF(1380, 100, 50, 50));
        f.model.setActionToolState(ActionToolState::options);
        const QSize menu = f.action.actionView()->measuredSize();
        // The wider menu is pushed further left by the same margin: a width of 120, for example,
        // would give x = 1310.
        QCOMPARE(f.actionWindow->frame(), QRectF(QPointF(1440 - 10 - menu.width(), 100), QSizeF(menu)));
    }

    void resizeIsIgnoredWithoutElementOrSize()
    {
        Fixture f;
        f.configure();
        // The size itself is valid, so only the absent element can stop the move.
        f.placer.resizeActionWindow(QSizeF(200, 100)); // no element: nothing moves
        QVERIFY(f.windows.journal.isEmpty());
        f.publish(selection(100, 320, 80, 20));
        f.windows.journal.clear();
        // One zero and one negative dimension, each paired with a valid one, show that either
        // alone is enough to reject the size.
        f.placer.resizeActionWindow(QSizeF(0, 100));
        f.placer.resizeActionWindow(QSizeF(100, -1));
        QVERIFY(f.windows.journal.isEmpty());
        // Sizes below 50 x 50 are raised to that minimum, so 30 x 20 leaves the frame the button
        // already had.
        f.placer.resizeActionWindow(QSizeF(30, 20));
        QCOMPARE(f.actionWindow->frame(), QRectF(100, 300, 50, 50));
        QCOMPARE(f.windows.journal.filter("alpha").size(), 0); // a resize leaves alpha and order alone
    }

    void stateChangeWithoutElementParksAgain()
    {
        Fixture f;
        f.configure();
        f.model.setActionToolState(ActionToolState::options);
        QCOMPARE(f.overlayWindow->frame(), placement::parkingFrame);
        // No entry for the action window exists yet, so the parking seen after 50 ms comes from
        // the delayed placement alone.
        QVERIFY(!f.windows.journal.filter("action-render").size());
        f.sleeper.advance(50ms);
        QCOMPARE(f.actionWindow->frame(), placement::parkingFrame);
        QCOMPARE(f.actionWindow->alpha(), 0.0);
    }

    void withoutCompositorTheActionWindowIsCutToTheMenu()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        OverlayStateModel model;
        FloatingWindowPlacer placer(windows, model);
        // The final true selects the mode in which the widget is cut to shape with a mask. No fake
        // windows are added here, so the test sizes the widget by hand.
        ActionWindowContent content(model, placer, sleeper, {}, true);
        content.resize(50, 50);
        content.show();
        model.setActionConfigured(true);
        const QRegion button = content.mask();
        QVERIFY(button.contains(QPoint(25, 25)));
        QVERIFY(!button.contains(QPoint(0, 0))); // rounded corner
        // A larger window: the menu sits at its lower-left corner and only it is kept.
        content.resize(80, 70);
        // Widget coordinates grow downwards, so the 50 x 50 button in the 80 x 70 window covers x
        // 0 to 49 and y 20 to 69. The first point lies inside, the second above it and the third
        // to its right.
        QVERIFY(content.mask().contains(QPoint(25, 45)));
        QVERIFY(!content.mask().contains(QPoint(25, 10)));
        QVERIFY(!content.mask().contains(QPoint(70, 45)));
    }

    // A parked window shows nothing, so its content is not repainted for what changes while
    // it is parked; placing it over a selection repaints it.
    void parkedWindowsAreNotRepainted()
    {
        Fixture f;
        f.configure();
        PaintCounter overlayPaints(f.overlay.overlayView()), actionPaints(f.action.actionView());
        for (QWidget *w : {static_cast<QWidget *>(&f.overlay), static_cast<QWidget *>(&f.action)}) {
            w->resize(200, 100);
            w->show();
            // A window that is not exposed gets no paint events, so without this wait the zero
            // counts below would prove nothing.
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        f.publish(selection(300, 500, 200, 20));
        drainEvents();
        QVERIFY(overlayPaints.count > 0);
        QVERIFY(actionPaints.count > 0);

        // Drops the paints caused by the first placement, so the next count covers the repeated
        // selection only.
        overlayPaints.count = actionPaints.count = 0;
        f.publish(selection(300, 500, 200, 20)); // a pass that found the same selection
        drainEvents();
        QCOMPARE(overlayPaints.count + actionPaints.count, 0);

        f.publish(std::nullopt);
        QCOMPARE(f.overlayWindow->frame(), placement::parkingFrame);
        drainEvents();
        f.overlay.overlayView()->update(); // whatever a view asks for while parked
        f.action.actionView()->update();
        f.model.setActionToolState(ActionToolState::idle);
        f.sleeper.advance(100ms);
        drainEvents();
        QCOMPARE(overlayPaints.count + actionPaints.count, 0);

        // Moved 20 to the right of the earlier selection; leaving the parked state must bring
        // painting back.
        f.publish(selection(320, 500, 200, 20));
        drainEvents();
        QVERIFY(overlayPaints.count > 0);
        QVERIFY(actionPaints.count > 0);
    }

    // While locked the windows stay parked and unpainted; unlocking places them over the
    // selection that arrived meanwhile, without waiting for another one, and paints them.
    void unlockingPlacesWhatArrivedWhileLocked()
    {
        Fixture f;
        f.configure();
        // Never reset before the zero check, so that check also covers the first showing of the
        // window, when no selection had arrived yet.
        PaintCounter overlayPaints(f.overlay.overlayView());
        f.overlay.resize(200, 100);
        f.overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.overlay));
        f.placer.setScreenLocked(true);
        QVERIFY(f.placer.isParked());
        f.publish(selection(300, 500, 200, 20));
        // Gives delayed placements time to run, since these must respect the lock as well.
        f.sleeper.advance(100ms);
        drainEvents();
        QCOMPARE(f.overlayWindow->frame(), placement::parkingFrame);
        QCOMPARE(f.actionWindow->frame(), placement::parkingFrame);
        QCOMPARE(overlayPaints.count, 0);

        f.placer.setScreenLocked(false);
        QVERIFY(!f.placer.isParked());
        QCOMPARE(f.overlayWindow->frame(), QRectF(300, 480, 200, 20));
        QCOMPARE(f.overlayWindow->alpha(), 1.0);
        // In these upward coordinates topLeft() is the point with the smallest y, which is the
        // lower-left corner on screen. The size is left unchecked here.
        QCOMPARE(f.actionWindow->frame().topLeft(), QPointF(300, 480));
        QCOMPARE(f.actionWindow->alpha(), 1.0);
        drainEvents();
        QVERIFY(overlayPaints.count > 0);
    }

    void missingWindowsAreLeftAlone()
    {
        FakeSleeper sleeper;
        FakeWindowSystem windows(&sleeper);
        OverlayStateModel model;
        FloatingWindowPlacer placer(windows, model);
        // The element is set directly on the model and the later resize uses a valid size, so the
        // missing windows are the only reason for nothing to happen.
        model.setElementInfo(selection(1, 2, 3, 4));
        placer.positionOverlayWindow();
        placer.positionActionWindow();
        placer.resizeActionWindow(QSizeF(100, 100));
        QVERIFY(windows.journal.isEmpty());
    }
};

// Supplies main() with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(WindowsTest)
#include "tst_windows.moc"
