/*
 * Starts real editors and browsers for tests, finds and activates their windows, sends them keys
 * and clicks, and reads the screen back as images. Window work goes through run(), which runs a
 * command-line tool while the test's own event loop turns, and whose printed text is then parsed.
 * An App owns a started process; startBrowser() and startEditor() also give it the window's
 * process, so that its destructor ends both. Environment variables and profile files must be set
 * before the App is made. Waits have a time limit and mostly report failure by an empty, zero or
 * false result, which callers have to check.
 */
#include "DesktopSession.h"
#include "WaylandSession.h"

#include "platform/Coordinates.h"
#include "platform/ax/AtspiBackend.h"
#include "support/Waits.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace qw::test {

namespace {
// How long an ended application may take to go, and how often that is looked at.
constexpr int endWaitMs = 5000;
constexpr int endPollMs = 20;
// Between two keys sent, and after the last: see keys().
constexpr int keyGapMs = 60;
constexpr int keysTakenMs = 300;

// Every process below `root`: a launcher's office process, a browser's content processes.
QList<qint64> descendantsOf(qint64 root)
{
    // Parent to children, gathered in one pass over /proc. A process started after the pass is not
    // in it, and one that goes during the pass fails to open and is skipped.
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name in brackets may itself hold spaces and brackets, so fields are counted from the
        // last one. Of "12 (a b) S 7 ..." this leaves "S 7 ...": field 0 is the state, field 1 the
        // parent, 7.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), pid);
    }
    QList<qint64> found;
    // Breadth first from the root, which is not itself put in the result: the caller ends it
    // through its QProcess. The check against `found` also ends the walk should reused ids make
    // the pass show a loop.
    QList<qint64> queue{root};
    while (!queue.isEmpty())
        for (const qint64 child : children.values(queue.takeFirst()))
            if (!found.contains(child)) {
                found << child;
                queue << child;
            }
    return found;
}
} // namespace

// Ended, even if not reaped yet (its X connection is closed), counts as not running.
bool isRunning(qint64 pid)
{
    // A process that has gone has no stat file, so a failed open means not running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')'); // the name may hold spaces and brackets
    // The state letter stands two places after the bracket: in "12 (sh) Z 1" it is Z, a process
    // ended but not reaped. A line too short to hold it gives 0, which counts as not running.
    const char state = close > 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
    return state != 0 && state != 'Z' && state != 'X';
}

// Needs both environment variables and a session bus that says accessibility is enabled. An error
// reply, as when nothing answers to the name, counts as no desktop.
bool desktopAvailable()
{
    if (qEnvironmentVariableIsEmpty("QW_TEST_DESKTOP") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Properties.Get returns its value wrapped in a D-Bus variant, hence the two steps of
    // unwrapping below before toBool().
    msg << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    // The bus's own bound: the launcher answers late on a loaded machine.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(msg);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

// True once the X root window carries the accessibility bus's address. The backend is a local that
// lives until the wait is over.
bool publishAccessibilityBus()
{
    const qw::AtspiBackend backend;
    if (!backend.isAvailable())
        return false;
    return pollUntil(
        [] {
            // The output is searched for an address, since xprop also prints a line when the
            // property is not set.
            return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("AT_SPI_BUS")})
                .contains(QLatin1String("unix:"));
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
}

// Takes the environment as it is at this moment: a variable set with qputenv() reaches the program
// only if it was set before this call.
App::App(const QString &program, const QStringList &args) : App(program, args, QProcessEnvironment::systemEnvironment())
{}

App::App(const QString &program, const QStringList &args, const QProcessEnvironment &environment)
    : m_process(std::make_unique<QProcess>())
{
    // Standard error is kept apart so that its text cannot get between the lines that linesSoFar()
    // reads from standard output.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProcessEnvironment(environment);
    m_process->start(program, args);
    // The result is not passed on: a program that did not start shows itself to callers as a
    // window or a line that never comes.
    m_process->waitForStarted(5000);
}

// Everything it started goes with it, and is gone before the next test looks for windows: a
// window of a process still going would be taken for the next one's, whose process would then
// be left running (and an office left running takes the next office start's document).
App::~App()
{
    // The descendants are listed before anything is killed: once a parent dies its children get
    // another parent, and the link to them is lost. m_others adds processes that need not be below
    // this one.
    QList<qint64> ending = m_others;
    if (m_process->state() != QProcess::NotRunning)
        for (const qint64 pid : descendantsOf(m_process->processId()))
            if (!ending.contains(pid))
                ending << pid;
    for (const qint64 pid : std::as_const(ending))
        ::kill(pid_t(pid), SIGKILL);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    // One clock for all of them: together they get 5 seconds, not 5 seconds each. They are not
    // this process's own children, so /proc is polled in place of a wait.
    QElapsedTimer t;
    t.start();
    for (const qint64 pid : std::as_const(ending))
        while (isRunning(pid) && t.elapsed() < endWaitMs)
            QThread::msleep(endPollMs);
}

// The check for a positive id matters: windowPid() gives 0 when it finds none, and kill() with 0
// would signal the test's own process group. The App's own process is left out, as the destructor
// ends it through QProcess.
void App::alsoEnd(qint64 pid)
{
    if (pid > 0 && pid != this->pid())
        m_others << pid;
}

// Returns every line since the start, not just the new ones. A last line without its end stays in
// m_buffer: after "ab\ncd" the list gains "ab", and "cd" waits for its newline.
QStringList App::linesSoFar()
{
    m_buffer += m_process->readAllStandardOutput();
    int nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        // Decoded only when the line is whole, so a UTF-8 character split between two reads is not
        // broken.
        m_lines.append(QString::fromUtf8(m_buffer.left(nl)));
        m_buffer.remove(0, nl + 1);
    }
    return m_lines;
}

// Returns what follows the prefix on the first line that has it. Lines printed before the call
// count too, so a second call with the same prefix gives the same line again. An empty result can
// mean a timeout or a line that is just the prefix.
QString App::waitForLine(const QString &prefix, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Index of the first line not yet looked at, so each round checks only what has arrived since
    // the last one.
    int seen = 0;
    while (t.elapsed() < timeoutMs) {
        const QStringList lines = linesSoFar();
        for (; seen < lines.size(); ++seen)
            if (lines.at(seen).startsWith(prefix))
                return lines.at(seen).mid(prefix.size());
        // Returns as soon as there is output, else after 100 ms, so that events and the time limit
        // get their turn.
        m_process->waitForReadyRead(100);
        QCoreApplication::processEvents();
    }
    qWarning("%s printed no line starting \"%s\" within %d ms", qPrintable(m_process->program()), qPrintable(prefix),
             timeoutMs);
    return {};
}

// Gives the note's path, or an empty string if the file could not be opened or took fewer bytes
// than given. The file lives no longer than the caller's directory, which has to outlast the
// editor.
QString writeNote(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return {};
    return path;
}

// PNG is lossless, so whoever decodes these bytes gets 8 by 8 pixels of exactly this red.
QByteArray redSquarePng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the standard output, even of a program ended for taking too long. Standard error is only
// logged. The exit code is -1 after a crash or a kill, so it differs from a normal exit.
QString run(const QString &program, const QStringList &args, int timeoutMs, int *exitCode)
{
    QProcess p;
    p.start(program, args);
    // Keep our own event loop turning: the other side may ask us for the clipboard.
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        // Waits in slices of 20 ms, so that a request from the other side is answered while the
        // program still runs.
        p.waitForFinished(20);
        QCoreApplication::processEvents();
    }
    if (p.state() != QProcess::NotRunning) {
        qWarning("%s %s did not finish within %d ms: ended", qPrintable(program),
                 qPrintable(args.join(QLatin1Char(' '))), timeoutMs);
        p.kill();
        p.waitForFinished(2000);
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!err.trimmed().isEmpty())
        qInfo("%s stderr: %s", qPrintable(program.section(QLatin1Char('/'), -1)), qPrintable(err.trimmed()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives the X id of a visible window of exactly this process, or 0 after the time limit. A window
// owned by a child process is not found this way; waitForWindowNamed() is for that.
quint64 waitForWindow(qint64 pid, int timeoutMs)
{
    quint64 window = 0;
    pollUntil(
        [&] {
            const QStringList ids = run(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), QString::number(pid)},
                                        30000)
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // xdotool prints one id per line and the last is taken. Text that is no number turns
            // into 0, so the search goes on.
            if (!ids.isEmpty())
                window = ids.last().trimmed().toULongLong();
            return window != 0;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(100));
    if (!window)
        qWarning("no window of process %lld shown within %d ms", qlonglong(pid), timeoutMs);
    return window;
}

// A window already there when the wait begins, or whose process is ending, is not the started
// program's: the office process found from it would be ended in place of the new one. A window
// is told by its process too: the X server hands a new client the ids of one that went.
quint64 waitForWindowNamed(const QString &name, int timeoutMs)
{
    // Each window is paired with its process, and the pairs are compared as a whole: if (7, 100)
    // was there before, (7, 200) counts as new although the window id is the same.
    const auto search = [&name] {
        QList<std::pair<quint64, qint64>> found;
        const QStringList ids =
            run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, 30000)
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            const quint64 window = id.trimmed().toULongLong();
            found.append({window, windowPid(window)});
        }
        return found;
    };
    const auto before = search();
    quint64 window = 0;
    pollUntil(
        [&] {
            const auto windows = search();
            // From the end of the list, so of several new windows the last one printed wins, as in
            // waitForWindow().
            for (auto it = windows.crbegin(); it != windows.crend() && !window; ++it)
                if (!before.contains(*it) && isRunning(it->second))
                    window = it->first;
            return window != 0;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(200));
    if (!window)
        qWarning("no new window named \"%s\" shown within %d ms", qPrintable(name), timeoutMs);
    return window;
}

// Returns nothing, even if the keyboard has not arrived after 15 seconds: a caller that depends on
// it asks hasKeyboard() or reads the field.
void activateWindow(quint64 window)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    // The window manager may hand the keyboard to the window after it named it active.
    pollUntil([window] { return hasKeyboard(window); }, std::chrono::seconds(15), std::chrono::milliseconds(50));
}

// Compares with the window that holds the X input focus. Output that is no number reads as 0, so
// the question makes sense only for a window id other than 0.
bool hasKeyboard(quint64 window)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULongLong() == window;
}

// Brings the application forward, then runs the probe until the field it reports holds `text`.
// This checks the whole path, not just the active window. The text may stand anywhere in the
// value, and an empty one is met by any string value.
bool waitForFieldInFront(const QString &probe, const std::function<void()> &bringForward, const QString &text,
                         int timeoutMs)
{
    bringForward();
    QDeadlineTimer again(2000);
    return pollUntil(
        [&] {
            // An application still starting may not take the activation: it is asked again.
            if (again.hasExpired()) {
                // Asked at most every 2 seconds, since each activation may itself take time and
                // disturb an application that is just coming up.
                bringForward();
                again.setRemainingTime(2000);
            }
            // Only the last JSON line counts. A null there, or no such line at all, means no field
            // yet, and the probe is run again.
            const QList<QJsonValue> lines = jsonLines(run(probe, {QStringLiteral("--value")}));
            if (lines.isEmpty() || !lines.last().isObject())
                return false;
            const QJsonValue value = lines.last().toObject().value(QStringLiteral("value"));
            return value.isString() && value.toString().contains(text);
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(250));
}

// For an application whose window is known: each renewed request is an activateWindow(), which
// also waits for the keyboard.
bool waitForFieldInFront(const QString &probe, quint64 window, const QString &text, int timeoutMs)
{
    return waitForFieldInFront(
        probe, [window] { activateWindow(window); }, text, timeoutMs);
}

// Gives 0 if xdotool names no process; isRunning() and App::alsoEnd() both take that as none.
qint64 windowPid(quint64 window)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), QString::number(window)})
        .trimmed()
        .toLongLong();
}

// Switches off the tip of the day and the first-run step, which could otherwise come up over the
// document. It has to run before the office starts. A settings file already there is left as it
// is.
void prepareOfficeProfile()
{
    const QString profile = QDir::home().filePath(QStringLiteral(".config/libreoffice/4/user"));
    QDir().mkpath(profile);
    QFile xcu(profile + QStringLiteral("/registrymodifications.xcu"));
    if (!xcu.exists() && xcu.open(QIODevice::WriteOnly))
        xcu.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)");
}

// Writes a page that focuses its field once loaded, and returns its file URL, or an empty string
// on failure. `maxLength` applies only to the textarea kinds and `bold` only to the editable div.
// Each call overwrites the same file in `dir`.
QString writeFieldPage(const QTemporaryDir &dir, const QString &text, PageField field, int maxLength,
                       const QString &bold)
{
    QString body;
    if (field == PageField::textarea || field == PageField::textareaAndField) {
        // Both places are filled by one arg() call, so a "%1" or "%2" within the text stays as
        // written.
        body = QStringLiteral("<textarea id=\"field\" rows=\"6\" cols=\"60\"%1>%2</textarea>")
                   .arg(maxLength > 0 ? QStringLiteral(" maxlength=\"%1\"").arg(maxLength) : QString(),
                        text.toHtmlEscaped());
        if (field == PageField::textareaAndField)
            body += QStringLiteral("<br><input id=\"other\" value=\"second field\">");
    } else {
        // Line breaks become tags after the escaping; the other way round the tags themselves
        // would be escaped and shown as text.
        QString html = text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        // Only the first occurrence is made bold, looked up in its escaped form because the page
        // text is escaped. The closing tag goes in first so that `at` still holds: with "a bc d"
        // and "bc", at 4 and then at 2, giving "a <b>bc</b> d".
        if (const qsizetype at = bold.isEmpty() ? -1 : html.indexOf(bold.toHtmlEscaped()); at >= 0)
            html.insert(at + bold.toHtmlEscaped().size(), QLatin1String("</b>")).insert(at, QLatin1String("<b>"));
        body = QStringLiteral("<div id=\"field\" contenteditable=\"true\" style=\"width:40em\">%1</div>").arg(html);
    }
    const QString html =
        QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Fields</title></head>"
                       "<body style=\"font-size:16px\">%1<script>window.onload = function () "
                       "{ document.getElementById('field').focus(); };</script></body></html>")
            .arg(body);
    const QString path = dir.filePath(QStringLiteral("fields.html"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(html.toUtf8()) < 0)
        return {};
    return QUrl::fromLocalFile(path).toString();
}

// The App is returned even if no window came; `*window` is then 0. `dir` holds the browser's
// profile and must outlive the App.
std::unique_ptr<App> startBrowser(const DesktopBrowser &browser, const QTemporaryDir &dir, const QString &url,
                                  quint64 *window)
{
    // Without a network: nothing is fetched at start, no first-run pages, no default-browser question.
    QStringList args;
    // A profile of its own keeps the start apart from a browser already running, and from settings
    // left by another one.
    const QString profile = dir.filePath(browser.chromium ? QStringLiteral("chromium") : QStringLiteral("firefox"));
    QDir().mkpath(profile);
    if (browser.chromium) {
        args = {QStringLiteral("--force-renderer-accessibility"),
                QStringLiteral("--no-sandbox"),
                QStringLiteral("--disable-gpu"),
                QStringLiteral("--disable-quic"),
                QStringLiteral("--no-first-run"),
                QStringLiteral("--no-default-browser-check"),
                QStringLiteral("--disable-background-networking"),
                QStringLiteral("--disable-component-update"),
                QStringLiteral("--disable-sync"),
                QStringLiteral("--password-store=basic"),
                QStringLiteral("--user-data-dir=") + profile,
                QStringLiteral("--new-window"),
                url};
    } else {
        // Firefox reads user.js when it starts, so the file has to be complete before the App is
        // made.
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (prefs.open(QIODevice::WriteOnly | QIODevice::Truncate))
            prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                        "user_pref(\"app.update.enabled\", false);\n"
                        "user_pref(\"browser.tabs.warnOnClose\", false);\n"
                        "user_pref(\"accessibility.force_disabled\", -1);\n");
        args = {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"), profile,
                url};
    }
    // Gecko builds its accessible tree for the bus when told that assistive technology runs.
    qputenv("GNOME_ACCESSIBILITY", "1");
    // After the qputenv() above, since the App copies the environment when made. The variable
    // stays set for programs started later.
    auto app = std::make_unique<App>(browser.program, args);
    *window = waitForWindow(app->pid(), browser.startMs);
    if (*window)
        app->alsoEnd(windowPid(*window));
    return app;
}

// An editor with a window name is waited for by that name, because the window may belong to
// another process than the one started; the others are found by process id. As in startBrowser(),
// a missing window leaves `*window` at 0.
std::unique_ptr<App> startEditor(const DesktopEditor &editor, const QStringList &args, quint64 *window)
{
    if (editor.office()) {
        // Both steps come before the App: the variable is inherited at its start, and the profile
        // is read then.
        qputenv("SAL_USE_VCLPLUGIN", "gtk3");
        prepareOfficeProfile();
    }
    auto app = std::make_unique<App>(editor.program, args);
    *window = editor.windowName.isEmpty() ? waitForWindow(app->pid(), editor.startMs)
                                          : waitForWindowNamed(editor.windowName, editor.startMs);
    // A window found by name may belong to a process outside the App's own tree, which the
    // destructor would not find by itself.
    if (*window)
        app->alsoEnd(windowPid(*window));
    return app;
}

// Null means the note could not be written. An App with `*window` still 0 means the editor showed
// no window in time, so callers have both to check.
std::unique_ptr<App> startMousepadOnNote(const QTemporaryDir &dir, const QByteArray &content, quint64 *window)
{
    *window = 0;
    const QString path = writeNote(dir, content);
    if (path.isEmpty())
        return nullptr;
    auto editor = std::make_unique<App>(QStringLiteral("mousepad"), QStringList{path});
    *window = waitForWindow(editor->pid());
    return editor;
}

// Parses lines such as "X=10" and "WIDTH=640". A key that is missing counts as 0, so a failed call
// gives an empty rectangle at the origin.
QRect windowGeometry(quint64 window)
{
    const QString out = run(QStringLiteral("xdotool"),
                            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    QMap<QString, int> v;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        v.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                 v.value(QStringLiteral("HEIGHT")));
}

// Sends the keys one after another, each a name or a combination in xdotool's form. On X11, three
// keys take at least 3 × 60 + 300 = 480 ms, and the waits keep the test's own events going.
void keys(const QStringList &keyNames)
{
    // A Wayland session's native windows take no XTest keys: the compositor's own input.
    if (waylandSession()) {
        input::keys(keyNames);
        return;
    }
    // xdotool hands each key to the X server; the application takes it from its queue when it
    // gets there, and nothing tells when it has short of a read that differs per application.
    // These short waits stay: callers that read a result back poll for it besides.
    for (const QString &k : keyNames) {
        // Modifiers still held down are released for the key, so they cannot turn it into another
        // shortcut.
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), k});
        QTest::qWait(keyGapMs);
    }
    QTest::qWait(keysTakenMs);
}

// `at` is in screen coordinates. On X11 the move and both clicks are one xdotool command, so no
// process start falls between the clicks and stretches them beyond a double click.
void doubleClick(const QPoint &at)
{
    if (waylandSession()) {
        input::click(at, 2);
        return;
    }
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
         QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
}

// Reads one value per line and keeps the order. Lines that are neither an object nor null, such as
// log text or an array, are dropped.
QList<QJsonValue> jsonLines(const QString &output)
{
    QList<QJsonValue> out;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // QJsonDocument holds only objects and arrays, so a bare null is told by its text. It is
        // kept because it is an answer: waitForFieldInFront() reads it as no field.
        if (line.trimmed() == QLatin1String("null")) {
            out.append(QJsonValue::Null);
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        if (doc.isObject())
            out.append(doc.object());
    }
    return out;
}

// Turns a reported frame into window coordinates and takes the padding off each side: with padding
// 4, a width of 100 becomes 92. Fractions of the padding are cut off, and members missing from the
// frame count as 0.
QRect selectionRectOfFrame(const QJsonValue &frame, double padding)
{
    const QJsonObject f = frame.toObject();
    const QRectF r(f.value(QStringLiteral("x")).toDouble(), f.value(QStringLiteral("y")).toDouble(),
                   f.value(QStringLiteral("width")).toDouble(), f.value(QStringLiteral("height")).toDouble());
    const double h = QGuiApplication::primaryScreen()->geometry().height();
    return coords::windowGeometryForFrame(r, h).adjusted(int(padding), int(padding), -int(padding), -int(padding));
}

// Finds the commonest strong blue in the area and returns the box around all its pixels, in screen
// coordinates, or an empty one if there is none.
QRect highlightBox(const QRect &area)
{
    const QImage img = grabArea(area);
    QMap<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Strong blue only: (50, 100, 220) passes, with blue 170 above red, while the pale
            // (200, 210, 255) does not, at 55.
            if (c.blue() > 150 && c.blue() - c.red() > 60 && c.saturation() > 100)
                ++counts[c.rgb()];
        }
    QRgb best = 0;
    int bestCount = 0;
    // Only a higher count replaces the best, so on a tie the colour first in the map's order
    // stays.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    if (!bestCount)
        return {};
    // Only the exact colour counts, so blended edge pixels do not widen the box; a single pixel of
    // that colour elsewhere in the area does.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == best)
                box |= QRect(x, y, 1, 1);
    return box.translated(area.topLeft());
}

// The image's top left pixel is the area's top left corner, which is why callers shift what they
// find in it by area.topLeft().
QImage grabArea(const QRect &area)
{
    // XWayland's root window holds none of the native windows: the compositor's screenshot.
    if (waylandSession())
        return screenshot().copy(area);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The smallest box around all differing pixels, moved by `origin`; empty if there are none. Only
// the part both images share is compared, so a null image gives an empty box too.
QRect differenceBox(const QImage &before, const QImage &after, const QPoint &origin)
{
    // Row by row on the pixels themselves: a whole screen is compared several times a second.
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    const int width = std::min(a.width(), b.width());
    // Start values that the first differing pixel replaces. `top` at -1 also tells that no row has
    // differed yet.
    int left = width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        if (std::equal(ra, ra + width, rb))
            continue;
        // Each side is searched from its own edge and stops at the first difference. If row 3
        // differs at 2 and 7 and row 5 at 4, the box runs from (2, 3) to (7, 5), both included: 6
        // wide and 3 high.
        for (int x = 0; x < width; ++x)
            if (ra[x] != rb[x]) {
                left = std::min(left, x);
                break;
            }
        for (int x = width - 1; x >= 0; --x)
            if (ra[x] != rb[x]) {
                right = std::max(right, x);
                break;
            }
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(origin);
}

namespace {
// A blinking caret changes a narrow strip of any height, so up to 6 pixels of width count as no
// change. Two narrow changes far apart make one wide box and do count.
bool onlyACaret(const QRect &changed) { return changed.isEmpty() || changed.width() <= 6; }
} // namespace

// Waits until two grabs in a row match but for a caret and, if `unlike` is given, also differ from
// it. Without that second condition a screen that has not yet reacted would pass as settled. After
// a timeout the latest grab is returned all the same, and only the log tells.
QImage settledGrab(const QRect &area, const QImage &unlike, int timeoutMs)
{
    // Grabs far enough apart for a toolkit still drawing to have drawn its next frame.
    constexpr int apartMs = 150;
    QImage last = grabArea(area);
    QImage now;
    bool changed = false;
    QDeadlineTimer next(apartMs);
    const bool settled = QTest::qWaitFor(
        [&] {
            // qWaitFor() asks more often than grabs are due; the calls in between return without
            // touching the screen.
            if (!next.hasExpired())
                return false;
            next.setRemainingTime(apartMs);
            now = grabArea(area);
            const bool steady = onlyACaret(differenceBox(last, now, {}));
            changed = unlike.isNull() || !onlyACaret(differenceBox(unlike, now, {}));
            if (steady && changed)
                return true;
            // Each grab is compared with the one just before it, not with the first, so a long
            // change ends the wait once it stops.
            last = now;
            return false;
        },
        timeoutMs);
    if (!settled) {
        qInfo("the screen was still %s after %d ms", changed ? "changing" : "as before", timeoutMs);
        // A time limit shorter than the gap between grabs can run out before the first comparison;
        // the caller still gets an image.
        if (now.isNull())
            now = grabArea(area);
    }
    return now;
}

} // namespace qw::test
