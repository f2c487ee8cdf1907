// The program settings of the control panel (usage analytics, start at login, the backend in
// use) and the login page's fallback when the browser shows nothing.
#include "../ui/SessionFakes.h"
#include "DevServer.h"
#include "analytics/AnalyticsManager.h"
#include "ui/session/MainView.h"
#include "backend/HttpTransport.h"
#include "backend/IdentityProvider.h"
#include "core/Constants.h"
#include "support/AwaitTask.h"
#include "support/TestBrowser.h"
#include "ui/session/AuthView.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/pages/ProgramSettingsView.h"
#include "ui/session/SignInLinkView.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace std::chrono_literals;

namespace {
// Names the desktop file and is also the expected value of its Icon key.
const QString kId = QStringLiteral("org.quillderwaven.QuillderWaven");

// The services of the settings over a stored switch and an autostart folder of the test's.
struct Settings {
    // Stands in for the user's configuration folder and is deleted with this object, so no test
    // touches the real autostart folder.
    QTemporaryDir config;
    bool analytics = true;
    // Records each write in order, so a test can tell one call from several that end in the same
    // value.
    QList<bool> analyticsCalls;
    // The lambdas capture this object, so it has to outlive the model that receives them. The
    // tests declare Settings before the model and the view, which makes it the last of the three
    // to be destroyed.
    ProgramSettingsServices services()
    {
        ProgramSettingsServices s;
        s.analyticsEnabled = [this] { return analytics; };
        s.setAnalyticsEnabled = [this](bool on) {
            analyticsCalls.append(on);
            analytics = on;
        };
        s.autostart = std::make_shared<AutostartEntry>(kId, QStringLiteral("/usr/bin/quillderwaven"), config.path());
        s.backendAddress = QStringLiteral("https://api.quillderwaven.example");
        return s;
    }
    // Spells out the expected location by hand instead of asking AutostartEntry, so a wrong path
    // there shows up as a missing file here.
    QString entryPath() const { return config.filePath(QStringLiteral("autostart/%1.desktop").arg(kId)); }
};

void press(QWidget *widget, Qt::Key key) { QTest::keyClick(widget, key); }

} // namespace

// Runs the settings from the switches in the view, through the model, down to real files in a
// temporary folder. The entry and the analytics store are also tested directly where the exact
// text of a file matters.
class ProgramSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void autostartEntryWrittenAndRemoved()
    {
        Settings s;
        ProgramSettingsModel model(s.services());
        ProgramSettingsView view(&model);
        view.show();
        // Key presses are sent to the switch below, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.autostartSwitch()->isChecked());
        QVERIFY(!QFileInfo::exists(s.entryPath()));

        // By keyboard, as a person without a mouse would.
        view.autostartSwitch()->setFocus();
        press(view.autostartSwitch(), Qt::Key_Space);
        QVERIFY(QFileInfo::exists(s.entryPath()));
        QVERIFY(view.autostartSwitch()->isChecked());
        // A desktop entry has the layout of an INI file, so QSettings can read it back. The keys
        // live in the group named Desktop Entry and are not found without opening it.
        QSettings entry(s.entryPath(), QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        // Started at login, in the tray.
        QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("/usr/bin/quillderwaven --hidden"));
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), kId);
        // The outside check runs only where the tool is installed; elsewhere the key comparisons
        // above have to do.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {s.entryPath()});
            QVERIFY(check.waitForFinished());
            // Output counts as a failure even with exit code 0, so a mere warning about the entry
            // fails the test too.
            QVERIFY2(check.exitCode() == 0 && check.readAll().trimmed().isEmpty(),
                     "desktop-file-validate refused the entry");
        }

        // Switching off deletes the file; it does not leave an entry behind that is marked as
        // disabled.
        press(view.autostartSwitch(), Qt::Key_Space);
        QVERIFY(!QFileInfo::exists(s.entryPath()));
        QVERIFY(!view.autostartSwitch()->isChecked());
        QVERIFY(!view.errorLabel()->isVisible());
    }

    // The folder follows XDG_CONFIG_HOME; a relative one is ignored, as the standard says.
    void autostartFolder_data()
    {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME") << "/tmp/qw-config"
                                         << "/tmp/qw-config/autostart/" + kId + ".desktop";
        // The null string makes the test remove the variable altogether instead of setting it to
        // an empty value.
        QTest::newRow("unset") << QString() << QDir::homePath() + "/.config/autostart/" + kId + ".desktop";
        QTest::newRow("relative") << "config" << QDir::homePath() + "/.config/autostart/" + kId + ".desktop";
    }
    void autostartFolder()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
        // The path is worked out while the changed variable is in force and compared only after
        // the saved value is put back. QCOMPARE returns from the function on failure, so comparing
        // first would leak this row's value into later tests.
        const QString path = AutostartEntry(kId, QStringLiteral("quillderwaven")).path();
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(path, expected);
    }

    // Expected Exec lines, each up to its line end so that nothing may follow --hidden. Quotes
    // appear only where the path needs them: a space does, a percent sign does not.
    void autostartExecField_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/quillderwaven"
                               << "Exec=/usr/bin/quillderwaven --hidden\n";
        QTest::newRow("space") << "/opt/Quill Waven/quillderwaven"
                               << "Exec=\"/opt/Quill Waven/quillderwaven\" --hidden\n";
        // A single percent sign starts a field code such as %f in an Exec line, so a literal one
        // is written twice.
        QTest::newRow("percent") << "/opt/100%/quillderwaven"
                                 << "Exec=/opt/100%%/quillderwaven --hidden\n";
        // Two layers of escaping add up. Quoting puts one backslash before the quote and the
        // dollar sign, then the rule for string values doubles each backslash. The file therefore
        // holds two backslashes before each, and the C++ literal needs four.
        QTest::newRow("quote and dollar") << "/opt/a\"$b/q"
                                          << "Exec=\"/opt/a\\\\\"\\\\$b/q\" --hidden\n";
    }
    void autostartExecField()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QString contents = QString::fromUtf8(AutostartEntry(kId, program, QStringLiteral("/tmp")).contents());
        QVERIFY2(contents.contains(exec), qPrintable(contents));
    }

    // An entry the desktop's own settings switched off counts as off.
    void switchedOffEntries_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("enabled");
        // The control row: nothing is appended, so the entry as written has to count as on.
        QTest::newRow("ours") << QByteArray() << true;
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << false;
        QTest::newRow("GNOME switch off") << QByteArray("X-GNOME-Autostart-enabled=false\n") << false;
    }
    void switchedOffEntries()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, enabled);
        Settings s;
        AutostartEntry entry(kId, QStringLiteral("quillderwaven"), s.config.path());
        entry.setEnabled(true);
        QFile f(entry.path());
        // Appending leaves the program's own lines in place and the file present, so isEnabled()
        // has to read the contents; finding the file is not enough.
        QVERIFY(f.open(QIODevice::Append));
        f.write(line);
        // QFile buffers its writes. Closing puts the line on disk before isEnabled() opens the
        // same file.
        f.close();
        QCOMPARE(entry.isEnabled(), enabled);
    }

    // A folder that cannot be made: the reason shows, the switch stays off.
    void autostartRefused()
    {
        Settings s;
        // A plain file takes the name the folder needs, so creating the folder fails whatever
        // rights the test runs with. Removing write permission would not stop a test run as root.
        QFile blocker(s.config.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ProgramSettingsModel model(s.services());
        ProgramSettingsView view(&model);
        view.show();
        view.autostartSwitch()->click();
        // The click has already flipped the button by itself, so an unchecked switch here means
        // that the view put it back after the failure.
        QVERIFY(!view.autostartSwitch()->isChecked());
        QVERIFY(view.errorLabel()->isVisible());
        QCOMPARE(view.errorLabel()->text(), QStringLiteral("Could not create the autostart folder."));
    }

    // An entry that is a link would take our writes to whatever it points at: refused, the
    // target as it was.
    void autostartLinkRefused()
    {
        Settings s;
        QVERIFY(QDir().mkpath(QFileInfo(s.entryPath()).absolutePath()));
        // A file not there yet: the link would make it.
        const QString target = s.config.filePath(QStringLiteral("elsewhere/profile"));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        // The link points at a file that does not exist, but its folder does. A write through the
        // link would therefore succeed and create the file, which the check on the target below
        // would notice.
        QVERIFY(QFile::link(target, s.entryPath()));
        ProgramSettingsModel model(s.services());
        ProgramSettingsView view(&model);
        view.show();
        view.autostartSwitch()->click();
        QVERIFY(view.errorLabel()->isVisible());
        QVERIFY2(view.errorLabel()->text().contains(QStringLiteral("is a symbolic link")),
                 qPrintable(view.errorLabel()->text()));
        QVERIFY(!view.autostartSwitch()->isChecked());
        QVERIFY(!QFileInfo::exists(target));
        // Asks about the link itself. QFileInfo::exists() follows links and would answer false for
        // this one whether it is still there or not.
        QVERIFY(QFileInfo(s.entryPath()).isSymLink());
    }

    void analyticsSwitch()
    {
        Settings s;
        ProgramSettingsModel model(s.services());
        ProgramSettingsView view(&model);
        view.show();
        QVERIFY(view.analyticsSwitch()->isChecked());
        view.analyticsSwitch()->click();
        // One click gives exactly one write. Filling in the switch when the view was built must
        // not have called the setter.
        QCOMPARE(s.analyticsCalls, QList<bool>{false});
        QVERIFY(!view.analyticsSwitch()->isChecked());
        view.analyticsSwitch()->click();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(s.analyticsCalls, (QList<bool>{false, true}));
        QVERIFY(view.analyticsSwitch()->isChecked());
    }

    // The switch as the program keeps it: the user's file gains only its line, and the next
    // start reads it back.
    void analyticsSwitchKeepsTheUsersFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("QuillderWaven.conf"));
        // Holds what a rewrite through QSettings would lose: a comment line, spaces around the
        // equals sign and a remark after the value.
        const QByteArray mine = "# by hand\n[backend]\napi_origin = https://api.example.org ; staging\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(mine);
        }
        // Gives a null tracker for each type, so the manager is tested for its switch alone.
        auto noTrackers = [](TrackerType) { return std::shared_ptr<AnalyticsTracker>(); };
        {
            AnalyticsManager manager(AnalyticsManager::userSettingsSwitch(path), noTrackers);
            // The file has no analytics line yet, so a missing value counts as on.
            QVERIFY(manager.isEnabled());
            // setEnabled() is a coroutine. Waiting for it here makes sure the write is over before
            // the manager goes out of scope and the file is read.
            test::awaitTask(manager.setEnabled(false));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The user's bytes come first, unchanged. The new line needs a group header of its own,
        // because the file ends inside [backend] and a bare key would become part of that group.
        QCOMPARE(f.readAll(), mine + "\n[General]\nanalytics_enabled=false\n");
        AnalyticsManager again(AnalyticsManager::userSettingsSwitch(path), noTrackers);
        QVERIFY(!again.isEnabled());
    }

    // Each control carries its label as its name and is reached with Tab; the address is
    // shown, never editable.
    void accessibleAndByKeyboard()
    {
        Settings s;
        ProgramSettingsModel model(s.services());
        ProgramSettingsView view(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.analyticsSwitch()->accessibleName(), QStringLiteral("Usage Analytics"));
        QCOMPARE(view.autostartSwitch()->accessibleName(), QStringLiteral("Start at Login"));
        QCOMPARE(view.backendField()->accessibleName(), QStringLiteral("Backend Address"));
        QCOMPARE(view.backendField()->text(), QStringLiteral("https://api.quillderwaven.example"));
        QVERIFY(view.backendField()->isReadOnly());
        // hasFocus() is true only in the active window, so the window is activated before the
        // focus is set and waited for.
        QApplication::setActiveWindow(&view);
        view.analyticsSwitch()->setFocus();
        QTRY_VERIFY(view.analyticsSwitch()->hasFocus());
        // Sent to whichever widget has the focus, as a real keyboard would. The chain is
        // analytics, autostart, address; the read-only address stays reachable so that its text
        // can be read and selected.
        press(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(view.autostartSwitch()->hasFocus());
        press(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(view.backendField()->hasFocus());
    }

    // The dashboard's control panel carries the section, on the endpoints the process uses.
    void controlPanelCarriesTheSection()
    {
        ViewEnvironment env;
        ControlPanelView panel(env);
        // Guards the next line, which follows the pointer.
        QVERIFY(panel.programSettings());
        QCOMPARE(panel.programSettings()->backendField()->text(), config::apiOrigin());
    }
};

class SignInLinkTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this after each test function and each data row, failed ones included.
    // PendingSignIn::shared() lives as long as the process, so an address left there would show up
    // in the next test.
    void cleanup() { PendingSignIn::shared().clear(); }

    void whenTheAddressShows_data()
    {
        QTest::addColumn<bool>("browserFailed");
        QTest::addColumn<bool>("shownAtOnce");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("browser did not start")
            << true << true << "The web browser could not be opened. Open this address in your web browser to sign in:";
        // A browser that did open is not told it did not.
        QTest::newRow("browser started, nothing back")
            << false << false << "No sign-in page in your browser? Open this address in a web browser to sign in:";
    }
    void whenTheAddressShows()
    {
        QFETCH(bool, browserFailed);
        QFETCH(bool, shownAtOnce);
        QFETCH(QString, prompt);
        // A local object, not the shared one, so the state sees just what this test publishes.
        PendingSignIn pending;
        SignInLinkState state(pending, 60ms);
        QVERIFY(!state.isShown());
        const QUrl address(QStringLiteral("http://127.0.0.1:1/oidc/authorize?state=s"));
        pending.publish(address, browserFailed);
        // Read straight after publish(), before the event loop has turned: only a failed browser
        // may show the address by now. The wait below then lets the 60 ms pass for the other row.
        QCOMPARE(state.isShown(), shownAtOnce);
        QCOMPARE(state.address(), address.toString(QUrl::FullyEncoded));
        QTRY_VERIFY(state.isShown());
        QCOMPARE(state.prompt(), prompt);
        // The sign-in ends (answer, cancel, time-out): nothing more to offer.
        pending.clear();
        QVERIFY(!state.isShown());
        // The next sign-in waits its own delay.
        pending.publish(address, false);
        QVERIFY(!state.isShown());
        QTRY_VERIFY(state.isShown());
    }

    void copyButtonCopiesTheAddress()
    {
        PendingSignIn pending;
        QWidget page;
        // The page owns the view. It is declared after pending and so destroyed first, which keeps
        // the view's reference to pending valid to the end.
        SignInLinkView &view = *new SignInLinkView(pending, 0ms, &page);
        page.show();
        QVERIFY(!view.isVisible());
        // Published as failed, so the view appears without a wait. The query has two parameters,
        // which shows that the ampersand reaches the field and the clipboard unharmed.
        pending.publish(QUrl(QStringLiteral("http://127.0.0.1:1/oidc/authorize?client_id=c&state=s")), true);
        QVERIFY(view.isVisible());
        QCOMPARE(view.addressField()->text(), QStringLiteral("http://127.0.0.1:1/oidc/authorize?client_id=c&state=s"));
        QVERIFY(view.addressField()->isReadOnly());
        QCOMPARE(view.copyButton()->accessibleName(), QStringLiteral("Copy Address"));
        view.copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), view.addressField()->text());
    }

    // The login page carries the offer, under the button.
    void loginPageOffersTheAddress()
    {
        test::FakeSessionServices s;
        MainView view(s.env(), {}, nullptr, 30ms);
        view.resize(900, 600);
        view.show();
        QTRY_COMPARE(view.shownRoute(), MainRoute::login);
        auto *link = view.shownScreen()->findChild<SignInLinkView *>();
        QVERIFY(link);
        QVERIFY(!link->isVisible());
        // The login page listens to the shared object, so the address has to be published there.
        // With the browser reported as started, the link appears only after the 30 ms given to
        // MainView.
        PendingSignIn::shared().publish(QUrl(QStringLiteral("http://127.0.0.1:1/oidc/authorize")), false);
        QTRY_VERIFY(link->isVisible());
        PendingSignIn::shared().clear();
        QVERIFY(!link->isVisible());
    }

    // A browser that cannot start does not end the sign-in: the address opened by hand
    // completes it.
    void signInCompletesThroughTheAddress()
    {
        dev::DevServer server;
        QVERIFY(server.listen());
        auto browser = std::make_shared<test::TestBrowser>();
        browser->mode = test::TestBrowser::Mode::fail;
        IdentityProviderClient client(
            {server.oidcDomain(), QStringLiteral("quillderwaven-desktop"), QStringLiteral("/callback")}, browser,
            std::make_shared<HttpTransportImpl>(), 20s);
        std::optional<WebCredentials> credentials;
        bool failed = false;
        // The captures live in the lambda object and not in the coroutine's frame, so the lambda
        // is kept in a named variable until the login is over. Failures end up in a flag, because
        // the wait below has to stop for them too.
        auto login = [&]() -> QCoro::Task<> {
            try {
                credentials = co_await client.login(config::apiIdentifier(), QStringLiteral("openid profile email"));
            } catch (const std::exception &) {
                failed = true;
            }
        };
        // Runs up to the first suspension and goes on from the event loop, which the waiting
        // macros below keep turning.
        auto task = login();
        QTRY_VERIFY(PendingSignIn::shared().address().has_value());
        QVERIFY(PendingSignIn::shared().browserFailed());
        QCOMPARE(browser->opened.size(), 1);
        // As a person pasting the address into a browser: the provider answers with the
        // redirect to the program's listener, which the browser follows.
        QNetworkAccessManager network;
        QNetworkRequest request(*PendingSignIn::shared().address());
        // Lets the request follow the provider's redirect to the local listener, without which the
        // login would never get its answer.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = network.get(request);
        QTRY_VERIFY_WITH_TIMEOUT(credentials.has_value() || failed, 15000);
        // Checked before credentials is used, which stays empty when the login threw.
        QVERIFY(!failed);
        QVERIFY(!credentials->accessToken.isEmpty());
        QVERIFY(!PendingSignIn::shared().address().has_value());
        reply->deleteLater();
    }
};

// Written by hand because QTEST_MAIN runs a single test class and there are two here. Each object
// is gone before the next begins, and the results are combined with a bitwise or, so a failure in
// either class gives a non-zero exit code.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int status = 0;
    {
        ProgramSettingsTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        SignInLinkTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_programsettings.moc"
