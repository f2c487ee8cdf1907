// The dashboard and its pages in their states, over the tests' services and a gallery-local store.
#include "Gallery.h"
#include "core/Async.h"
#include "core/Keychain.h"
#include "support/FakeSuggestions.h"
#include "support/FakeUsers.h"
#include "support/MemorySecretBackend.h"
#include "store/PersistenceManagerImpl.h"
#include "ui/floating/OverlayStateModel.h"
#include "accessibility/AccessibilityMonitor.h"
#include "ui/dashboard/DashboardContentAreaView.h"
#include "ui/dashboard/DashboardStateModel.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/DisplayComponents.h"
#include "ui/pages/SuggestionsView.h"
#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"
#include "ui/dashboard/DashboardEnvironment.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/pages/OrganisationCard.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

using namespace qw;

// Gives the same suggestion for the same number, so pictures do not change between runs. The
// remainder by 4 picks the texts, odd or even picks type and application, and n is added to a
// fixed time: sample(5) has the second pair of texts, FIX_GRAMMAR, Mousepad and second 1700000005.
// n must not be negative, since a negative remainder would index before the arrays.
Suggestion sample(int n)
{
    // Both arrays are read with one index, so a text and its rewrite must stay at the same place,
    // and the 4 in the remainders must match their length.
    static const char *const originals[] = {"pls send teh report by friday", "i think we should of met earlier",
                                            "Their going to love this feature", "can u check the numbers"};
    static const char *const rewrites[] = {"Please send the report by Friday.", "I think we should have met earlier.",
                                           "They're going to love this feature.", "Could you check the numbers?"};
    SuggestionModel m;
    m.uuid = QStringLiteral("gallery-%1").arg(n);
    m.originalText = QString::fromLatin1(originals[n % 4]);
    m.suggestedText = QString::fromLatin1(rewrites[n % 4]);
    m.suggestionType = n % 2 ? QStringLiteral("FIX_GRAMMAR") : QStringLiteral("IMPROVE_WRITING");
    m.application = n % 2 ? QStringLiteral("Mousepad") : QStringLiteral("Firefox");
    m.createdAt = QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC);
    return Suggestion(m);
}

// Texts a card must show whole: about 600 characters with one unbroken run longer than a
// line, and one of several lines.
QList<Suggestion> wrappingSamples()
{
    Suggestion longText = sample(0);
    longText.model.uuid = QStringLiteral("gallery-long");
    QString original;
    // Six copies of the 87-character phrase reach 522 characters; the next step cuts them back to
    // 480.
    while (original.size() < 480)
        original +=
            QStringLiteral("the quarterly report needs a clearer summary and the figures should match the appendix ");
    // 480 characters, a space, 24 of address and 95 of filler make exactly 600, and the last 119
    // have no space at which to wrap.
    original = original.left(480) + QStringLiteral(" https://example.invalid/") + QString(95, QLatin1Char('x'));
    longText.model.originalText = original;
    // The first 400 characters end before the address, so only the original carries the unbroken
    // run.
    longText.model.suggestedText =
        QStringLiteral("The quarterly report needs a clearer summary, and its figures should "
                       "match the appendix. ") +
        original.left(400);
    Suggestion lines = sample(1);
    lines.model.uuid = QStringLiteral("gallery-lines");
    // Original and rewrite both have six lines, two of them empty, so a card has to honour line
    // breaks as well as wrap.
    lines.model.originalText =
        QStringLiteral("Dear team,\n\nthe meeting moves to thursday\nplease bring the numbers\n\nthanks");
    lines.model.suggestedText =
        QStringLiteral("Dear team,\n\nThe meeting moves to Thursday.\nPlease bring the numbers.\n\nThanks");
    lines.model.application = QStringLiteral("Mousepad");
    // The three keep the times of samples 0, 1 and 2, one second apart, so sorting by time gives a
    // definite order.
    return {longText, lines, sample(2)};
}

// Holds the state models and the store of one picture.
class Holder : public QWidget {
public:
    Holder()
    {
        // Done once per process: the stores of all pictures share one key, and a later Holder does
        // not replace it under an earlier one.
        static const bool keyed = [] {
            KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
            KeychainStore::shared().generateEncryptionKey();
            return true;
        }();
        Q_UNUSED(keyed);
        // The folder is shared but the counter gives each Holder a file of its own,
        // gallery-1.sqlite, gallery-2.sqlite and so on, so one picture's rows do not turn up in
        // another.
        static QTemporaryDir dir;
        static int n = 0;
        // The store and the two state models are children of the holder and are deleted with it;
        // env only points at them.
        store = new PersistenceManagerImpl(dir.filePath(QStringLiteral("gallery-%1.sqlite").arg(++n)), this);
        env.dashboardState = new DashboardStateModel(this);
        env.overlayState = new OverlayStateModel(this);
        env.persistence = store;
        // env shares this object with the member, so a count or gate set through the holder later
        // on reaches the service the views use.
        env.suggestions = suggestions;
        auto users = std::make_shared<test::FakeUsers>();
        users->user = test::testUser();
        env.users = users;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // A page on its own lies on the dashboard's background, as in the main window.
        applyDashboardWindowStyle(this);
    }
    // A held load keeps its service and the service keeps the load: let it end with the picture.
    ~Holder() override { suggestions->gate.release(); }
    // Adding w to the layout makes the holder its parent, so the holder owns it from here on.
    void put(QWidget *w) { layout()->addWidget(w); }
    // Stores samples 0 to count - 1; a count of 0 saves an empty list.
    void storeSamples(int count)
    {
        QList<Suggestion> list;
        for (int i = 0; i < count; ++i)
            list << sample(i);
        storeAll(list);
    }
    // Returns only once the rows are saved, so a view built afterwards finds them at its first
    // load. It turns the event loop while it waits, because a suspended save may need it to
    // resume.
    void storeAll(const QList<Suggestion> &list)
    {
        bool done = false;
        // The closure needs a name: the coroutine reaches list and done through it, and a
        // temporary closure would be gone after the first suspension.
        auto run = [&]() -> QCoro::Task<> {
            co_await store->saveAll(list);
            done = true;
        };
        // The returned task is dropped. A QCoro task starts at once and runs on without its
        // handle, so the flag is what tells that it has ended.
        run();
        while (!done)
            QCoreApplication::processEvents();
    }

    PersistenceManagerImpl *store;
    // Answers from what the gallery put in the store (the service stores nothing itself); a held
    // gate keeps the first load running until the picture goes.
    std::shared_ptr<test::FakeSuggestions> suggestions = std::make_shared<test::FakeSuggestions>();
    DashboardEnvironment env;
};

// The state model is filled before the view is built on it, so the dashboard starts out in the
// wanted state instead of changing to it while the picture settles.
std::unique_ptr<QWidget> dashboard(bool collapsed, DashboardContentState page = DashboardContentState::controlPanel)
{
    auto holder = std::make_unique<Holder>();
    holder->env.dashboardState->setSideMenuCollapsed(collapsed);
    holder->env.dashboardState->setContentState(page);
    holder->put(new DashboardView(holder->env, holder.get()));
    // Calling resize also marks the widget as resized, which is what makes the gallery keep this
    // size; without it the window would be fitted to its content. The other builders here rely on
    // the same mark.
    holder->resize(900, 600);
    return holder;
}

// stored is the number of rows saved and total the number of groups the service reports. They are
// separate so that a page can claim more than it holds, as with 4 stored out of 6. hang holds the
// service's gate, which leaves the page loading.
std::unique_ptr<QWidget> history(int stored, qint64 total, bool hang)
{
    auto holder = std::make_unique<Holder>();
    holder->storeSamples(stored);
    // Count and gate are set before the view exists, so its first load already meets them.
    holder->suggestions->groupCount = total;
    holder->suggestions->gate.held = hang;
    holder->put(new SuggestionsView(holder->env, holder.get()));
    holder->resize(660, 560);
    return holder;
}

// The service reports just as many groups as were stored, three, so here nothing is left to load.
// The picture is 900 high, against 560 for the short samples, because the long texts make tall
// cards.
std::unique_ptr<QWidget> wrappingHistory(int width)
{
    auto holder = std::make_unique<Holder>();
    const QList<Suggestion> list = wrappingSamples();
    holder->storeAll(list);
    holder->suggestions->groupCount = list.size();
    holder->put(new SuggestionsView(holder->env, holder.get()));
    holder->resize(width, 900);
    return holder;
}

// With settingsProgram false the command stays empty, and the model is told that there is no
// program for the system's settings.
std::unique_ptr<QWidget> controlPanel(MonitoringState state, bool permission, bool settingsProgram)
{
    auto holder = std::make_unique<Holder>();
    std::optional<SettingsCommand> command;
    if (settingsProgram)
        command = SettingsCommand{QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}};
    // The launcher callback only reports success, so nothing is started from a picture. The holder
    // is the model's parent and deletes it.
    auto *model = new ControlPanelModel(
        {}, command, [](const SettingsCommand &) { return true; }, holder.get());
    model->receiveMonitoringState(state);
    model->receivePermission(permission);
    holder->put(new ControlPanelView(model, holder.get()));
    holder->resize(660, 460);
    return holder;
}

// A monitor that holds one state, as the engine would publish it in a Wayland session.
class GalleryMonitor final : public AccessibilityMonitor {
public:
    GalleryMonitor(MonitoringState state, WindowOriginStatus origins, QString application, bool permission,
                   QObject *parent)
        : AccessibilityMonitor(parent), m_state(state),
          m_origins(origins), m_application{std::move(application), std::nullopt}, m_permission(permission)
    {}
    MonitoringState monitoringState() const override { return m_state; }
    bool hasAccessibilityPermission() const override { return m_permission; }
    const ApplicationInfo &applicationInfo() const override { return m_application; }
    // The three requests do nothing, so a view that asks for a change while it settles cannot move
    // the picture out of its state.
    void enableMonitoring() override {}
    void disableMonitoring() override {}
    void refreshPermissionState() override {}
    bool isWaylandSession() const override { return true; }
    WindowOriginStatus windowOriginStatus() const override { return m_origins; }

private:
    MonitoringState m_state;
    WindowOriginStatus m_origins;
    ApplicationInfo m_application;
    bool m_permission;
};

// The whole dashboard in a Wayland session: the header and the control panel both say it.
std::unique_ptr<QWidget> waylandDashboard(MonitoringState state, WindowOriginStatus origins, bool permission = true)
{
    auto holder = std::make_unique<Holder>();
    // Only the state whose front window cannot be seen names Text Editor; the others name
    // Mousepad, the picture of an XWayland window among them.
    const QString application =
        state == MonitoringState::frontNotVisible ? QStringLiteral("Text Editor") : QStringLiteral("Mousepad");
    // Put into env before the dashboard is built from it. The holder is the monitor's parent, so
    // it goes with the picture.
    holder->env.monitor = new GalleryMonitor(state, origins, application, permission, holder.get());
    holder->put(new DashboardView(holder->env, holder.get()));
    holder->resize(900, 720);
    return holder;
}

// Each entry pairs what the monitor does with what is known about window positions. The
// switched-off extension appears under five monitoring states, so those pictures show what the
// state alone changes. With no time given, each settles for the default 50 ms.
const gallery::Registration waylandFrame(
    QStringLiteral("dashboard-wayland"),
    {{QStringLiteral("places-told"),
      [] { return waylandDashboard(MonitoringState::enabled, WindowOriginStatus::available); }},
     {QStringLiteral("asking-the-compositor"),
      [] { return waylandDashboard(MonitoringState::enabled, WindowOriginStatus::starting); }},
     {QStringLiteral("monitoring-off-extension-off"),
      [] { return waylandDashboard(MonitoringState::disabled, WindowOriginStatus::gnomeExtensionDisabled); }},
     {QStringLiteral("xwayland-front-extension-off"),
      [] { return waylandDashboard(MonitoringState::enabled, WindowOriginStatus::gnomeExtensionDisabled); }},
     {QStringLiteral("native-front-extension-off"),
      [] { return waylandDashboard(MonitoringState::frontNotVisible, WindowOriginStatus::gnomeExtensionDisabled); }},
     {QStringLiteral("native-front-extension-not-installed"),
      [] {
          return waylandDashboard(MonitoringState::frontNotVisible, WindowOriginStatus::gnomeExtensionNotInstalled);
      }},
     {QStringLiteral("native-front-extension-needs-login"),
      [] { return waylandDashboard(MonitoringState::frontNotVisible, WindowOriginStatus::gnomeExtensionNeedsLogin); }},
     {QStringLiteral("native-front-extension-outdated"),
      [] { return waylandDashboard(MonitoringState::frontNotVisible, WindowOriginStatus::gnomeExtensionOutdated); }},
     {QStringLiteral("native-front-extension-failed"),
      [] { return waylandDashboard(MonitoringState::frontNotVisible, WindowOriginStatus::gnomeExtensionFailed); }},
     {QStringLiteral("native-front-kwin-refused"),
      [] { return waylandDashboard(MonitoringState::frontNotVisible, WindowOriginStatus::kwinScriptRefused); }},
     {QStringLiteral("native-front-other-compositor"),
      [] { return waylandDashboard(MonitoringState::frontNotVisible, WindowOriginStatus::unsupportedCompositor); }},
     {QStringLiteral("paused"),
      [] { return waylandDashboard(MonitoringState::paused, WindowOriginStatus::gnomeExtensionDisabled); }},
     {QStringLiteral("awaiting-permission"), [] {
          // The one entry that passes false for the permission, to agree with a monitor that is
          // still waiting for it.
          return waylandDashboard(MonitoringState::awaitingPermissions, WindowOriginStatus::gnomeExtensionDisabled,
                                  false);
      }}});

// These dashboards have no monitor put into env, unlike the Wayland ones. Picture files are named
// page, hyphen, state, so a state called wayland-paused here would overwrite the picture of paused
// on the dashboard-wayland page.
const gallery::Registration
    frame(QStringLiteral("dashboard"),
          {{QStringLiteral("sidebar-expanded"), [] { return dashboard(false); }},
           {QStringLiteral("sidebar-collapsed"), [] { return dashboard(true); }},
           {QStringLiteral("settings"), [] { return dashboard(false, DashboardContentState::settings); }},
           {QStringLiteral("account"), [] { return dashboard(false, DashboardContentState::account); }}});

// The last number is the settling time in milliseconds. The pages that must finish reading get 500
// or 600; the held load gets 100, as its answer does not come before the picture is taken.
const gallery::Registration
    historyPage(QStringLiteral("dashboard-history"),
                {{QStringLiteral("empty"), [] { return history(0, 0, false); }, 500},
                 {QStringLiteral("loading"), [] { return history(0, 4, true); }, 100},
                 {QStringLiteral("full"), [] { return history(4, 6, false); }, 600},
                 {QStringLiteral("long-and-multiline"), [] { return wrappingHistory(660); }, 600},
                 {QStringLiteral("long-and-multiline-narrow"), [] { return wrappingHistory(380); }, 600}});

// The two flags are the permission and the presence of a settings program. The last two entries
// differ only in the second flag, so any difference between their pictures comes from the missing
// program.
const gallery::Registration controlPanelPage(
    QStringLiteral("dashboard-control-panel"),
    {{QStringLiteral("with-accessibility"), [] { return controlPanel(MonitoringState::disabled, true, true); }},
     {QStringLiteral("monitoring"), [] { return controlPanel(MonitoringState::enabled, true, true); }},
     {QStringLiteral("without-accessibility"),
      [] { return controlPanel(MonitoringState::awaitingPermissions, false, true); }},
     {QStringLiteral("without-settings-program"),
      [] { return controlPanel(MonitoringState::awaitingPermissions, false, false); }}});

const gallery::Registration components(
    QStringLiteral("dashboard-components"),
    {{QStringLiteral("cards-and-rows"), [] {
          auto holder = std::make_unique<Holder>();
          auto *w = new QWidget(holder.get());
          auto *column = new QVBoxLayout(w);
          column->setContentsMargins(16, 16, 16, 16);
          column->setSpacing(12);
          // Made without a parent, since addLayout hands it to the column further down; the cards
          // in it get w as their parent directly.
          auto *stats = new QHBoxLayout;
          stats->addWidget(new StatCardView(QStringLiteral("Suggestions"), QStringLiteral("42"),
                                            QStringLiteral("tools-check-spelling"), kit::palette::accentBlue(), w));
          stats->addWidget(new StatusIndicator(QStringLiteral("Application"), QStringLiteral("Mousepad"),
                                               QStringLiteral("utilities-terminal"), w));
          column->addLayout(stats);
          column->addWidget(new SuggestionRowView(sample(2), w));
          // One channel has an image and the other an empty pixmap, so both forms of the entry are
          // in the picture.
          column->addWidget(
              new ChannelToolbarView({{QStringLiteral("general"),
                                       QStringLiteral("General"),
                                       kit::image(QStringLiteral("logo_mid"), QSizeF(20, 20)),
                                       {}},
                                      {QStringLiteral("drafts"), QStringLiteral("Drafts"), QPixmap(), {}}},
                                     {}, w));
          // Takes up the spare height, so the rows above are not spread over the whole 360 pixels.
          column->addStretch(1);
          holder->put(w);
          holder->resize(640, 360);
          // The gallery gets a plain QWidget pointer, but deleting through it still runs ~Holder
          // and so releases the gate, because QWidget's destructor is virtual.
          return std::unique_ptr<QWidget>(std::move(holder));
      }}});

} // namespace

namespace {
// Holder can be used here because all unnamed namespaces of one source file are the same
// namespace.
const qw::gallery::Registration
    organisation(QStringLiteral("screens-organisation-card"),
                 {{QStringLiteral("with-description"), [] {
                       qw::OrganisationModel m;
                       m.uuid = QStringLiteral("org");
                       m.name = QStringLiteral("Acme Writers");
                       m.description = QStringLiteral("The editorial team of the spring issue");
                       auto holder = std::make_unique<Holder>();
                       auto *w = new QWidget(holder.get());
                       auto *column = new QVBoxLayout(w);
                       column->setContentsMargins(24, 24, 24, 24);
                       column->addWidget(new qw::OrganisationCard(qw::Organisation(m), {}, w));
                       // The second card gets a description that is absent, not merely empty. The
                       // model is reused, so both cards have the uuid org.
                       m.description.reset();
                       m.name = QStringLiteral("Solo");
                       column->addWidget(new qw::OrganisationCard(qw::Organisation(m), {}, w));
                       column->addStretch(1);
                       holder->put(w);
                       holder->resize(480, 320);
                       return std::unique_ptr<QWidget>(std::move(holder));
                   }}});
} // namespace
