// The suggestion history against the development backend and a real store, on the test
// desktop: the page is scrolled with the mouse wheel until the whole history is loaded.
#include "../accessibility/DesktopSession.h"
#include "accessibility/TextInjectionService.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "services/SuggestionDomainService.h"
#include "support/DevBackend.h"
#include "support/FakeUserNetwork.h"
#include "support/FakeInjection.h"
#include "ui/floating/ActionMenuState.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/dashboard/DashboardStateModel.h"
#include "ui/pages/SuggestionsPageModel.h"
#include "ui/pages/SuggestionsView.h"
#include "ui/dashboard/DashboardEnvironment.h"
#include "support/Screenshots.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using dev::SeedIds;
using test::awaitTask;

namespace {
QStringList uuidsOf(const QList<Suggestion> &list)
{
    QStringList out;
    for (const Suggestion &s : list)
        out << s.model.uuid;
    return out;
}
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
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        keychain = std::make_shared<KeychainManagerImpl>();
        QVERIFY(server.listen());
        store = std::make_shared<PersistenceManagerImpl>(dir.filePath(QStringLiteral("store.sqlite")));
        auto users = std::make_shared<test::FakeUserNetwork>();
        test::registerDevBackend(container, server, store, keychain);
        container.registerFactory<UserNetworkService>([users] { return users; });
        const UserAPIResponse r = test::signedInRecord(server, *keychain);
        users->record = r;
        awaitTask(store->create(r.toDomain(server.profileFor(r.id).id, std::nullopt)));
    }

    // A view that goes cancels its pending loads; they end on a posted wake-up, delivered here.
    void cleanup() { QCoreApplication::sendPostedEvents(); }

    void scrollingLoadsTheWholeHistoryInOrder()
    {
        auto service = std::make_shared<SuggestionDomainServiceImpl>(container);
        // The backend holds the seeded suggestion and eight more: five pages of two.
        for (int i = 0; i < 8; ++i)
            awaitTask(service->analyzeText(QStringLiteral("draft number %1 with a typo teh").arg(i),
                                           SeedIds::suggestionGroup, SeedIds::team, QStringLiteral("FIX_GRAMMAR"),
                                           QStringLiteral("Mousepad")));
        QStringList expected;
        for (const auto &s : server.suggestions())
            expected << s.id;
        QCOMPARE(expected.size(), 9);

        DashboardStateModel dashboard;
        OverlayStateModel overlay;
        DashboardEnvironment env;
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
        test::run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
        for (int i = 0; i < 60 && (view.shownCards() < 9 || view.spinnerRow()); ++i) {
            const int cards = view.shownCards();
            const bool spinner = view.spinnerRow();
            test::run(QStringLiteral("xdotool"),
                      {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("5"),
                       QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("5")});
            // The wheel brought a page or its spinner; at the end of the list nothing comes.
            (void)QTest::qWaitFor([&] { return view.shownCards() != cards || bool(view.spinnerRow()) != spinner; },
                                  2000);
        }
        QCOMPARE(view.shownCards(), 9);
        QVERIFY(!view.spinnerRow());
        QCOMPARE(uuidsOf(view.model()->suggestions()), expected); // each once, in the backend's order
        QCOMPARE(int(awaitTask(store->fetchAll<Suggestion>()).size()), 9);
        test::saveTestScreenshot(QStringLiteral("history_desktop"), view.grab());
    }

    // "Agree & Update" in the action menu, then the history: the rewrite is its first card.
    void anAcceptedRewriteAppearsInTheHistory()
    {
        auto service = std::make_shared<SuggestionDomainServiceImpl>(container);
        awaitTask(service->fetchSuggestionTypes());
        auto injection = std::make_shared<test::FakeInjection>();
        OverlayStateModel overlay;
        ActionMenuServices services;
        services.suggestions = service;
        services.profiles = container.resolve<ProfileDomainService>();
        services.userPreferences = container.resolve<UserPreferencesDomainService>();
        services.textInjection = injection;
        services.store = store.get();
        ActionMenuState menu(overlay, {}, services);
        ElementInfo field;
        field.text = QStringLiteral("we was late again");
        field.applicationName = QStringLiteral("Mousepad");
        field.frame = QRectF(100, 100, 200, 20);
        field.isSelectedText = true;
        overlay.setElementInfo(field);
        menu.openOptions();
        QTRY_VERIFY_WITH_TIMEOUT(!menu.enabledSuggestionTypes().isEmpty(), 10000);
        const SuggestionType type = menu.enabledSuggestionTypes().first();
        QSignalSpy requested(&menu, &ActionMenuState::requestFinished);
        menu.requestSuggestion(type);
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 10000);
        const QString rewrite = dev::DevServer::rewrite(type.model.typeKey, field.text);
        QCOMPARE(menu.actionText(), rewrite);
        QSignalSpy applied(&menu, &ActionMenuState::applyFinished);
        menu.applySuggestion();
        QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 10000);
        QCOMPARE(injection->written(), QStringList{rewrite});

        DashboardStateModel dashboard;
        DashboardEnvironment env;
        env.dashboardState = &dashboard;
        env.overlayState = &overlay;
        env.persistence = store.get();
        env.suggestions = service;
        SuggestionsView view(env);
        view.resize(640, 420);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(view.shownArea(), QStringLiteral("list"), 10000);
        const Suggestion first = view.model()->suggestions().first();
        QCOMPARE(first.model.originalText, field.text);
        QCOMPARE(first.model.suggestedText, rewrite);
        QCOMPARE(first.model.application, QStringLiteral("Mousepad"));
        QCOMPARE(view.model()->suggestionName(first.model.suggestionType), type.displayName());
    }
};

QTEST_MAIN(HistoryDesktopTest)
#include "tst_historydesktop.moc"
