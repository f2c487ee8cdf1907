/*
 * Turns the program's arguments into a CommandLineOutcome and, unless that outcome is a normal
 * run, prints its text and hands back an exit code. Each parse builds its own Parser, which knows
 * the program's four options and, hidden from the help, the ones Qt reads itself.
 * handleCommandLine parses twice: first with no application object, just to learn whether to go on
 * starting, and again under a short-lived QCoreApplication when there is something to print.
 */
#include "CommandLine.h"

#include "core/Constants.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <vector>

namespace qw {

namespace {
// The options Qt's application objects take out of argv themselves (core, gui, xcb, widgets):
// accepted here without a word in the help, so that `-platform xcb` or `--style Fusion` still
// reach Qt.
const char *const qtOptionsWithValue[] = {"qmljsdebugger", "platform",     "platformpluginpath",
                                          "platformtheme", "plugin",       "qwindowgeometry",
                                          "qwindowicon",   "qwindowtitle", "session",
                                          "display",       "name",         "visual",
                                          "geometry",      "icon",         "title",
                                          "style",         "stylesheet"};
// These take no value, so a word after one is not swallowed: `-reverse foo` leaves `foo` as a
// positional argument, which ends as a usage error.
const char *const qtFlags[] = {"reverse", "nograb", "dograb", "testability", "widgetcount"};

// The options are kept as members so that parseCommandLine can ask isSet() with the same objects
// that were registered, instead of repeating their names. They are initialised before the
// constructor's body runs, so addOption() gets them complete.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                            QCoreApplication::translate("CommandLine", "Displays this help and exits.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QCoreApplication::translate("CommandLine", "Displays the version and exits.")};
    QCommandLineOption hidden{
        QStringLiteral("hidden"),
        QCoreApplication::translate("CommandLine", "Starts in the tray without opening the window, as at login;\n"
                                                   "on a desktop without a tray the window opens.")};
    QCommandLineOption showSuggestions{
        QStringLiteral("show-suggestions"),
        QCoreApplication::translate("CommandLine", "Shows the suggestions for the selected text, as Ctrl+Alt+Space\n"
                                                   "does; for a keyboard shortcut of the desktop (GNOME).")};

    Parser()
    {
        parser.setApplicationDescription(QCoreApplication::translate(
            "CommandLine", "Rewrites and checks the text you select in other applications.\n"
                           "Started without options it opens its window and its tray icon; while it runs, starting it\n"
                           "again brings its window forward."));
        // Qt's own options are single-dash words ("-platform xcb").
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(hidden);
        parser.addOption(showSuggestions);
        // The value name is what makes such an option take the next word: with `--style Fusion`,
        // `Fusion` is consumed here and does not turn up as an unexpected argument.
        for (const char *name : qtOptionsWithValue) {
            QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const char *name : qtFlags) {
            QCommandLineOption option(QString::fromLatin1(name));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};
} // namespace

// The cases are tried in a fixed order: error, help, version, run. So `--help --version` gives the
// help, while `--help extra` is a usage error. On a run the action keeps its default and the text
// stays empty.
CommandLineOutcome parseCommandLine(const QStringList &arguments)
{
    Parser p;
    CommandLineOutcome out;
    QString error;
    // parse() only reports failure, where process() would print and end the process itself; the
    // caller keeps control of output and exit code.
    if (!p.parser.parse(arguments))
        error = p.parser.errorText();
    else if (!p.parser.positionalArguments().isEmpty())
        error = QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                    .arg(p.parser.positionalArguments().constFirst());
    if (!error.isEmpty()) {
        out.action = CommandLineOutcome::Action::error;
        // Only the last part of the path is shown, so `/usr/bin/prog` becomes `prog`. An empty
        // list gives an empty name, as constFirst() needs at least one element.
        const QString program = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
        // One arg() call with all three values fills the places in a single pass, so a `%3` typed
        // by the user and quoted in the error is not replaced by the help text.
        out.text = QStringLiteral("%1: %2\n\n%3").arg(program, error, p.parser.helpText());
        out.exitCode = usageErrorExitCode;
    } else if (p.parser.isSet(p.help)) {
        out.action = CommandLineOutcome::Action::help;
        out.text = p.parser.helpText();
    } else if (p.parser.isSet(p.version)) {
        out.action = CommandLineOutcome::Action::version;
        out.text = QStringLiteral("%1 %2 (%3)\n")
                       .arg(config::appDisplayName(), config::appVersion(), config::appBuildNumber());
    } else {
        out.showSuggestions = p.parser.isSet(p.showSuggestions);
        // Asked for the menu with no instance running: it starts in the tray, not on a window.
        out.hidden = p.parser.isSet(p.hidden) || out.showSuggestions;
    }
    return out;
}

// An empty result means go on starting. Otherwise the process should end with the value: 0 for
// help and version, usageErrorExitCode for an error.
std::optional<int> handleCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (parseCommandLine(arguments).action == CommandLineOutcome::Action::run)
        return std::nullopt;

    // The usage line names the program as it was started: that takes an application object,
    // a core one (no display), gone again before the process ends.
    int count = argc;
    // QCoreApplication may take arguments out of the array it is given, so it gets a copy,
    // null-terminated like argv, and the caller's argv stays whole for the real application
    // object. The count and the copy are declared before the application because it refers to them
    // as long as it lives.
    std::vector<char *> copy(argv, argv + argc);
    copy.push_back(nullptr);
    QCoreApplication app(count, copy.data());
    // Parsed from the untouched list, not from the copy, so the outcome has the same action as the
    // first time.
    const CommandLineOutcome outcome = parseCommandLine(arguments);
    std::FILE *stream = outcome.action == CommandLineOutcome::Action::error ? stderr : stdout;
    std::fputs(outcome.text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return outcome.exitCode;
}

} // namespace qw
