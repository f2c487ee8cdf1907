// The whole sign-in on the test desktop against the development backend: the login page's
// button through the test browser, the terms accepted, the dashboard, sign-out; then the real
// program quit from the tray (trayer) and, without a tray, with Ctrl+Q.
#include "support/Waits.h"
#include "RoadSession.h"
#include "app/MainApp.h"
#include "ui/session/MainView.h"
#include "core/Constants.h"
#include "domain/KeychainManager.h"
#include "domain/Profile.h"
#include "domain/User.h"
#include "services/DefaultRegistrations.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/MemorySecretBackend.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/session/AuthView.h"
#include "ui/pages/AccountView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <QRegularExpression>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
quint64 findWindow(const QStringList &query, int timeoutMs = 10000)
{
    quint64 window = 0;
    pollUntil(
        [&] {
            const QStringList ids = run(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + query, 3000)
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!ids.isEmpty())
                window = ids.first().trimmed().toULongLong();
            return window != 0;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(100));
    return window;
}

bool receivedEvent(const devserver::AnalyticsSinks &sinks, const QByteArray &name)
{
    for (const auto &r : sinks.received())
        if (r.body.contains(name))
            return true;
    return false;
}

// The program's window embedded somewhere under `tray`, 0 when none is.
quint64 embeddedWindow(quint64 tray)
{
    const QStringList lines =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(tray)})
            .split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("quillderwaven"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const quint64 id = line.trimmed().section(QLatin1Char(' '), 0, 0).toULongLong(&ok, 0);
        if (ok)
            return id;
    }
    return 0;
}

// A visible window of the process that is neither the main window nor a parked floating
// one: the menu that just popped up.
quint64 popupOf(qint64 pid)
{
    quint64 menu = 0;
    pollUntil(
        [&] {
            const QStringList ids =
                run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--pid"), QString::number(pid)})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &id : ids) {
                const QRect r = windowGeometry(id.trimmed().toULongLong());
                if (!menu && r.x() >= 0 && r.y() >= 0 && r.width() > 60 && r.height() > 40 && r.height() < 300 &&
                    r.width() < 600)
                    menu = id.trimmed().toULongLong();
            }
            return menu != 0;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    return menu;
}

// A tray (trayer) along the screen's top edge, ended with the object.
struct Tray {
    QProcess process;
    quint64 window = 0;

    // Started and its window shown (a failure is the test's).
    void start()
    {
        process.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                       QStringLiteral("--width"), QStringLiteral("48"), QStringLiteral("--heighttype"),
                       QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY2(process.waitForStarted(), "trayer is missing (scripts/install-deps.sh)");
        window = findWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(process.processId())});
        QVERIFY(window);
    }
    ~Tray()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
};

// The program's tray menu opened by a click on its icon; the menu's place on the screen in
// *menuRect (a failure is the test's).
void openTrayMenu(quint64 icon, qint64 pid, QRect *menuRect)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(icon), QStringLiteral("8"),
         QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
    const quint64 menu = popupOf(pid);
    QVERIFY2(menu, "the tray icon's click opened no menu");
    *menuRect = windowGeometry(menu);
}

} // namespace

class SignInTest : public QObject {
    Q_OBJECT
    RoadSession session;
    devserver::AnalyticsSinks &sinks = session.sinks;

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        QVERIFY2(session.listen(), "the development backend could not listen");
    }

    void signInAcceptTermsAndSignOut()
    {
        MainApp app;
        app.setServices(session.servicesSigningInThroughTestBrowser());
        app.start();
        RoadSession::clickLogin(app);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(app.mainView()->shownRoute(), MainRoute::terms);
        QCOMPARE(session.browser->opened.size(), 1);
        RoadSession::acceptTerms(app);
        if (QTest::currentTestFailed())
            return;

        // Monitoring on, then the account page's Logout.
        app.accessibilityManager().enableMonitoring();
        AccountView *account = app.mainView()->findChild<AccountView *>();
        std::unique_ptr<AccountView> own;
        if (!account) { // the dashboard without its account page: the page on its own
            own = std::make_unique<AccountView>(app.mainView()->state().environment());
            own->resize(700, 700);
            own->show();
            account = own.get();
        }
        QTRY_VERIFY_WITH_TIMEOUT(account->emailLabel()->text() != QStringLiteral("n/a"), 10000);
        click(account->logoutButton());
        QTRY_COMPARE_WITH_TIMEOUT(app.mainView()->shownRoute(), MainRoute::login, 15000);
        QVERIFY(keychainEmpty());
        QVERIFY(awaitTask(PersistenceManagerImpl::shared().fetchAll<User>()).isEmpty());
        QVERIFY(awaitTask(PersistenceManagerImpl::shared().fetchAll<Profile>()).isEmpty());
        QCOMPARE(app.accessibilityManager().monitoringState(), MonitoringState::disabled);
        // The provider's session ended in the browser that holds it.
        QCOMPARE(session.browser->opened.size(), 2);
        QCOMPARE(session.browser->opened.last().path(), QStringLiteral("/oidc/v2/logout"));
    }

    void quitFromTheTray()
    {
        Tray tray;
        tray.start();
        if (QTest::currentTestFailed())
            return;
        const quint64 trayWindow = tray.window;
        sinks.clear();

        QProcess product;
        product.start(QStringLiteral(QW_PRODUCT), {});
        QVERIFY(product.waitForStarted());
        QVERIFY(findWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^QuillderWaven$")}, 15000));
        // The icon is embedded in the tray: a window of the program inside the tray's window.
        quint64 icon = 0;
        QTRY_VERIFY_WITH_TIMEOUT((icon = embeddedWindow(trayWindow)) != 0, 10000);
        // The menu's last entry is "Quit QuillderWaven": clicked near the menu's bottom edge.
        QRect menuRect;
        openTrayMenu(icon, product.processId(), &menuRect);
        if (QTest::currentTestFailed())
            return;
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(menuRect.center().x()),
             QString::number(menuRect.bottom() - 12), QStringLiteral("click"), QStringLiteral("1")});
        // Waiting keeps this event loop running: the development backend answers from here.
        QTRY_VERIFY2_WITH_TIMEOUT(product.state() == QProcess::NotRunning, "the tray's Quit did not end the process",
                                  10000);
        QCOMPARE(product.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(receivedEvent(sinks, "app_terminated"), 5000);
    }

    // Each way the sign-in fails is told on the login page in its own words, and the log says
    // the same: the sign-in service out of reach (the host, the error), the backend's refusal
    // (the status), no keyring. A provider out of reach is told at once, no browser opened.
    void signInFailuresAreTold_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("browserOpens");
        QTest::newRow("provider: nothing listens")
            << "oidc address"
            << "The sign-in service at 127.0.0.1 cannot be reached: Connection refused" << false;
        QTest::newRow("provider: no keys")
            << "oidc.jwks 404"
            << "The sign-in service at 127.0.0.1 answered with status 404 (Not Found)" << false;
        QTest::newRow("provider refuses the code") << "oidc.token 500"
                                                   << "The identity provider refused the request (500" << true;
        QTest::newRow("backend refuses")
            << "profile 403"
            << "The QuillderWaven service at 127.0.0.1 refused the sign-in (status 403 Forbidden)" << true;
        QTest::newRow("backend: nothing listens")
            << "api address"
            << "The QuillderWaven service at 127.0.0.1 cannot be reached (Connection refused)" << true;
        QTest::newRow("no keyring") << "keyring"
                                    << "Your sign-in cannot be kept: no keyring answered (the Secret Service)" << true;
    }

    void signInFailuresAreTold()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        QFETCH(bool, browserOpens);
        struct Restore {
            RoadSession &session;
            config::Endpoints endpoints = config::endpoints();
            ~Restore()
            {
                config::useEndpoints(endpoints);
                session.server.clearFailures();
                DependencyContainer::shared().registerSingleton<KeychainManager>(KeychainManagerImpl::shared());
            }
        } restore{session};
        QTcpServer closed; // a free port, closed again: nothing listens there
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        config::Endpoints pointed = config::endpoints();
        if (fault == QLatin1String("oidc address"))
            pointed.oidcDomain = nowhere + QStringLiteral("/oidc");
        if (fault == QLatin1String("api address"))
            pointed.apiOrigin = nowhere;
        config::useEndpoints(pointed);
        if (fault.contains(QLatin1Char(' ')))
            session.server.failRoute(fault.section(QLatin1Char(' '), 0, 0), {fault.section(QLatin1Char(' '), 1).toInt(),
                                                                             std::chrono::milliseconds(0), false, -1});
        auto secrets = std::make_shared<MemorySecretBackend>();
        KeychainStore refusing(secrets, QStringLiteral("QuillderWaven-test-refusing"));
        if (fault == QLatin1String("keyring")) {
            secrets->failWith(KeychainStatus::notAvailable);
            DependencyContainer::shared().registerSingleton<KeychainManager>(
                std::make_shared<KeychainManagerImpl>(refusing));
        }

        MainApp app;
        app.setServices(session.servicesSigningInThroughTestBrowser());
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.mainView() && app.mainView()->shownRoute() == MainRoute::login, 15000);
        auto *login = qobject_cast<AuthView *>(app.mainView()->shownScreen());
        QVERIFY(login);
        LogCapture logs;
        click(login->loginButton());
        QTRY_VERIFY_WITH_TIMEOUT(login->failureLabel()->isVisible(), 15000);
        const QString shown = login->failureLabel()->text();
        QVERIFY2(shown.startsWith(words), qPrintable(shown));
        QVERIFY(!shown.contains(QStringLiteral("Sign-in did not complete")));
        QCOMPARE(login->failureLabel()->accessibleName(), shown);
        QCOMPARE(logs.linesOf("AuthView").filter(words).size(), 1);
        QCOMPARE(session.browser->opened.isEmpty(), !browserOpens);
        QCOMPARE(app.mainView()->shownRoute(), MainRoute::login);
    }

    // Started at login (--hidden) with a tray: the icon, no window until the tray's "Show".
    void startedAtLoginStaysInTheTray()
    {
        Tray tray;
        tray.start();
        if (QTest::currentTestFailed())
            return;
        const quint64 trayWindow = tray.window;
        QProcess product;
        product.start(QStringLiteral(QW_PRODUCT), {QStringLiteral("--hidden")});
        QVERIFY(product.waitForStarted());
        quint64 icon = 0;
        QTRY_VERIFY_WITH_TIMEOUT((icon = embeddedWindow(trayWindow)) != 0, 15000);
        // The start-up has run: the floating windows, parked, are up; the main window is not shown.
        QTRY_VERIFY_WITH_TIMEOUT(!run(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Action$")})
                                      .trimmed()
                                      .isEmpty(),
                                 15000);
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^QuillderWaven$")})
                    .trimmed()
                    .isEmpty());
        // The tray's menu: its first entry, "Show QuillderWaven", opens the window.
        QRect menuRect;
        openTrayMenu(icon, product.processId(), &menuRect);
        if (QTest::currentTestFailed())
            return;
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(menuRect.center().x()), QString::number(menuRect.top() + 12),
             QStringLiteral("click"), QStringLiteral("1")});
        const quint64 main = findWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^QuillderWaven$")}, 15000);
        QVERIFY2(main, "the tray's Show did not open the window");
        activateWindow(main);
        keys({QStringLiteral("ctrl+q")});
        QTRY_VERIFY_WITH_TIMEOUT(product.state() == QProcess::NotRunning, 10000);
    }

    // A setting the program cannot use, started where nobody reads stderr: its window tells
    // the file and the key; its OK ends the program.
    void badSettingShowsItsWindow()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/QuillderWaven"))));
        {
            QFile conf(home.filePath(QStringLiteral("config/QuillderWaven/QuillderWaven.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[backend]\napi_origin=localhost:8080\n[Backend]\n");
        }
        QProcess product;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        product.setProcessEnvironment(env);
        product.start(QStringLiteral(QW_PRODUCT), {});
        QVERIFY(product.waitForStarted());
        const quint64 window = findWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^QuillderWaven cannot start$")},
            15000);
        QVERIFY2(window, "no window told the bad setting");
        QVERIFY(product.state() == QProcess::Running);
        activateWindow(window);
        keys({QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(product.state() == QProcess::NotRunning, 10000);
        QCOMPARE(product.exitCode(), 1);
        const QString err = QString::fromUtf8(product.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("[backend] api_origin: is not an http or https address")),
                 qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("[Backend]")), qPrintable(err));
    }

    void quitWithCtrlQWithoutATray_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("from the menu") << QStringList{};
        // Without a tray, started at login as from the menu.
        QTest::newRow("at login") << QStringList{QStringLiteral("--hidden")};
    }

    void quitWithCtrlQWithoutATray()
    {
        QFETCH(QStringList, arguments);
        sinks.clear();
        QProcess product;
        product.start(QStringLiteral(QW_PRODUCT), arguments);
        QVERIFY(product.waitForStarted());
        const quint64 main = findWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^QuillderWaven$")}, 15000);
        QVERIFY(main);
        activateWindow(main);
        keys({QStringLiteral("ctrl+q")});
        QTRY_VERIFY2_WITH_TIMEOUT(product.state() == QProcess::NotRunning, "Ctrl+Q did not end the process", 10000);
        QCOMPARE(product.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(receivedEvent(sinks, "app_terminated"), 5000);
    }

    // The installed program pointed at another backend by its settings file alone: it signs
    // in there (the browser is curl, which follows the provider's redirect back to the
    // program), its analytics go there, and the backend of the build hears nothing.
    void signInAgainstTheBackendOfTheSettingsFile()
    {
        devserver::AnalyticsSinks otherSinks;
        dev::DevServer other;
        otherSinks.registerRoutes(other.httpServer());
        QVERIFY(other.listen());
        QVERIFY(other.port() != session.server.port());
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/QuillderWaven"))));
        {
            QFile conf(home.filePath(QStringLiteral("config/QuillderWaven/QuillderWaven.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            const QString o = other.origin();
            conf.write(
                QStringLiteral("[backend]\napi_origin=%1\noidc_domain=%1/oidc\n"
                               "[analytics]\nga4_host=%1/ga4\nposthog_host=%1/posthog\nfirebase_host=%1/firebase\n")
                    .arg(o)
                    .toUtf8());
        }
        // The desktop's browser, as Qt finds it on PATH.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
        {
            QFile opener(home.filePath(QStringLiteral("bin/xdg-open")));
            QVERIFY(opener.open(QIODevice::WriteOnly));
            opener.write("#!/bin/sh\nexec curl --silent --location --max-time 30 --output /dev/null \"$1\"\n");
            opener.close();
            opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        }
        sinks.clear();
        session.server.clearRequests();
        qw::test::awaitTask(KeychainManagerImpl::shared()->deleteUserCredentials()); // the login page, not a session

        QProcess product;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("PATH"),
                   home.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        product.setProcessEnvironment(env);
        product.start(QStringLiteral(QW_PRODUCT), {});
        QVERIFY(product.waitForStarted());
        const quint64 main = findWindow(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^QuillderWaven$")}, 15000);
        QVERIFY(main);
        // The login page's button takes the focus with Tab, and Space presses it; until the
        // splash has given way to the login page the keys do nothing, so they are sent again.
        auto asked = [&other] {
            return std::any_of(other.requests().cbegin(), other.requests().cend(), [](const dev::RecordedRequest &r) {
                return r.route == QLatin1String("oidc.authorize");
            });
        };
        for (int attempt = 0; attempt < 6 && !asked(); ++attempt) {
            activateWindow(main);
            keys({QStringLiteral("Tab"), QStringLiteral("space")});
            if (QTest::qWaitFor(asked, 5000))
                break;
        }
        QVERIFY2(asked(), "the login page's button was not pressed");
        QTRY_VERIFY_WITH_TIMEOUT(other.tokenEndpointCalls() > 0, 20000);
        // Signed in: the program asks the backend for the user's profile with the new token.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(other.requests().cbegin(), other.requests().cend(),
                        [](const dev::RecordedRequest &r) { return r.route == QLatin1String("profile"); }),
            15000);
        // After the sign-in the program's window is in front, not the browser's.
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), product.processId(), 10000);
        activateWindow(main);
        keys({QStringLiteral("ctrl+q")});
        QTRY_VERIFY_WITH_TIMEOUT(product.state() == QProcess::NotRunning, 10000);
        // Quitting flushes the analytics: to the sinks of the settings file's hosts.
        QTRY_VERIFY_WITH_TIMEOUT(receivedEvent(otherSinks, "app_terminated"), 5000);
        QVERIFY2(session.server.requests().isEmpty(), "the build's own backend was asked");
        QVERIFY(sinks.received().isEmpty());
        qw::test::awaitTask(KeychainManagerImpl::shared()->deleteUserCredentials());
    }
};

int main(int argc, char *argv[]) { return runProgramTest<SignInTest>(argc, argv); }

#include "tst_signin.moc"
