#pragma once

// What the desktop tests of the whole program share: the development backend on a free port,
// the sign-in through the test browser, a person's click, an editor started for a row and read
// back, and the fixture of a test through the signed-in program.
#include "../accessibility/DesktopSession.h"
#include "AnalyticsSinks.h"
#include "DevServer.h"
#include "support/TestBrowser.h"
#include "core/Constants.h"
#include "services/DefaultRegistrations.h"
#include "ui/env/ViewEnvironment.h"

#include <QApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantHash>

#include <memory>
#include <optional>

class QWidget;

namespace qw {
class MainApp;
}

namespace qw::test {

// Until the widget is shown and at rest: its window exposed, placed where the window manager
// put it and laid out (its place on the screen, as the X server and Qt see it, has stopped
// changing).
bool waitUntilAtRest(QWidget *widget);
// A person's click: the pointer moved onto the widget's centre, once it is at rest there, and
// the button pressed (in a Wayland session through the compositor's input).
void click(QWidget *widget);
// The process of the window that has the keyboard focus.
qint64 focusedPid();
bool keychainEmpty();

// A file's whole text, empty when it cannot be read.
QString readFile(const QString &path);
// The Qt fixture's latest "text" line; empty when it printed none (its text is as it started).
QString printedText(App &editor);
// Shift+Right once per character the user sees, from the start of the second line.
QStringList selectOnSecondLine(const QString &text);
// The row's first word, for file names.
QString rowName();
// The focused field's whole text as the probe (ax-probe at `probe`) reads it, as a person reads it.
QString probedValue(const QString &probe);
// The selected line as the probe reads it. Every line of the documents holds text: an empty
// read is a tree that has not followed the keys yet (a browser's lags a moment), read again.
QString probedText(const QString &probe);
// Each line selected in turn and read through the accessibility bus by the probe; a browser's
// as a person reads it (its accessible text has characters of its own around an emoji).
QString textOverTheBus(const QString &probe, int lineCount, bool browser);

// A row's editor (or browser page) started with a document, and how its text is read back.
struct EditorRow {
    std::unique_ptr<App> compositor;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<App> running;
    quint64 window = 0;
    qint64 editorPid = 0;
    QString original; // the whole text as read back before any change
    DesktopEditor::ReadBack readBack = DesktopEditor::ReadBack::savedFile;
    bool browser = false;
    PageField field = PageField::textarea;
    bool chromium = false;

    // The editor on a note holding `text` and a final line break, or (when `browser` names
    // one) the browser on a page whose `field` holds `text` (its first `bold`, when given, a
    // bold element), browsers with a compositor as on most desktops; its window appeared (a
    // failure is the test's). Nothing more is waited for.
    void start(const DesktopEditor &editor, const DesktopBrowser &browser, PageField field, const QString &text,
               const QString &bold = {});
    // The whole text as the editor has it now, read back by its way (`probe` for the bus).
    void expectText(const QString &probe, const QString &expected);
};

class RoadSession {
public:
    devserver::AnalyticsSinks sinks;
    dev::DevServer server;
    std::shared_ptr<TestBrowser> browser;

    RoadSession() = default;
    RoadSession(const RoadSession &) = delete;
    RoadSession &operator=(const RoadSession &) = delete;
    ~RoadSession();

    // The backend with the analytics sinks on a free port, so that desktop tests can run side by
    // side; this process and the programs it starts (through the desktop's settings file) are
    // pointed at it until the session ends. False when nothing could listen.
    bool listen();
    // The provider's sign-in page opens in the test browser, which approves at once; the
    // services the screens get, with an authentication manager going through it.
    ViewEnvironment servicesSigningInThroughTestBrowser();

    // The login page's button: the terms or the dashboard show, the credentials are kept.
    static void clickLogin(MainApp &app);
    // The terms' Accept: the dashboard shows.
    static void acceptTerms(MainApp &app);
    // Both, the terms only when asked for (until the backend has recorded them once).
    static void signIn(MainApp &app);
    // The dashboard's "Start": the monitor is on.
    static void startMonitoring(MainApp &app);

private:
    struct Pointed {
        config::Endpoints before;
        QVariantHash settingsBefore;
    };
    std::optional<Pointed> m_pointed;
};

// A desktop test through the real program signed in against the development backend: the
// session, the program, and what is done after each row and at the end.
class SignedInProgramTest : public QObject {
    Q_OBJECT

public:
    SignedInProgramTest();
    ~SignedInProgramTest() override;

protected:
    RoadSession session;
    std::unique_ptr<MainApp> app;

    // The backend listening and answering "Fix Grammar" with `suggestion`, the program started
    // against it and signed in through the test browser (a failure is the test's).
    void startSignedIn(const QString &suggestion);
    // The same, then the dashboard's "Start": the monitor is on.
    void startMonitoringSignedIn(const QString &suggestion);

private slots:
    // Its cancelled loops end on a posted wake-up: deliver it, or their frames outlive the test.
    void cleanupTestCase();
    // The program's debug lines of each row are kept, and printed when the row fails.
    void init();
    // A row that failed half-way leaves no open menu to the next.
    void cleanup();
};

// A test of the real program, run in an application that the program's windows closing does
// not end (the program keeps running in the tray).
template<class Test>
int runProgramTest(int argc, char **argv)
{
    DependencyContainer::setDefaultRegistrar(registerDefaults);
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace qw::test
