#include "analytics/AnalyticsManager.h"
#include "app/CommandLine.h"
#include "app/Lifecycle.h"
#include "app/MainApp.h"
#include "app/PlatformStartGuard.h"
#include "app/SingleInstance.h"
#include "app/StartChecks.h"
#include "core/Constants.h"
#include "core/Keychain.h"
#include "services/DefaultRegistrations.h"
#include "store/PersistenceManagerImpl.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    // --help, --version and a wrong option are answered before anything needs a display.
    if (const std::optional<int> exitCode = qw::handleCommandLine(argc, argv))
        return *exitCode;
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const qw::CommandLineOutcome options = qw::parseCommandLine(arguments);
    const bool inTray = options.hidden;
    // The settings come before anything that reads them; a bad value or a link stops the start.
    if (const std::optional<qw::StartProblem> problem = qw::loadSettings())
        return qw::reportStartFailure(program, *problem);
    qw::AnalyticsManager::useSharedConfiguration(qw::analyticsConfigurationFrom());
    // X11 only: other applications' windows and the floating windows' placement need it, also
    // under Wayland with XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (const std::optional<QString> problem = qw::displayProblem())
        return qw::reportStartFailure(program, *problem);
    qw::DependencyContainer::setDefaultRegistrar(qw::registerDefaults);
    std::optional<qw::PlatformStartGuard> guard(std::in_place, program);
    QApplication app(argc, argv);
    guard.reset();
    qw::configureApplicationIdentity();
    // A tray application: closing windows never ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    qw::quitOnTerminationSignals();

    // A second launch brings the running instance's main window forward instead.
    qw::SingleInstance instance;
    if (!QCoro::waitFor(instance.listen(std::chrono::milliseconds(3000), options.showSuggestions
                                                                             ? qw::SingleInstance::Request::menu
                                                                             : qw::SingleInstance::Request::show)))
        return 0;

    // The local store before anything reads it: a damaged file is set aside (the user is told),
    // a folder that cannot hold it ends the program with a message instead of an abort.
    std::unique_ptr<qw::PersistenceManagerImpl> store =
        qw::openLocalStore(qw::PersistenceManagerImpl::defaultFilePath(), qw::showStoreNotice);
    if (!store)
        return 1;
    qw::PersistenceManagerImpl::installShared(std::move(store));
    if (qw::quitRequested())
        return 0; // a termination signal while the user was being told about the store

    // Analytics starts alongside the windows; quitting sends "app_terminated" and flushes,
    // bounded so a dead network cannot hold the exit.
    qw::restoreClipboardBeforeQuit();
    qw::AnalyticsManager::shared().initialize();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { qw::AnalyticsManager::shared().finishBeforeQuit(); });

    int status = 0;
    {
        qw::MainApp mainApp;
        QObject::connect(&instance, &qw::SingleInstance::showRequested, &mainApp, &qw::MainApp::openMainWindow);
        QObject::connect(&instance, &qw::SingleInstance::menuRequested, &mainApp, &qw::MainApp::showSuggestions);
        mainApp.start(inTray);
        // The store's check of every page runs beside the first window; damage it finds is
        // handled as at start.
        qw::PersistenceManagerImpl &store = qw::PersistenceManagerImpl::shared();
        QObject::connect(&store, &qw::PersistenceManagerImpl::checkedBeside, &app, [&store](const QString &damage) {
            if (!damage.isEmpty() && !qw::replaceDamagedStore(store, qw::showStoreNoticeLater))
                QCoreApplication::exit(1);
        });
        store.checkBeside();
        status = app.exec();
        store.stopCheck();
    }
    // The keychain's worker ends while the loop's events can still be sent: a call waiting on
    // the unlock prompt is cancelled and the tasks awaiting the worker finish.
    qw::KeychainStore::finishSharedBeforeQuit();
    // Loops the app cancelled as it went end on a posted wake-up: deliver it before the loop goes.
    QCoreApplication::sendPostedEvents();
    return status;
}
