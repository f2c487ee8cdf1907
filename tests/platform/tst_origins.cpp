// The two window-origin providers against stand-ins of KWin and GNOME Shell on a private D-Bus
// daemon: the script loaded and started with our connection's name in it, its reports taken
// from KWin's connection alone, the extension's place and its changes read from whoever owns its
// name, and what is missing said where it does not run.
#include "platform/origins/GnomeShellWindowOrigins.h"
#include "platform/origins/KWinWindowOrigins.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace qw;
using namespace std::chrono_literals;

namespace {

// An object on a connection that answers every call with what `answer` makes of it.
class Service final : public QDBusVirtualObject {
public:
    using Answer = std::function<QDBusMessage(const QDBusMessage &)>;
    explicit Service(Answer answer) : m_answer(std::move(answer)) {}
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Recorded before the answer is made, so a test sees the call even if the answer is an
        // error.
        calls.append(message);
        // The reply is sent here by hand. Returning true tells QtDBus that the message is dealt
        // with; otherwise it would send an error of its own.
        connection.send(m_answer(message));
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
    QList<QDBusMessage> calls;
    QStringList members() const
    {
        QStringList out;
        for (const QDBusMessage &m : calls)
            out.append(m.member());
        return out;
    }

private:
    Answer m_answer;
};

// Packs the rectangle as one D-Bus structure of four integers, the form the GNOME extension uses.
// KWin's script sends lists of doubles instead, see scriptReport().
QVariant rectangle(const QRect &r)
{
    QDBusArgument arg;
    arg.beginStructure();
    arg << r.x() << r.y() << r.width() << r.height();
    arg.endStructure();
    return QVariant::fromValue(arg);
}

// The arguments our KWin script sends (KWin's callDBus makes JavaScript numbers doubles and
// arrays arrays of variants).
QVariantList scriptReport(qint64 pid, const QRect &buffer, const QRect &frame)
{
    const auto numbers = [](const QRect &r) {
        return QVariantList{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    };
    // The order is pid, client type, buffer, frame. A pid of 0 with empty rectangles stands for no
    // window in front.
    return {int(pid), QStringLiteral("wayland"), numbers(buffer), numbers(frame)};
}

// The two differ on each side, so mixing them up cannot go unnoticed: the frame starts 4 to the
// left and 29 above, and is 8 wider and 33 higher.
const QRect buffer(390, 374, 500, 300);
const QRect frame(386, 345, 508, 333);
} // namespace

class OriginsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void kwinScriptLoadedAndReporting();
    void kwinReportsOnlyFromKWin();
    void kwinRefuses_data();
    void kwinRefuses();
    void gnomeExtensionRunning();
    void gnomeExtensionNameHeldByAnother();
    void gnomeExtensionMissing_data();
    void gnomeExtensionMissing();
    void gnomeExtensionEnabledOnRequest();
    void extensionOfShellVersion_data();
    void extensionOfShellVersion();
    void statusWithout_data();
    void statusWithout();
    void scriptNamesOnlyAUniqueConnection();

private:
    QDBusConnection connect(const QString &name);
    // A stand-in of KWin's scripting object on its own connection, owning org.kde.KWin.
    Service *startKWin(Service::Answer answer);
    // With the defaults KWin behaves well: the script gets id 0 and reports as soon as it is
    // started.
    QDBusMessage kwinAnswer(const QDBusMessage &call, int loaded = 0, bool reports = true);

    test::PrivateBus m_bus;
    QString m_address;
    // Names of this test's connections, for cleanup(). QtDBus keeps connections by name for the
    // whole process.
    QStringList m_connections;
    // Held by pointer, since the bus connections and the tests keep raw pointers to services while
    // the vector grows.
    std::vector<std::unique_ptr<Service>> m_services;
    QString m_scriptText; // what the stand-in KWin read from the file it was given
    QString m_kwin;       // the stand-in KWin's connection
    // Empty until a test has connected the program. kwinAnswer() needs it to know where to send
    // the report, and sends none before.
    std::optional<QDBusConnection> m_program;
};

// Every connection a test opens should come through here, or cleanup() will not close it. Each
// name gives a client of its own with its own unique bus name, which is what lets a test play
// several programs.
QDBusConnection OriginsTest::connect(const QString &name)
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

void OriginsTest::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so the tests need not ask for the daemon
    // again.
    if (!test::PrivateBus::available())
        QSKIP("needs dbus-daemon");
    m_address = m_bus.start();
    QVERIFY(!m_address.isEmpty());
}

// The text is a member, and what an earlier test's script said must not satisfy this one.
void OriginsTest::init() { m_scriptText.clear(); }

void OriginsTest::cleanup()
{
    // The order matters: a connection closes only when no handle refers to it, so our copy goes
    // first, then the names, and the services last, when no call can reach them any more.
    m_program.reset();
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_connections.clear();
    m_services.clear();
}

Service *OriginsTest::startKWin(Service::Answer answer)
{
    // Numbered by the connections open so far, so it is "kwin-0" when KWin is the first one in a
    // test.
    m_kwin = QStringLiteral("kwin-%1").arg(m_connections.size());
    QDBusConnection kwin = connect(m_kwin);
    m_services.push_back(std::make_unique<Service>(std::move(answer)));
    // Still owned by m_services: the pointer returned is good until cleanup().
    Service *scripting = m_services.back().get();
    kwin.registerVirtualObject(QStringLiteral("/Scripting"), scripting);
    // The object is registered before the name is claimed, so whoever sees the name can already
    // call it.
    kwin.interface()->registerService(QStringLiteral("org.kde.KWin"));
    return scripting;
}

// As KWin 5.27 answers: loadScript gives an id (`loaded`) and reads nothing yet; start runs the
// script, which reports the active window at once to the connection named in it.
QDBusMessage OriginsTest::kwinAnswer(const QDBusMessage &call, int loaded, bool reports)
{
    if (call.member() == QLatin1String("loadScript")) {
        // The first argument of loadScript is the path of the script file, the second the plugin
        // name. If the file cannot be opened the text stays empty, and the checks on it fail.
        QFile script(call.arguments().value(0).toString());
        if (script.open(QIODevice::ReadOnly))
            m_scriptText = QString::fromUtf8(script.readAll());
        // The id is passed through as given; -1 is how KWin says that it did not load the script.
        return call.createReply(loaded);
    }
    // The report goes out before the reply to start, because handleMessage() sends the reply only
    // after this function has returned.
    if (call.member() == QLatin1String("start") && reports && m_program) {
        QDBusMessage report = QDBusMessage::createMethodCall(m_program->baseService(), origins::path,
                                                             origins::interface, origins::changed);
        report.setArguments(scriptReport(4242, buffer, frame));
        // Sent on the connection that owns org.kde.KWin, since reports are accepted by their
        // sender. The constructor only looks up the open connection by its name.
        QDBusConnection(m_kwin).send(report);
    }
    if (call.member() == QLatin1String("unloadScript"))
        return call.createReply(true);
    // An empty reply is enough for start and for whatever else is called.
    return call.createReply();
}

void OriginsTest::kwinScriptLoadedAndReporting()
{
    Service *kwin = startKWin([this](const QDBusMessage &c) { return kwinAnswer(c); });
    m_program = connect(QStringLiteral("program"));
    {
        // The block ends the object's life before the test does, so that the unloading in its
        // destructor can be checked.
        KWinWindowOrigins origins(*m_program);
        // Attached after construction and still in time: the report can only be delivered once
        // events run, in the wait below.
        QSignalSpy told(&origins, &WindowOrigins::activeWindowChanged);
        QTRY_COMPARE(origins.status(), WindowOriginStatus::available);
        // The true comes from the client type "wayland" in the report; "x11" gives false.
        QCOMPARE(origins.activeWindow(), std::optional(WindowPlace{4242, true, buffer, frame}));
        QCOMPARE(told.count(), 1);
        QCOMPARE(origins.compositorPid(), QCoreApplication::applicationPid()); // the stand-in's process
        // The name left over from an earlier run goes first; then the script, named after this process.
        QCOMPARE(kwin->members(),
                 (QStringList{QStringLiteral("unloadScript"), QStringLiteral("loadScript"), QStringLiteral("start")}));
        // Index 1 is the loadScript call, whose second argument is the plugin name. The same name
        // has to be used for unloading at the end.
        QCOMPARE(kwin->calls.at(1).arguments().at(1).toString(), KWinWindowOrigins::pluginName());
        // The program's unique name has to stand in the script as a quoted string, in place of the
        // marker checked next.
        QVERIFY(m_scriptText.contains(QStringLiteral("\"%1\"").arg(m_program->baseService())));
        QVERIFY(!m_scriptText.contains(QStringLiteral("@SERVICE@")));
        // Its file is ours alone.
        const QString file = kwin->calls.at(1).arguments().at(0).toString();
        // Masked to the two read bits for group and others, both of which must be off.
        QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());

        // A move of the window, and no window in front.
        QDBusMessage moved = QDBusMessage::createMethodCall(m_program->baseService(), origins::path, origins::interface,
                                                            origins::changed);
        // Same window, new place: the frame goes from (386, 345) to (396, 350), and the change is
        // told again.
        moved.setArguments(scriptReport(4242, buffer.translated(10, 5), frame.translated(10, 5)));
        QDBusConnection(m_kwin).send(moved);
        QTRY_COMPARE(told.count(), 2);
        QCOMPARE(origins.activeWindow()->frame, frame.translated(10, 5));
        // Copies the address of the message, not its fate: setting arguments on the copy leaves
        // the first message as it was.
        QDBusMessage nothing = moved;
        nothing.setArguments(scriptReport(0, {}, {}));
        QDBusConnection(m_kwin).send(nothing);
        // Losing the active window is told like any other change, and only then is the place
        // empty.
        QTRY_COMPARE(told.count(), 3);
        QVERIFY(!origins.activeWindow());
    }
    // Gone: the script is unloaded.
    QTRY_COMPARE(kwin->members().last(), QStringLiteral("unloadScript"));
    // Unloaded by the name it was loaded under, not by the id that loadScript returned.
    QCOMPARE(kwin->calls.last().arguments().value(0).toString(), KWinWindowOrigins::pluginName());
}

// Any client on the bus could call the object: a report that does not come from KWin's own
// connection is refused and changes nothing.
void OriginsTest::kwinReportsOnlyFromKWin()
{
    startKWin([this](const QDBusMessage &c) { return kwinAnswer(c); });
    m_program = connect(QStringLiteral("program"));
    KWinWindowOrigins origins(*m_program);
    QTRY_COMPARE(origins.status(), WindowOriginStatus::available);
    // A connection of its own, so the bus stamps its messages with another sender than KWin's.
    QDBusConnection intruder = connect(QStringLiteral("intruder"));
    QDBusMessage forged =
        QDBusMessage::createMethodCall(m_program->baseService(), origins::path, origins::interface, origins::changed);
    // Well formed on purpose: the sender is the only thing wrong with it.
    forged.setArguments(scriptReport(666, QRect(0, 0, 10, 10), QRect(0, 0, 10, 10)));
    // The program answers on this same thread: the events are run while waiting.
    const QDBusMessage answer = intruder.call(forged, QDBus::BlockWithGui);
    QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
    // Still the pid from the script's first report, not 666.
    QCOMPARE(origins.activeWindow()->pid, 4242);
    // Nor is a report KWin sends that does not read as one.
    QDBusMessage garbled = forged;
    // The reverse case: sent by KWin below, so it passes the check of the sender, but the pid is a
    // string and the rectangles lack their four numbers.
    garbled.setArguments({QStringLiteral("not a pid"), QStringLiteral("wayland"), QVariantList{}, QVariantList{}});
    QCOMPARE(QDBusConnection(m_kwin).call(garbled, QDBus::BlockWithGui).type(), QDBusMessage::ErrorMessage);
    QCOMPARE(origins.activeWindow()->pid, 4242);
}

void OriginsTest::kwinRefuses_data()
{
    QTest::addColumn<int>("loaded");   // loadScript's answer
    QTest::addColumn<bool>("reports"); // the script reports once started
    QTest::addColumn<bool>("kwinRuns");
    QTest::newRow("no KWin on the bus") << 0 << true << false;
    // The reports stay on, so a start called in spite of the -1 would still send a place and show
    // up in the test.
    QTest::newRow("KWin loads no script") << -1 << true << true;
    // Loading and starting both succeed here; only the report is missing.
    QTest::newRow("the script never reports (an API it does not know)") << 0 << false << true;
}

void OriginsTest::kwinRefuses()
{
    QFETCH(int, loaded);
    QFETCH(bool, reports);
    QFETCH(bool, kwinRuns);
    if (kwinRuns)
        startKWin([this, loaded, reports](const QDBusMessage &c) { return kwinAnswer(c, loaded, reports); });
    // Connected after KWin, whose answers look at m_program only when they are called.
    m_program = connect(QStringLiteral("program"));
    // A script that never reports can be recognised only by time running out, and 200 ms end well
    // within the five seconds QTRY_COMPARE waits.
    KWinWindowOrigins origins(*m_program, 200ms);
    QTRY_COMPARE(origins.status(), WindowOriginStatus::kwinScriptRefused);
    QVERIFY(!origins.activeWindow());
}

// GNOME Shell's answer to the property of its version, else `otherwise`.
QDBusMessage shellAnswer(const QDBusMessage &call, const QString &version,
                         const std::function<QDBusMessage()> &otherwise)
{
    // Get carries the interface and then the property, so the name is argument 1. Its reply has
    // the D-Bus type variant, hence the QDBusVariant around the string.
    if (call.member() == QLatin1String("Get") && call.arguments().value(1).toString() == QLatin1String("ShellVersion"))
        return call.createReply(QVariant::fromValue(QDBusVariant(version)));
    // A function and not a ready message, so that its side effects and its reply happen only for
    // calls that are not about the version.
    return otherwise();
}

void OriginsTest::gnomeExtensionRunning()
{
    // The extension runs inside GNOME Shell: on the shell's connection, owning its name.
    QDBusConnection shell = connect(QStringLiteral("shell"));
    // The extension's own object, which answers the one question for the current place. The pid is
    // unsigned here and the rectangles are structures, unlike in KWin's report.
    m_services.push_back(std::make_unique<Service>([](const QDBusMessage &call) {
        if (call.member() != QLatin1String("GetActiveWindow"))
            return call.createErrorReply(QDBusError::UnknownMethod, QString());
        return call.createReply(QVariantList{uint(77), QStringLiteral("wayland"), rectangle(buffer), rectangle(frame)});
    }));
    shell.registerVirtualObject(origins::path, m_services.back().get());
    m_services.push_back(std::make_unique<Service>([](const QDBusMessage &call) {
        return shellAnswer(call, QStringLiteral("43.9"),
                           [&] { return call.createErrorReply(QDBusError::UnknownMethod, QString()); });
    }));
    shell.registerVirtualObject(QStringLiteral("/org/gnome/Shell"), m_services.back().get());
    // Both names belong to the same connection, which is how the extension is known to be the
    // shell's. The objects are registered first, so no early call misses them.
    shell.interface()->registerService(QStringLiteral("org.gnome.Shell"));
    shell.interface()->registerService(origins::service);
    m_program = connect(QStringLiteral("program"));
    GnomeShellWindowOrigins origins(*m_program);
    QSignalSpy told(&origins, &WindowOrigins::activeWindowChanged);
    QTRY_COMPARE(origins.status(), WindowOriginStatus::available);
    // Read by asking GetActiveWindow, since no signal has been sent yet.
    QCOMPARE(origins.activeWindow(), std::optional(WindowPlace{77, true, buffer, frame}));
    QCOMPARE(origins.compositorPid(), QCoreApplication::applicationPid()); // all connections are this process
    // The shell said 43.9, so the extension is the one for shells before 45.
    QCOMPARE(origins.extensionUuid(), QStringLiteral("window-origins-shell43@quillderwaven.org"));

    // A signal has no addressee; receivers pick it by its sender, path, interface and name. Buffer
    // and frame are the same here, as the test is about who sent it.
    const auto signal = [](qint64 pid, const QString &client, const QRect &r) {
        QDBusMessage s = QDBusMessage::createSignal(origins::path, origins::interface, origins::changed);
        s.setArguments({uint(pid), client, rectangle(r), rectangle(r)});
        return s;
    };
    // A signal of the same shape from a connection that does not own the name is not heard.
    QDBusConnection impostor = connect(QStringLiteral("impostor"));
    impostor.send(signal(666, QStringLiteral("wayland"), QRect(1, 1, 5, 5)));
    shell.send(signal(12, QStringLiteral("x11"), QRect(10, 10, 300, 200)));
    // One change for the place first asked for and one for the signal, so at least two are waited
    // for.
    QTRY_VERIFY(told.count() >= 2);
    QCOMPARE(origins.activeWindow(),
             std::optional(WindowPlace{12, false, QRect(10, 10, 300, 200), QRect(10, 10, 300, 200)}));

    // Switched off: its name goes, and with it the place.
    shell.interface()->unregisterService(origins::service);
    QTRY_VERIFY(!origins.activeWindow());
    // The place goes with the name at once; why it went is asked of the shell after.
    QTRY_VERIFY(origins.status() != WindowOriginStatus::available);
}

// Another program holding the extension's name, outside GNOME Shell, is not believed.
void OriginsTest::gnomeExtensionNameHeldByAnother()
{
    QDBusConnection shell = connect(QStringLiteral("shell"));
    // This shell reports the extension as enabled (state 1) for whatever else it is asked, so the
    // program cannot blame a disabled extension.
    m_services.push_back(std::make_unique<Service>([](const QDBusMessage &call) {
        return shellAnswer(call, QStringLiteral("43.9"), [&] {
            return call.createReply(QVariant::fromValue(QVariantMap{{QStringLiteral("state"), 1.0}}));
        });
    }));
    shell.registerVirtualObject(QStringLiteral("/org/gnome/Shell"), m_services.back().get());
    shell.interface()->registerService(QStringLiteral("org.gnome.Shell"));
    QDBusConnection squatter = connect(QStringLiteral("squatter"));
    // Answers exactly as the extension would, so a program that asked it would end up with pid
    // 666.
    m_services.push_back(std::make_unique<Service>([](const QDBusMessage &call) {
        return call.createReply(QVariantList{uint(666), QStringLiteral("wayland"), rectangle(QRect(1, 1, 5, 5)),
                                             rectangle(QRect(1, 1, 5, 5))});
    }));
    // Kept to look at its calls at the end: it must not even have been asked.
    Service *squatted = m_services.back().get();
    squatter.registerVirtualObject(origins::path, squatted);
    squatter.interface()->registerService(origins::service);
    m_program = connect(QStringLiteral("program"));
    GnomeShellWindowOrigins origins(*m_program);
    // Enabled according to the shell, while the name belongs to another connection: that counts as
    // failed, not as available or starting.
    QTRY_COMPARE(origins.status(), WindowOriginStatus::gnomeExtensionFailed);
    QDBusMessage told = QDBusMessage::createSignal(origins::path, origins::interface, origins::changed);
    told.setArguments(
        {uint(666), QStringLiteral("wayland"), rectangle(QRect(1, 1, 5, 5)), rectangle(QRect(1, 1, 5, 5))});
    squatter.send(told);
    // A ping through the program's connection: the signal sent before it has been delivered.
    QVERIFY(m_program->interface()->isServiceRegistered(origins::service).value());
    // The signal has reached the connection by now, but its delivery to objects is queued and
    // needs the events to run.
    QCoreApplication::processEvents();
    QVERIFY(!origins.activeWindow());
    QVERIFY(squatted->calls.isEmpty());
}

void OriginsTest::gnomeExtensionMissing_data()
{
    QTest::addColumn<QString>("version");  // GNOME Shell's
    QTest::addColumn<QVariantMap>("info"); // GetExtensionInfo's answer
    QTest::addColumn<bool>("installed");
    QTest::addColumn<WindowOriginStatus>("status");
    const QString v43 = QStringLiteral("43.9");
    // An empty map is the shell's answer for an extension it does not know. Only the files on disk
    // then decide between not installed and needing a new login.
    QTest::newRow("unknown to the shell, not installed")
        << v43 << QVariantMap{} << false << WindowOriginStatus::gnomeExtensionNotInstalled;
    QTest::newRow("unknown to the shell, installed since it started")
        << v43 << QVariantMap{} << true << WindowOriginStatus::gnomeExtensionNeedsLogin;
    // States travel as doubles, because that is how the shell's JavaScript numbers arrive.
    QTest::newRow("switched off") << v43 << QVariantMap{{QStringLiteral("state"), 2.0}} << true
                                  << WindowOriginStatus::gnomeExtensionDisabled;
    QTest::newRow("GNOME 46, installed since it started")
        << QStringLiteral("46.2") << QVariantMap{} << true << WindowOriginStatus::gnomeExtensionNeedsLogin;
    // A release candidate: its version has no number after the dot, and the part before it is
    // enough.
    QTest::newRow("GNOME 47, not installed")
        << QStringLiteral("47.rc") << QVariantMap{} << false << WindowOriginStatus::gnomeExtensionNotInstalled;
}

void OriginsTest::gnomeExtensionMissing()
{
    QFETCH(QString, version);
    QFETCH(QVariantMap, info);
    QFETCH(bool, installed);
    QFETCH(WindowOriginStatus, status);
    // Folder name, the shell's answer and the expected value all use this one id, so each row
    // tests the extension of its own version.
    const QString uuid = origins::extensionUuidFor(version);
    QTemporaryDir folder;
    if (installed) {
        QVERIFY(QDir(folder.path()).mkpath(uuid));
        // Created and left empty: that it exists is enough to count as installed.
        QFile metadata(folder.filePath(uuid + QStringLiteral("/metadata.json")));
        QVERIFY(metadata.open(QIODevice::WriteOnly));
    }
    QDBusConnection shell = connect(QStringLiteral("shell"));
    // Captured by value, as the answer lives in m_services until cleanup(), longer than the values
    // fetched here.
    m_services.push_back(std::make_unique<Service>([info, version, uuid](const QDBusMessage &call) {
        return shellAnswer(call, version, [&] {
            // Only the expected id gets an answer; asking about the other extension gives an
            // error.
            if (call.member() == QLatin1String("GetExtensionInfo") && call.arguments().value(0).toString() == uuid)
                return call.createReply(QVariant::fromValue(info));
            return call.createErrorReply(QDBusError::UnknownMethod, QString());
        });
    }));
    shell.registerVirtualObject(QStringLiteral("/org/gnome/Shell"), m_services.back().get());
    shell.interface()->registerService(QStringLiteral("org.gnome.Shell"));
    m_program = connect(QStringLiteral("program"));
    // The folder to look in is passed along, so extensions installed on the machine do not change
    // the result.
    GnomeShellWindowOrigins origins(*m_program, {folder.path()});
    QTRY_COMPARE(origins.status(), status);
    QVERIFY(!origins.activeWindow());
    QCOMPARE(origins.extensionUuid(), uuid);
    QCOMPARE(origins.isInstalled(), installed);
}

// The control panel's button: GNOME Shell switches the extension on, which then serves its name.
void OriginsTest::gnomeExtensionEnabledOnRequest()
{
    QDBusConnection shell = connect(QStringLiteral("shell"));
    bool on = false;
    QString enabled;
    // The extension's object exists from the start but is not registered anywhere until it is
    // enabled below.
    m_services.push_back(std::make_unique<Service>([](const QDBusMessage &call) {
        return call.createReply(QVariantList{uint(77), QStringLiteral("wayland"), rectangle(buffer), rectangle(frame)});
    }));
    Service *served = m_services.back().get();
    // Captures this function's variables by reference, so it may be called only while the test is
    // running.
    m_services.push_back(std::make_unique<Service>([&](const QDBusMessage &call) {
        return shellAnswer(call, QStringLiteral("45.0"), [&] {
            if (call.member() == QLatin1String("EnableExtension")) {
                on = true;
                enabled = call.arguments().value(0).toString();
                // Object first, then name, and both before the reply: when the program sees the
                // name appear, the place can be asked for.
                shell.registerVirtualObject(origins::path, served);
                shell.interface()->registerService(origins::service);
                return call.createReply(true);
            }
            // The same question gives 2 (disabled) before the request and 1 (enabled) after it.
            return call.createReply(QVariant::fromValue(QVariantMap{{QStringLiteral("state"), on ? 1.0 : 2.0}}));
        });
    }));
    shell.registerVirtualObject(QStringLiteral("/org/gnome/Shell"), m_services.back().get());
    shell.interface()->registerService(QStringLiteral("org.gnome.Shell"));
    m_program = connect(QStringLiteral("program"));
    // Nothing is found on disk here, yet the status is disabled and not missing: what the shell
    // knows of the extension comes before the files.
    GnomeShellWindowOrigins origins(*m_program, {QStringLiteral("/nonexistent")});
    QTRY_COMPARE(origins.status(), WindowOriginStatus::gnomeExtensionDisabled);
    // True is only the answer to the request. That the extension is there shows later, when its
    // name gets an owner, so the status is waited for.
    QVERIFY(origins.enable());
    QTRY_COMPARE(origins.status(), WindowOriginStatus::available);
    // Version 45.0 selects the id without a shell number, and that one has to be passed to
    // EnableExtension.
    QCOMPARE(enabled, QStringLiteral("window-origins@quillderwaven.org"));
    QCOMPARE(origins.activeWindow()->pid, 77);
}

void OriginsTest::extensionOfShellVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("uuid");
    const QString legacy = QStringLiteral("window-origins-shell43@quillderwaven.org");
    const QString modules = QStringLiteral("window-origins@quillderwaven.org");
    QTest::newRow("43.9") << QStringLiteral("43.9") << legacy;
    // The number before the dot decides: 44 is below 45, whatever follows it.
    QTest::newRow("44.beta") << QStringLiteral("44.beta") << legacy;
    QTest::newRow("45.0") << QStringLiteral("45.0") << modules;
    QTest::newRow("48") << QStringLiteral("48") << modules;
    // Without a readable version the newer extension is assumed.
    QTest::newRow("unreadable") << QString() << modules;
}

void OriginsTest::extensionOfShellVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, uuid);
    QCOMPARE(origins::extensionUuidFor(version), uuid);
}

void OriginsTest::statusWithout_data()
{
    QTest::addColumn<int>("state"); // GNOME Shell's; -1: no information
    QTest::addColumn<bool>("installed");
    QTest::addColumn<WindowOriginStatus>("status");
    using S = WindowOriginStatus;
    // The shell says enabled but nobody owns the name yet, which is taken as a matter of time and
    // not as an error.
    QTest::newRow("enabled, its name not yet owned") << 1 << true << S::starting;
    QTest::newRow("disabled") << 2 << true << S::gnomeExtensionDisabled;
    QTest::newRow("error") << 3 << true << S::gnomeExtensionFailed;
    QTest::newRow("out of date") << 4 << true << S::gnomeExtensionOutdated;
    QTest::newRow("initialized, never enabled") << 6 << true << S::gnomeExtensionDisabled;
    // For state 99 the files decide, just as when the shell knows nothing: there they mean a new
    // login, gone they mean not installed.
    QTest::newRow("uninstalled, files still there") << 99 << true << S::gnomeExtensionNeedsLogin;
    QTest::newRow("uninstalled") << 99 << false << S::gnomeExtensionNotInstalled;
    QTest::newRow("unknown, installed") << -1 << true << S::gnomeExtensionNeedsLogin;
    QTest::newRow("unknown") << -1 << false << S::gnomeExtensionNotInstalled;
}

void OriginsTest::statusWithout()
{
    QFETCH(int, state);
    QFETCH(bool, installed);
    QFETCH(WindowOriginStatus, status);
    QVariantMap info;
    // A row with -1 leaves the map empty, as the shell's answer for an unknown extension is.
    if (state >= 0)
        info = {{QStringLiteral("uuid"), origins::extensionUuidFor(QStringLiteral("43.9"))},
                {QStringLiteral("state"), double(state)}};
    // Called without any object or bus: the status depends on these two values alone.
    QCOMPARE(GnomeShellWindowOrigins::statusWithout(info, installed), status);
}

void OriginsTest::scriptNamesOnlyAUniqueConnection()
{
    // A unique name is a colon and two numbers with a dot between them, and it is put into the
    // script in double quotes.
    QVERIFY(KWinWindowOrigins::scriptFor(QStringLiteral(":1.42")).contains(QStringLiteral("\":1.42\"")));
    // Anything else gives no script at all, since a quote in the name would end the string and the
    // rest would run as code: a well-known name, a quote at the end, an empty name, and ":1"
    // without its second number.
    for (const char *name : {"org.example.Other", "\");evil(\"", ":1.42\"", "", ":1"})
        QVERIFY2(KWinWindowOrigins::scriptFor(QString::fromLatin1(name)).isEmpty(), name);
}

// Runs with a QCoreApplication: the bus and the timeouts need an event loop, but no display.
QTEST_GUILESS_MAIN(OriginsTest)
#include "tst_origins.moc"
