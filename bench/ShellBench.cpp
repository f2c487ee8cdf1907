// qw-bench-shell: the application's shell (main window, floating windows, the monitor on the
// real desktop services) in one process, measured from inside while an editor is in front.
//   --go-file PATH     waits until PATH exists; it holds the peer's process id, then the floor's
//   --editor-pid PID   the editor whose window is brought to the front (text caret, no selection)
//   --editor-window W  that window itself (a browser's, found by its title), instead of by process
//   --warmup S --seconds D --held-seconds H --samples K
//   --latency-only     only the selection → action window latencies (another editor than the
//                      first run's), after one selection not counted: an editor that announces
//                      caret moves only is learnt from its first
// Prints one JSON line: CPU ticks of this process and of the peer over the idle window (nothing
// selected), over the held window (one selection, unchanged) and over a flood of notices (text
// typed into the editor without a pause), monitoring passes in each,
// the epoch bounds of both windows and this process's accessibility bus name (for the D-Bus
// capture), wake-ups (voluntary context switches) of this process, the peer and the floor, and
// the selection → action window latencies.
#include "AtspiCounter.h"
#include "BenchCommon.h"
#include "XKeys.h"

#include "accessibility/AccessibilityManager.h"
#include "app/MainApp.h"
#include "core/Async.h"
#include "services/DefaultRegistrations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <QDBusConnection>

#include <QAbstractEventDispatcher>
#include <map>
#include <memory>
#include <vector>

#include <X11/keysym.h>

using namespace qw;
using namespace std::chrono_literals;

namespace {
// The real sleeper, counting the monitor's 0.5 s waits: one per pass. The monitor's loop waits
// on an alarm, the real one, whose waits are counted where it keeps them (a wrapper would add a
// cost of its own to every pass).
class CountingSleeper final : public Sleeper {
public:
    QCoro::Task<bool> sleep(std::chrono::milliseconds d, CancellationToken token = {}) override
    {
        if (d == AccessibilityMonitorIntervals().pollInterval)
            ++m_sleeps;
        return RealSleeper::shared().sleep(d, token);
    }
    std::chrono::milliseconds now() const override { return RealSleeper::shared().now(); }
    std::shared_ptr<Alarm> makeAlarm(std::chrono::milliseconds period) override
    {
        std::shared_ptr<Alarm> alarm = RealSleeper::shared().makeAlarm(period);
        m_alarms.push_back(alarm);
        return alarm;
    }
    // Waits begun, also those a notice cut short (none while nothing happens).
    qint64 passes() const
    {
        qint64 n = m_sleeps;
        for (const std::weak_ptr<Alarm> &a : m_alarms)
            if (const auto alarm = a.lock())
                n += qint64(alarm->waits());
        return n;
    }

private:
    qint64 m_sleeps = 0;
    std::vector<std::weak_ptr<Alarm>> m_alarms;
};

QCoro::Task<> pause(std::chrono::milliseconds d)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(d);
    co_await t;
}

QCoro::Task<QString> run(const QString &program, QStringList args)
{
    QProcess p;
    p.start(program, args);
    co_await qCoro(p).waitForFinished(10000);
    co_return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Arguments are named values: GCC 12 mishandles temporaries across co_await.
QCoro::Task<> key(QString keys)
{
    const QStringList args{QStringLiteral("key"), keys};
    co_await run(QStringLiteral("xdotool"), args);
}

QWidget *topLevel(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == title)
            return w;
    return nullptr;
}

bool onScreen(const QWidget *w)
{
    return w && w->isVisible() && QGuiApplication::primaryScreen()->geometry().intersects(w->frameGeometry());
}

// Waits (polling every 5 ms) until `test` holds or `limit` passes; the time it took in ms, or -1.
QCoro::Task<double> until(std::function<bool()> test, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!test()) {
        if (t.elapsed() > limit.count())
            co_return -1.0;
        co_await pause(5ms);
    }
    co_return t.nsecsElapsed() / 1e6;
}

// Wake-ups of the main loop: each return from its wait for events.
qint64 wakeups = 0;

// QW_BENCH_TRACE_TIMERS=1: counts timer events by receiver (class, and its parent's), printed to
// standard error at the end, to see what wakes the process between passes.
class TracingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        static const bool on = qEnvironmentVariableIsSet("QW_BENCH_TRACE_TIMERS");
        if (on && event->type() == QEvent::Timer) {
            QString name = QString::fromLatin1(receiver->metaObject()->className());
            if (receiver->parent())
                name += QLatin1String(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className());
            if (!receiver->objectName().isEmpty())
                name += QLatin1String(" ") + receiver->objectName();
            ++timerEvents[name];
        }
        return QApplication::notify(receiver, event);
    }
    std::map<QString, qint64> timerEvents;
};

struct Window {
    double start = 0, end = 0;
    qint64 ticks = 0, peerTicks = 0, floorTicks = 0, passes = 0, wakeups = 0;
    // Voluntary context switches: each a return from a wait, counted alike for all three.
    bench::WakeUps ownWakeUps, peerWakeUps, floorWakeUps;
    double cpuMs = 0, peerCpuMs = 0, floorCpuMs = 0;
    QString loadAverage; // at the window's end
    bench::DbusTraffic atspi;
    QJsonObject json() const
    {
        return QJsonObject{{QStringLiteral("start"), start},
                           {QStringLiteral("end"), end},
                           {QStringLiteral("ticks"), ticks},
                           {QStringLiteral("peerTicks"), peerTicks},
                           {QStringLiteral("passes"), passes},
                           {QStringLiteral("wakeups"), wakeups},
                           {QStringLiteral("floorTicks"), floorTicks},
                           {QStringLiteral("cpuMs"), cpuMs},
                           {QStringLiteral("peerCpuMs"), peerCpuMs},
                           {QStringLiteral("floorCpuMs"), floorCpuMs},
                           {QStringLiteral("loadAverage"), loadAverage},
                           {QStringLiteral("switches"), ownWakeUps.allThreads},
                           {QStringLiteral("mainSwitches"), ownWakeUps.mainThread},
                           {QStringLiteral("peerSwitches"), peerWakeUps.allThreads},
                           {QStringLiteral("peerMainSwitches"), peerWakeUps.mainThread},
                           {QStringLiteral("floorSwitches"), floorWakeUps.allThreads},
                           {QStringLiteral("floorMainSwitches"), floorWakeUps.mainThread},
                           {QStringLiteral("atspiCalls"), qint64(atspi.calls)},
                           {QStringLiteral("atspiBytes"), qint64(atspi.bytesSent + atspi.bytesReceived)}};
    }
};

// The processes measured beside this one: the peer application and the floor (a Qt program that
// only wakes at the monitor's interval).
struct Peers {
    qint64 peer = 0, floor = 0;
};

QCoro::Task<Window> measure(std::chrono::seconds length, Peers peers, const CountingSleeper &sleeper)
{
    Window w;
    const qint64 self = QCoreApplication::applicationPid(), peer = peers.peer, floor = peers.floor;
    const qint64 t0 = bench::cpuTicks(self), p0 = bench::cpuTicks(peer), f0 = bench::cpuTicks(floor);
    const qint64 c0 = bench::cpuNanos(self), pc0 = bench::cpuNanos(peer), fc0 = bench::cpuNanos(floor);
    const qint64 n0 = sleeper.passes(), k0 = wakeups;
    const bench::ThreadSwitches s0 = bench::threadSwitches(self), ps0 = bench::threadSwitches(peer),
                                fs0 = bench::threadSwitches(floor);
    const bench::DbusTraffic a0 = bench::atspiTraffic();
    w.start = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    co_await pause(length);
    w.end = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    w.ticks = bench::cpuTicks(self) - t0;
    w.peerTicks = peer > 0 ? bench::cpuTicks(peer) - p0 : -1;
    w.floorTicks = floor > 0 ? bench::cpuTicks(floor) - f0 : -1;
    w.cpuMs = (bench::cpuNanos(self) - c0) / 1e6;
    w.peerCpuMs = peer > 0 ? (bench::cpuNanos(peer) - pc0) / 1e6 : -1;
    w.floorCpuMs = floor > 0 ? (bench::cpuNanos(floor) - fc0) / 1e6 : -1;
    w.ownWakeUps = bench::wakeUpsBetween(s0, bench::threadSwitches(self));
    w.peerWakeUps = bench::wakeUpsBetween(ps0, bench::threadSwitches(peer));
    w.floorWakeUps = bench::wakeUpsBetween(fs0, bench::threadSwitches(floor));
    w.loadAverage = bench::loadAverage();
    w.passes = sleeper.passes() - n0;
    w.wakeups = wakeups - k0;
    const bench::DbusTraffic a1 = bench::atspiTraffic();
    w.atspi = {a1.calls - a0.calls, a1.bytesSent - a0.bytesSent, a1.bytesReceived - a0.bytesReceived};
    co_return w;
}

struct Options {
    QString goFile;
    qint64 editorPid = 0;
    int warmup = 3, seconds = 60, heldSeconds = 15, samples = 20, floodSeconds = 10;
    QString editorWindow;
    bool latencyOnly = false;
    bool flood = false; // with --latency-only: the typing flood in that editor too
};

bool actionShown() { return onScreen(topLevel(QStringLiteral("Action"))); }

struct Latencies {
    QJsonArray all; // -1: the window did not show; -2: no key press of our own (not timed)
    QList<double> values;
    QJsonObject json() const
    {
        return QJsonObject{{QStringLiteral("latencies"), all},
                           {QStringLiteral("latencyP95"), bench::percentile(values, 0.95)},
                           {QStringLiteral("latencyMedian"), bench::percentile(values, 0.5)},
                           {QStringLiteral("latencyLoadAverage"), bench::loadAverage()}};
    }
};

// Selects the word after the caret, `samples` times, each from the key press until the action
// window is on screen; the selection is let go before each.
QCoro::Task<Latencies> latencies(int samples)
{
    const std::function<bool()> shown = [] { return actionShown(); };
    const std::function<bool()> gone = [] { return !actionShown(); };
    Latencies out;
    for (int i = 0; i < samples; ++i) {
        co_await key(QStringLiteral("Right")); // selection gone; the caret after it
        co_await until(gone, 3000ms);
        // A random phase against the 0.5 s schedule.
        co_await pause(std::chrono::milliseconds(300 + QRandomGenerator::global()->bounded(500)));
        // The clock starts at the key press itself, not before a key tool is started.
        QElapsedTimer t;
        t.start();
        if (!bench::pressChord({XK_Control_L, XK_Shift_L, XK_Right})) {
            // A key tool's start-up would be in the figure: the sample is not timed.
            co_await key(QStringLiteral("ctrl+shift+Right"));
            co_await until(shown, 5000ms);
            out.all.append(-2);
            continue;
        }
        const double waited = co_await until(shown, 5000ms);
        const double ms = waited < 0 ? -1 : t.nsecsElapsed() / 1e6;
        out.all.append(ms);
        if (ms >= 0)
            out.values.append(ms);
    }
    co_return out;
}

// A stream of notices: text typed into the editor in front at 125 characters a second, nothing
// selected; the figures of `floodSeconds` of it, and the pace the typist kept.
QCoro::Task<std::pair<Window, double>> typingFlood(int floodSeconds, Peers peers, const CountingSleeper &sleeper)
{
    const std::function<bool()> gone = [] { return !actionShown(); };
    co_await key(QStringLiteral("Right"));
    co_await until(gone, 3000ms);
    co_await pause(1000ms);
    // The typist presses each key at its own moment on one clock: 125 a second for the window
    // and a second either side.
    QProcess typist;
    const QString rate = QStringLiteral("125"), count = QString::number(125 * (floodSeconds + 2));
    typist.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qw-bench-typist"),
                 {QStringLiteral("--rate"), rate, QStringLiteral("--count"), count});
    co_await pause(500ms);
    const Window flood = co_await measure(std::chrono::seconds(floodSeconds), peers, sleeper);
    // Left to finish: killed in the middle of a word it would leave a key held down, and the
    // server's auto-repeat would type into whatever has the focus next.
    const std::function<bool()> typed = [&typist] { return typist.state() == QProcess::NotRunning; };
    co_await until(typed, 30000ms);
    const QJsonObject report = QJsonDocument::fromJson(typist.readAllStandardOutput()).object();
    const double typedPerSecond =
        report.value(QStringLiteral("seconds")).toDouble() > 0
            ? report.value(QStringLiteral("typed")).toDouble() / report.value(QStringLiteral("seconds")).toDouble()
            : -1;
    if (typist.state() != QProcess::NotRunning) {
        typist.kill();
        typist.waitForFinished(2000);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("keyup"), QStringLiteral("f"), QStringLiteral("l"), QStringLiteral("o"),
                           QStringLiteral("d"), QStringLiteral("space")});
    }

    co_return std::pair{flood, typedPerSecond};
}

QCoro::Task<> runBench(MainApp &app, CountingSleeper &sleeper, Options o)
{
    Peers peers;
    if (!o.goFile.isEmpty()) {
        while (!QFileInfo::exists(o.goFile))
            co_await pause(100ms);
        QFile go(o.goFile);
        go.open(QIODevice::ReadOnly);
        const QList<QByteArray> pids = go.readAll().simplified().split(' ');
        peers = {pids.value(0).toLongLong(), pids.value(1).toLongLong()};
    }

    // The editor in front, caret at the start of its text, nothing selected.
    QString window = o.editorWindow;
    if (window.isEmpty()) {
        const QStringList search{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(o.editorPid)};
        const QString found = co_await run(QStringLiteral("xdotool"), search);
        window = found.split(QLatin1Char('\n')).value(0);
    }
    const QStringList activate{QStringLiteral("windowactivate"), QStringLiteral("--sync"), window};
    co_await run(QStringLiteral("xdotool"), activate);
    co_await key(QStringLiteral("ctrl+Home"));
    // The session's first check (signed out) stops monitoring when it ends: if it ended in the
    // warm-up, monitoring is started again.
    for (int tries = 0; tries < 5; ++tries) {
        app.accessibilityManager().enableMonitoring();
        co_await pause(std::chrono::seconds(o.warmup));
        if (app.accessibilityManager().isMonitoring())
            break;
        std::fprintf(stderr, "monitoring stopped in the warm-up; started again\n");
    }

    if (o.latencyOnly) {
        co_await latencies(1);
        const Latencies timed = co_await latencies(o.samples);
        QJsonObject out = timed.json();
        if (o.flood) {
            const std::pair<Window, double> typing = co_await typingFlood(o.floodSeconds, peers, sleeper);
            out.insert(QStringLiteral("flood"), typing.first.json());
            out.insert(QStringLiteral("floodTypedPerSecond"), typing.second);
        }
        co_await key(QStringLiteral("Right"));
        bench::printJson(out);
        QCoreApplication::exit(0);
        co_return;
    }

    const Window idle = co_await measure(std::chrono::seconds(o.seconds), peers, sleeper);

    co_await key(QStringLiteral("ctrl+shift+Right"));
    co_await pause(1500ms);
    const Window held = co_await measure(std::chrono::seconds(o.heldSeconds), peers, sleeper);

    const Latencies timed = co_await latencies(o.samples);

    const std::pair<Window, double> typing = co_await typingFlood(o.floodSeconds, peers, sleeper);
    const Window &flood = typing.first;
    const double typedPerSecond = typing.second;

    QJsonObject out = timed.json();
    out.insert(QStringLiteral("busName"), QDBusConnection::sessionBus().baseService());
    out.insert(QStringLiteral("idle"), idle.json());
    out.insert(QStringLiteral("held"), held.json());
    out.insert(QStringLiteral("flood"), flood.json());
    out.insert(QStringLiteral("floodTypedPerSecond"), typedPerSecond);
    out.insert(QStringLiteral("rssKiB"), bench::residentKiB(QCoreApplication::applicationPid()));
    bench::printJson(out);
    QCoreApplication::exit(0);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    TracingApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    QCommandLineOption goFile(QStringLiteral("go-file"), QStringLiteral("Start when this file exists."),
                              QStringLiteral("PATH"));
    QCommandLineOption editor(QStringLiteral("editor-pid"), QStringLiteral("The editor's process."),
                              QStringLiteral("PID"));
    QCommandLineOption warmup(QStringLiteral("warmup"), QStringLiteral("Seconds before measuring."),
                              QStringLiteral("S"), QStringLiteral("3"));
    QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Idle window."), QStringLiteral("D"),
                               QStringLiteral("60"));
    QCommandLineOption held(QStringLiteral("held-seconds"), QStringLiteral("Window with a selection held."),
                            QStringLiteral("H"), QStringLiteral("15"));
    QCommandLineOption samples(QStringLiteral("samples"), QStringLiteral("Latency samples."), QStringLiteral("K"),
                               QStringLiteral("20"));
    QCommandLineOption editorWindow(QStringLiteral("editor-window"), QStringLiteral("The editor's window."),
                                    QStringLiteral("W"));
    QCommandLineOption latencyOnly(QStringLiteral("latency-only"), QStringLiteral("Only the latencies."));
    QCommandLineOption flood(QStringLiteral("flood"), QStringLiteral("With --latency-only: the typing flood too."));
    parser.addHelpOption(); // bench.sh reads which options a build's bench takes
    parser.addOptions({goFile, editor, warmup, seconds, held, samples, editorWindow, latencyOnly, flood});
    parser.process(qapp);

    DependencyContainer::setDefaultRegistrar(registerDefaults);
    CountingSleeper sleeper;
    Platform platform = Platform::makeReal();
    platform.sleeper = &sleeper;
    Platform::install(platform);

    MainApp app;
    app.start();
    Options options;
    options.goFile = parser.value(goFile);
    options.editorPid = parser.value(editor).toLongLong();
    options.warmup = parser.value(warmup).toInt();
    options.seconds = parser.value(seconds).toInt();
    options.heldSeconds = parser.value(held).toInt();
    options.samples = parser.value(samples).toInt();
    options.editorWindow = parser.value(editorWindow);
    options.latencyOnly = parser.isSet(latencyOnly);
    options.flood = parser.isSet(flood);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &qapp, [] { ++wakeups; });
    runBench(app, sleeper, options);
    const int rc = qapp.exec();
    for (const auto &[name, count] : qapp.timerEvents)
        std::fprintf(stderr, "timer events %lld %s\n", static_cast<long long>(count), qPrintable(name));
    return rc;
}
