#include "RoadSession.h"

#include "support/Waits.h"
#include "app/MainApp.h"
#include "ui/session/MainView.h"
#include "accessibility/AccessibilityManager.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "backend/AuthenticationManager.h"
#include "backend/UserNetworkService.h"
#include "core/Constants.h"
#include "domain/KeychainManager.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/session/AuthView.h"
#include "ui/session/TermsAndConditionsView.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSettings>
#include <QWidget>
#include <QTest>

namespace qw::test {

bool waitUntilAtRest(QWidget *widget)
{
    QWidget *window = widget->window();
    return QTest::qWaitForWindowExposed(window) &&
           waitUntilSteady(
               [widget, window] {
                   return std::pair(windowGeometry(window->winId()), widget->mapToGlobal(widget->rect().center()));
               },
               std::chrono::milliseconds(200), std::chrono::seconds(10)) &&
           widget->isVisible();
}

void click(QWidget *widget)
{
    // Where a click at its centre lands on it.
    QVERIFY(waitUntilAtRest(widget));
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                    QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
}

qint64 focusedPid()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
        .trimmed()
        .toLongLong();
}

bool keychainEmpty()
{
    try {
        KeychainManagerImpl::shared()->loadUserCredentials();
        return false;
    } catch (const std::exception &) {
    }
    // What the Secret Service holds, read anew.
    QByteArray data;
    return LibsecretBackend().copy(config::appDisplayName(), accountText(KeychainManagerKey::userCredentials), data) ==
           KeychainStatus::itemNotFound;
}

namespace {
// The keys of the settings file that name the backend and the analytics hosts.
const char *const pointedKeys[] = {"backend/api_origin", "backend/oidc_domain", "analytics/ga4_host",
                                   "analytics/posthog_host", "analytics/firebase_host"};

QSettings desktopSettings() { return QSettings(config::endpointSettingsFiles().first(), QSettings::IniFormat); }
} // namespace

bool RoadSession::listen()
{
    sinks.registerRoutes(server.httpServer());
    if (server.listen() == 0)
        return false;
    Pointed pointed{config::endpoints(), {}};
    config::Endpoints here = pointed.before;
    const QString origin = server.origin();
    here.apiOrigin = origin;
    here.oidcDomain = server.oidcDomain();
    here.ga4Host = origin + QStringLiteral("/ga4");
    here.postHogHost = origin + QStringLiteral("/posthog");
    here.firebaseHost = origin + QStringLiteral("/firebase");
    const QString values[] = {here.apiOrigin, here.oidcDomain, here.ga4Host, here.postHogHost, here.firebaseHost};
    QSettings settings = desktopSettings();
    for (int i = 0; i < int(std::size(pointedKeys)); ++i) {
        const QString key = QString::fromLatin1(pointedKeys[i]);
        if (settings.contains(key))
            pointed.settingsBefore.insert(key, settings.value(key));
        settings.setValue(key, values[i]);
    }
    settings.sync();
    config::useEndpoints(here);
    m_pointed = std::move(pointed);
    return settings.status() == QSettings::NoError;
}

RoadSession::~RoadSession()
{
    if (!m_pointed)
        return;
    QSettings settings = desktopSettings();
    for (const char *name : pointedKeys) {
        const QString key = QString::fromLatin1(name);
        if (m_pointed->settingsBefore.contains(key))
            settings.setValue(key, m_pointed->settingsBefore.value(key));
        else
            settings.remove(key);
    }
    config::useEndpoints(m_pointed->before);
}

ViewEnvironment RoadSession::servicesSigningInThroughTestBrowser()
{
    DependencyContainer &c = DependencyContainer::shared();
    browser = std::make_shared<TestBrowser>();
    c.registerFactory<UserNetworkService>([&c, b = browser] {
        return std::make_shared<UserNetworkServiceImpl>(c, [b] {
            return std::make_shared<IdentityProviderClient>(IdentityProviderSettings::fromBuildSettings(), b,
                                                            HttpTransportImpl::shared());
        });
    });
    ViewEnvironment services = ViewEnvironment::withDefaultServices();
    services.authentication = std::make_shared<AuthenticationManagerImpl>(c);
    return services;
}

void RoadSession::clickLogin(MainApp &app)
{
    QTRY_VERIFY_WITH_TIMEOUT(app.mainView() && app.mainView()->shownRoute() == MainRoute::login, 15000);
    auto *login = qobject_cast<AuthView *>(app.mainView()->shownScreen());
    QVERIFY(login);
    click(login->loginButton());
    QTRY_VERIFY_WITH_TIMEOUT(app.mainView()->shownRoute() == MainRoute::terms ||
                                 app.mainView()->shownRoute() == MainRoute::dashboard,
                             15000);
    QVERIFY(!keychainEmpty());
}

void RoadSession::acceptTerms(MainApp &app)
{
    auto *terms = qobject_cast<TermsAndConditionsView *>(app.mainView()->shownScreen());
    QVERIFY(terms);
    click(terms->acceptButton());
    QTRY_COMPARE_WITH_TIMEOUT(app.mainView()->shownRoute(), MainRoute::dashboard, 15000);
}

void RoadSession::signIn(MainApp &app)
{
    clickLogin(app);
    if (QTest::currentTestFailed())
        return;
    if (app.mainView()->shownRoute() == MainRoute::terms)
        acceptTerms(app);
}

void RoadSession::startMonitoring(MainApp &app)
{
    auto *dashboard = app.mainView()->findChild<DashboardView *>();
    QVERIFY(dashboard);
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->header()->button()->isVisible(), 5000);
    QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Start"));
    click(dashboard->header()->button());
    QTRY_VERIFY_WITH_TIMEOUT(app.accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);
}

} // namespace qw::test
