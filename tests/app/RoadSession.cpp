/*
 * Runs the program in a test as a user would, against a backend inside the test process.
 * RoadSession::listen() points the endpoints at that server and the destructor puts the old ones
 * back; sign-in and monitoring are then reached by real clicks on the shown widgets.
 * SignedInProgramTest ties these steps together, in the order listen, services, start, sign in,
 * monitor, and keeps the program's debug lines for a failing row. EditorRow opens a text in an
 * editor or browser and later compares what that program holds, by file, printed output or
 * accessibility probe.
 */
#include "RoadSession.h"

#include "../accessibility/WaylandSession.h"

#include "support/Waits.h"
#include "app/MainApp.h"
#include "ui/session/MainView.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/TextInjectionService.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "backend/AuthenticationManager.h"
#include "backend/UserNetworkService.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "core/LibsecretBackend.h"
#include "domain/KeychainManager.h"
#include "ui/floating/ActionView.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/session/AuthView.h"
#include "ui/session/TermsAndConditionsView.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QStandardPaths>
#include <QPushButton>
#include <QSettings>
#include <QWidget>
#include <QTest>

#include <cstdio>
#include <utility>

namespace qw::test {

// Watches two positions together: the window's geometry by its native id and the widget's centre
// as Qt maps it. Either one still changing means a click could miss. Visibility is asked last,
// because the widget may be hidden during the wait.
bool waitUntilAtRest(QWidget *widget)
{
    QWidget *window = widget->window();
    return QTest::qWaitForWindowExposed(window) &&
           waitUntilSteady(
               [widget, window] {
                   return std::pair(windowGeometry(window->winId()), widget->mapToGlobal(widget->rect().center()));
               },
               std::chrono::milliseconds(200), std::chrono::seconds(10)) &&
           widget->isVisible();
}

void click(QWidget *widget)
{
    // Where a click at its centre lands on it.
    QVERIFY(waitUntilAtRest(widget));
    // Taken only after the wait, since a position read earlier could be stale. A failed wait
    // returns from click() alone, so callers that go on must look at currentTestFailed().
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    // In a Wayland session through the compositor, which then tells XWayland.
    if (waylandSession()) {
        input::click(centre);
        return;
    }
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                    QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Both xdotool commands share one call, so the second works on the window the first found. Output
// that is not a number gives 0.
qint64 focusedPid()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
        .trimmed()
        .toLongLong();
}

// A successful load settles it: not empty. A thrown error does not prove the opposite, as loading
// can fail for other reasons, so only an explicit itemNotFound from the second look counts as
// empty.
bool keychainEmpty()
{
    try {
        KeychainManagerImpl::shared()->loadUserCredentials();
        return false;
    } catch (const std::exception &) {
    }
    // What the Secret Service holds, read anew.
    QByteArray data;
    return LibsecretBackend().copy(config::appDisplayName(), accountText(KeychainManagerKey::userCredentials), data) ==
           KeychainStatus::itemNotFound;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString printedText(App &editor)
{
    const QStringList lines = editor.linesSoFar();
    // Searches from the end, because the newest "text " line holds the current text. The prefix is
    // 5 characters long, and the two characters backslash and n become a real line break. No such
    // line gives a null string.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->startsWith(QLatin1String("text ")))
            return it->mid(5).replace(QLatin1String("\\n"), QLatin1String("\n"));
    return {};
}

QStringList selectOnSecondLine(const QString &text)
{
    QStringList k{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home")};
    // One press per grapheme rather than per QChar, so an emoji of several code units is passed in
    // one step. For "ab" the result is ctrl+Home, Down, Home and two times shift+Right.
    for (qsizetype i = graphemeCount(text); i > 0; --i)
        k << QStringLiteral("shift+Right");
    return k;
}

// The first word of the data tag: a row tagged "editor emoji" gives "editor".
QString rowName() { return QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0); }

QString probedValue(const QString &probe)
{
    const QList<QJsonValue> lines = jsonLines(run(probe, {QStringLiteral("--value")}));
    return lines.isEmpty() ? QString()
                           : DefaultTextInjectionService::visibleText(
                                 lines.last().toObject().value(QStringLiteral("value")).toString());
}

QString probedText(const QString &probe)
{
    constexpr int attempts = 5;
    constexpr int retryMs = 300;
    QString text;
    int made = 0;
    (void)pollUntil(
        [&] {
            const QList<QJsonValue> lines = jsonLines(run(probe, {}));
            text = lines.isEmpty() ? QString() : lines.last().toObject().value(QStringLiteral("text")).toString();
            // Stops at the first text that is not empty or at the fifth empty answer, whichever
            // comes first. The poll's own result is dropped since an empty text already tells the
            // caller that nothing was read.
            return !text.isEmpty() || ++made >= attempts;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(retryMs));
    return text;
}

QString textOverTheBus(const QString &probe, int lineCount, bool browser)
{
    QStringList lines;
    for (int i = 0; i < lineCount; ++i) {
        // Selects one line at a time and lets the probe read it, so the caret and selection in the
        // editor are changed. Lines "a" and "b" come back as "a", break, "b", break: the ending
        // break is always added.
        keys(i == 0 ? QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")}
                    : QStringList{QStringLiteral("Down"), QStringLiteral("Home"), QStringLiteral("shift+End")});
        const QString line = probedText(probe);
        lines << (browser ? DefaultTextInjectionService::visibleText(line) : line);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void EditorRow::start(const DesktopEditor &editor, const DesktopBrowser &browserToUse, PageField fieldToUse,
                      const QString &text, const QString &bold)
{
    // An empty program name means a plain editor row; the choice also decides later how
    // expectText() reads the text.
    browser = !browserToUse.program.isEmpty();
    readBack = editor.readBack;
    field = fieldToUse;
    chromium = browserToUse.chromium;
    if (browser && !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        compositor = std::make_unique<App>(QStringLiteral("xcompmgr"), QStringList());
    original = text;
    if (browser) {
        const QString url = writeFieldPage(dir, original, field, 0, bold);
        // Added after the page is written, so the page lacks this break while the expected text
        // has it, matching the break that the bus readings append.
        original += QLatin1Char('\n');
        running = startBrowser(browserToUse, dir, url, &window);
    } else {
        // The fixture is given the text without its final line break, and prints it so.
        const QByteArray document = (original + QLatin1Char('\n')).toUtf8();
        if (!editor.takesText())
            original += QLatin1Char('\n');
        path = writeNote(dir, document);
        QVERIFY(!path.isEmpty());
        running = startEditor(editor, editor.argsOpening(path, document), &window);
    }
    // Both start functions fill in the window through the pointer. If it stays zero the row fails
    // here and editorPid is not set.
    QVERIFY2(window, "the editor's window did not appear");
    editorPid = windowPid(window);
}

// The expected text must carry the final line break wherever start() added one to the original.
// The file and printed forms are retried for up to 20 seconds; the bus form is compared once, with
// any retrying left to the probe helpers.
void EditorRow::expectText(const QString &probe, const QString &expected)
{
    using ReadBack = DesktopEditor::ReadBack;
    switch (readBack) {
    case ReadBack::savedFile:
        keys({QStringLiteral("ctrl+s")});
        // The editor saves when it gets to the key: seconds on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), expected, 20000);
        break;
    case ReadBack::printedText:
        // The fixture prints its text on every change: nothing printed is the text it started with.
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                const QString printed = printedText(*running);
                return printed.isEmpty() ? original : printed;
            }(),
            expected, 20000);
        break;
    case ReadBack::accessibilityBus:
        // A textarea's whole text at once, and any of Chromium's fields: Chromium gives no
        // selection whose end falls right after an emoji, as a line's may.
        if (browser && (field == PageField::textarea || chromium))
            QCOMPARE(probedValue(probe) + QLatin1Char('\n'), expected);
        else
            QCOMPARE(textOverTheBus(probe, int(original.count(QLatin1Char('\n'))), browser), expected);
        break;
    }
}

SignedInProgramTest::SignedInProgramTest() = default;
SignedInProgramTest::~SignedInProgramTest() = default;

void SignedInProgramTest::startSignedIn(const QString &suggestion)
{
    // Comes before the program is built, so that it starts with the endpoints already pointing at
    // the test server.
    QVERIFY2(session.listen(), "the development backend could not listen");
    session.server.answerAnalyses(QStringLiteral("FIX_GRAMMAR"), suggestion);
    app = std::make_unique<MainApp>();
    app->setServices(session.servicesSigningInThroughTestBrowser());
    app->start();
    RoadSession::signIn(*app);
}

void SignedInProgramTest::startMonitoringSignedIn(const QString &suggestion)
{
    startSignedIn(suggestion);
    // A failed check inside startSignedIn() only returns from that function; without this test the
    // row would go on with a program that may not be signed in or not exist.
    if (QTest::currentTestFailed())
        return;
    RoadSession::startMonitoring(*app);
}

void SignedInProgramTest::cleanupTestCase()
{
    // The program goes first, then events still posted are delivered while the application object
    // is alive.
    app.reset();
    QCoreApplication::sendPostedEvents();
}

namespace {
Q_LOGGING_CATEGORY(lcRowLog, "qw.test.RowLog")

// The program's debug lines of the running row: a row failing on a loaded machine tells what
// the program saw and did. The lines carry kinds and statuses, never the user's texts.
struct RowLog {
    // Qt may call the message handler from any thread, so the lines are touched only under this
    // lock.
    QMutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
    // init() runs before each row, but the handler must be installed once: a second time, previous
    // would be keepProgramDebug itself and it would call itself without end.
    bool installed = false;
};
RowLog &rowLog()
{
    static RowLog log;
    return log;
}
constexpr qsizetype rowLogLines = 400;
constexpr char programCategory[] = "org.quillderwaven.";

void keepProgramDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    RowLog &log = rowLog();
    if (type == QtDebugMsg && context.category &&
        qstrncmp(context.category, programCategory, sizeof(programCategory) - 1) == 0) {
        QMutexLocker lock(&log.mutex);
        log.lines.append(QString::fromUtf8(context.category) + QStringLiteral(": ") + message);
        // Drops the oldest line, so the last 400 before a failure remain.
        if (log.lines.size() > rowLogLines)
            log.lines.removeFirst();
        // Kept lines are not passed on; they show up only if cleanup() prints them for a failed
        // row.
        return;
    }
    if (log.previous)
        log.previous(type, context, message);
    else
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}
} // namespace

void SignedInProgramTest::init()
{
    RowLog &log = rowLog();
    // Rules of the caller's own show the log as it comes.
    if (!log.installed && qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        log.installed = true;
        QLoggingCategory::setFilterRules(QStringLiteral("org.quillderwaven.*.debug=true"));
        log.previous = qInstallMessageHandler(keepProgramDebug);
    }
    QMutexLocker lock(&log.mutex);
    // Each row starts empty, so a failure shows no lines of the row before.
    log.lines.clear();
}

void SignedInProgramTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        RowLog &log = rowLog();
        const QStringList lines = [&log] {
            QMutexLocker lock(&log.mutex);
            // Moves the lines out under the lock and prints them after it is released, so other
            // threads can keep logging. The printed lines are of info type and go to the previous
            // handler instead of being collected again.
            return std::exchange(log.lines, {});
        }();
        for (const QString &line : lines)
            qCInfo(lcRowLog, "program: %s", qPrintable(line));
    }
    // The program may be missing if the start failed. A menu left open by this row is closed so
    // that the next begins from idle.
    if (ActionView *menu = app ? app->actionWindowContent()->actionView() : nullptr)
        if (menu->state().state() != ActionToolState::idle)
            menu->state().closeAndReset();
}

namespace {
// The keys of the settings file that name the backend and the analytics hosts.
const char *const pointedKeys[] = {"backend/api_origin", "backend/oidc_domain", "analytics/ga4_host",
                                   "analytics/posthog_host", "analytics/firebase_host"};

QSettings desktopSettings() { return QSettings(config::endpointSettingsFiles().first(), QSettings::IniFormat); }
} // namespace

bool RoadSession::listen()
{
    sinks.registerRoutes(server.httpServer());
    // Failing here leaves m_pointed unset and the settings untouched, so the destructor has
    // nothing to restore.
    if (server.listen() == 0)
        return false;
    Pointed pointed{config::endpoints(), {}};
    config::Endpoints here = pointed.before;
    const QString origin = server.origin();
    here.apiOrigin = origin;
    here.oidcDomain = server.oidcDomain();
    here.ga4Host = origin + QStringLiteral("/ga4");
    here.postHogHost = origin + QStringLiteral("/posthog");
    here.firebaseHost = origin + QStringLiteral("/firebase");
    // Must stay in the order of pointedKeys, as the loop pairs them by index: entry 1 writes the
    // OIDC domain under "backend/oidc_domain".
    const QString values[] = {here.apiOrigin, here.oidcDomain, here.ga4Host, here.postHogHost, here.firebaseHost};
    QSettings settings = desktopSettings();
    for (int i = 0; i < int(std::size(pointedKeys)); ++i) {
        const QString key = QString::fromLatin1(pointedKeys[i]);
        // Only keys that were present are remembered; a key missing from this map is one the
        // destructor has to remove.
        if (settings.contains(key))
            pointed.settingsBefore.insert(key, settings.value(key));
        settings.setValue(key, values[i]);
    }
    // Writes the file now, so other readers can see the values and status() below reflects the
    // write.
    settings.sync();
    config::useEndpoints(here);
    // Stored even when the settings could not be written, so the old state is restored after a
    // false return too.
    m_pointed = std::move(pointed);
    return settings.status() == QSettings::NoError;
}

RoadSession::~RoadSession()
{
    if (!m_pointed)
        return;
    QSettings settings = desktopSettings();
    for (const char *name : pointedKeys) {
        const QString key = QString::fromLatin1(name);
        // A key that was absent is removed rather than left with an empty value, so the file ends
        // up with the same keys as before.
        if (m_pointed->settingsBefore.contains(key))
            settings.setValue(key, m_pointed->settingsBefore.value(key));
        else
            settings.remove(key);
    }
    config::useEndpoints(m_pointed->before);
}

ViewEnvironment RoadSession::servicesSigningInThroughTestBrowser()
{
    DependencyContainer &c = DependencyContainer::shared();
    browser = std::make_shared<TestBrowser>();
    // Registered before the services below are built from the container. The factory holds its own
    // share of the test browser, so each client it makes uses the same one, and the identity
    // settings are read only when a client is made.
    c.registerFactory<UserNetworkService>([&c, b = browser] {
        return std::make_shared<UserNetworkServiceImpl>(c, [b] {
            return std::make_shared<IdentityProviderClient>(IdentityProviderSettings::fromBuildSettings(), b,
                                                            HttpTransportImpl::shared());
        });
    });
    ViewEnvironment services = ViewEnvironment::withDefaultServices();
    services.authentication = std::make_shared<AuthenticationManagerImpl>(c);
    return services;
}

void RoadSession::clickLogin(MainApp &app)
{
    QTRY_VERIFY_WITH_TIMEOUT(app.mainView() && app.mainView()->shownRoute() == MainRoute::login, 15000);
    auto *login = qobject_cast<AuthView *>(app.mainView()->shownScreen());
    QVERIFY(login);
    click(login->loginButton());
    // Either screen is a valid end of the login; signIn() decides what to do next by the one
    // shown.
    QTRY_VERIFY_WITH_TIMEOUT(app.mainView()->shownRoute() == MainRoute::terms ||
                                 app.mainView()->shownRoute() == MainRoute::dashboard,
                             15000);
    QVERIFY(!keychainEmpty());
}

// Needs the terms screen to be showing already; with any other screen the cast gives null and the
// check fails.
void RoadSession::acceptTerms(MainApp &app)
{
    auto *terms = qobject_cast<TermsAndConditionsView *>(app.mainView()->shownScreen());
    QVERIFY(terms);
    click(terms->acceptButton());
    QTRY_COMPARE_WITH_TIMEOUT(app.mainView()->shownRoute(), MainRoute::dashboard, 15000);
}

void RoadSession::signIn(MainApp &app)
{
    clickLogin(app);
    if (QTest::currentTestFailed())
        return;
    if (app.mainView()->shownRoute() == MainRoute::terms)
        acceptTerms(app);
}

void RoadSession::startMonitoring(MainApp &app)
{
    auto *dashboard = app.mainView()->findChild<DashboardView *>();
    QVERIFY(dashboard);
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->header()->button()->isVisible(), 5000);
    // The label is checked before the click, so that a button in another state is not pressed.
    QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Start"));
    click(dashboard->header()->button());
    QTRY_VERIFY_WITH_TIMEOUT(app.accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);
}

} // namespace qw::test
