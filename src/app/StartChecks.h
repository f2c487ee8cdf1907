#pragma once

#include "analytics/AnalyticsTracker.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qw {

namespace config {
class SettingsError;
}
class SettingsFileError;

// What stops the program before its window opens, each told in one line on stderr and, with no
// terminal attached (started from the menu or at login), in a window where one can open, else in
// a desktop notification; exit status 1.
inline constexpr int startFailureExitCode = 1;

struct StartProblem {
    QString line; // the whole problem in one line, after "<program>: "
    // For a setting the program cannot use; empty otherwise.
    QString file;
    QString key; // "[backend] api_origin"; empty when the file as a whole is at fault
    QString why;
    QString whatToDo;
    QStringList unknown; // sections and keys the program does not know, per file

    static StartProblem plain(const QString &line) { return {line, {}, {}, {}, {}, {}}; }
    bool isSetting() const { return !file.isEmpty(); }
};

// Reads the environment variable of that name ("" when unset).
using EnvironmentReader = std::function<QString(const char *name)>;

// The X display the program needs, when it will use the xcb platform (the default): none
// when there is one to try; otherwise what to tell the user (a Wayland session without
// XWayland gets told that it needs an X11 session or XWayland).
std::optional<QString> displayProblem(const EnvironmentReader &environment = {});

// The trackers' configuration: the defaults, with the flush interval given in milliseconds by
// QW_TEST_ANALYTICS_FLUSH_MS when it holds a positive number (tests of the whole program, which
// never wait 30 seconds for a flush).
AnalyticsConfiguration analyticsConfigurationFrom(const EnvironmentReader &environment = {});

// A setting's problem in the user's words: the file, the key, why, and what to do.
StartProblem settingProblem(const config::SettingsError &error);
// A settings or state file the program refuses to use (a link in its place): what to do.
// `file` names it when the error does not.
StartProblem settingsFileProblem(const QString &file, const SettingsFileError &error);

// The program's state file made ready (moved out of the user's settings file once, links
// refused), the settings file of an earlier build read once into the user's file and the state
// file, the sections and keys nobody reads named in one warning, and the endpoints from the
// settings files (user, then /etc/xdg) put in place for the whole process; the problem with the
// first bad value or link otherwise. Before anything reads them.
std::optional<StartProblem> loadSettings();
// The endpoints alone, as above.
std::optional<StartProblem> loadEndpointSettings();

// "<program>: <problem>" on stderr; without a terminal on stderr a setting's problem is also
// shown in a window (where a display can be opened), anything else as a notification (where a
// notification service runs). Returns the exit status.
int reportStartFailure(const QString &program, const StartProblem &problem);
int reportStartFailure(const QString &program, const QString &problem);
// "<program>: <problem>" on stderr alone, flushed at once.
void writeProblemLine(const QString &program, const QString &problem);

} // namespace qw
