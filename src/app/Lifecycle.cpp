/*
 * Holds the process-wide steps of starting and ending: identity and icon, the late pass over the
 * floating windows, and quitting. A quit from the user interface and one from a signal both go
 * through quitApplication, which records the request and ends the event loop; aboutToQuit then
 * gives the clipboard back. A signal gets there by way of a socket pair, because its handler may
 * not call Qt.
 */
#include "Lifecycle.h"

#include "WindowSystem.h"
#include "core/Constants.h"
#include "core/Logging.h"
#include "platform/clipboard/ClipboardRestores.h"
#include "ui/kit/Images.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace qw {

QW_LOGGING_CATEGORY(lcLifecycle, "AppDelegate")

namespace {
void configureWindow(ShellWindow &window, const char *name)
{
    const QRectF frame = window.frame();
    if (frame.width() <= 0 || frame.height() <= 0) {
        window.setFrame(QRectF(-10000, -10000, 1, 1), false);
        window.setAlpha(0);
    }
    qCDebug(lcLifecycle, "Configured %s window successfully", name);
}
} // namespace

namespace {
// Set once and not cleared, so a request made before the main loop runs is still known when the
// start asks for it.
bool quitAskedFor = false;
} // namespace

void quitApplication()
{
    quitAskedFor = true;
    QCoreApplication::exit(0);
}

bool quitRequested() { return quitAskedFor; }

void restoreClipboardBeforeQuit(std::chrono::milliseconds handOverLimit)
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                     [handOverLimit] { ClipboardRestores::shared().runAllBeforeExit(handOverLimit); });
}

namespace {
// The handler writes to end 1 and the notifier reads from end 0. It has to be a global because a
// signal handler is given nothing but the signal's number; -1 means not set up.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int number)
{
    // Only async-signal-safe work here: the event loop picks the byte up.
    const char byte = static_cast<char>(number);
    // The result can be ignored: if the buffer is full, unread bytes are already waiting and will
    // cause the quit.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void quitOnTerminationSignals()
{
    // A second call stops here, so there is one notifier. If the pair cannot be made, no handler
    // is installed and the signals keep their former effect. Non-blocking ends keep the handler
    // from stalling and let the read loop finish when the socket is empty.
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        // Reads everything waiting, so several signals in quick succession lead to one quit.
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        qCInfo(lcLifecycle, "Termination signal received, quitting");
        quitApplication();
    });
    // Installed last, when the socket and its reader exist, so the handler does not write to -1.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void configureAllWindows(WindowSystem &windows)
{
    qCDebug(lcLifecycle, "Configuring all windows...");
    if (ShellWindow *overlay = findWindow(windows, overlayWindowIdentifier()))
        configureWindow(*overlay, "overlay");
    else
        qCDebug(lcLifecycle, "Overlay window not found");
    if (ShellWindow *action = findWindow(windows, actionWindowIdentifier()))
        configureWindow(*action, "action");
    else
        qCDebug(lcLifecycle, "Action window not found");
    qCDebug(lcLifecycle, "Window configuration completed");
}

void configureApplicationIdentity()
{
    QCoreApplication::setOrganizationName(config::appDisplayName());
    QCoreApplication::setApplicationName(config::appDisplayName());
    QCoreApplication::setApplicationVersion(config::appVersion());
    QGuiApplication::setDesktopFileName(config::appId());
    QApplication::setWindowIcon(applicationIcon());
}

QIcon applicationIcon()
{
    // The installed icon where there is one (its bitmaps are drawn for each size), else the
    // compiled-in picture.
    return QIcon::fromTheme(config::appId(), kit::symbol(QStringLiteral("app_icon")));
}

} // namespace qw
