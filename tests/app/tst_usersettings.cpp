// The user's settings file through the installed program on the test desktop, against the
// development backend named in that file: usage analytics switched off there shows as the
// control panel's switch off and sends nothing, in that run and the next, also when the choice
// was left by an earlier build in its own layout (a QuillderWaven.ini beside it, identifiers in
// the settings file); the switch writes its one line into the file the endpoints came from; a
// settings file that is a symbolic link stops the start with its reason. The program's widgets
// are read and pressed over the accessibility bus, as a screen reader does.
#include "support/BusElements.h"
#include "support/Waits.h"
#include "RoadSession.h"
#include "domain/KeychainManager.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
const QString kSwitch = QStringLiteral("Usage Analytics");
// Identifiers as an earlier build made them.
const QByteArray kClientId = "3f2c5e1a-7b4d-4c8e-9a1f-2d3e4f5a6b7c";
const QByteArray kDistinctId = "8e7d6c5b-4a39-4281-b7f6-e5d4c3b2a190";
// The flush interval the program is started with: a batch of analytics leaves within it.
const QByteArray kFlushMs = "200";

// A home of the test's for the program: its config, state and data folders, and a browser (curl,
// as Qt finds xdg-open on PATH) that follows the provider's redirect back to the program.
struct Home {
    QTemporaryDir dir;

    QString path(const QString &relative) const { return dir.filePath(relative); }
    QString folder() const { return path(QStringLiteral("config/QuillderWaven")); }
    QString conf() const { return folder() + QStringLiteral("/QuillderWaven.conf"); }
    QString ini() const { return folder() + QStringLiteral("/QuillderWaven.ini"); }
    QString state() const { return path(QStringLiteral("state/QuillderWaven/state.conf")); }

    // The folders and the browser (a failure is the test's).
    void prepare()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        QFile opener(path(QStringLiteral("bin/xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexec curl --silent --location --max-time 30 --output /dev/null \"$1\"\n");
        opener.close();
        QVERIFY(opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner));
    }
    static void write(const QString &file, const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(text), text.size());
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + env.value("PATH"));
        env.insert(QStringLiteral("QW_TEST_ANALYTICS_FLUSH_MS"), QString::fromLatin1(kFlushMs));
        return env;
    }
};

// The settings file's lines that point the program at the development backend and its sinks.
QByteArray endpointLines(const dev::DevServer &server)
{
    return QStringLiteral("[backend]\napi_origin=%1\noidc_domain=%1/oidc\n"
                          "[analytics]\nga4_host=%1/ga4\nposthog_host=%1/posthog\nfirebase_host=%1/firebase\n")
        .arg(server.origin())
        .toUtf8();
}

// The program as the menu starts it, its stderr kept.
struct Product {
    QProcess process;
    QString log;

    explicit Product(const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { log += QString::fromUtf8(process.readAllStandardError()); });
        process.start(QStringLiteral(QW_PRODUCT), {});
    }
    ~Product()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    qint64 pid() const { return process.processId(); }
    // A visible window of the program named `title`, 0 when none showed in time.
    quint64 window(const QString &title, int timeoutMs = 20000) const
    {
        quint64 found = 0;
        pollUntil(
            [&] {
                const QStringList ids =
                    run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(pid()), QStringLiteral("--name"), title},
                        3000)
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (!ids.isEmpty())
                    found = ids.first().trimmed().toULongLong();
                return found != 0;
            },
            std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(100));
        return found;
    }
    // Ctrl+Q in its main window: the program quits as a user ends it (a failure is the test's).
    void quit()
    {
        const quint64 main = window(QStringLiteral("^QuillderWaven$"));
        QVERIFY(main);
        activateWindow(main);
        keys({QStringLiteral("ctrl+q")});
        QTRY_VERIFY2_WITH_TIMEOUT(process.state() == QProcess::NotRunning, "Ctrl+Q did not end the program", 15000);
        log += QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            qPrintable(QStringLiteral("the program ended with %1: %2").arg(process.exitCode()).arg(log.right(6000))));
    }
};

// The login page's button pressed over the bus once the splash has given way to it; the
// browser goes through the provider, which hands out tokens (a failure is the test's).
void signIn(Product &product, const dev::DevServer &server)
{
    const int before = server.tokenEndpointCalls();
    const QString login = QStringLiteral("Log me in");
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            const std::optional<bus::Element> button = bus::find(product.pid(), login, {false, true});
            return button && button->showing;
        }(),
        "the login page did not show", 30000);
    QVERIFY(bus::press(product.pid(), login));
    QTRY_VERIFY2_WITH_TIMEOUT(server.tokenEndpointCalls() > before, "the provider was not asked for tokens", 30000);
}

// The control panel's analytics switch as the bus shows it once the dashboard is there (the
// terms accepted when they are asked for); nothing when it never showed.
std::optional<bus::Element> analyticsSwitch(const Product &product)
{
    std::optional<bus::Element> found;
    const bool shown = QTest::qWaitFor(
        [&] {
            if (const std::optional<bus::Element> accept =
                    bus::find(product.pid(), QStringLiteral("Accept"), {false, true});
                accept && accept->showing)
                bus::press(product.pid(), QStringLiteral("Accept"));
            found = bus::find(product.pid(), kSwitch, {false, true});
            return found && found->showing;
        },
        30000);
    return shown ? found : std::nullopt;
}

QString sent(const devserver::AnalyticsSinks &sinks)
{
    QStringList paths;
    for (const auto &r : sinks.received())
        paths << r.path;
    return QStringLiteral("%1 requests at the analytics sinks: %2")
        .arg(sinks.received().size())
        .arg(paths.join(QStringLiteral(", ")));
}

bool receivedEvent(const devserver::AnalyticsSinks &sinks, const QByteArray &name)
{
    for (const auto &r : sinks.received())
        if (r.body.contains(name))
            return true;
    return false;
}
} // namespace

class UserSettingsTest : public QObject {
    Q_OBJECT
    devserver::AnalyticsSinks sinks;
    dev::DevServer server;

    // The keyring holds no sign-in: the program starts on its login page.
    static void forgetTheSignIn() { awaitTask(KeychainManagerImpl::shared()->deleteUserCredentials()); }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        sinks.registerRoutes(server.httpServer());
        QVERIFY2(server.listen(), "the development backend could not listen");
    }

    void cleanupTestCase() { forgetTheSignIn(); }

    // Usage analytics off in the settings file, written there by the user or left by an earlier
    // build in its own layout: signed in, the control panel's switch shows off, and nothing
    // reaches the analytics services until the program has quit (quitting sends what is left),
    // in that run and the next. The control row, with the switch on, shows a batch arriving
    // within the flush interval and the quit's last event: what the other rows would have sent.
    void analyticsChoiceIsKept_data()
    {
        QTest::addColumn<QByteArray>("conf"); // %ENDPOINTS% is replaced by the backend's lines
        QTest::addColumn<QByteArray>("ini");  // empty: no such file
        QTest::addColumn<bool>("on");
        QTest::newRow("switched off in the documented file")
            << QByteArray("# Usage analytics: never.\nanalytics_enabled=false\n%ENDPOINTS%") << QByteArray() << false;
        QTest::newRow("earlier build: the switch in QuillderWaven.ini")
            << QByteArray("%ENDPOINTS%")
            << QByteArray("[General]\nanalytics_enabled=false\nanalytics_client_id=" + kClientId + "\n") << false;
        QTest::newRow("earlier build: identifiers in the settings file")
            << QByteArray("%ENDPOINTS%\n[General]\nanalytics_enabled=false\nanalytics_client_id=" + kClientId +
                          "\nposthog_distinct_id=" + kDistinctId + "\n")
            << QByteArray() << false;
        QTest::newRow("switched on (control)") << QByteArray("%ENDPOINTS%") << QByteArray() << true;
    }

    void analyticsChoiceIsKept()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QByteArray, ini);
        QFETCH(bool, on);
        Home home;
        home.prepare();
        Home::write(home.conf(), QByteArray(conf).replace("%ENDPOINTS%", endpointLines(server)));
        if (!ini.isEmpty())
            Home::write(home.ini(), ini);
        if (QTest::currentTestFailed())
            return;
        forgetTheSignIn();
        sinks.clear();
        for (const bool restarted : {false, true}) {
            Product product(home.environment());
            QVERIFY(product.process.waitForStarted());
            if (!restarted) {
                signIn(product, server);
                if (QTest::currentTestFailed())
                    return;
            }
            const std::optional<bus::Element> shown = analyticsSwitch(product);
            QVERIFY2(shown, qPrintable(QStringLiteral("the control panel's analytics switch did not show (%1 run); "
                                                      "the program's last words: %2")
                                           .arg(restarted ? QStringLiteral("second") : QStringLiteral("first"),
                                                product.log.right(3000))));
            QCOMPARE(shown->checked, on);
            if (on) // a batch leaves within the flush interval while the program runs
                QTRY_VERIFY_WITH_TIMEOUT(!sinks.received().isEmpty(), 10000);
            product.quit();
            if (QTest::currentTestFailed())
                return;
            if (on) {
                QTRY_VERIFY_WITH_TIMEOUT(receivedEvent(sinks, "app_terminated"), 5000);
                sinks.clear();
            } else {
                QVERIFY2(sinks.received().isEmpty(), qPrintable(sent(sinks)));
            }
        }
        // The choice is in the one settings file; what the program made for itself is in its
        // state file; nothing of the earlier layout is left to be read again.
        const QString settings = readFile(home.conf());
        const QString state = readFile(home.state());
        QCOMPARE(settings.contains(QStringLiteral("analytics_enabled=false")), !on);
        QVERIFY2(!settings.contains(QStringLiteral("analytics_client_id")), qPrintable(settings));
        QVERIFY2(!settings.contains(QStringLiteral("posthog_distinct_id")), qPrintable(settings));
        QVERIFY(!QFileInfo::exists(home.ini()));
        if (ini.contains(kClientId) || conf.contains(kClientId))
            QVERIFY2(state.contains(QString::fromLatin1("analytics_client_id=" + kClientId)), qPrintable(state));
        if (conf.contains(kDistinctId))
            QVERIFY2(state.contains(QString::fromLatin1("posthog_distinct_id=" + kDistinctId)), qPrintable(state));
        QCOMPARE(QFileInfo(home.state()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    // The switch turned off by a person writes its one line into the file the program read its
    // endpoints from (the backend it signed in to is named only there): the user's comment and
    // lines stay as written, the file keeps its mode; the next start reads the switch off and
    // sends nothing.
    void switchWritesTheFileOfTheEndpoints()
    {
        Home home;
        home.prepare();
        const QByteArray original = "# The backend of our organisation\n" + endpointLines(server);
        Home::write(home.conf(), original);
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(home.conf(), mode));
        if (QTest::currentTestFailed())
            return;
        forgetTheSignIn();
        {
            Product product(home.environment());
            QVERIFY(product.process.waitForStarted());
            signIn(product, server);
            if (QTest::currentTestFailed())
                return;
            std::optional<bus::Element> shown = analyticsSwitch(product);
            QVERIFY2(shown, qPrintable(QStringLiteral("the control panel's analytics switch did not show; "
                                                      "the program's last words: %1")
                                           .arg(product.log.right(3000))));
            QVERIFY(shown->checked);
            QVERIFY(bus::press(product.pid(), kSwitch));
            QTRY_VERIFY_WITH_TIMEOUT(!bus::find(product.pid(), kSwitch, {false, true}).value_or(bus::Element{}).checked,
                                     10000);
            QTRY_VERIFY_WITH_TIMEOUT(readFile(home.conf()).contains(QStringLiteral("analytics_enabled=false")), 5000);
            product.quit();
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(readFile(home.conf()), QString::fromUtf8(original + "\n[General]\nanalytics_enabled=false\n"));
        QCOMPARE(QFileInfo(home.conf()).permissions() & 0x7077, mode & 0x7077);
        QVERIFY(!QFileInfo::exists(home.ini()));

        sinks.clear();
        Product again(home.environment());
        QVERIFY(again.process.waitForStarted());
        const std::optional<bus::Element> shown = analyticsSwitch(again);
        QVERIFY2(shown, "the control panel's analytics switch did not show");
        QVERIFY(!shown->checked);
        again.quit();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(sinks.received().isEmpty(), qPrintable(sent(sinks)));
    }

    // The settings file is a symbolic link: the program neither reads it nor writes through it;
    // its window names the link and what to do, and stderr says the same; OK ends it.
    void linkedSettingsFileIsRefused()
    {
        Home home;
        home.prepare();
        const QString target = home.path(QStringLiteral("elsewhere/QuillderWaven.conf"));
        const QByteArray text = endpointLines(server);
        Home::write(target, text);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::link(target, home.conf()));
        const qsizetype heard = server.requests().size();
        sinks.clear();
        Product product(home.environment());
        QVERIFY(product.process.waitForStarted());
        const quint64 window = product.window(QStringLiteral("^QuillderWaven cannot start$"));
        QVERIFY2(window, "no window told the refused settings file");
        const QString reason = QStringLiteral("QuillderWaven.conf is a symbolic link");
        // The window says it, and what to do.
        QTRY_VERIFY_WITH_TIMEOUT(bus::find(product.pid(), reason, {true, false}).has_value(), 10000);
        QVERIFY(bus::find(product.pid(), QStringLiteral("Put the file itself in place of the link"), {true, false}));
        activateWindow(window);
        keys({QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(product.process.state() == QProcess::NotRunning, 10000);
        QCOMPARE(product.process.exitCode(), 1);
        product.log += QString::fromUtf8(product.process.readAllStandardError());
        QVERIFY2(product.log.contains(reason), qPrintable(product.log));
        QCOMPARE(readFile(target), QString::fromUtf8(text));
        QVERIFY(QFileInfo(home.conf()).isSymLink());
        QVERIFY(!QFileInfo::exists(home.state()));
        QCOMPARE(server.requests().size(), heard); // nothing read from the linked file was used
        QVERIFY2(sinks.received().isEmpty(), qPrintable(sent(sinks)));
    }
};

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    UserSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usersettings.moc"
