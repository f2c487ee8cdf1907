// The suggestion history against the development backend and a real store, on the test
// desktop: the page is scrolled with the mouse wheel until the whole history is loaded.
#include "../accessibility/DesktopSession.h"
#include "DevServer.h"
#include "backend/NetworkManager.h"
#include "backend/TokenRefresh.h"
#include "backend/URLSession.h"
#include "backend/UserNetworkService.h"
#include "backend/api/NetworkServices.h"
#include "core/DependencyContainer.h"
#include "core/Keychain.h"
#include "domain/KeychainManager.h"
#include "services/ProfileDomainService.h"
#include "services/SuggestionDomainService.h"
#include "services/UserDomainService.h"
#include "services/UserPreferencesDomainService.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "ui/action/OverlayStateModel.h"
#include "ui/dashboard/DashboardStateModel.h"
#include "ui/dashboard/SuggestionsPageModel.h"
#include "ui/dashboard/SuggestionsView.h"
#include "ui/kit/ViewEnvironment.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace qw;
using dev::SeedIds;
using test::awaitTask;

namespace {
class DevRenewal final : public TokenRenewalClient {
public:
    explicit DevRenewal(dev::DevServer *server) : server(server) {}
    dev::DevServer *server;
    QCoro::Task<RenewedTokens> renew(QString) override { co_return RenewedTokens{server->mintAccessToken(), std::nullopt}; }
};

class NoUserNetwork final : public UserNetworkService {
public:
    UserAPIResponse record;
    QCoro::Task<UserAPIResponse> login(CancellationToken) override { co_return record; }
    QCoro::Task<> logout() override { co_return; }
    QCoro::Task<UserAPIResponse> getUser() override { co_return record; }
    QCoro::Task<UserAPIResponse> refreshCredentials() override { co_return record; }
};
} // namespace

class HistoryDesktopTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    dev::DevServer server;
    std::shared_ptr<PersistenceManagerImpl> store;
    std::shared_ptr<KeychainManagerImpl> keychain;
    DependencyContainer container;

private slots:
    void initTestCase()
    {
        if (!test::desktopAvailable())
            QSKIP("needs the test desktop");
        KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
        KeychainStore::shared().generateEncryptionKey();
        keychain = std::make_shared<KeychainManagerImpl>();
        QVERIFY(server.listen());
        store = std::make_shared<PersistenceManagerImpl>(dir.filePath(QStringLiteral("store.sqlite")));
        DependencyContainer *c = &container;
        const QString base = server.apiBaseURL();
        auto renewal = std::make_shared<DevRenewal>(&server);
        auto refresh = std::make_shared<TokenRefreshManager>(keychain, [renewal] { return renewal; });
        auto network = std::make_shared<NetworkManagerImpl>(std::make_shared<QtNetworkSession>(), keychain, refresh);
        auto users = std::make_shared<NoUserNetwork>();
        c->registerSingleton<PersistenceManager>(store);
        c->registerSingleton<KeychainManager>(keychain);
        c->registerSingleton<NetworkManager>(network);
        c->registerFactory<SuggestionNetworkService>([c, base] { return std::make_shared<SuggestionNetworkServiceImpl>(*c, base); });
        c->registerFactory<ProfileNetworkService>([c, base] { return std::make_shared<ProfileNetworkServiceImpl>(*c, base); });
        c->registerFactory<UserNetworkService>([users] { return users; });
        c->registerFactory<UserDomainService>([c] { return std::make_shared<UserDomainServiceImpl>(*c); });
        c->registerFactory<ProfileDomainService>([c] { return std::make_shared<ProfileDomainServiceImpl>(*c); });
        c->registerFactory<UserPreferencesDomainService>([c] { return std::make_shared<UserPreferencesDomainServiceImpl>(*c); });

        // A signed-in user with a stored user record.
        UserAPIResponse r;
        r.id = server.user().sub;
        r.firstName = "Ada";
        r.lastName = "Lovelace";
        r.accessToken = server.mintAccessToken();
        r.refreshToken = "dev-refresh";
        r.createdAt = r.updatedAt = QDateTime::currentDateTimeUtc();
        keychain->saveUserCredentials(r);
        users->record = r;
        awaitTask(store->create(r.toDomain(server.profileFor(r.id).id, std::nullopt)));
    }

    void scrollingLoadsTheWholeHistoryInOrder()
    {
        auto service = std::make_shared<SuggestionDomainServiceImpl>(container);
        // The backend holds the seeded suggestion and eight more: five pages of two.
        for (int i = 0; i < 8; ++i)
            awaitTask(service->analyzeText(QStringLiteral("draft number %1 with a typo teh").arg(i), SeedIds::suggestionGroup,
                                           SeedIds::team, QStringLiteral("FIX_GRAMMAR"), QStringLiteral("Mousepad")));
        QStringList expected;
        for (const auto &s : server.suggestions())
            expected << s.id;
        QCOMPARE(expected.size(), 9);

        DashboardStateModel dashboard;
        OverlayStateModel overlay;
        ViewEnvironment env;
        env.dashboardState = &dashboard;
        env.overlayState = &overlay;
        env.persistence = store.get();
        env.suggestions = service;
        SuggestionsView view(env);
        view.setWindowTitle(QStringLiteral("History"));
        view.resize(640, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(view.shownArea(), QStringLiteral("list"), 10000);
        QVERIFY(view.shownCards() < 9);

        // A person scrolls with the wheel over the list until nothing more comes.
        const QPoint centre = view.mapToGlobal(view.rect().center());
        test::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
        for (int i = 0; i < 60 && (view.shownCards() < 9 || view.spinnerRow()); ++i) {
            test::run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("5"),
                                                  QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("5")});
            QTest::qWait(400);
        }
        QCOMPARE(view.shownCards(), 9);
        QVERIFY(!view.spinnerRow());
        QStringList shown;
        for (const Suggestion &s : view.model()->suggestions())
            shown << s.model.uuid;
        QCOMPARE(shown, expected);   // each once, in the backend's order
        QCOMPARE(int(awaitTask(store->fetchAll<Suggestion>()).size()), 9);
        QDir().mkpath(QStringLiteral("screenshots"));
        view.grab().save(QStringLiteral("screenshots/history_desktop.png"));
    }
};

QTEST_MAIN(HistoryDesktopTest)
#include "tst_historydesktop.moc"
