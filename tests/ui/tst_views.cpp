/*
 * Qt Test cases that check how the overlay, action and dashboard widgets follow their state
 * models. A case builds its models on the stack, hands them to a view by reference or pointer,
 * then changes the model or calls the view and reads back signals, texts, sizes, masks or grabbed
 * pixels. The models are declared before the views, so they outlive them. The widgets are never
 * shown on screen: grab() renders them off screen, which is why a view is resized before its
 * pixels are read or its picture is saved.
 */
#include "support/FakeSleeper.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/floating/OverlayView.h"
#include "ui/dashboard/DashboardStateModel.h"
#include "ui/dashboard/DashboardView.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace qw;

// QTest::addColumn and QFETCH carry values through QVariant, so these types must be known to the
// meta-type system. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(std::optional<QRectF>)
Q_DECLARE_METATYPE(std::function<void(qw::OverlayStateModel &)>)

namespace {
// Two calls with the same arguments give elements that compare equal, which the rows about
// unchanged values rely on. Fields not set here, such as processIdentifier, keep their defaults.
ElementInfo element(QRectF frame, QString app = QStringLiteral("Mousepad"))
{
    ElementInfo info;
    info.text = QStringLiteral("word");
    info.applicationName = std::move(app);
    info.frame = frame;
    info.isSelectedText = true;
    return info;
}

// Stores the addresses of both models, not copies, so both must outlive a view built from the
// result. The other fields of the environment keep their defaults.
DashboardEnvironment dashboardEnv(DashboardStateModel &dashboard, OverlayStateModel &overlay)
{
    DashboardEnvironment env;
    env.dashboardState = &dashboard;
    env.overlayState = &overlay;
    return env;
}

// Widget pictures for review, next to the test binary.
void saveShot(QWidget &w, const QString &name) { test::saveTestScreenshot(name, w.grab()); }
} // namespace

// Qt Test runs the private slots as test functions: one whose name ends in _data fills a table
// first, then its partner runs once per row. The class has no fields, so nothing carries over from
// one row or case to the next.
class ViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Each setter, given the value held and given another: only a change is announced.
    void onlyChangesAreAnnounced_data()
    {
        using Set = std::function<void(OverlayStateModel &)>;
        // "prepare" brings the model to the value held and goes uncounted; "assign" is the call
        // whose signals are counted.
        QTest::addColumn<Set>("prepare");
        QTest::addColumn<Set>("assign");
        QTest::addColumn<int>("announced");
        QTest::addColumn<bool>("stateAssigned");
        const Set nothing = [](OverlayStateModel &) {};
        // Builds a new element at each call, so the "element, equal" row, which uses it twice,
        // tests comparison by value.
        const Set held = [](OverlayStateModel &m) { m.setElementInfo(element(QRectF(1, 2, 30, 10))); };
        // With nothing prepared, the "same" rows depend on the values a new model starts with:
        // idle, no element, and not configured.
        QTest::newRow("state, same") << nothing
                                     << Set([](OverlayStateModel &m) { m.setActionToolState(ActionToolState::idle); })
                                     << 0 << false;
        QTest::newRow("state, other") << nothing << Set([](OverlayStateModel &m) {
            m.setActionToolState(ActionToolState::options);
        }) << 1 << true;
        QTest::newRow("no element, same")
            << nothing << Set([](OverlayStateModel &m) { m.setElementInfo(std::nullopt); }) << 0 << false;
        QTest::newRow("element, equal") << held << held << 0 << false;
        // Only the width differs, 31 instead of 30, and that is enough to count as a change.
        QTest::newRow("element, moved") << held << Set([](OverlayStateModel &m) {
            m.setElementInfo(element(QRectF(1, 2, 31, 10)));
        }) << 1 << false;
        QTest::newRow("element, gone") << held << Set([](OverlayStateModel &m) { m.setElementInfo(std::nullopt); }) << 1
                                       << false;
        QTest::newRow("main, same") << nothing << Set([](OverlayStateModel &m) { m.setMainConfigured(false); }) << 0
                                    << false;
        QTest::newRow("main, other") << nothing << Set([](OverlayStateModel &m) { m.setMainConfigured(true); }) << 1
                                     << false;
        QTest::newRow("overlay, other") << nothing << Set([](OverlayStateModel &m) { m.setOverlayConfigured(true); })
                                        << 1 << false;
        // Repeats true, a value that is not the starting one, so the setter must compare with what
        // it holds now and not with the default.
        QTest::newRow("action, same") << Set([](OverlayStateModel &m) { m.setActionConfigured(true); })
                                      << Set([](OverlayStateModel &m) { m.setActionConfigured(true); }) << 0 << false;
    }
    void onlyChangesAreAnnounced()
    {
        using Set = std::function<void(OverlayStateModel &)>;
        QFETCH(Set, prepare);
        QFETCH(Set, assign);
        QFETCH(int, announced);
        QFETCH(bool, stateAssigned);
        OverlayStateModel model;
        prepare(model);
        // The spies are attached after prepare(), otherwise its signals would be counted too.
        QSignalSpy changed(&model, &OverlayStateModel::changed);
        QSignalSpy will(&model, &OverlayStateModel::objectWillChange);
        QSignalSpy state(&model, &OverlayStateModel::actionToolStateAssigned);
        assign(model);
        QCOMPARE(changed.count(), announced);
        // objectWillChange and changed must come in pairs, so both are held to the same count.
        QCOMPARE(will.count(), announced);
        // This signal belongs to the tool state alone: an element or configuration change raises
        // changed but not this one.
        QCOMPARE(state.count(), stateAssigned ? 1 : 0);
    }

    // An equal element found afresh announces nothing, yet it is the one kept (text is written
    // back only into the element detection found).
    void equalElementKeepsTheNewestElement()
    {
        OverlayStateModel model;
        ElementInfo first = element(QRectF(1, 2, 30, 10));
        first.processIdentifier = 11;
        model.setElementInfo(first);
        QSignalSpy changed(&model, &OverlayStateModel::changed);
        ElementInfo again = first;
        // The two elements differ only in the process identifier, 11 against 12. No announcement
        // follows, so that field does not count as a change, but the model must still store the
        // newer element.
        again.processIdentifier = 12;
        model.setElementInfo(again);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.elementInfo()->processIdentifier, 12);
    }

    void overlayShowsTheHighlightOnlyForAFrame_data()
    {
        QTest::addColumn<std::optional<QRectF>>("frame");
        QTest::addColumn<QSize>("expected"); // empty: the clear placeholder
        // A default QSize is -1 by -1, so isEmpty() is true and the row expects no highlight.
        QTest::newRow("no element") << std::optional<QRectF>() << QSize();
        QTest::newRow("zero width") << std::optional<QRectF>(QRectF(10, 10, 0, 20)) << QSize();
        QTest::newRow("zero height") << std::optional<QRectF>(QRectF(10, 10, 20, 0)) << QSize();
        QTest::newRow("selection") << std::optional<QRectF>(QRectF(300, 700, 200, 20)) << QSize(200, 20);
        QTest::newRow("origin is ignored") << std::optional<QRectF>(QRectF(-900, -50, 200, 20)) << QSize(200, 20);
    }
    void overlayShowsTheHighlightOnlyForAFrame()
    {
        QFETCH(std::optional<QRectF>, frame);
        QFETCH(QSize, expected);
        OverlayStateModel model;
        // For the row without a frame the model stays untouched and holds no element. The view is
        // built after the element is set, so it has to read the existing state and not just wait
        // for a change.
        if (frame)
            model.setElementInfo(element(*frame));
        OverlayView view(model, HighlightMode::translucentFill);
        const auto size = view.highlightSize();
        // A failing QCOMPARE returns from the function, so the optional is dereferenced below only
        // when it holds a size.
        QCOMPARE(size.has_value(), !expected.isEmpty());
        if (expected.isEmpty()) {
            QCOMPARE(view.sizeHint(), QSize(50, 50));
            return;
        }
        QCOMPARE(size->toSize(), expected);
        view.resize(expected);
        const QImage img = view.grab().toImage();
        // For a 200 by 20 highlight the sampled point is (100, 10), where an alpha of 26 out of
        // 255 is about a tenth opaque. The corner pixel stays clear, so the fill does not reach
        // it. The coordinates are those of the image, which match the widget's at a device pixel
        // ratio of 1.
        QCOMPARE(qAlpha(img.pixel(expected.width() / 2, expected.height() / 2)), 26);
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    }

    void overlayOutlineModeCutsTheWindow()
    {
        OverlayStateModel model;
        OverlayView view(model, HighlightMode::outlineMask);
        view.resize(200, 20);
        // Here the element arrives after the view is built, so the mask must be updated by the
        // model's change.
        model.setElementInfo(element(QRectF(0, 0, 200, 20)));
        // The middle of the top edge belongs to the window, while the centre at (100, 10) is cut
        // out, leaving an outline.
        QVERIFY(view.mask().contains(QPoint(100, 0)));
        QVERIFY(!view.mask().contains(QPoint(100, 10)));
        model.setElementInfo(std::nullopt);
        // Without an element the mask shrinks to a single pixel. An empty region would not do: Qt
        // takes a null region as no mask at all, and the whole window would be back.
        QCOMPARE(view.mask(), QRegion(0, 0, 1, 1));
    }

    void idleButtonFace()
    {
        OverlayStateModel model;
        // The button shows only at a selection.
        ElementInfo selected;
        selected.text = QStringLiteral("brave");
        selected.frame = QRectF(300, 700, 60, 24);
        selected.isSelectedText = true;
        model.setElementInfo(selected);
        ActionView view(model, {});
        // grab() paints at the current size, so the view first takes the size it asks for; the
        // pixel positions below assume 50 by 50.
        view.resize(view.measuredSize());
        QCOMPARE(view.measuredSize(), QSize(50, 50));
        const QImage img = view.grab().toImage();
        saveShot(view, QStringLiteral("action_idle"));
        // White square, rounded corners (radius 8) left clear, the logo in the middle.
        QCOMPARE(QColor(img.pixel(4, 25)), QColor(Qt::white));
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(49, 49)), 0);
        const QColor centre = QColor::fromRgb(img.pixel(25, 25));
        QVERIFY2(centre != QColor(Qt::white), qPrintable(centre.name()));
        // The style's border falls outside the clip: the edge midpoints are white.
        QCOMPARE(QColor(img.pixel(25, 0)), QColor(Qt::white));
    }

    void tapOpensTheMenuAndPausesOnce()
    {
        OverlayStateModel model;
        int pauses = 0, resumes = 0;
        // The first callback pauses, the second resumes.
        ActionView view(model, {[&] { ++pauses; }, [&] { ++resumes; }});
        QSignalSpy sizes(&view, &ActionView::measuredSizeChanged);
        // The state does not change within this call: the view is processing while the model is
        // still idle. QTRY_COMPARE then runs the event loop until the menu opens or its timeout
        // passes.
        view.openOptions();
        QVERIFY(view.isProcessing());
        QCOMPARE(model.actionToolState(), ActionToolState::idle);
        QTRY_COMPARE(model.actionToolState(), ActionToolState::options);
        QVERIFY(!view.isProcessing());
        QCOMPARE(pauses, 1);
        QCOMPARE(resumes, 0);
        QCOMPARE(view.shownFace(), ActionToolState::options);
        QCOMPARE(sizes.count(), 1);
        const QSize options = sizes.first().first().toSize();
        // Only lower bounds are checked, since the width of text varies with the fonts installed.
        QVERIFY(options.width() >= 150 && options.height() >= 50);
        view.resize(options);
        saveShot(view, QStringLiteral("action_options_empty"));

        // Between open states nothing happens; back to idle resumes once.
        model.setActionToolState(ActionToolState::loading);
        model.setActionToolState(ActionToolState::action);
        QCOMPARE(pauses, 1);
        QCOMPARE(resumes, 0);
        model.setActionToolState(ActionToolState::idle);
        QCOMPARE(resumes, 1);
        // Setting idle while already idle is no change, so nothing is resumed a second time.
        model.setActionToolState(ActionToolState::idle);
        QCOMPARE(resumes, 1);
        QCOMPARE(pauses, 1);
    }

    // Unlike opening, closing takes effect before the call returns, so no event loop is needed.
    // The resume callback must bear being called more than once for a single close.
    void closeAndResetReturnsToIdle()
    {
        OverlayStateModel model;
        int resumes = 0;
        ActionView view(model, {[] {}, [&] { ++resumes; }});
        model.setActionToolState(ActionToolState::options);
        view.closeAndReset();
        QCOMPARE(model.actionToolState(), ActionToolState::idle);
        QCOMPARE(view.shownFace(), ActionToolState::idle);
        QCOMPARE(resumes, 2); // its own call and the state change's (harmless) one
    }

    void headerFollowsTheMonitoringState_data()
    {
        QTest::addColumn<MonitoringState>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        // Only "enabled" reads as active; paused and awaiting permissions look the same as
        // disabled and offer Start.
        QTest::newRow("disabled") << MonitoringState::disabled << "Inactive"
                                  << "Start";
        QTest::newRow("enabled") << MonitoringState::enabled << "Active"
                                 << "Stop";
        QTest::newRow("paused") << MonitoringState::paused << "Inactive"
                                << "Start";
        QTest::newRow("awaiting permissions") << MonitoringState::awaitingPermissions << "Inactive"
                                              << "Start";
    }
    void headerFollowsTheMonitoringState()
    {
        QFETCH(MonitoringState, state);
        QFETCH(QString, status);
        QFETCH(QString, button);
        OverlayStateModel overlay;
        DashboardStateModel dashboard;
        DashboardView view(dashboardEnv(dashboard, overlay));
        // One call must reach both the header's texts and the model's active flag, which are
        // checked in turn below.
        view.receiveMonitoringState(state);
        QCOMPARE(view.header()->statusText(), status);
        QCOMPARE(view.header()->buttonText(), button);
        QCOMPARE(dashboard.isActive(), state == MonitoringState::enabled);
        if (state == MonitoringState::disabled || state == MonitoringState::enabled) {
            view.resize(900, 600);
            saveShot(view, QStringLiteral("dashboard_%1").arg(QLatin1String(QTest::currentDataTag())));
        }
    }

    // Switched on with a native Wayland application in front that is not watched: not "Active"
    // nor "Start": the header names it, says what is missing, and its button stops monitoring.
    void headerTellsANativeFrontNotWatched_data()
    {
        // An empty name makes the header fall back to "this application".
        QTest::addColumn<QString>("application");
        QTest::addColumn<WindowOriginStatus>("origins");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("words"); // of what is missing
        QTest::newRow("GNOME, extension off")
            << "Text Editor" << WindowOriginStatus::gnomeExtensionDisabled << "Not watching Text Editor"
            << "\"QuillderWaven window positions\" is switched off";
        QTest::newRow("GNOME, extension installed since login")
            << "Text Editor" << WindowOriginStatus::gnomeExtensionNeedsLogin << "Not watching Text Editor"
            << "loads a new extension at the next login";
        QTest::newRow("another compositor, unnamed")
            << "" << WindowOriginStatus::unsupportedCompositor << "Not watching this application"
            << "Start an application under XWayland";
    }
    void headerTellsANativeFrontNotWatched()
    {
        QFETCH(QString, application);
        QFETCH(WindowOriginStatus, origins);
        QFETCH(QString, status);
        QFETCH(QString, words);
        OverlayStateModel overlay;
        DashboardStateModel dashboard;
        QStringList calls;
        // The header stands alone here, without the dashboard view, so the test sets the
        // monitoring state and the active flag itself.
        DashboardContentHeaderView header(
            dashboard, overlay,
            {[&] { calls << QStringLiteral("enable"); }, [&] { calls << QStringLiteral("disable"); }});
        // isHidden() is used because isVisible() would be false for the children of a window never
        // shown, whether or not the note had been hidden.
        QVERIFY(header.limitNote()->isHidden());
        // Name and reason are in place before the state switches, so the texts can be complete
        // once it does.
        dashboard.setCurrentApplication({application, std::nullopt});
        dashboard.setWindowOriginStatus(origins);
        dashboard.setMonitoringState(MonitoringState::frontNotVisible);
        QCOMPARE(header.statusText(), status);
        // setActive() has not been called yet, so "Stop" comes from the monitoring state and not
        // from the active flag. The click below must likewise disable, not enable.
        QCOMPARE(header.buttonText(), QStringLiteral("Stop"));
        QVERIFY(!header.limitNote()->isHidden());
        QVERIFY2(header.limitNote()->text().contains(words), qPrintable(header.limitNote()->text()));
        // Plain text keeps any markup characters in the note from being interpreted, and the
        // accessible name gives screen readers the same words.
        QCOMPARE(header.limitNote()->textFormat(), Qt::PlainText);
        QCOMPARE(header.limitNote()->accessibleName(), header.limitNote()->text());
        header.button()->click();
        QCOMPARE(calls, QStringList{QStringLiteral("disable")});
        // An application it watches comes in front.
        dashboard.setMonitoringState(MonitoringState::enabled);
        dashboard.setActive(true);
        QCOMPARE(header.statusText(), QStringLiteral("Active"));
        QVERIFY(header.limitNote()->isHidden());

        // The same through the dashboard's own observer, for the picture.
        DashboardStateModel shown;
        DashboardView view(dashboardEnv(shown, overlay));
        shown.setCurrentApplication({application, std::nullopt});
        shown.setWindowOriginStatus(origins);
        // This state is not active even though the header offers Stop, so the flag alone does not
        // tell whether monitoring is switched on.
        view.receiveMonitoringState(MonitoringState::frontNotVisible);
        QCOMPARE(view.header()->statusText(), status);
        QVERIFY(!shown.isActive());
        view.resize(900, 600);
        // Spaces in the row's name become underscores: "GNOME, extension off" gives
        // "dashboard_wayland_GNOME,_extension_off".
        saveShot(view,
                 QStringLiteral("dashboard_wayland_%1")
                     .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))));
    }

    void startResetsTheMenuBeforeEnabling()
    {
        OverlayStateModel overlay;
        DashboardStateModel dashboard;
        QStringList calls;
        DashboardContentHeaderView header(dashboard, overlay,
                                          {[&] {
                                               // The overlay is read at the moment the callback
                                               // runs, so the recorded text shows whether the reset
                                               // came first. "enable 0 0" means no element, then
                                               // the tool state as a number.
                                               calls << QStringLiteral("enable %1 %2")
                                                            .arg(overlay.elementInfo().has_value())
                                                            .arg(int(overlay.actionToolState()));
                                           },
                                           [&] { calls << QStringLiteral("disable"); }});
        overlay.setElementInfo(element(QRectF(0, 0, 10, 10)));
        overlay.setActionToolState(ActionToolState::options);
        header.button()->click();
        QCOMPARE(calls, QStringList{"enable 0 0"});
        // Stop only disables and leaves the overlay state alone.
        dashboard.setActive(true);
        // The first click cleared both values, so they are set again to show that Stop keeps them.
        overlay.setElementInfo(element(QRectF(0, 0, 10, 10)));
        overlay.setActionToolState(ActionToolState::options);
        header.button()->click();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(calls, (QStringList{"enable 0 0", "disable"}));
        QVERIFY(overlay.elementInfo().has_value());
        QCOMPARE(overlay.actionToolState(), ActionToolState::options);
    }

    // The header names the application of the selected text, "None" without one, and follows
    // the overlay's element as it changes.
    void headerShowsTheCurrentApplication_data()
    {
        QTest::addColumn<QStringList>("applications"); // "" for no element
        QTest::addColumn<QString>("shown");
        QTest::newRow("no element") << QStringList{} << QStringLiteral("None");
        QTest::newRow("an element") << QStringList{QStringLiteral("Mousepad")} << QStringLiteral("Mousepad");
        QTest::newRow("another application")
            << QStringList{QStringLiteral("Mousepad"), QStringLiteral("KWrite")} << QStringLiteral("KWrite");
        // The null string is empty, so the loop below turns it into "no element" after Mousepad
        // has been shown.
        QTest::newRow("the element goes")
            << QStringList{QStringLiteral("Mousepad"), QString()} << QStringLiteral("None");
        QTest::newRow("a name as typed") << QStringList{QStringLiteral("<b>App</b>")} << QStringLiteral("<b>App</b>");
    }
    void headerShowsTheCurrentApplication()
    {
        QFETCH(QStringList, applications);
        QFETCH(QString, shown);
        OverlayStateModel overlay;
        DashboardStateModel dashboard;
        DashboardContentHeaderView header(dashboard, overlay, {});
        // The entries are applied in turn and the last one decides what is shown. With an empty
        // list the loop does nothing, so "None" must come from the header's construction.
        for (const QString &app : applications) {
            if (app.isEmpty())
                overlay.setElementInfo(std::nullopt);
            else
                overlay.setElementInfo(element(QRectF(0, 0, 10, 10), app));
        }
        QCOMPARE(header.currentApplicationText(), shown);
        // The static function works the text out from the overlay, and the label must agree with
        // it.
        QCOMPARE(DashboardContentHeaderView::currentApplicationText(overlay), shown);
        // The monitoring state is not what it follows.
        dashboard.setActive(true);
        QCOMPARE(header.currentApplicationText(), shown);
    }

    void applicationInfoIsCopied()
    {
        OverlayStateModel overlay;
        DashboardStateModel dashboard;
        DashboardView view(dashboardEnv(dashboard, overlay));
        // Attached after the view is built, so signals raised during construction are not counted.
        QSignalSpy changed(&dashboard, &DashboardStateModel::changed);
        const ApplicationInfo info{QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")};
        view.receiveApplicationInfo(info);
        view.receiveApplicationInfo(info);
        QCOMPARE(dashboard.currentApplication(), info);
        QCOMPARE(changed.count(), 1); // an unchanged value is not announced again
    }
};

// Supplies main() with an application object, which widgets need before they can be created. The
// moc output is included below because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
