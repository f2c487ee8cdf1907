#include "StartChecks.h"

#include "core/Constants.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QList>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qw {

namespace {
QString environmentValue(const char *name) { return qEnvironmentVariable(name); }

QString guardedProgram;
QtMessageHandler previousHandler = nullptr;

void writeLine(const QString &program, const QString &problem)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(program), qUtf8Printable(problem));
    std::fflush(stderr);
}

struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};
QList<HeldMessage> heldMessages;

void guardHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The platform plug-in's words before a failed start are held: the one line below says
    // it all. A start that succeeds passes them on afterwards.
    if (type != QtFatalMsg && context.category && qstrncmp(context.category, "qt.qpa.", 7) == 0) {
        heldMessages.append({type, QString::fromLatin1(context.category), message});
        return;
    }
    if (type == QtFatalMsg) {
        const QString display = qEnvironmentVariable("DISPLAY");
        // Only the line: the application object is half made.
        writeLine(guardedProgram, QStringLiteral("cannot open the X display %1; it needs an X11 session or XWayland")
                                      .arg(display.isEmpty() ? QStringLiteral("(none)") : display));
        std::_Exit(startFailureExitCode);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

std::optional<QString> displayProblem(const EnvironmentReader &environment)
{
    const EnvironmentReader read = environment ? environment : EnvironmentReader(environmentValue);
    const QString platform = read("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return std::nullopt; // a platform of the caller's choice (offscreen for tests)
    if (!read("DISPLAY").isEmpty())
        return std::nullopt;
    if (!read("WAYLAND_DISPLAY").isEmpty())
        return QStringLiteral(
            "needs an X11 session or XWayland: this Wayland session has no X display (DISPLAY is not set)");
    return QStringLiteral("no X display to open (DISPLAY is not set); start it in a graphical session");
}

std::optional<QString> loadEndpointSettings()
{
    try {
        config::useEndpoints(config::readEndpoints(config::endpointSettingsFiles()));
    } catch (const config::SettingsError &error) {
        return error.description();
    }
    return std::nullopt;
}

namespace {
bool sessionBusAround()
{
    // Never a bus started for this (autolaunch): only one that runs already.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
           (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")));
}

void notify(const QString &problem)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        notify << config::appDisplayName() << 0u << config::appId()
               << QStringLiteral("%1 could not start").arg(config::appDisplayName()) << problem << QStringList()
               << QVariantMap() << -1;
        bus.call(notify, QDBus::Block, 2000);
    }
}
} // namespace

int reportStartFailure(const QString &program, const QString &problem)
{
    writeLine(program, problem);
    // Started from the desktop nobody reads stderr: the same words as a notification.
    if (!sessionBusAround())
        return startFailureExitCode;
    if (QCoreApplication::instance()) {
        notify(problem);
    } else {
        // The bus wants an application object (no display needed).
        QByteArray name = program.toLocal8Bit();
        int argc = 1;
        char *argv[] = {name.data(), nullptr};
        QCoreApplication app(argc, argv);
        notify(problem);
    }
    return startFailureExitCode;
}

PlatformStartGuard::PlatformStartGuard(QString program)
{
    guardedProgram = std::move(program);
    previousHandler = qInstallMessageHandler(guardHandler);
}

PlatformStartGuard::~PlatformStartGuard()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage &held : std::exchange(heldMessages, {})) {
        const QByteArray category = held.category.toLatin1();
        QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        qt_message_output(held.type, context, held.text);
    }
}

} // namespace qw
