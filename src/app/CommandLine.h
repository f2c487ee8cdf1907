#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qw {

// What the program's arguments ask for. The program takes --help, --version, --hidden and
// --show-suggestions (and
// the options Qt itself reads: -platform, -display, -style, ...); anything else is a usage error.
struct CommandLineOutcome {
    enum class Action { run, help, version, error };
    Action action = Action::run;
    bool hidden = false; // --hidden: start in the tray (the autostart entry asks for it)
    // --show-suggestions: the running instance opens the menu at the selection, as its shortcut
    // does (the command a desktop's own keyboard shortcut runs where no portal serves one).
    bool showSuggestions = false;
    QString text;     // help or version text for stdout; for an error the message and usage for stderr
    int exitCode = 0; // meaningful unless `run`
};

inline constexpr int usageErrorExitCode = 2;

// `arguments` starts with the program's name, as argv does. Needs no application object and
// no display.
CommandLineOutcome parseCommandLine(const QStringList &arguments);

// Prints what `parseCommandLine` asked for; the exit code when the process should end here,
// before any application object (and so any display connection) exists.
std::optional<int> handleCommandLine(int argc, char **argv);

} // namespace qw
