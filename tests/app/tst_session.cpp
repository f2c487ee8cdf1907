// The shell's session offscreen: the main view over fake services, sign-out ending monitoring,
// the single-instance command, the bundled terms and the application's settings identity.
#include "../accessibility/MonitorFixture.h"
#include "../ui/DashboardFakes.h"
#include "../ui/SessionFakes.h"
#include "FakeWindowSystem.h"
#include "app/Lifecycle.h"
#include "app/MainApp.h"
#include "ui/session/MainView.h"
#include "app/SingleInstance.h"
#include "core/Keychain.h"
#include "ShellTestMain.h"
#include "services/DefaultRegistrations.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/session/AuthView.h"
#include "ui/session/TermsAndConditionsView.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QSocketNotifier>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <unistd.h>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
using Services = FakeSessionServices;

QWidget *dashboardStandIn(const ViewEnvironment &, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("dashboard"));
    return w;
}

// Sends raw bytes to the instance's socket, as any local program could.
void sendRaw(const QString &path, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    QTRY_VERIFY(socket.state() == QLocalSocket::ConnectedState);
    socket.write(bytes);
    QTRY_COMPARE(socket.bytesToWrite(), qint64(0));
    // The instance answers each message by closing: an unknown one at once, a part of the
    // command when its silence has lasted (2 s).
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
}

// The application started signed in, over fake services and sleeps, as far as its main view.
struct SignedInApp {
    MonitorFixture f;
    Services s;
    DashboardFixture dashboard; // the dashboard's own services and store
    std::unique_ptr<MainApp> app;

    void start()
    {
        s.auth->validateResult = AuthState::loggedIn();
        ViewEnvironment env = dashboard.env();
        env.authentication = s.auth;
        env.profiles = s.profiles;
        app = std::make_unique<MainApp>(f.makeManager(), f.sleeper);
        app->setServices(env);
        app->start();
        for (int i = 0; i < 20 && !app->mainView(); ++i)
            f.sleeper.advance(100ms);
    }
};
} // namespace

class AppSessionTest : public QObject {
    Q_OBJECT
private slots:
    // First: settings paths are fixed by the first settings object of the process.
    void settingsUnderTheApplicationsOwnName()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        configureApplicationIdentity();
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("QuillderWaven"));
        QSettings settings;
        QVERIFY2(settings.fileName().startsWith(home.path() + QStringLiteral("/QuillderWaven/")),
                 qPrintable(settings.fileName()));
        settings.setValue(QStringLiteral("analytics/enabled"), false);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY(QFile::exists(settings.fileName()));
    }
    void delegateConfiguresTheFloatingWindows()
    {
        FakeWindowSystem windows;
        LogCapture log;
        configureAllWindows(windows);
        QCOMPARE(log.linesOf("AppDelegate"),
                 (QStringList{"Configuring all windows...", "Overlay window not found", "Action window not found",
                              "Window configuration completed"}));
        FakeWindow *overlay = windows.add(QStringLiteral("overlay-render"));
        FakeWindow *action = windows.add(QStringLiteral("action-render"));
        action->m_frame = QRectF(10, 10, 0, 0);
        configureAllWindows(windows);
        QCOMPARE(overlay->m_frame, QRectF(0, 0, 50, 50)); // a shown frame stays
        QCOMPARE(overlay->m_alpha, 1.0);
        QCOMPARE(action->m_frame, QRectF(-10000, -10000, 1, 1));
        QCOMPARE(action->m_alpha, 0.0);
    }

    void bundledTerms()
    {
        const QString terms = MainViewState::termsText();
        QVERIFY(terms != QStringLiteral("n/a"));
        QVERIFY(terms.startsWith(QStringLiteral("QuillderWaven Terms and Conditions")));
    }

    void mainViewRoutesAndReplacesScreens()
    {
        Services s;
        s.auth->validateResult = AuthState::acceptTerms();
        s.users->user.reset(); // the acceptance fails: the alert
        MainView view(s.env(), dashboardStandIn);
        view.resize(900, 600);
        view.show();
        QCOMPARE(view.shownRoute(), MainRoute::splash);
        QTRY_COMPARE(view.shownRoute(), MainRoute::terms);
        auto *terms = qobject_cast<TermsAndConditionsView *>(view.shownScreen());
        QVERIFY(terms);
        QCOMPARE(terms->termsLabel()->text(), MainViewState::termsText());
        terms->acceptButton()->click();
        QCOMPARE(view.shownRoute(), MainRoute::termsProgress);
        QTRY_VERIFY(view.alert());
        QCOMPARE(view.alert()->text(), QStringLiteral("Failed accepting terms and conditions. Please try again"));
        QCOMPARE(view.shownRoute(), MainRoute::terms);
        view.alert()->buttons().first()->click();
        QTRY_COMPARE(view.shownRoute(), MainRoute::login);
        QCOMPARE(s.auth->logouts, 1);
        QVERIFY(qobject_cast<AuthView *>(view.shownScreen()));

        s.auth->loginResult = AuthState::loggedIn();
        qobject_cast<AuthView *>(view.shownScreen())->loginButton()->click();
        QTRY_COMPARE(view.shownRoute(), MainRoute::dashboard);
        QCOMPARE(view.shownScreen()->objectName(), QStringLiteral("dashboard"));
    }

    void signingOutEndsMonitoring_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("account page") << false;
        QTest::newRow("token refused") << true;
    }
    void signingOutEndsMonitoring()
    {
        QFETCH(bool, forced);
        SignedInApp run;
        run.f.fakes.trust->trusted = true;
        run.start();
        MainApp &app = *run.app;
        QVERIFY(app.mainView());
        QTRY_COMPARE(app.mainView()->shownRoute(), MainRoute::dashboard);
        // Without a tray: About and Quit (Ctrl+Q) on the main window itself.
        const QList<QAction *> actions = app.windowSystem().widget(mainWindowIdentifier())->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("About QuillderWaven"));
        QCOMPARE(actions[1]->text(), QStringLiteral("Quit QuillderWaven"));
        QCOMPARE(actions[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        app.accessibilityManager().enableMonitoring();
        QCOMPARE(app.accessibilityManager().monitoringState(), MonitoringState::enabled);
        app.overlayStateModel().setActionToolState(ActionToolState::options);

        MainStateModel &session = app.mainView()->state().mainState();
        if (forced)
            SessionNotifications::shared().postTokenRefreshFailed(SessionNotifications::shared().sessionGeneration());
        else
            session.setAuthState(AuthState::loggedOut());
        QTRY_COMPARE(app.mainView()->shownRoute(), MainRoute::login);
        QCOMPARE(app.accessibilityManager().monitoringState(), MonitoringState::disabled);
        QVERIFY(!app.overlayStateModel().elementInfo());
        QCOMPARE(app.overlayStateModel().actionToolState(), ActionToolState::idle);
    }

    // What a screen or dashboard page left behind goes back to the system once it is gone: one
    // trim after the settle delay, changes in between sharing it; other dashboard changes
    // (the application in front, monitoring) trim nothing.
    void aTrimFollowsEachScreenAndPageLeft()
    {
        SignedInApp run;
        run.start();
        MainApp &app = *run.app;
        MonitorFixture &f = run.f;
        QVERIFY(app.mainView());
        QTRY_COMPARE(app.mainView()->shownRoute(), MainRoute::dashboard);
        const FreedMemoryTrim &trim = app.freedMemoryTrim();
        const auto settle = FreedMemoryTrim::settleDelay;
        f.sleeper.advance(settle);
        QCOMPARE(trim.trims(), 1); // the splash screen left

        DashboardStateModel &pages = app.dashboardStateModel();
        pages.setContentState(DashboardContentState::suggestions);
        f.sleeper.advance(settle / 2);
        pages.setContentState(DashboardContentState::settings);
        f.sleeper.advance(settle - 1ms);
        QCOMPARE(trim.trims(), 1);
        f.sleeper.advance(1ms);
        QCOMPARE(trim.trims(), 2);

        pages.setCurrentApplication(ApplicationInfo{QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")});
        pages.setActive(true);
        pages.setContentState(DashboardContentState::settings);
        f.sleeper.advance(settle * 2);
        QCOMPARE(trim.trims(), 2);

        app.mainView()->state().mainState().setAuthState(AuthState::loggedOut());
        QTRY_COMPARE(app.mainView()->shownRoute(), MainRoute::login);
        f.sleeper.advance(settle);
        QCOMPARE(trim.trims(), 3);
    }

    // Minimising the main window is followed by one trim once it has settled; a window
    // maximised or restored in sight is not.
    void aTrimFollowsMinimising_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("trims");
        QTest::newRow("minimised") << QStringLiteral("minimised") << 1;
        QTest::newRow("maximised") << QStringLiteral("maximised") << 0;
        // Shown again before anything of it was released: nothing to settle.
        QTest::newRow("minimised and restored at once") << QStringLiteral("minimised and restored") << 0;
    }
    void aTrimFollowsMinimising()
    {
        QFETCH(QString, change);
        QFETCH(int, trims);
        SignedInApp run;
        run.start();
        MainApp &app = *run.app;
        QVERIFY(app.mainView());
        QTRY_COMPARE(app.mainView()->shownRoute(), MainRoute::dashboard);
        const FreedMemoryTrim &trim = app.freedMemoryTrim();
        const auto settle = FreedMemoryTrim::settleDelay;
        run.f.sleeper.advance(settle);
        const int before = trim.trims();
        QWidget *window = app.windowSystem().widget(mainWindowIdentifier());
        QVERIFY(window);

        if (change.startsWith(QLatin1String("minimised")))
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
        else
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
        if (change.endsWith(QLatin1String("restored")))
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        QCoreApplication::processEvents(); // the release follows the state change
        run.f.sleeper.advance(settle - 1ms);
        QCOMPARE(trim.trims(), before);
        run.f.sleeper.advance(1ms);
        QCOMPARE(trim.trims(), before + trims);
    }

    void singleInstance()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.socket"));
        SingleInstance first(path);
        QVERIFY(awaitTask(first.listen()));
        QVERIFY(QFileInfo(path).permissions() & QFile::WriteOwner);
        QVERIFY(!(QFileInfo(path).permissions() & (QFile::WriteOther | QFile::ReadOther | QFile::WriteGroup)));
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        // Anything but the one command is ignored.
        for (const QByteArray &bytes :
             {QByteArray("quit\n"), QByteArray("show"), QByteArray("show\nshow\n"), QByteArray(4096, 'x')})
            sendRaw(path, bytes);
        QCOMPARE(shown.count(), 0);

        // A second launch asks and ends; the first shows its window.
        SingleInstance second(path);
        QVERIFY(!awaitTask(second.listen()));
        QTRY_COMPARE(shown.count(), 1);

        // One with --show-suggestions asks for the menu instead, and only for it.
        QSignalSpy menu(&first, &SingleInstance::menuRequested);
        for (const QByteArray &bytes : {QByteArray("menu"), QByteArray("menu\nshow\n"), QByteArray("men\n")})
            sendRaw(path, bytes);
        SingleInstance third(path);
        QVERIFY(!awaitTask(third.listen(std::chrono::milliseconds(3000), SingleInstance::Request::menu)));
        QTRY_COMPARE(menu.count(), 1);
        QCOMPARE(shown.count(), 1);
    }

    void staleSocketIsTakenOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.socket"));
        {
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        SingleInstance instance(path);
        QVERIFY(awaitTask(instance.listen()));
        QSignalSpy shown(&instance, &SingleInstance::showRequested);
        sendRaw(path, SingleInstance::showCommand);
        QTRY_COMPARE(shown.count(), 1);
    }

    // Two launches at the same moment, each in its own process: one runs, the other asks it to
    // show its window and ends. Both are released together, over several rounds.
    void simultaneousLaunchesLeaveOneInstance()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.socket"));
        for (int round = 0; round < 8; ++round) {
            std::array<std::unique_ptr<QProcess>, 2> launches;
            for (auto &launch : launches) {
                launch = std::make_unique<QProcess>();
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("QW_INSTANCE_CHILD"), path);
                launch->setProcessEnvironment(env);
                launch->start(QCoreApplication::applicationFilePath(), {});
                QVERIFY(launch->waitForStarted());
            }
            for (auto &launch : launches)
                launch->write("go\n");
            QStringList roles;
            for (auto &launch : launches) {
                while (!launch->canReadLine())
                    QVERIFY2(launch->waitForReadyRead(10000), qPrintable(launch->readAllStandardError()));
                roles << QString::fromLatin1(launch->readLine().trimmed());
            }
            roles.sort();
            QCOMPARE(roles, (QStringList{"primary", "secondary"}));
            QProcess *secondary = nullptr;
            QProcess *primary = nullptr;
            // The ended launch's request reached the running one.
            for (auto &launch : launches) {
                if (launch->waitForFinished(5000) && launch->exitCode() == 0)
                    secondary = launch.get();
                else
                    primary = launch.get();
            }
            QVERIFY(primary && secondary && primary != secondary);
            while (!primary->canReadLine())
                QVERIFY(primary->waitForReadyRead(5000));
            QCOMPARE(primary->readLine().trimmed(), QByteArray("shown"));
            primary->closeWriteChannel();
            QVERIFY(primary->waitForFinished(5000));
            QCOMPARE(primary->exitCode(), 0);
        }
    }
};

// One launch of the simultaneous-launch test: waits for "go" on its input, then tries to become
// the instance; the running one stays until its input closes.
static int instanceChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 3;
    if (in.readLine().trimmed() != "go")
        return 3;
    SingleInstance instance(qEnvironmentVariable("QW_INSTANCE_CHILD"));
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 3;
    if (!awaitTask(instance.listen())) {
        out.write("secondary\n");
        out.flush();
        return 0;
    }
    out.write("primary\n");
    out.flush();
    QObject::connect(&instance, &SingleInstance::showRequested, [&out] {
        out.write("shown\n");
        out.flush();
    });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (::read(0, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QW_INSTANCE_CHILD"))
        return instanceChild(argc, argv);
    return runShellTest<AppSessionTest>(argc, argv);
}
#include "tst_session.moc"
