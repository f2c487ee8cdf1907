/*
 * Finds out before the start whether there is a display and whether the settings can be used, and
 * tells the user when they cannot. The checks return an empty optional when all is well;
 * exceptions from the settings code are turned into StartProblem values. In loadSettings the state
 * file comes first, then the adoption of earlier settings, then the endpoints. A failure goes to
 * reportStartFailure, which writes to stderr and, away from a terminal, tries a window or a
 * notification before it returns the exit code.
 */
#include "StartChecks.h"

#include "PlatformStartGuard.h"
#include "StartProblemWindow.h"
#include "analytics/AnalyticsManager.h"
#include "analytics/AnalyticsPoster.h"
#include "core/Constants.h"
#include "core/Logging.h"
#include "core/PrivateSettings.h"
#include "core/SettingsFile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>
#include <utility>

QW_LOGGING_CATEGORY(lcStartChecks, "Settings")

namespace qw {

namespace {
QString environmentValue(const char *name) { return qEnvironmentVariable(name); }

// The home folder's path names the user: "~" in the log instead.
QString homeShortened(QString text)
{
    // The slash is part of the match, so with the home /home/u the path /home/u/x becomes ~/x
    // while /home/u2/x stays. A home of "/" alone names nobody and is skipped.
    const QString home = QDir::homePath();
    if (home.size() > 1)
        text.replace(home + QLatin1Char('/'), QStringLiteral("~/"));
    return text;
}

} // namespace

std::optional<QString> displayProblem(const EnvironmentReader &environment)
{
    // An empty reader means the process's own environment; a caller can pass another to check
    // made-up values.
    const EnvironmentReader read = environment ? environment : EnvironmentReader(environmentValue);
    const QString platform = read("QT_QPA_PLATFORM");
    // An unset platform is treated like xcb. The prefix test also covers values with something
    // after the name, such as "xcb:" and options.
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return std::nullopt; // a platform of the caller's choice (offscreen for tests)
    if (!read("DISPLAY").isEmpty())
        return std::nullopt;
    // Both cases fail; the Wayland variable only decides which advice fits.
    if (!read("WAYLAND_DISPLAY").isEmpty())
        return QStringLiteral(
            "needs an X11 session or XWayland: this Wayland session has no X display (DISPLAY is not set)");
    return QStringLiteral("no X display to open (DISPLAY is not set); start it in a graphical session");
}

AnalyticsConfiguration analyticsConfigurationFrom(const EnvironmentReader &environment)
{
    const EnvironmentReader read = environment ? environment : EnvironmentReader(environmentValue);
    AnalyticsConfiguration configuration = AnalyticsConfiguration::defaults();
    bool ok = false;
    // "250" gives 0.25 seconds. Unset, "abc", "0" and "-5" all leave the default interval in
    // place.
    const qint64 ms = read("QW_TEST_ANALYTICS_FLUSH_MS").trimmed().toLongLong(&ok);
    if (ok && ms > 0)
        configuration.flushInterval = double(ms) / 1000.0;
    return configuration;
}

StartProblem settingProblem(const config::SettingsError &error)
{
    // An error without a key concerns the file as a whole, so there is no single line the user
    // could be told to remove.
    const bool wholeFile = error.key().isEmpty();
    return StartProblem{
        error.description(),
        error.file(),
        error.key(),
        error.problem(),
        wholeFile ? QObject::tr("Correct the file or remove it, then start %1 again.").arg(config::appDisplayName())
                  : QObject::tr("Correct the value or remove its line, then start %1 again. "
                                "Without the line the program uses its own default.")
                        .arg(config::appDisplayName()),
        {}};
}

StartProblem settingsFileProblem(const QString &file, const SettingsFileError &error)
{
    return StartProblem{error.description(),
                        error.file().isEmpty() ? file : error.file(),
                        QString(),
                        error.description(),
                        QObject::tr("Put the file itself in place of the link (or remove the link), "
                                    "then start %1 again.")
                            .arg(config::appDisplayName()),
                        {}};
}

std::optional<StartProblem> loadEndpointSettings()
{
    try {
        // The files are read in full before anything is put to use, so a value that fails to read
        // leaves the endpoints as they were.
        config::useEndpoints(config::readEndpoints(config::endpointSettingsFiles()));
    } catch (const config::SettingsError &error) {
        return settingProblem(error);
    }
    return std::nullopt;
}

std::optional<StartProblem> loadSettings()
{
    const QString userFile = UserSettingsFile::defaultPath();
    const QString earlierFile = UserSettingsFile::earlierBuildPath();
    try {
        // The path returned here is needed by the adoption below, so the order is fixed. If either
        // step throws, the endpoints are not read at all.
        const QString state =
            prepareProgramState(programStateFilePath(), userFile, AnalyticsEnvironment::programStateKeys());
        // What the user chose in a build that kept it elsewhere holds here from now on.
        adoptEarlierSettings(earlierFile, userFile, state, {AnalyticsManager::kEnabledKey},
                             AnalyticsEnvironment::programStateKeys());
    } catch (const SettingsFileError &error) {
        return settingsFileProblem(userFile, error);
    }
    // Named once: a mistyped section or key is otherwise read as if it were not there.
    const QStringList unknown = config::unknownSettings(config::endpointSettingsFiles());
    // Unknown names are only a warning and do not stop the start.
    if (!unknown.isEmpty())
        qCWarning(lcStartChecks, "Settings the program does not know are ignored: %s",
                  qUtf8Printable(homeShortened(unknown.join(QStringLiteral("; ")))));
    std::optional<StartProblem> problem = loadEndpointSettings();
    // Passed along with the failure, since a mistyped name may be the reason for it.
    if (problem)
        problem->unknown = unknown;
    return problem;
}

namespace {
bool sessionBusAround()
{
    // Never a bus started for this (autolaunch): only one that runs already.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Either sign is enough: an address in the environment, or the bus socket in the runtime
    // folder. The empty check keeps an unset folder from turning into the path "/bus".
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
           (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")));
}

void notify(const QString &problem)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a connection the notification is dropped quietly; the line on stderr has been
    // written by then.
    if (bus.isConnected()) {
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // The order and types follow the Notify call: 0u, which must be unsigned, asks for a new
        // notification, and -1 leaves its duration to the desktop.
        notify << config::appDisplayName() << 0u << config::appId()
               << QStringLiteral("%1 could not start").arg(config::appDisplayName()) << problem << QStringList()
               << QVariantMap() << -1;
        // Waits for the reply, for two seconds at most, because the process is about to end and
        // could otherwise take the message with it. The reply itself is not used.
        bus.call(notify, QDBus::Block, 2000);
    }
}
} // namespace

void writeProblemLine(const QString &program, const QString &problem)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(program), qUtf8Printable(problem));
    // PlatformStartGuard ends the process with _Exit right after this call, and that does not
    // flush streams.
    std::fflush(stderr);
}

int reportStartFailure(const QString &program, const QString &problem)
{
    return reportStartFailure(program, StartProblem::plain(problem));
}

int reportStartFailure(const QString &program, const StartProblem &problem)
{
    writeProblemLine(program, problem.line);
    // On a terminal the line has already reached the user, so nothing more is opened.
    if (::isatty(STDERR_FILENO))
        return startFailureExitCode;
    // Started from the menu or at login nobody reads stderr: a window that says what to mend,
    // where one can open; else the same words as a notification.
    if (problem.isSetting() && !displayProblem()) {
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            showStartProblem(problem);
        } else if (!QCoreApplication::instance()) {
            // A platform set by the user is kept. If it is unset, the check above has just made
            // sure that DISPLAY is not empty, so xcb has something to open.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "xcb");
            // QApplication keeps referring to argc and argv, so these locals are declared before
            // it and outlive it.
            QByteArray name = program.toLocal8Bit();
            int argc = 1;
            char *argv[] = {name.data(), nullptr};
            // Needed only while the application object is made: DISPLAY may be set and still be
            // out of reach, which the guard turns into one line and an exit. Resetting it restores
            // the earlier message handler before the window appears.
            std::optional<PlatformStartGuard> guard(std::in_place, program);
            QApplication app(argc, argv);
            guard.reset();
            showStartProblem(problem);
        }
        return startFailureExitCode;
    }
    // With no session bus running there is nobody left to tell, and the exit code has to do.
    if (!sessionBusAround())
        return startFailureExitCode;
    // Qt allows one application object per process, so an existing one is used and a temporary one
    // is made only when there is none.
    if (QCoreApplication::instance()) {
        notify(problem.line);
    } else {
        // The bus wants an application object (no display needed).
        QByteArray name = program.toLocal8Bit();
        int argc = 1;
        char *argv[] = {name.data(), nullptr};
        QCoreApplication app(argc, argv);
        notify(problem.line);
    }
    return startFailureExitCode;
}

} // namespace qw
