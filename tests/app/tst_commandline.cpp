/*
 * Checks how a desktop program begins: what its command line asks for, which endpoint settings it
 * accepts, what stops it from starting and what it tells the person then. Parsing, settings and
 * the problem window are tested inside this process, while two of the tests launch the built
 * program and judge its exit code, output and files. Those launches get a temporary folder and a
 * rebuilt environment, and a pseudo-terminal can take the place of stderr. A slot ending in _data
 * fills the rows that the slot of the same name then fetches by column name, once per row. The
 * three test classes run one after another from main under a single QApplication.
 */
#include "app/CommandLine.h"
#include "app/StartChecks.h"
#include "app/StartProblemWindow.h"
#include "core/Constants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace qw;
using Action = CommandLineOutcome::Action;

namespace {
// Creates missing parent folders and replaces what the file held. QVERIFY returns from this helper
// alone: if the file can't be opened the test is marked failed, but the calling slot runs on to
// its next line.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

struct Started {
    // Stays -1 when the program never started or had to be killed after the time limit, becomes -2
    // when it crashed, and is otherwise the program's own exit code.
    int exitCode = -1;
    QString out, err;
};

// A terminal for the program's stderr, as when started from a shell.
struct Terminal {
    // Both descriptors belong to this object and are closed with it, so it is handed on by
    // pointer; a copy would close them a second time.
    int master = -1;
    int slave = -1;
    Terminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process. If any step fails, slave stays -1, which is what a caller has to check before
        // using the terminal.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        // The test keeps this end open itself, so a child can inherit it across the fork and the
        // terminal outlives the child until its output has been read.
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Terminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // What the program wrote, line ends as written.
    QString readAll() const
    {
        // The slave end is still open here, so a blocking read would wait forever once the output
        // is drained. Made non-blocking, the read returns -1 instead and ends the loop.
        QByteArray out;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
        // The terminal turns each newline into a carriage return and a newline on output: a
        // program that writes "a\n" is read here as "a\r\n". Undoing it lets the tests compare
        // what was really written.
        return QString::fromUtf8(out.replace("\r\n", "\n"));
    }
};

// The real program in an environment of the test's making; it must end on its own. With
// `terminal`, its stderr is that terminal.
Started startProduct(const QProcessEnvironment &env, const Terminal *terminal = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    // The modifier runs in the child after QProcess has set up its pipes and before the program is
    // loaded, so dup2 replaces the stderr pipe with the terminal. Only calls allowed between fork
    // and exec belong in it, and the descriptor is captured as a plain number for that reason.
    if (terminal)
        p.setChildProcessModifier([fd = terminal->slave] { ::dup2(fd, STDERR_FILENO); });
    p.start(QStringLiteral(QW_PRODUCT), {});
    Started s;
    // False after 20 seconds, but also when the program could not be started. The second wait
    // collects the killed process, so that p is not destroyed with a child still running; output
    // is not read on this path.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return s;
    }
    // After a crash QProcess has no meaningful exit code, so -2 marks it, and no comparison with
    // an expected code can succeed by accident.
    s.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    s.out = QString::fromUtf8(p.readAllStandardOutput());
    // With a terminal the stderr pipe receives nothing from the program, so the text is taken from
    // the terminal's master end, after the program has ended and written all it had to say.
    s.err = terminal ? terminal->readAll() : QString::fromUtf8(p.readAllStandardError());
    return s;
}

// An environment of the test's making: its own settings, state, data and runtime folders, no
// display, no session bus.
QProcessEnvironment isolated(const QTemporaryDir &home)
{
    // Starts from the real environment, so things such as PATH survive, and then takes away what
    // would connect the program to the running session. A caller that wants a platform must add it
    // afterwards, since QT_QPA_PLATFORM is removed here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    // Qt expects the runtime folder to be open to its owner only (0700) and complains about other
    // permissions.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    return env;
}

QByteArray fileText(const QString &path)
{
    // A file that is missing or unreadable gives an empty array, so a test can poll a file that
    // the program has yet to create.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Calls parseCommandLine directly, without starting the program, and compares the whole outcome:
// the action, the exit code, the text and the two flags for starting in the tray.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        // The order of the columns is the order of the values in each row below, and names and
        // types must match the QFETCH lines in outcomes(). For a row that runs the program,
        // exitCode is a filler and is not compared.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("textHas");

        QTest::newRow("nothing") << QStringList{} << Action::run << 0 << QString();
        QTest::newRow("--help") << QStringList{"--help"} << Action::help << 0 << "--version";
        QTest::newRow("-h") << QStringList{"-h"} << Action::help << 0 << "Usage:";
        QTest::newRow("-?") << QStringList{"-?"} << Action::help << 0 << "--help";
        QTest::newRow("--version") << QStringList{"--version"} << Action::version << 0 << "QuillderWaven 1.0.0 (1)\n";
        QTest::newRow("-v") << QStringList{"-v"} << Action::version << 0 << "QuillderWaven ";
        // Help wins over version, wherever it stands.
        QTest::newRow("--version --help") << QStringList{"--version", "--help"} << Action::help << 0 << "Usage:";
        QTest::newRow("unknown long") << QStringList{"--frobnicate"} << Action::error << usageErrorExitCode
                                      << "quillderwaven: Unknown option 'frobnicate'.\n\nUsage:";
        QTest::newRow("unknown short") << QStringList{"-x"} << Action::error << usageErrorExitCode
                                       << "Unknown option 'x'";
        // A wrong option is an error even beside --help: the usage is printed once, to stderr.
        QTest::newRow("unknown with help")
            << QStringList{"--help", "--bogus"} << Action::error << usageErrorExitCode << "Unknown option 'bogus'";
        QTest::newRow("value on a flag") << QStringList{"--version=2"} << Action::error << usageErrorExitCode
                                         << "Unexpected value after '--version'.";
        QTest::newRow("positional") << QStringList{"notes.txt"} << Action::error << usageErrorExitCode
                                    << "Unexpected argument 'notes.txt'.";
        // What Qt reads itself is left for Qt, in its own spellings.
        QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << Action::run << 0 << QString();
        QTest::newRow("--platform=offscreen") << QStringList{"--platform=offscreen"} << Action::run << 0 << QString();
        // Each option has to take its value along with it: left over, ":1" or "qw" would be a bare
        // argument and be refused like notes.txt above.
        QTest::newRow("-display :1 -name qw")
            << QStringList{"-display", ":1", "-name", "qw"} << Action::run << 0 << QString();
        QTest::newRow("-style Fusion -reverse")
            << QStringList{"-style", "Fusion", "-reverse"} << Action::run << 0 << QString();
        QTest::newRow("Qt option missing its value")
            << QStringList{"-platform"} << Action::error << usageErrorExitCode << "Missing value after '-platform'.";
        // Started at login: in the tray.
        QTest::newRow("--hidden") << QStringList{"--hidden"} << Action::run << 0 << QString();
        QTest::newRow("--hidden -platform xcb")
            << QStringList{"--hidden", "-platform", "xcb"} << Action::run << 0 << QString();
        QTest::newRow("value on --hidden") << QStringList{"--hidden=yes"} << Action::error << usageErrorExitCode
                                           << "Unexpected value after '--hidden'.";
        // A desktop's keyboard shortcut runs it; with no instance it starts in the tray.
        QTest::newRow("--show-suggestions") << QStringList{"--show-suggestions"} << Action::run << 0 << QString();
        QTest::newRow("value on --show-suggestions")
            << QStringList{"--show-suggestions=1"} << Action::error << usageErrorExitCode << "Unexpected value after";
    }

    void outcomes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(int, exitCode);
        QFETCH(QString, textHas);
        // Rows list only what a person types; the program's path goes in front, as in argv.
        arguments.prepend(QStringLiteral("/usr/bin/quillderwaven"));
        const CommandLineOutcome outcome = parseCommandLine(arguments);
        QCOMPARE(outcome.action, action);
        if (action != Action::run)
            QCOMPARE(outcome.exitCode, exitCode);
        // Every string contains the empty one, so rows with no expected text pass here; the next
        // check holds the run rows to having no text at all.
        QVERIFY2(outcome.text.contains(textHas), qPrintable(outcome.text));
        if (action == Action::run)
            QVERIFY(outcome.text.isEmpty());
        // The expected flags are worked out from the row's arguments, not kept in columns.
        // "--show-suggestions" must set both flags, "--hidden" only the second, and a row that
        // ends in help, version or an error neither. The search matches whole arguments, so
        // "--hidden=yes" does not count as "--hidden".
        const bool menu = action == Action::run && arguments.contains(QStringLiteral("--show-suggestions"));
        QCOMPARE(outcome.showSuggestions, menu);
        QCOMPARE(outcome.hidden, menu || (action == Action::run && arguments.contains(QStringLiteral("--hidden"))));
    }

    // The help names what the program takes and nothing of Qt's own options.
    void helpListsOnlyTheProgramsOptions()
    {
        const QString help = parseCommandLine({QStringLiteral("quillderwaven"), QStringLiteral("--help")}).text;
        QVERIFY(help.contains(QStringLiteral("-h, --help, -?")));
        QVERIFY(help.contains(QStringLiteral("-v, --version")));
        QVERIFY(help.contains(QStringLiteral("--hidden")));
        // The bare words are searched for, without dashes, anywhere in the help. Even a
        // description that happens to use the word "display" or "style" would fail this.
        for (const char *qtOption : {"platform", "display", "style", "reverse", "qmljsdebugger"})
            QVERIFY2(!help.contains(QLatin1String(qtOption)), qtOption);
    }
};

// The endpoints of the settings files: each key from the first file that has it, a bad
// value refused with the file, the key and what is wrong (never the value).
class EndpointSettingsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Both paths lie in a temporary folder shared by all slots of this class. Neither file exists
    // until a slot writes it, and a slot that does so removes it again.
    QString user() const { return dir.filePath(QStringLiteral("user/QuillderWaven.conf")); }
    QString system() const { return dir.filePath(QStringLiteral("system/QuillderWaven.conf")); }

private slots:
    void defaultsWithoutFiles()
    {
        // The list is in order of precedence, user file first. Files that don't exist count as
        // having no keys, which leaves the values built into the program.
        const config::Endpoints read = config::readEndpoints({user(), system()});
        QCOMPARE(read, config::buildEndpoints());
        QVERIFY(read.apiOrigin.startsWith(QStringLiteral("http://127.0.0.1:")));
    }

    void userOverSystemOverBuild()
    {
        // The user file sets one key only, so the other values must come from the system file key
        // by key, not from whichever file is found first.
        writeFile(user(), "[backend]\napi_origin=https://api.example.org/\n");
        writeFile(
            system(),
            "[backend]\napi_origin=https://ignored.example.org\noidc_domain=https://login.example.org/tenant/\n"
            "oidc_client_id=desk-42\napi_identifier=api-prod\n[analytics]\nposthog_host=https://ph.example.org\n");
        const config::Endpoints read = config::readEndpoints({user(), system()});
        QCOMPARE(read.apiOrigin, QStringLiteral("https://api.example.org"));
        QCOMPARE(read.oidcDomain, QStringLiteral("https://login.example.org/tenant"));
        QCOMPARE(read.oidcClientId, QStringLiteral("desk-42"));
        QCOMPARE(read.apiIdentifier, QStringLiteral("api-prod"));
        QCOMPARE(read.postHogHost, QStringLiteral("https://ph.example.org"));
        // Keys that neither file holds keep their built-in values, even though the system file has
        // an [analytics] section.
        QCOMPARE(read.ga4Host, config::buildEndpoints().ga4Host);
        QCOMPARE(read.firebaseHost, config::buildEndpoints().firebaseHost);
        // badValues() also reads the system path, so a file left behind would supply it with
        // settings that its rows don't mention.
        QFile::remove(user());
        QFile::remove(system());
    }

    // What the constants hand out once the endpoints are in place.
    void installedEndpointsReachTheReaders()
    {
        // The endpoints in use are shared by the whole process, so the old ones are kept here and
        // put back at the end for whatever runs later.
        const config::Endpoints before = config::endpoints();
        config::Endpoints other = before;
        other.apiOrigin = QStringLiteral("http://127.0.0.1:51234");
        other.oidcDomain = QStringLiteral("http://127.0.0.1:51234/oidc");
        config::useEndpoints(other);
        QCOMPARE(config::apiBaseURL(), QStringLiteral("http://127.0.0.1:51234/tussock/api/v2"));
        QCOMPARE(config::oidcDomain(), other.oidcDomain);
        config::useEndpoints(before);
        QCOMPARE(config::apiOrigin(), before.apiOrigin);
    }

    void badValues_data()
    {
        // The expected problem is compared as the beginning of the message after the file's path,
        // so a row may stop early: the "no host" row names the key and leaves the reason open.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not a URL") << QByteArray("[backend]\napi_origin=api.example.org\n")
                                   << "[backend] api_origin: is not an http or https address";
        QTest::newRow("other scheme") << QByteArray("[backend]\noidc_domain=ftp://login.example.org\n")
                                      << "[backend] oidc_domain: is not an http or https address";
        QTest::newRow("empty") << QByteArray("[backend]\napi_origin=\n") << "[backend] api_origin: is empty";
        QTest::newRow("no host") << QByteArray("[analytics]\nga4_host=https://\n") << "[analytics] ga4_host: ";
        QTest::newRow("plain http elsewhere") << QByteArray("[backend]\napi_origin=http://api.example.org\n")
                                              << "[backend] api_origin: uses http to another machine; use https";
        QTest::newRow("origin with a path")
            << QByteArray("[backend]\napi_origin=https://api.example.org/v2\n") << "[backend] api_origin: has a path";
        QTest::newRow("query") << QByteArray("[analytics]\nfirebase_host=https://fb.example.org/?x=1\n")
                               << "[analytics] firebase_host: has a query or a fragment";
        QTest::newRow("user name") << QByteArray("[analytics]\nposthog_host=https://me:pw@ph.example.org\n")
                                   << "[analytics] posthog_host: carries a user name or password";
        // QSettings splits an unquoted value at its commas, so this line is read as a list of two
        // strings and not as one address.
        QTest::newRow("list") << QByteArray("[backend]\napi_origin=https://a.example.org, https://b.example.org\n")
                              << "[backend] api_origin: is not one value";
        QTest::newRow("empty client id") << QByteArray("[backend]\noidc_client_id=\n")
                                         << "[backend] oidc_client_id: is empty";
        QTest::newRow("spaced identifier")
            << QByteArray("[backend]\napi_identifier=my api\n") << "[backend] api_identifier: holds spaces";
    }

    void badValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        // A file of its own for each row: QSettings keeps what it read of a path.
        const QString path = dir.filePath(
            QStringLiteral("row%1/QuillderWaven.conf").arg(qHash(QString::fromLatin1(QTest::currentDataTag()))));
        writeFile(path, file);
        // Stays empty when nothing is thrown, and the comparison below then fails: a bad value
        // that is accepted can't slip through as a pass.
        QString description;
        try {
            config::readEndpoints({path, system()});
        } catch (const config::SettingsError &error) {
            description = error.description();
        }
        // The whole form is path, section and key, then the reason. The "empty" row, for example,
        // gives the file's path followed by ": [backend] api_origin: is empty".
        QVERIFY2(description.startsWith(path + QStringLiteral(": ") + problem), qPrintable(description));
        // The address itself is not repeated: settings are never written out.
        QVERIFY2(!description.contains(QStringLiteral("example.org")), qPrintable(description));
    }

    // What the program says, and how it ends, when it cannot start.
    void startFailures_data()
    {
        // Settings are written to a file only when the row has some; environment entries have the
        // form NAME=value. The message is looked for anywhere in stderr, so the bad-setting row
        // can leave out the temporary folder in front of the path.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad setting")
            << QByteArray("[backend]\napi_origin=localhost:8080\n") << QStringList{"QT_QPA_PLATFORM=offscreen"}
            << "QuillderWaven/QuillderWaven.conf: [backend] api_origin: is not an http or https address";
        QTest::newRow("no display") << QByteArray() << QStringList{}
                                    << "quillderwaven: no X display to open (DISPLAY is not set)";
        QTest::newRow("Wayland without XWayland") << QByteArray() << QStringList{"WAYLAND_DISPLAY=wayland-0"}
                                                  << "quillderwaven: needs an X11 session or XWayland";
        // Here DISPLAY is set, so the failure comes from trying to connect. The row relies on no X
        // server running as display 987.
        QTest::newRow("display out of reach")
            << QByteArray() << QStringList{"DISPLAY=:987"} << "quillderwaven: cannot open the X display :987";
    }

    void startFailures()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, environment);
        QFETCH(QString, message);
        QTemporaryDir home;
        if (!settings.isEmpty())
            writeFile(home.filePath(QStringLiteral("QuillderWaven/QuillderWaven.conf")), settings);
        // These names are cleared first, so that a row's own entries decide alone which display
        // the program sees, whatever session the tests run in.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        // Cuts at the first "=" only: "DISPLAY=:987" gives the name "DISPLAY" and the value
        // ":987", and a further "=" would stay in the value.
        for (const QString &entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        // From a shell: the line says it all (without a terminal a setting's problem opens a window).
        const Terminal terminal;
        // Without a slave end the child's stderr would stay on the pipe, while the test would read
        // an empty terminal.
        QVERIFY(terminal.slave >= 0);
        const Started s = startProduct(env, &terminal);
        QCOMPARE(s.exitCode, startFailureExitCode);
        QVERIFY2(s.err.contains(message), qPrintable(s.err));
        // One line, nothing else: no abort, no Qt warnings.
        QCOMPARE(s.err.count(QLatin1Char('\n')), 1);
        // Needed beside the count: "one\ntwo" also has a single newline, but it does not end with
        // it.
        QVERIFY2(s.err.endsWith(QLatin1Char('\n')), qPrintable(s.err));
        QVERIFY(s.out.isEmpty());
    }

    // A start and a quit leave the user's file as it was, byte for byte; the program's own
    // values land in its state file.
    void startAndQuitLeaveTheSettingsFile()
    {
        QTemporaryDir home;
        const QString settings = home.filePath(QStringLiteral("config/QuillderWaven/QuillderWaven.conf"));
        // Made of things that a rewrite through QSettings would lose or change: comments, indented
        // lines, spaces around "=", and a section the program doesn't own. The origin is http on
        // the loopback address, which the settings check lets through.
        const QByteArray text = "# Written by hand; the program must not rewrite it.\n"
                                "[backend]\n"
                                "  ; the development backend\n"
                                "api_origin = http://127.0.0.1:9\n"
                                "\n"
                                "[team]\n"
                                "; not the program's\n"
                                "colour=blue\n";
        writeFile(settings, text);
        QProcessEnvironment env = isolated(home);
        // Has to follow isolated(), which removes this variable. Without a platform that works
        // with no display, the program would stop at its display check.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(env);
        // Lets the program's stderr appear in the test's own output, where it helps to explain a
        // failure.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(QW_PRODUCT), {});
        QVERIFY(p.waitForStarted());
        // The wait below accepts the identifier in either file. A program that wrote it into the
        // settings file would then fail the byte comparison further down, with a clear difference,
        // rather than run into the time limit.
        const QString state = home.filePath(QStringLiteral("state/QuillderWaven/state.conf"));
        // Running: the trackers have their identifiers (wherever the program keeps them).
        QTRY_VERIFY_WITH_TIMEOUT(fileText(state).contains("analytics_client_id=") ||
                                     fileText(settings).contains("analytics_client_id="),
                                 20000);
        // Sends SIGTERM. Its default action would end the process by the signal, which QProcess
        // reports as a crash; a normal exit therefore shows that the program caught the request
        // and quit by itself.
        p.terminate();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Compared only after the process has ended, so whatever it writes while quitting is
        // covered too.
        QCOMPARE(fileText(settings), text);
        QVERIFY(fileText(state).contains("analytics_client_id="));
        // The state file must hold the program's own values, not a copy of everything found in the
        // settings file.
        QVERIFY(!fileText(state).contains("colour"));
    }

    void displayProblems_data()
    {
        // Unlike startFailures, no program is started: displayProblem is asked directly, and true
        // means that it reports a problem.
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("problem");
        QTest::newRow("X11") << QStringList{"DISPLAY=:0"} << false;
        QTest::newRow("XWayland") << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"} << false;
        QTest::newRow("offscreen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
        // Naming the xcb platform does not lift the need for DISPLAY, as naming offscreen does in
        // the row above.
        QTest::newRow("xcb asked, no display") << QStringList{"QT_QPA_PLATFORM=xcb"} << true;
        QTest::newRow("Wayland only") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
        QTest::newRow("nothing") << QStringList{} << true;
    }

    void displayProblems()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, problem);
        // Takes the place of the real environment, so the QT_QPA_PLATFORM that main() sets for
        // this process has no influence. A name the row doesn't list gives a null string, as an
        // unset variable would.
        const auto read = [&](const char *name) {
            for (const QString &entry : environment)
                if (entry.section(QLatin1Char('='), 0, 0) == QLatin1String(name))
                    return entry.section(QLatin1Char('='), 1);
            return QString();
        };
        // Only whether there is a problem is compared; the wording is checked on the real program
        // in startFailures.
        QCOMPARE(displayProblem(read).has_value(), problem);
    }
};

// The window a setting's problem opens when nobody reads the terminal: the file, the key, why
// and what to do, the unknown sections and keys below; OK closes it.
class StartProblemWindowTest : public QObject {
    Q_OBJECT
private slots:
    void windowSaysWhatAndWhere_data()
    {
        // An empty key stands for a problem with the file as a whole. The "File:" line must come
        // first in lines, because the accessible description is checked against the first entry.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a bad value") << "[backend] api_origin"
                                     << QStringList{
                                            "File: /etc/xdg/QuillderWaven/QuillderWaven.conf",
                                            "Setting: [backend] api_origin", "Problem: is not an http or https address",
                                            // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, wrapped
                                            "Correct the value or remove its line, then start QuillderWaven "
                                            "again.",
                                            "Not known to the program, and ignored:",
                                            "/etc/xdg/QuillderWaven/QuillderWaven.conf: [Backend]"};
        QTest::newRow("the whole file") << QString()
                                        << QStringList{"File: /etc/xdg/QuillderWaven/QuillderWaven.conf",
                                                       "Problem: is not an http or https address",
                                                       "Correct the file or remove it"};
    }

    void windowSaysWhatAndWhere()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, lines);
        StartProblem problem =
            settingProblem(config::SettingsError(QStringLiteral("/etc/xdg/QuillderWaven/QuillderWaven.conf"), key,
                                                 QStringLiteral("is not an http or https address")));
        // Only the row with a key gets an unknown section, written "[Backend]" with a capital.
        // This has to happen before the window is made, since its text is built from the problem.
        if (!key.isEmpty())
            problem.unknown = QStringList{QStringLiteral("/etc/xdg/QuillderWaven/QuillderWaven.conf: [Backend]")};
        const std::unique_ptr<QMessageBox> window = makeStartProblemWindow(problem);
        // Shown without exec(), which would block in its own event loop until the window closed
        // and leave the test no chance to look at it or click.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // As plain text, a path or key with "<" or "&" in it appears as written and is not taken
        // for markup.
        QCOMPARE(window->textFormat(), Qt::PlainText);
        QCOMPARE(window->windowTitle(), QStringLiteral("QuillderWaven cannot start"));
        const QString told = window->informativeText();
        for (const QString &line : lines)
            QVERIFY2(told.contains(line), qPrintable(told));
        // Checks both directions: the "Setting:" line is there with a key and is missing without
        // one.
        QCOMPARE(told.contains(QStringLiteral("Setting:")), !key.isEmpty());
        QVERIFY(window->accessibleDescription().contains(lines.constFirst()));
        // Closed by its button, as a person would.
        QAbstractButton *ok = window->button(QMessageBox::Ok);
        QVERIFY(ok);
        // The label may carry a "&" that marks its keyboard shortcut, so "&OK" and "OK" are both
        // accepted.
        QCOMPARE(ok->text().remove(QLatin1Char('&')), QStringLiteral("OK"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(!window->isVisible());
    }
};

// Written by hand because QTEST_MAIN runs one class only. The platform must be chosen before
// QApplication is built, which loads the plugin, and programs started from here would inherit it;
// that is why the helpers above remove QT_QPA_PLATFORM from their environments.
int main(int argc, char *argv[])
{
    // The window test draws offscreen; the program's own starts choose their platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Collects the results with a bitwise or: it is zero only if each class returned zero, but it
    // is not a count of failures, since 2 and 2 still give 2.
    int status = 0;
    {
        CommandLineTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        // Each test object lives in its own block, so it is destroyed, along with its temporary
        // folder here, before the next class begins.
        EndpointSettingsTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        StartProblemWindowTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}
#include "tst_commandline.moc"
