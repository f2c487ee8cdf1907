#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace qw {

// What stops the program before its window opens, each told in one line on stderr and in a
// desktop notification, exit status 1.
inline constexpr int startFailureExitCode = 1;

// Reads the environment variable of that name ("" when unset).
using EnvironmentReader = std::function<QString(const char *name)>;

// The X display the program needs, when it will use the xcb platform (the default): none
// when there is one to try; otherwise what to tell the user (a Wayland session without
// XWayland gets told that it needs an X11 session or XWayland).
std::optional<QString> displayProblem(const EnvironmentReader &environment = {});

// The endpoints from the settings files (user, then /etc/xdg) put in place for the whole
// process; the problem with the first bad value otherwise. Before anything reads them.
std::optional<QString> loadEndpointSettings();

// "<program>: <problem>" on stderr and, where a notification service runs, as a notification;
// returns the exit status.
int reportStartFailure(const QString &program, const QString &problem);

// While the application object is made: a platform that cannot start (the X display named
// but out of reach) ends the process with one line and status 1 instead of Qt's abort.
class PlatformStartGuard {
public:
    explicit PlatformStartGuard(QString program);
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard &) = delete;
    PlatformStartGuard &operator=(const PlatformStartGuard &) = delete;
};

} // namespace qw
