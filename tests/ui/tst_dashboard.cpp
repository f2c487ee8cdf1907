// The dashboard's frame, sidebar, pages and screens offscreen, over fakes.
#include "DashboardFakes.h"
#include "accessibility/MonitorFixture.h"
#include "ui/dashboard/DashboardContentAreaView.h"
#include "ui/dashboard/DashboardSidebarView.h"
#include "ui/dashboard/DashboardTypes.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/DashboardViewParameters.h"
#include "ui/dashboard/DisplayComponents.h"
#include "ui/dashboard/SideBarContainerView.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "ui/pages/SuggestionsView.h"
#include "ui/dashboard/UserInfoView.h"
#include "ui/kit/RoundPortrait.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/pages/OrganisationCard.h"
#include "ui/pages/SettingsView.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace qw;
using namespace qw::test;

// Lets the state be used in data columns and QFETCH. The macro specialises a Qt template, so it
// stands at global scope with the full name, outside the namespaces.
Q_DECLARE_METATYPE(qw::DashboardContentState)

namespace {
// Takes the page's class from its meta-object and drops the namespace: "qw::ControlPanelView"
// gives "ControlPanelView". A page class without Q_OBJECT would report its base class here. The
// content area must hold a page.
QString pageName(const DashboardView &view)
{
    return QString::fromLatin1(view.contentArea()->page()->metaObject()->className()).remove(QStringLiteral("qw::"));
}

// The first label below root whose text is exactly the given one, or null. It looks at all depths
// and does not ask whether the label is visible, so a hidden label counts as found.
QLabel *labelWith(const QWidget &root, const QString &text)
{
    for (QLabel *label : root.findChildren<QLabel *>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// Controls that only write down their names, in the order enable, disable, refresh, extension. The
// list is captured by reference and must outlive the model that gets them.
MonitoringControls recording(QStringList &calls)
{
    return {[&calls] { calls << QStringLiteral("enable"); }, [&calls] { calls << QStringLiteral("disable"); },
            [&calls] { calls << QStringLiteral("refresh"); }, [&calls] { calls << QStringLiteral("extension"); }};
}
} // namespace

// Each test builds its own DashboardFixture or model, so no state carries over. Loads finish only
// when the test drains events or runs out the time, which lets it look at a page before and after
// its load.
class DashboardTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheControlPanel()
    {
        DashboardFixture f;
        DashboardView view(f.env());
        QCOMPARE(pageName(view), QStringLiteral("ControlPanelView"));
        QVERIFY(view.header());
        // Each dashboard built refreshes the suggestion types.
        QCOMPARE(f.suggestions->calls, QStringList{"types"});
    }

    // The pages are named by class, the way pageName() gives them.
    void pagesFollowTheContentState_data()
    {
        QTest::addColumn<DashboardContentState>("state");
        QTest::addColumn<QString>("page");
        QTest::newRow("control panel") << DashboardContentState::controlPanel << "ControlPanelView";
        QTest::newRow("suggestions") << DashboardContentState::suggestions << "SuggestionsView";
        QTest::newRow("settings") << DashboardContentState::settings << "SettingsView";
        QTest::newRow("account") << DashboardContentState::account << "AccountView";
    }
    void pagesFollowTheContentState()
    {
        QFETCH(DashboardContentState, state);
        QFETCH(QString, page);
        DashboardFixture f;
        // Starts on a page other than the row's: the settings row starts on suggestions, the
        // others on settings. Otherwise setting the state below would change nothing and the test
        // would check only the first page.
        f.dashboard.setContentState(DashboardContentState::settings == state ? DashboardContentState::suggestions
                                                                             : DashboardContentState::settings);
        DashboardView view(f.env());
        auto *header = view.header();
        f.dashboard.setContentState(state);
        QCOMPARE(pageName(view), page);
        QCOMPARE(view.header(), header); // the header stays across pages
        // The same value again keeps the page in place.
        QWidget *shown = view.contentArea()->page();
        f.dashboard.setContentState(state);
        QCOMPARE(view.contentArea()->page(), shown);
    }

    // Two visits with another page between them: the first page must be gone, and the second must
    // load for itself.
    void historyIsBuiltAnewOnEachVisit()
    {
        DashboardFixture f;
        f.suggestions->history = {historyItem(1), historyItem(2), historyItem(3)};
        DashboardView view(f.env());
        f.dashboard.setContentState(DashboardContentState::suggestions);
        auto *first = qobject_cast<SuggestionsView *>(view.contentArea()->page());
        QVERIFY(first);
        // Lets the first load finish, so that isLoading() further down can only come from a new
        // model.
        f.runOutTime();
        QVERIFY(!first->model()->isLoading());
        QPointer<SuggestionsView> gone(first);
        f.dashboard.setContentState(DashboardContentState::controlPanel);
        // The pointer clears itself when the page is destroyed. It is checked with no events
        // drained, so the page has to go during the switch and not at some later turn of the event
        // loop.
        QVERIFY(!gone);
        f.dashboard.setContentState(DashboardContentState::suggestions);
        auto *second = qobject_cast<SuggestionsView *>(view.contentArea()->page());
        QVERIFY(second);
        QVERIFY(second->model()->isLoading()); // fresh state, its load runs again
        // One load for each of the two visits; the stop at the control panel adds none.
        QCOMPARE(f.suggestions->calls.count(QStringLiteral("group")), 2);
    }

    void settingsPageIsFreshEachTime()
    {
        DashboardFixture f;
        f.dashboard.setContentState(DashboardContentState::settings);
        DashboardView view(f.env());
        // Follows the list inside the page, not the page, so it shows that the contents are
        // rebuilt too and not moved to the new page.
        QPointer<QWidget> list = qobject_cast<SettingsView *>(view.contentArea()->page())->list();
        f.dashboard.setContentState(DashboardContentState::controlPanel);
        f.dashboard.setContentState(DashboardContentState::settings);
        QVERIFY(!list);
        QVERIFY(qobject_cast<SettingsView *>(view.contentArea()->page())->list());
    }

    void sidebarWidths()
    {
        // The argument is the collapsed flag: true gives the narrow column.
        QCOMPARE(DashboardViewParameters::sidebarWidth(true), 64.0);
        QCOMPARE(DashboardViewParameters::sidebarWidth(false), 240.0);
    }

    // 110 and 111 are the two sides of the limit: at 110 the compact form is taken, one more gives
    // the full one. In the last row the column is held at 64 although 40 was asked for.
    void containerPicksTheFormFromTheWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("column");
        QTest::newRow("240") << 240.0 << true << 240;
        QTest::newRow("111") << 111.0 << true << 111;
        QTest::newRow("110") << 110.0 << false << 110;
        QTest::newRow("64") << 64.0 << false << 64;
        QTest::newRow("below the minimum") << 40.0 << false << 64;
    }
    void containerPicksTheFormFromTheWidth()
    {
        QFETCH(qreal, width);
        QFETCH(bool, expanded);
        QFETCH(int, column);
        // Notes which parts were made and in what order.
        QStringList built;
        // Makes a factory that notes its name and returns an empty widget. The name is copied into
        // the inner function, as make's own argument is gone by the time the container calls it.
        auto make = [&built](const char *name) {
            return [&built, name](QWidget *parent) {
                built << QString::fromLatin1(name);
                return new QWidget(parent);
            };
        };
        // The width is handed over as a function, so the container can ask for it again when it
        // changes.
        SideBarContainerView container([width] { return width; }, make("full"), make("user"), make("compact"),
                                       make("chevron"));
        QCOMPARE(container.isExpanded(), expanded);
        QCOMPARE(container.columnWidth(), column);
        const QStringList wanted = expanded ? QStringList{"full", "user"} : QStringList{"compact", "chevron"};
        // An exact comparison: the parts of the form not in use must not be built at all.
        QCOMPARE(built, wanted);
        QCOMPARE(container.chevron() != nullptr, !expanded);
        // The chevron's piece adds 16 to the row; its circle reaches 16 over the column.
        QCOMPARE(container.sizeHint().width(), column + (expanded ? 0 : 16));
    }

    // Goes once round through the buttons themselves, so it covers both ways: from the button to
    // the flag, and from the flag to the form.
    void sidebarFollowsTheCollapseFlag()
    {
        DashboardFixture f;
        DashboardSidebarView sidebar(f.env());
        QVERIFY(sidebar.container()->isExpanded());
        QCOMPARE(sidebar.container()->columnWidth(), 240);
        QVERIFY(!sidebar.container()->chevron());
        // The menu toggle collapses, the chevron expands.
        auto *toggle = sidebar.findChild<DashboardMenuView *>()->toggle();
        // Collapsing swaps the sidebar's parts, so the toggle is not used again after this click.
        toggle->click();
        QVERIFY(f.dashboard.isSideMenuCollapsed());
        QVERIFY(!sidebar.container()->isExpanded());
        QCOMPARE(sidebar.container()->columnWidth(), 64);
        auto *chevron = qobject_cast<QAbstractButton *>(sidebar.container()->chevron());
        QVERIFY(chevron);
        // The circle is 32 wide and starts at 64 - 16 = 48, so it ends at 80: half over the
        // column, half beyond it.
        QCOMPARE(sidebar.container()->chevron()->geometry(), QRect(64 - 16, SideBarContainerView::chevronTop, 32, 32));
        chevron->click();
        QVERIFY(!f.dashboard.isSideMenuCollapsed());
        QVERIFY(sidebar.container()->isExpanded());
    }

    // The sidebar's logo, wide or narrow, is read out as the application's name.
    void sidebarLogoIsNamed_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::newRow("expanded") << false;
        QTest::newRow("compact") << true;
    }
    void sidebarLogoIsNamed()
    {
        QFETCH(bool, collapsed);
        DashboardFixture f;
        // Set before the sidebar is built, so each form is checked as first built and not after a
        // switch.
        f.dashboard.setSideMenuCollapsed(collapsed);
        DashboardSidebarView sidebar(f.env());
        sidebar.show();
        QStringList names;
        // Takes only labels that are shown and carry a picture: the name written out as text
        // elsewhere in the sidebar must not pass for the logo's name.
        for (QLabel *label : sidebar.findChildren<QLabel *>())
            if (label->isVisibleTo(&sidebar) && !label->pixmap().isNull())
                if (QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(label))
                    names << readOut->text(QAccessible::Name);
        // On failure the names that were found are printed.
        QVERIFY2(names.contains(QStringLiteral("QuillderWaven")), qPrintable(names.join(QStringLiteral(", "))));
    }

    // Each click writes false, "not collapsed", instead of turning the flag over; a quick second
    // click therefore cannot collapse the sidebar again.
    void chevronOnlyExpands()
    {
        QList<bool> written;
        ChevronButton chevron([&](bool value) { written << value; });
        chevron.click();
        chevron.click();
        QCOMPARE(written, (QList<bool>{false, false}));
    }

    void pageButtonsSetThePage_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<DashboardContentState>("page");
        QTest::newRow("control panel") << "Control Panel" << DashboardContentState::controlPanel;
        QTest::newRow("history") << "Suggestion history" << DashboardContentState::suggestions;
        QTest::newRow("settings") << "Settings" << DashboardContentState::settings;
    }
    void pageButtonsSetThePage()
    {
        QFETCH(QString, label);
        QFETCH(DashboardContentState, page);
        DashboardFixture f;
        // The account page is in none of the rows, so the first click changes the page in each of
        // them.
        f.dashboard.setContentState(DashboardContentState::account);
        DashboardSidebarView sidebar(f.env());
        QAbstractButton *button = sidebar.pageButton(label);
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), label);
        button->click();
        QCOMPARE(f.dashboard.contentState(), page);
        // A second click on the current page must leave it there; a button that toggled would fail
        // here.
        button->click();
        QCOMPARE(f.dashboard.contentState(), page);
        // Choosing a page leaves the form of the sidebar alone.
        QVERIFY(!f.dashboard.isSideMenuCollapsed());
    }

    void badgeLoadsTheUserAndOpensTheAccount()
    {
        DashboardFixture f;
        // With an empty last name the space between the two names remains, hence "Ada " with its
        // trailing blank below.
        f.users->user = signedInUser(QStringLiteral("Ada"), QString());
        UserInfoView badge(f.env());
        // The user is loaded through the event loop, so the badge shows the placeholder text until
        // drainEvents().
        QCOMPARE(badge.shownName(), QStringLiteral("n/a"));
        drainEvents();
        QCOMPARE(badge.shownName(), QStringLiteral("Ada ")); // joined as they are
        QCOMPARE(badge.portrait()->url(), std::optional<QUrl>(QUrl("https://quillderwaven.test/ada.png")));
        badge.click();
        QCOMPARE(f.dashboard.contentState(), DashboardContentState::account);

        // Not signed in: "n/a" and the placeholder, nothing else.
        DashboardFixture signedOut;
        UserInfoView none(signedOut.env());
        drainEvents();
        QCOMPARE(none.shownName(), QStringLiteral("n/a"));
        // No address at all, rather than an empty one, when nobody is signed in.
        QVERIFY(!none.portrait()->url());
    }

    // A badge that was rebuilt, or that read the user again, on each change of the dashboard would
    // flicker back to "n/a". The pointer, the name and the count of reads each rule that out.
    void badgeIsNotResetByUnrelatedChanges()
    {
        DashboardFixture f;
        f.users->user = signedInUser();
        DashboardView view(f.env());
        drainEvents();
        QPointer<UserInfoView> badge = view.sidebar()->findChild<UserInfoView *>();
        QVERIFY(badge);
        QCOMPARE(badge->shownName(), QStringLiteral("Ada Lovelace"));
        const int loads = f.users->reads;
        // The user behind the badge is replaced without telling it, so any reload would show up as
        // the new name.
        f.users->user = signedInUser(QStringLiteral("Grace"), QStringLiteral("Hopper"));
        f.dashboard.setContentState(DashboardContentState::suggestions);
        f.dashboard.setActive(true);
        f.dashboard.setCurrentApplication(ApplicationInfo{QStringLiteral("Mousepad"), std::nullopt});
        f.dashboard.setSideMenuCollapsed(false); // the same value
        drainEvents();
        QVERIFY(badge);
        QCOMPARE(badge->shownName(), QStringLiteral("Ada Lovelace"));
        // Equal counts mean that not even a read with an unseen result took place.
        QCOMPARE(f.users->reads, loads);
        // Collapsing drops the badge; expanding builds a new one, which loads again.
        f.dashboard.setSideMenuCollapsed(true);
        // The old badge is destroyed as the flag changes, with no events drained before the check.
        QVERIFY(!badge);
        f.dashboard.setSideMenuCollapsed(false);
        auto *fresh = view.sidebar()->findChild<UserInfoView *>();
        // The new badge begins with the placeholder and not with the name the old one had; the
        // draining after it brings the user set above.
        QCOMPARE(fresh->shownName(), QStringLiteral("n/a"));
        drainEvents();
        QCOMPARE(fresh->shownName(), QStringLiteral("Grace Hopper"));
    }

    void compactPortraitTakesThePhoto()
    {
        DashboardFixture f;
        f.users->user = signedInUser();
        // Built collapsed from the start, so no full badge has loaded the photo before.
        f.dashboard.setSideMenuCollapsed(true);
        DashboardSidebarView sidebar(f.env());
        drainEvents();
        auto *portrait = sidebar.findChild<kit::RoundPortrait *>();
        QVERIFY(portrait);
        QCOMPARE(portrait->url(), std::optional<QUrl>(QUrl("https://quillderwaven.test/ada.png")));
        // The compact form gets the photo without the badge: no UserInfoView exists in it.
        QVERIFY(!sidebar.findChild<UserInfoView *>());
    }

    // Rows with the same state and a different permission belong together: the switch, the banner
    // and the description follow the state alone. With awaitingPermissions the switch stays greyed
    // out even once the permission is there, until the monitor changes its state.
    void controlPanelMirrorsTheMonitor_data()
    {
        QTest::addColumn<MonitoringState>("state");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("description");
        QTest::newRow("disabled, no permission") << MonitoringState::disabled << false << false << false << true
                                                 << "Monitoring is turned off. Enable to detect text fields.";
        QTest::newRow("disabled, permission") << MonitoringState::disabled << true << false << false << true
                                              << "Monitoring is turned off. Enable to detect text fields.";
        QTest::newRow("enabled") << MonitoringState::enabled << true << false << true << true
                                 << "Actively monitoring text fields across applications.";
        QTest::newRow("paused") << MonitoringState::paused << true << false << false << true
                                << "Monitoring paused (screen locked).";
        QTest::newRow("awaiting, no permission") << MonitoringState::awaitingPermissions << false << true << false
                                                 << false << "Waiting for accessibility permissions to be granted.";
        QTest::newRow("awaiting, permission") << MonitoringState::awaitingPermissions << true << true << false << false
                                              << "Waiting for accessibility permissions to be granted.";
    }
    void controlPanelMirrorsTheMonitor()
    {
        QFETCH(MonitoringState, state);
        QFETCH(bool, permission);
        QFETCH(bool, banner);
        QFETCH(bool, on);
        QFETCH(bool, usable);
        QFETCH(QString, description);
        // Declared before the model, whose callbacks write into it.
        QStringList calls;
        ControlPanelModel model(recording(calls), SettingsCommand{QStringLiteral("/usr/bin/settings"), {}});
        ControlPanelView view(&model);
        model.receiveMonitoringState(state);
        model.receivePermission(permission);
        QCOMPARE(!view.banner()->isHidden(), banner);
        QCOMPARE(view.monitoringSwitch()->isChecked(), on);
        QCOMPARE(view.monitoringSwitch()->isEnabled(), usable);
        QCOMPARE(view.stateDescription()->text(), description);
        // This note follows the permission alone, whatever the state: it shows with monitoring
        // disabled as well.
        QCOMPARE(!view.permissionNote()->isHidden(), !permission);
        // The switch asks once, the other way round; a greyed-out one ignores the click.
        view.monitoringSwitch()->click();
        // The expected call is the opposite of what the switch shows: for "paused" the switch is
        // off, so the click asks to enable.
        QCOMPARE(calls, usable ? QStringList{on ? "disable" : "enable"} : QStringList());
        // The recording controls change no state, so a switch that kept its own toggled position
        // would show the wrong thing here.
        QCOMPARE(view.monitoringSwitch()->isChecked(), on); // still the monitor's state
        view.checkAgainButton()->click();
        // click() does not care that the banner is hidden, so this can be checked in every row.
        // Where the switch was greyed out it is the only call.
        QCOMPARE(calls.last(), QStringLiteral("refresh"));
    }

    // The switch on the real monitor (platform fakes): without the permission it falls back
    // to off and greys out; Check Again after granting starts monitoring.
    void controlPanelOnTheMonitor()
    {
        MonitorFixture fixture;
        // The permission is withheld before the monitor is made, so it does not start out from a
        // granted one.
        fixture.fakes.trust->trusted = false;
        // Made before the dashboard fixture and the view, so it is destroyed after the view that
        // watches it.
        auto monitor = fixture.makeManager();
        DashboardFixture f;
        DashboardEnvironment env = f.env();
        // Replaces the fixture's own monitor in this copy of the environment, so the page and the
        // header both follow the one made here.
        env.monitor = monitor.get();
        fixture.fakes.trust->trusted = false;
        DashboardView view(env);
        auto *panel = qobject_cast<ControlPanelView *>(view.contentArea()->page());
        QVERIFY(panel);
        QVERIFY(!panel->permissionNote()->isHidden());
        panel->monitoringSwitch()->click();
        // The click went through to the monitor, which refused to start without the permission;
        // the page then shows that state and not the position the click asked for.
        QCOMPARE(monitor->monitoringState(), MonitoringState::awaitingPermissions);
        QVERIFY(!panel->monitoringSwitch()->isChecked());
        QVERIFY(!panel->monitoringSwitch()->isEnabled());
        QVERIFY(!panel->banner()->isHidden());
        QCOMPARE(view.header()->statusText(), QStringLiteral("Inactive"));
        fixture.fakes.trust->trusted = true;
        // Granting alone does not reach the page in this test; it is the refresh behind this
        // button that makes the monitor look again and go on.
        panel->checkAgainButton()->click();
        QCOMPARE(monitor->monitoringState(), MonitoringState::enabled);
        QVERIFY(panel->monitoringSwitch()->isChecked());
        QVERIFY(panel->banner()->isHidden());
        QVERIFY(panel->permissionNote()->isHidden());
        QCOMPARE(view.header()->statusText(), QStringLiteral("Active"));
        // Off again: one call, the overlay state untouched.
        f.overlay.setActionToolState(ActionToolState::options);
        panel->monitoringSwitch()->click();
        QCOMPARE(monitor->monitoringState(), MonitoringState::disabled);
        // The menu's state was put at options just before, a value that a reset on switching off
        // would have changed.
        QCOMPARE(f.overlay.actionToolState(), ActionToolState::options);
        // Monitoring is off already, so this is a second call in a row; the events it may have
        // left are drained while the monitor and the fakes still exist.
        monitor->disableMonitoring();
        drainEvents();
    }

    void systemSettingsIsAFixedProgram_data()
    {
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // Both programs are there and GNOME's is taken, so the order of the search decides. The
        // KDE row has only the second.
        QTest::newRow("GNOME") << QStringList{"gnome-control-center", "systemsettings"}
                               << "/usr/bin/gnome-control-center" << QStringList{"universal-access"};
        QTest::newRow("KDE") << QStringList{"systemsettings"} << "/usr/bin/systemsettings" << QStringList{"kcm_access"};
        QTest::newRow("none") << QStringList{} << QString() << QStringList{};
    }
    void systemSettingsIsAFixedProgram()
    {
        QFETCH(QStringList, onPath);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // The search of the path is replaced by the row's list: a listed name becomes "/usr/bin/"
        // plus the name, any other gives an empty string, which means not found.
        const auto command = accessibilitySettingsCommand([&](const QString &name) {
            return onPath.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        });
        QCOMPARE(command.has_value(), !program.isEmpty());
        QList<SettingsCommand> launched;
        QStringList calls;
        // The launcher notes the command and reports success, so no program is started by the
        // test.
        ControlPanelModel model(recording(calls), command, [&](const SettingsCommand &c) {
            launched << c;
            return true;
        });
        ControlPanelView view(&model);
        // Brings up the banner, which holds the button and the advice checked below.
        model.receiveMonitoringState(MonitoringState::awaitingPermissions);
        QCOMPARE(!view.openSettingsButton()->isHidden(), command.has_value());
        // Without a settings program the banner says how to switch accessibility on.
        QCOMPARE(
            labelWith(view, QStringLiteral("This desktop has no accessibility settings to open. Switch accessibility "
                                           "on with the command \"gsettings set org.gnome.desktop.interface "
                                           "toolkit-accessibility true\", then choose Check Again.")) != nullptr,
            !command.has_value());
        // Called on the model directly in every row, since the button is hidden when there is no
        // command; the model must then launch nothing.
        model.openSystemSettings();
        if (command) {
            // Launched once, with the program and its arguments kept apart, so no shell has to
            // split a command line.
            QCOMPARE(launched, (QList<SettingsCommand>{SettingsCommand{program, arguments}}));
        } else {
            QVERIFY(launched.isEmpty());
        }
        // Opening the settings asks nothing of the monitor; that is left to Check Again.
        QVERIFY(calls.isEmpty());
    }

    void channelToolbarRunsItsCallbacks()
    {
        int first = 0, second = 0, added = 0;
        ChannelToolbarView toolbar(
            {{"a", "Alpha", QPixmap(), [&] { ++first; }}, {"b", "Beta", QPixmap(), [&] { ++second; }}},
            [&] { ++added; });
        QCOMPARE(toolbar.itemButtons().size(), 2);
        // Index 1 is "Beta", so only the second counter may move: the buttons stand in the order
        // of the items.
        toolbar.itemButtons().at(1)->click();
        toolbar.addButton()->click();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        QCOMPARE(added, 1);
        // With no items the add button is still there, so the first channel can be added.
        ChannelToolbarView empty({}, [&] { ++added; });
        QVERIFY(empty.itemButtons().isEmpty());
        QVERIFY(empty.addButton());
    }

    // The type is shown by its key as stored, not by a readable name.
    void suggestionRowShowsTheRawKey()
    {
        SuggestionRowView row(historyItem(1, QStringLiteral("FIX_GRAMMAR")));
        QVERIFY(labelWith(row, QStringLiteral("FIX_GRAMMAR")));
        QVERIFY(labelWith(row, QStringLiteral("suggested 1")));
    }

    void organisationCardCallsOnlyItsCallback_data()
    {
        QTest::addColumn<bool>("described");
        QTest::newRow("with description") << true;
        QTest::newRow("without description") << false;
    }
    void organisationCardCallsOnlyItsCallback()
    {
        QFETCH(bool, described);
        OrganisationModel m;
        m.uuid = QStringLiteral("org");
        // The name looks like markup and the description holds an ampersand; the labels' texts
        // must equal them character for character, with nothing escaped or removed.
        m.name = QStringLiteral("<i>Acme</i>");
        if (described)
            m.description = QStringLiteral("Rockets & more");
        QStringList calls;
        // The callbacks go in the order edit, delete, subscription, team, so a mix-up of two would
        // show in the list of calls.
        OrganisationCard card(Organisation(m), {[&] { calls << "edit"; }, [&] { calls << "delete"; },
                                                [&] { calls << "subscription"; }, [&] { calls << "team"; }});
        QStringList texts;
        for (const QLabel *label : card.findChildren<QLabel *>())
            texts << label->text();
        const QStringList wanted =
            described ? QStringList{"<i>Acme</i>", "Rockets & more"} : QStringList{"<i>Acme</i>"};
        // The whole list is compared: without a description there must be no label for it, not
        // even an empty one.
        QCOMPARE(texts, wanted);
        card.createSubscriptionButton()->click();
        QCOMPARE(calls, QStringList{"subscription"});
        card.createTeamButton()->click();
        // The list keeps the first call, so it shows that each click added just one entry.
        QCOMPARE(calls, (QStringList{"subscription", "team"}));
    }

    void deletePopupMessages()
    {
        // With an empty name the blanks on both sides of it remain, hence two spaces after
        // "project".
        QCOMPARE(popupDeleteMessage(PopupDeleteType::project, QString()),
                 QStringLiteral("This action cannot be undone. Once deleted all channels, messages and data in project "
                                " will be permanently removed."));
        // The name makes no difference to the photo's message.
        QCOMPARE(popupDeleteMessage(PopupDeleteType::photo, QStringLiteral("x")),
                 popupDeleteMessage(PopupDeleteType::photo, QString()));
        QCOMPARE(popupDeleteId(PopupDeleteType::channel), QStringLiteral("channel"));
        // The id starts with a small letter, unlike the type GoogleKey, so it cannot be taken from
        // the type's name as it stands.
        QCOMPARE(PopupType{PopupType::GoogleKey{}}.id(), QStringLiteral("googleKey"));
    }
};

QTEST_MAIN(DashboardTest)
#include "tst_dashboard.moc"
