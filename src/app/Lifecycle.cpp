#include "Lifecycle.h"

#include "WindowSystem.h"
#include "core/Constants.h"
#include "core/Logging.h"

#include <QApplication>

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

void quitApplication() { QCoreApplication::exit(0); }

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
    QGuiApplication::setDesktopFileName(config::appBundleIdentifier());
}

} // namespace qw
