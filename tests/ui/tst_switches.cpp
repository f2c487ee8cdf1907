// Every switch acts through one path, whatever drives it (a click, Space, the accessible
// action a screen reader or voice control uses): the real state changes, then the picture, and
// the accessible state says what the control holds.
#include "DashboardFakes.h"
#include "support/FakeProfiles.h"
#include "support/FakeSuggestions.h"
#include "accessibility/MonitorFixture.h"
#include "analytics/AnalyticsManager.h"
#include "ui/dashboard/DashboardContentAreaView.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/pages/ProgramSettingsView.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/kit/Style.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/templates/SuggestionTypeListState.h"
#include "ui/templates/SuggestionTypeListView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
// Qt caches the interface and owns it, so callers use the pointer and do not delete it. The query
// gives null when no interface can be made for the widget.
QAccessibleInterface *accessibleOf(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

// Drives the switch as the row says: "click", "Space", "toggle" or "press" (the accessible
// actions).
void drive(kit::Switch *control, const QString &how)
{
    // The first two paths send input events to the widget, the other two call its accessible
    // interface directly. A word other than "click", "Space" and "toggle" is taken as "press".
    if (how == QLatin1String("click")) {
        QTest::mouseClick(control, Qt::LeftButton);
    } else if (how == QLatin1String("Space")) {
        // setFocus does nothing on a disabled widget, so in the disabled row the key goes to a
        // switch without the focus.
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Space);
    } else {
        QAccessibleActionInterface *actions = accessibleOf(control)->actionInterface();
        // QVERIFY returns from this helper only. The calling test runs on and fails at its own
        // comparison of what was asked.
        QVERIFY(actions);
        const QString name = how == QLatin1String("toggle") ? QAccessibleActionInterface::toggleAction()
                                                            : QAccessibleActionInterface::pressAction();
        actions->doAction(name);
    }
}

// Matches on the accessible name and returns null when no row bears it. Callers look the switch up
// again after each change instead of keeping the pointer, so they do not depend on the list
// keeping the same widget.
kit::Switch *templateSwitch(QWidget &root, const QString &typeName)
{
    for (auto *s : root.findChildren<kit::Switch *>())
        if (s->accessibleName() == typeName)
            return s;
    return nullptr;
}

// An absent type gives nullopt, not false, so a wait for "disabled" cannot pass because the type
// has vanished from the list.
std::optional<bool> storedEnabled(SuggestionTypeListState &state, const QString &name)
{
    for (const SuggestionType &type : state.sortedSuggestionTypes())
        if (type.model.name == name)
            return type.model.isEnabled;
    return std::nullopt;
}
} // namespace

// Two layers are tested: everyPathAsks takes a bare switch with no owner behind it,
// eachSwitchChangesItsState takes the switches inside real views over fakes and temporary files.
// The helpers that build those views are private but not slots, so Qt Test does not run them by
// themselves; the data rows choose among them.
class SwitchesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The accessible interfaces exist only while something listens (a screen reader).
        QAccessible::setActive(true);
    }

    // The kit's switch: every path asks once for the other state and leaves the picture to the
    // owner; a disabled switch asks nothing.
    void everyPathAsks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        // Three rows for each of the four paths make twelve. The disabled rows start unchecked, so
        // a request that slipped through would show up as a recorded true.
        for (const char *how : {"click", "Space", "toggle", "press"}) {
            QTest::addRow("%s, off", how) << how << false << true;
            QTest::addRow("%s, on", how) << how << true << true;
            QTest::addRow("%s, disabled", how) << how << false << false;
        }
    }
    void everyPathAsks()
    {
        QFETCH(QString, how);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        QWidget window;
        auto *control = new kit::Switch(kit::Switch::Size::regular, &window);
        control->setAccessibleName(QStringLiteral("Feature"));
        control->setChecked(checked);
        control->setEnabled(enabled);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        QList<bool> asked;
        // Requests are collected in a list rather than a flag, so a signal sent twice fails as
        // surely as one not sent.
        connect(control, &kit::Switch::toggleRequested, this, [&](bool requested) { asked << requested; });
        drive(control, how);
        // An enabled switch that is off must ask for {true}, one that is on for {false}, and a
        // disabled one leaves the list empty.
        QCOMPARE(asked, enabled ? QList<bool>{!checked} : QList<bool>{});
        // Only the owner's answer changes what the switch holds, drawn and read out alike.
        QCOMPARE(control->isChecked(), checked);
        QAccessibleInterface *accessible = accessibleOf(control);
        // A switch to assistive tools: a check box, named by its label.
        QCOMPARE(accessible->role(), QAccessible::CheckBox);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Feature"));
        // The accessible state is made of one-bit fields, which cannot bind to the references
        // QCOMPARE takes; the cast to bool makes a value it can compare.
        QCOMPARE(bool(accessible->state().checked), checked);
        QVERIFY(accessible->state().checkable);
        QCOMPARE(bool(accessible->state().disabled), !enabled);
        // Here the test plays the owner and gives the answer. The state is asked for again
        // afterwards, since state() returns a snapshot.
        control->setChecked(!checked);
        QCOMPARE(bool(accessible->state().checked), !checked);
        QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    }

    // Each kind of switch of the program through its accessible toggle, read back from what it
    // stands for: the monitor, the stored analytics setting, the autostart file, the template's
    // enabled flag.
    void eachSwitchChangesItsState_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("monitoring") << "monitoring";
        QTest::newRow("usage analytics") << "analytics";
        QTest::newRow("start at login") << "autostart";
        QTest::newRow("template") << "template";
    }
    void eachSwitchChangesItsState()
    {
        QFETCH(QString, kind);
        // Analytics and autostart share one helper because both switches sit in the same settings
        // view. A kind not named here falls through to the template row.
        if (kind == QLatin1String("monitoring"))
            monitoringSwitch();
        else if (kind == QLatin1String("analytics") || kind == QLatin1String("autostart"))
            programSettingsSwitch(kind == QLatin1String("analytics"));
        else
            templateSwitchRow();
    }

private:
    // Goes through the action interface with no mouse, key or focus involved, so the views need
    // not be active for it to work.
    void toggleByAccessibleAction(kit::Switch *control)
    {
        QAccessibleActionInterface *actions = accessibleOf(control)->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::toggleAction());
    }

    void monitoringSwitch()
    {
        MonitorFixture fixture;
        fixture.fakes.trust->trusted = true;
        auto monitor = fixture.makeManager();
        DashboardFixture f;
        DashboardEnvironment env = f.env();
        // The environment gets a bare pointer while the local unique owner keeps the manager. The
        // manager is declared before the view and so is destroyed after it.
        env.monitor = monitor.get();
        DashboardView view(env);
        auto *panel = qobject_cast<ControlPanelView *>(view.contentArea()->page());
        QVERIFY(panel);
        kit::Switch *control = panel->monitoringSwitch();
        QCOMPARE(monitor->monitoringState(), MonitoringState::disabled);
        toggleByAccessibleAction(control);
        // The monitor may reach its new state only after events have run, hence the polling. The
        // checks that follow do not wait: once the monitor has changed, the switch and the header
        // text must already agree with it.
        QTRY_COMPARE(monitor->monitoringState(), MonitoringState::enabled);
        QVERIFY(control->isChecked());
        QVERIFY(accessibleOf(control)->state().checked);
        QCOMPARE(view.header()->statusText(), QStringLiteral("Active"));
        toggleByAccessibleAction(control);
        QTRY_COMPARE(monitor->monitoringState(), MonitoringState::disabled);
        QVERIFY(!control->isChecked());
        QVERIFY(!accessibleOf(control)->state().checked);
        QCOMPARE(view.header()->statusText(), QStringLiteral("Inactive"));
        drainEvents();
    }

    void programSettingsSwitch(bool analytics)
    {
        // The settings file and the autostart entry both live in this temporary directory, so the
        // test leaves the user's own settings and login items alone.
        QTemporaryDir dir;
        const QString settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        auto settings = std::make_shared<QSettings>(settingsFile, QSettings::IniFormat);
        AnalyticsManager manager(settings, [](TrackerType) { return std::shared_ptr<AnalyticsTracker>(); });
        ProgramSettingsServices services;
        // These lambdas hold the manager by reference. It is declared before the model and the
        // view, so it outlives both.
        services.analyticsEnabled = [&] { return manager.isEnabled(); };
        services.setAnalyticsEnabled = [&](bool on) { manager.setEnabled(on); };
        services.autostart = std::make_shared<AutostartEntry>(QStringLiteral("org.quillderwaven.QuillderWaven"),
                                                              QStringLiteral("/usr/bin/quillderwaven"), dir.path());
        ProgramSettingsModel model(services);
        ProgramSettingsView view(&model);
        view.show();
        kit::Switch *control = analytics ? view.analyticsSwitch() : view.autostartSwitch();
        const bool before = control->isChecked();
        // What a new start of the program reads: the settings file, the autostart folder.
        auto stored = [&]() -> std::optional<bool> {
            if (analytics) {
                QSettings file(settingsFile, QSettings::IniFormat);
                const QVariant value = file.value(AnalyticsManager::kEnabledKey);
                // A key that was never written gives nullopt rather than false, which keeps "not
                // stored" apart from "stored as off".
                return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
            }
            return QFileInfo::exists(services.autostart->path());
        };
        // The entry's file is itself the autostart state, so it must match from the start. The
        // analytics key may not have been written yet and is compared only after a toggle.
        if (!analytics)
            QCOMPARE(stored(), std::optional<bool>(before));
        // Two toggles cover both directions and end where they began: from off, the expected
        // values are true and then false.
        for (bool expected : {!before, before}) {
            toggleByAccessibleAction(control);
            QTRY_COMPARE(stored(), std::optional<bool>(expected));
            QCOMPARE(control->isChecked(), expected);
            QCOMPARE(bool(accessibleOf(control)->state().checked), expected);
        }
        drainEvents();
    }

    void templateSwitchRow()
    {
        DashboardFixture f;
        auto suggestions = std::make_shared<FakeSuggestions>(f.store.get());
        // The only type starts enabled, so the first toggle below has to store false and the
        // second true.
        suggestions->types = {typeNamed(QStringLiteral("Shorten"), 1, QStringLiteral("Custom"), true)};
        ViewEnvironment env;
        env.suggestions = suggestions;
        env.profiles = std::make_shared<FakeProfiles>();
        env.persistence = f.store.get();
        env.sleeper = &f.sleeper;
        SuggestionTypeListView list(env);
        list.resize(600, 700);
        awaitTask(list.state().loadSuggestionTypes());
        QTRY_VERIFY(templateSwitch(list, QStringLiteral("Shorten")));
        QVERIFY(templateSwitch(list, QStringLiteral("Shorten"))->isChecked());
        for (bool expected : {false, true}) {
            toggleByAccessibleAction(templateSwitch(list, QStringLiteral("Shorten")));
            QTRY_COMPARE(storedEnabled(list.state(), QStringLiteral("Shorten")), std::optional<bool>(expected));
            // The stored flag can change before the list has drawn it, so the row is waited for
            // and looked up afresh, and its picture is polled as well.
            QTRY_VERIFY(templateSwitch(list, QStringLiteral("Shorten")));
            kit::Switch *control = templateSwitch(list, QStringLiteral("Shorten"));
            QTRY_COMPARE(control->isChecked(), expected);
            QCOMPARE(bool(accessibleOf(control)->state().checked), expected);
            // Named for its template and described by what it switches, on or off alike.
            QCOMPARE(accessibleOf(control)->text(QAccessible::Name), QStringLiteral("Shorten"));
            const QString description = accessibleOf(control)->text(QAccessible::Description);
            QVERIFY2(description.contains(QStringLiteral("Shorten")), qPrintable(description));
            // The checked state already says on or off; a description that said "Enabled" as well
            // would contradict it once the template is switched off.
            QVERIFY2(!description.contains(QStringLiteral("Enabled")), qPrintable(description));
        }
        drainEvents();
    }
};

QTEST_MAIN(SwitchesTest)
#include "tst_switches.moc"
