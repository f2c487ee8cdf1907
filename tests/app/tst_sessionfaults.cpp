// The session's faults and the requests' ends through the real program on the test desktop,
// against the development backend: each fault says its reason where the user looks, read from
// the page and from the log (once): a renewal the provider refuses, on the dashboard and while
// the floating menu waits for an answer (the main window comes forward to say it); an unlock of
// the keyring dismissed while the sign-in is kept (the browser's page told the same, one prompt
// for the click). An analysis whose answer trickles in ends as a time-out within the request's
// bound, and one the user leaves (typing over the selection) ends its exchange: the backend sees
// both connections closed by the program.
#include "support/Waits.h"
#include "RoadSession.h"
#include "app/MainApp.h"
#include "backend/HttpTransport.h"
#include "backend/NetworkManager.h"
#include "backend/TokenRefresh.h"
#include "core/Keychain.h"
#include "domain/KeychainManager.h"
#include "support/LogCapture.h"
#include "support/MemorySecretBackend.h"
#include "ui/dashboard/DashboardSidebarView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/floating/ActionView.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/session/AuthView.h"
#include "ui/session/MainView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>

#include <atomic>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);
const QString firstLine = QStringLiteral("A first line stays as it is");
const QString secondLine = QStringLiteral("brave words on the second line");
const QString word = QStringLiteral("brave");
// The whole bound of a request in this test: a trickling answer outlasts it, never stalling
// long enough for the time-out between bytes.
constexpr auto requestBound = 3s;

QString noticeOf(MainApp &app)
{
    auto *login = qobject_cast<AuthView *>(app.mainView()->shownScreen());
    return login && login->failureLabel()->isVisible() ? login->failureLabel()->text() : QString();
}
} // namespace

class SessionFaultsTest : public SignedInProgramTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        // The program's requests with a short whole bound, so that a trickle outlasts it soon.
        DependencyContainer::shared().registerSingleton<NetworkManager>(
            std::make_shared<NetworkManagerImpl>(std::make_shared<HttpTransportImpl>(requestBound),
                                                 KeychainManagerImpl::shared(), TokenRefreshManager::shared()));
        startMonitoringSignedIn(QStringLiteral("calm"));
    }

    // The answer comes a byte at a time: the request ends as a time-out once its bound has
    // passed, the menu leaves its waiting, the log says so in the request's words, and the
    // backend sees the program close the connection.
    void tricklingAnswerTimesOut()
    {
        EditorRow row;
        if (const QString skip = openWithWordSelected(row); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        const int left = session.server.abandonedAnswers();
        session.server.failRoute(QStringLiteral("analyze"), dev::RouteFailure{0, 0ms, false, 1, 100ms});
        const FailuresCleared restore{session.server};
        LogCapture log(QStringLiteral("org.quillderwaven.*.debug=true"));
        if (!chooseTemplate(row.editorPid, QStringLiteral("Fix Grammar")))
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::loading, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(app->overlayStateModel().actionToolState() != ActionToolState::loading, 15000);
        // The server hears of the closed connection when its own socket next reads.
        QTRY_COMPARE_WITH_TIMEOUT(session.server.abandonedAnswers(), left + 1, 10000);
        QCOMPARE(log.lines().filter(QStringLiteral("Request failed: The request timed out.")).size(), 1);
        QCOMPARE(app->mainView()->shownRoute(), MainRoute::dashboard); // no sign-out for a time-out
    }

    // The user types over the selection while the answer is held back: the exchange ends at
    // once, long before the backend would have answered.
    void leftAnalysisEndsItsExchange()
    {
        EditorRow row;
        if (const QString skip = openWithWordSelected(row); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        const int left = session.server.abandonedAnswers();
        session.server.failRoute(QStringLiteral("analyze"), dev::RouteFailure{0, 30s, false, 1});
        const FailuresCleared restore{session.server};
        LogCapture log(QStringLiteral("org.quillderwaven.*.debug=true"));
        if (!chooseTemplate(row.editorPid, QStringLiteral("Fix Grammar")))
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::loading, 3000);
        // The request is at the backend.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(session.server.requests().cbegin(), session.server.requests().cend(),
                                             [](const dev::RecordedRequest &r) { return r.route == "analyze"; }),
                                 5000);
        // Left long before the backend's answer would come: counted only if the program closes.
        keys({QStringLiteral("z"), QStringLiteral("z")});
        QTRY_COMPARE_WITH_TIMEOUT(session.server.abandonedAnswers(), left + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app->overlayStateModel().actionToolState() != ActionToolState::loading, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            log.lines().filter(QStringLiteral("Request failed: The request was cancelled.")).size(), 1, 5000);
    }

    // The provider refuses to renew the sign-in while the menu waits for its answer: the menu
    // goes, and the main window comes forward with the login page saying why; the log says it
    // once.
    void refusedRenewalMidTask()
    {
        EditorRow row;
        if (const QString skip = openWithWordSelected(row); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        // The main window out of sight, as while the user works elsewhere.
        QWidget *main = app->mainView()->window();
        main->showMinimized();
        QTRY_VERIFY(main->isMinimized());
        const auto restore = refuseRenewals();
        LogCapture log(QStringLiteral("org.quillderwaven.*.debug=true"));
        if (!chooseTemplate(row.editorPid, QStringLiteral("Fix Grammar")))
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->mainView()->shownRoute(), MainRoute::login, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!main->isMinimized() && main->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::idle, 5000);
        expectSignedOutTold(log, QStringLiteral("the sign-in service refused to renew your sign-in"));
    }

    // The same on the dashboard: the history page's request is refused, the login page says why.
    void refusedRenewalOnTheDashboard()
    {
        signInAgain();
        if (QTest::currentTestFailed())
            return;
        const auto restore = refuseRenewals();
        LogCapture log(QStringLiteral("org.quillderwaven.*.debug=true"));
        auto *dashboard = app->mainView()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        QAbstractButton *history = dashboard->sidebar()->pageButton(QStringLiteral("Suggestion history"));
        QVERIFY(history);
        click(history);
        const bool signedOut =
            QTest::qWaitFor([&] { return app->mainView()->shownRoute() == MainRoute::login; }, 15000);
        QVERIFY2(signedOut, qPrintable(log.lines().join(QLatin1Char('\n'))));
        expectSignedOutTold(log, QStringLiteral("the sign-in service refused to renew your sign-in"));
    }

    // The keyring's unlock is dismissed as the sign-in is to be kept: the login page says so
    // (not "no keyring"), the browser's page says the sign-in was not kept and what to do, and
    // the click cost one prompt.
    void dismissedUnlockIsTold()
    {
        session.server.clearFailures();
        app.reset();
        // Keeping an item (add, update) answers as a dismissed unlock prompt does; each such
        // answer is one prompt the user saw.
        auto secrets = std::make_shared<MemorySecretBackend>();
        secrets->refuseWrites(KeychainStatus::userCanceled);
        // The manager holds the store by reference: it lives as long as the test.
        dismissingStore = std::make_unique<KeychainStore>(secrets, QStringLiteral("QuillderWaven-test-dismissing"));
        DependencyContainer::shared().registerSingleton<KeychainManager>(
            std::make_shared<KeychainManagerImpl>(*dismissingStore));
        struct Restore {
            ~Restore()
            {
                DependencyContainer::shared().registerSingleton<KeychainManager>(KeychainManagerImpl::shared());
            }
        } restore;
        app = std::make_unique<MainApp>();
        app->setServices(session.servicesSigningInThroughTestBrowser());
        app->start();
        QTRY_VERIFY_WITH_TIMEOUT(app->mainView() && app->mainView()->shownRoute() == MainRoute::login, 15000);
        auto *login = qobject_cast<AuthView *>(app->mainView()->shownScreen());
        QVERIFY(login);
        LogCapture log(QStringLiteral("org.quillderwaven.*.debug=true"));
        const int before = secrets->refusedWrites();
        click(login->loginButton());
        QTRY_VERIFY_WITH_TIMEOUT(!noticeOf(*app).isEmpty(), 20000);
        const QString words =
            QStringLiteral("Unlocking the keyring was dismissed, so your sign-in cannot be kept there.");
        QVERIFY2(noticeOf(*app).startsWith(words), qPrintable(noticeOf(*app)));
        QCOMPARE(login->failureLabel()->accessibleName(), noticeOf(*app));
        QCOMPARE(log.linesOf(QStringLiteral("AuthView")).filter(words).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(session.browser->pageStatus.has_value(), 10000);
        const QString page = QString::fromUtf8(session.browser->page);
        QVERIFY2(page.contains(QStringLiteral("Unlocking the keyring was dismissed")), qPrintable(page));
        QVERIFY2(!page.contains(QStringLiteral("Signed in")), qPrintable(page));
        QCOMPARE(secrets->refusedWrites() - before, 1);
        QCOMPARE(app->mainView()->shownRoute(), MainRoute::login);
    }

private:
    std::unique_ptr<KeychainStore> dismissingStore;

    // The backend's failures of a row, cleared when the row ends however it ends.
    struct FailuresCleared {
        dev::DevServer &server;
        ~FailuresCleared() { server.clearFailures(); }
    };
    // The provider hands out no new tokens, and the backend takes none of those it gave; until
    // the returned guard goes.
    [[nodiscard]] std::unique_ptr<FailuresCleared> refuseRenewals()
    {
        session.server.failRoute(QStringLiteral("oidc.token"), dev::RouteFailure{400, 0ms, false, -1});
        session.server.revokeAllAccessTokens();
        return std::unique_ptr<FailuresCleared>(new FailuresCleared{session.server});
    }

    // The login page shows "You were signed out because <why>…", as its label's name too, and
    // the log holds that line once.
    void expectSignedOutTold(const LogCapture &log, const QString &why)
    {
        const QString told = QStringLiteral("You were signed out because ") + why;
        QTRY_VERIFY_WITH_TIMEOUT(!noticeOf(*app).isEmpty(), 5000);
        QVERIFY2(noticeOf(*app).startsWith(told), qPrintable(noticeOf(*app)));
        QVERIFY(noticeOf(*app).endsWith(QStringLiteral("Sign in again to go on.")));
        auto *login = qobject_cast<AuthView *>(app->mainView()->shownScreen());
        QCOMPARE(login->failureLabel()->accessibleName(), noticeOf(*app));
        QCOMPARE(log.lines().filter(told).size(), 1);
    }

    // From the login page to the dashboard again, the browser's page saying "Signed in".
    void signInAgain()
    {
        session.server.clearFailures();
        if (app->mainView()->shownRoute() != MainRoute::login)
            return;
        app->mainView()->window()->show();
        RoadSession::signIn(*app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(session.browser->pageStatus.has_value(), 10000);
        QVERIFY2(session.browser->page.contains("Signed in"), session.browser->page.constData());
    }

    // Mousepad on two lines, the word at the start of the second selected by keys and found by
    // the monitor. Why the row is skipped, or empty (a failure is the test's).
    QString openWithWordSelected(EditorRow &row)
    {
        if (!app || app->mainView()->shownRoute() != MainRoute::dashboard)
            return QStringLiteral("not signed in");
        const DesktopEditor editor = desktopEditors(fixture).first();
        if (QStandardPaths::findExecutable(editor.program).isEmpty())
            return QStringLiteral("editor not installed (scripts/install-deps.sh)");
        row.start(editor, DesktopBrowser{}, PageField::textarea, firstLine + QLatin1Char('\n') + secondLine);
        if (QTest::currentTestFailed())
            return {};
        [&] {
            QVERIFY(waitForFieldInFront(probe, row.window));
            QCOMPARE(focusedPid(), row.editorPid);
            keys(selectOnSecondLine(word));
            QTRY_VERIFY_WITH_TIMEOUT(detected(), 10000);
        }();
        return {};
    }

    bool detected() const
    {
        const auto &info = app->overlayStateModel().elementInfo();
        return info && info->text == word;
    }

    // The floating button clicked, the template chosen; the keyboard focus stays in the editor.
    // False on a failure (the test's).
    bool chooseTemplate(qint64 editorPid, const QString &templateName)
    {
        ActionView *menu = app->actionWindowContent()->actionView();
        [&] {
            QVERIFY(menu);
            click(menu->idleButton());
            QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 3000);
            QTRY_VERIFY(!menu->suggestionRows().isEmpty());
            QVERIFY(waitUntilAtRest(menu->suggestionRows().first()));
            QCOMPARE(focusedPid(), editorPid);
            HoverHighlightButton *choice = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (HoverHighlightButton *r : menu->suggestionRows())
                        if (r->accessibleName() == templateName)
                            choice = r;
                    return choice != nullptr;
                }(),
                10000);
            click(choice);
        }();
        return !QTest::currentTestFailed();
    }
};

int main(int argc, char *argv[]) { return runProgramTest<SessionFaultsTest>(argc, argv); }

#include "tst_sessionfaults.moc"
