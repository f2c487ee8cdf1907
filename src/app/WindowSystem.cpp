/*
 * Keeps the three window identifiers, built once on first use, and finds a window by the start of
 * its identifier.
 */
#include "WindowSystem.h"

namespace qw {

const QString &mainWindowIdentifier()
{
    static const QString id = QStringLiteral("main-window");
    return id;
}

const QString &overlayWindowIdentifier()
{
    static const QString id = QStringLiteral("overlay-render");
    return id;
}

const QString &actionWindowIdentifier()
{
    static const QString id = QStringLiteral("action-render");
    return id;
}

ShellWindow *findWindow(const WindowSystem &system, const QString &identifier)
{
    for (ShellWindow *window : system.windows()) {
        const QString id = window->identifier();
        // A prefix test: "main-window" also finds "main-window-1", and an empty `identifier`
        // matches the first window that has one.
        if (!id.isEmpty() && id.startsWith(identifier, Qt::CaseSensitive))
            return window;
    }
    return nullptr;
}

} // namespace qw
