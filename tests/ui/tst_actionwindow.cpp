// The action menu inside its window: the window follows the menu's faces from the
// selection's lower-left corner, and stays parked while the screen is locked.
#include "../app/FakeWindowSystem.h"
#include "ActionFakes.h"
#include "app/ActionWindowContent.h"
#include "app/FloatingWindowPlacer.h"
#include "app/OverlayWindowContent.h"
#include "support/SelectionElement.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"

#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
// The one suggestion type the tests ask for; only its key and name are set, the rest of the model
// keeps its defaults.
SuggestionType simplify()
{
    SuggestionTypeModel m;
    m.typeKey = QStringLiteral("SIMPLIFY");
    m.name = QStringLiteral("Simplify");
    return SuggestionType(m);
}

// One FakeSleeper goes to the windows, the fake services and the menu, so a single advance moves
// them all. The order of the members matters: they are initialised from top to bottom, and placer,
// overlay and action are built from the members above them.
struct Fixture {
    FakeSleeper sleeper;
    FakeWindowSystem windows{&sleeper};
    OverlayStateModel model;
    FloatingWindowPlacer placer{windows, model};
    FakeWindow *overlayWindow = windows.add(QStringLiteral("overlay-render"));
    FakeWindow *actionWindow = windows.add(QStringLiteral("action-render"));
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>(sleeper);
    std::shared_ptr<FakeSuggestions> suggestions = std::make_shared<FakeSuggestions>(sleeper);
    OverlayWindowContent overlay{model, placer, HighlightMode::translucentFill};
    ActionWindowContent action{model,
                               placer,
                               sleeper,
                               {},
                               false,
                               nullptr,
                               ActionMenuServices{suggestions, profiles, nullptr, nullptr, nullptr, &sleeper}};

    Fixture()
    {
        windows.m_screens = {{QRectF(0, 0, 1440, 900), QRectF(0, 80, 1440, 795)}};
        model.setMainConfigured(true);
        model.setOverlayConfigured(true);
        model.setActionConfigured(true);
    }
    // Hands the same element to both contents, as the overlay and the menu each need the selection
    // to place their own window.
    void publish(const std::optional<ElementInfo> &info)
    {
        overlay.receiveElementInfo(info);
        action.receiveElementInfo(info);
    }
    // Time moves first and the event queue is drained after it, so that whatever the elapsed
    // delays have posted is delivered before the test looks.
    void run(std::chrono::milliseconds by = 1s)
    {
        sleeper.advance(by);
        drainEvents();
    }
};
} // namespace

class ActionWindowTest : public QObject {
    Q_OBJECT
private slots:
    void everyFaceKeepsTheLowerLeftCorner()
    {
        Fixture f;
        // Long enough to catch the waiting face: 100 ms after the request the analysis still runs
        // and the window is 60 by 60; the further second takes it past 500 ms to the result.
        f.suggestions->analysisDelay = 500ms;
        f.publish(selection(100, 320, 80, 20)); // lower-left corner (100, 300)
        f.run(100ms);
        QCOMPARE(f.actionWindow->frame(), QRectF(100, 300, 50, 50));
        ActionView *view = f.action.actionView();
        view->openOptions();
        f.run(100ms);
        const QSizeF options = f.actionWindow->frame().size();
        // Only a lower bound here, while the faces before and after it are compared with exact
        // sizes.
        QVERIFY(options.width() >= 150);
        view->state().requestSuggestion(simplify());
        f.run(100ms);
        QCOMPARE(f.actionWindow->frame(), QRectF(100, 300, 60, 60));
        f.run(1s);
        QCOMPARE(f.model.actionToolState(), ActionToolState::action);
        const QRectF result = f.actionWindow->frame();
        // The window has grown from 60 to 250 wide, yet its origin is still the corner of the
        // selection.
        QCOMPARE(result.topLeft(), QPointF(100, 300));
        QCOMPARE(result.width(), 250.0);
        // The window takes the size the view measured for itself, so the result is neither cut off
        // nor surrounded by empty space.
        QCOMPARE(QSizeF(view->measuredSize()), result.size());
    }

    void lockedScreenKeepsBothParked()
    {
        Fixture f;
        f.publish(selection(100, 320, 80, 20));
        f.run(100ms);
        QCOMPARE(f.actionWindow->alpha(), 1.0);
        // Taken before the lock and compared as a sum afterwards: a raise of either window while
        // locked would change it.
        const int fronts = f.actionWindow->m_frontCount + f.overlayWindow->m_frontCount;

        // Parking happens within the call itself; the frames are read with no run() in between.
        f.placer.setScreenLocked(true);
        QCOMPARE(f.actionWindow->frame().topLeft(), QPointF(-10000, -10000));
        QCOMPARE(f.overlayWindow->frame().topLeft(), QPointF(-10000, -10000));
        // Whatever arrives meanwhile: a selection, a state change, a new size.
        f.publish(selection(300, 520, 80, 20));
        f.model.setActionToolState(ActionToolState::options);
        f.run(200ms);
        // Goes straight to the placer, past both contents, so the placer itself has to hold the
        // window back.
        f.placer.resizeActionWindow(QSizeF(200, 100));
        for (FakeWindow *w : {f.actionWindow, f.overlayWindow}) {
            QCOMPARE(w->frame().topLeft(), QPointF(-10000, -10000));
            QCOMPARE(w->alpha(), 0.0);
        }
        QCOMPARE(f.actionWindow->m_frontCount + f.overlayWindow->m_frontCount, fronts);

        f.placer.setScreenLocked(false);
        // A new x of 310 tells this selection from the one sent during the lock, which would have
        // given (300, 500). The expected y is 520 - 20 = 500.
        f.publish(selection(310, 520, 80, 20));
        f.run(100ms);
        QCOMPARE(f.actionWindow->frame().topLeft(), QPointF(310, 500));
        QCOMPARE(f.actionWindow->alpha(), 1.0);
    }
};

QTEST_MAIN(ActionWindowTest)
#include "tst_actionwindow.moc"
