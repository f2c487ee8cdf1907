#include "core/Timers.h"
#include "support/FakeSleeper.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace qw;
using namespace std::chrono_literals;

namespace {
// How a waiting task ended, told by its frame.
struct Ending {
    bool resumed = false;
    bool ranOut = true;
    bool frameGone = false;
};

// A task that waits an hour, on a sleep under `token` or on `alarm`, and marks how it ended.
QCoro::Task<> waitAnHour(Ending *ending, CancellationToken token, std::shared_ptr<Alarm> alarm)
{
    struct Mark {
        Ending *ending;
        ~Mark() { ending->frameGone = true; }
    } mark{ending};
    ending->ranOut = alarm ? co_await alarm->wait(1h) : co_await RealSleeper::shared().sleep(1h, token);
    ending->resumed = true;
}

// The waiting task of `kind`, then what ends its wait: a sleep cancelled, an alarm cut short, or
// nothing (a sleep until the program's end).
std::function<void()> startWaiting(const QByteArray &kind, Ending *ending)
{
    if (kind == "alarm") {
        std::shared_ptr<Alarm> alarm = RealSleeper::shared().makeAlarm(40ms);
        Alarm *cut = alarm.get();
        waitAnHour(ending, {}, std::move(alarm)); // the frame holds it
        return [cut] { cut->cutShort(); };
    }
    if (kind == "program end") {
        waitAnHour(ending, programEnd(), nullptr);
        return [] {};
    }
    CancellationToken token;
    waitAnHour(ending, token, nullptr);
    return [token] { token.cancel(); };
}

const char endingOption[] = "--end-with-a-wake-up-owed";

// In a process of its own: the wait is ended after the event loop ran for the last time, and
// the application goes without delivering anything more. 0 when the task was woken and ended.
int endWithAWakeUpOwed(const QByteArray &kind)
{
    Ending ending;
    {
        int argc = 1;
        char name[] = "core_timers";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        const std::function<void()> end = startWaiting(kind, &ending);
        QCoreApplication::processEvents();
        end();
    }
    std::printf("resumed=%d ranOut=%d frameGone=%d\n", int(ending.resumed), int(ending.ranOut), int(ending.frameGone));
    return ending.resumed && !ending.ranOut && ending.frameGone ? 0 : 1;
}

// A timer of one second on a fake sleeper, and an action that counts its runs.
struct CountedTimer {
    test::FakeSleeper sleeper;
    std::shared_ptr<PausableTimer> timer = PausableTimer::create(1000ms, sleeper);
    int runs = 0;

    void start()
    {
        timer->start([this]() -> QCoro::Task<> {
            ++runs;
            co_return;
        });
    }
};
} // namespace

class TimersTest : public QObject {
    Q_OBJECT
private slots:
    void runsAtOnceThenEveryInterval();
    void intervalHasFloor_data();
    void intervalHasFloor();
    void pauseAndResume();
    void pauseResumeIgnoredInWrongState();
    void stopEndsLoop();
    void restartRunsAgainAtOnce();
    void timerGoneEndsLoop();
    void adaptiveBackoff_data();
    void adaptiveBackoff();
    void adaptiveActivityResets();
    void realSleepsEndWhenDueOrCancelled();
    void alarmWaitsAndIsCutShort_data();
    void alarmWaitsAndIsCutShort();
    void wakeUpsOwedAfterTheLoopArrive_data();
    void wakeUpsOwedAfterTheLoopArrive();
    void wakeUpsOwedAsTheApplicationGoesArrive_data();
    void wakeUpsOwedAsTheApplicationGoesArrive();
};

void TimersTest::runsAtOnceThenEveryInterval()
{
    CountedTimer c;
    auto &[sleeper, timer, runs] = c;
    c.start();
    QCOMPARE(runs, 1);
    sleeper.advance(999ms);
    QCOMPARE(runs, 1);
    sleeper.advance(1ms);
    QCOMPARE(runs, 2);
    sleeper.advance(3000ms);
    QCOMPARE(runs, 5);
    timer->stop();
}

void TimersTest::intervalHasFloor_data()
{
    QTest::addColumn<bool>("viaUpdate");
    QTest::newRow("constructed with 20 ms") << false;
    QTest::newRow("re-timed to 20 ms") << true;
}

void TimersTest::intervalHasFloor()
{
    QFETCH(bool, viaUpdate);
    test::FakeSleeper sleeper;
    auto timer = PausableTimer::create(viaUpdate ? 500ms : 20ms, sleeper);
    if (viaUpdate)
        timer->updateInterval(20ms);
    QCOMPARE(timer->getInterval(), 100ms);
    timer->start([]() -> QCoro::Task<> { co_return; });
    QCOMPARE(sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{100ms});
    timer->stop();
}

void TimersTest::pauseAndResume()
{
    CountedTimer c;
    auto &[sleeper, timer, runs] = c;
    c.start();
    timer->pause();
    QVERIFY(timer->isPaused());
    sleeper.advance(5000ms);
    QCOMPARE(runs, 1);
    timer->resume();
    sleeper.advance(100ms); // noticed within one pause check
    QCOMPARE(runs, 2);
    timer->stop();
}

void TimersTest::pauseResumeIgnoredInWrongState()
{
    test::FakeSleeper sleeper;
    auto timer = PausableTimer::create(1000ms, sleeper);
    timer->pause();
    QCOMPARE(timer->getState(), PausableTimer::State::idle);
    timer->resume();
    QCOMPARE(timer->getState(), PausableTimer::State::idle);
    timer->stop();
    timer->pause();
    QCOMPARE(timer->getState(), PausableTimer::State::stopped);
}

void TimersTest::stopEndsLoop()
{
    CountedTimer c;
    auto &[sleeper, timer, runs] = c;
    c.start();
    timer->stop();
    test::drainEvents();
    sleeper.advance(10000ms);
    QCOMPARE(runs, 1);
    QCOMPARE(sleeper.pendingSleeps(), 0);
}

void TimersTest::restartRunsAgainAtOnce()
{
    CountedTimer c;
    auto &[sleeper, timer, runs] = c;
    c.start();
    sleeper.advance(500ms);
    c.start();
    QCOMPARE(runs, 2);
    test::drainEvents();
    sleeper.advance(1000ms);
    QCOMPARE(runs, 3); // only the new loop runs
    timer->stop();
}

void TimersTest::timerGoneEndsLoop()
{
    CountedTimer c;
    c.start();
    c.timer.reset(); // its last owner
    test::drainEvents();
    QCOMPARE(c.sleeper.pendingSleeps(), 0); // its wait ended with it
    c.sleeper.advance(5000ms);
    QCOMPARE(c.runs, 1);
}

void TimersTest::adaptiveBackoff_data()
{
    QTest::addColumn<qint64>("base");
    QTest::addColumn<QList<qint64>>("intervals"); // after each idle tick
    QTest::newRow("2 s, x2, max 10 s") << qint64(2000) << QList<qint64>{2000, 2000, 2000, 4000, 8000, 10000, 10000};
    // Backoff works on the full duration, so a sub-second base grows instead of collapsing.
    QTest::newRow("500 ms base") << qint64(500) << QList<qint64>{500, 500, 500, 1000, 2000, 4000, 8000};
}

void TimersTest::adaptiveBackoff()
{
    QFETCH(qint64, base);
    QFETCH(QList<qint64>, intervals);
    test::FakeSleeper sleeper;
    auto timer = AdaptiveTimer::create(std::chrono::milliseconds(base), 10000ms, 2.0, sleeper);
    for (qint64 expected : intervals) {
        timer->recordTick(false);
        QCOMPARE(timer->currentInterval().count(), expected);
    }
}

void TimersTest::adaptiveActivityResets()
{
    test::FakeSleeper sleeper;
    auto timer = AdaptiveTimer::create(2000ms, 10000ms, 2.0, sleeper);
    int ticks = 0;
    timer->start([&]() -> QCoro::Task<bool> {
        ++ticks;
        co_return false;
    });
    QCOMPARE(ticks, 1);
    while (ticks < 5)
        QVERIFY(sleeper.advanceToNext());
    QCOMPARE(timer->currentInterval(), 8000ms);
    QCOMPARE(timer->timer()->getInterval(), 8000ms);
    timer->recordTick(true);
    QCOMPARE(timer->currentInterval(), 2000ms);
    QCOMPARE(timer->consecutiveIdleTicks(), 0);
    timer->stop();
    // The cancelled sleep wakes its loop through the event queue: let it end before the
    // test does, or its frame outlives the process.
    test::drainEvents();
}

// The real sleeper on Qt's timers: sleeps end in the order they are due, a cancelled one at
// once with false, one cancelled before it starts without sleeping at all.
void TimersTest::realSleepsEndWhenDueOrCancelled()
{
    RealSleeper &sleeper = RealSleeper::shared();
    QStringList ended;
    const auto sleep = [&](QString name, std::chrono::milliseconds duration, CancellationToken token) -> QCoro::Task<> {
        const bool full = co_await sleeper.sleep(duration, token);
        ended.append(full ? name : name + QStringLiteral(" cancelled"));
    };
    CancellationToken later, before;
    before.cancel();
    sleep(QStringLiteral("slow"), 600ms, {});
    sleep(QStringLiteral("fast"), 20ms, {});
    sleep(QStringLiteral("long"), 1h, later);
    sleep(QStringLiteral("zero"), 0ms, {});
    sleep(QStringLiteral("never"), 20ms, before);
    QCOMPARE(ended, QStringList{QStringLiteral("never cancelled")});
    QTRY_COMPARE(ended,
                 (QStringList{QStringLiteral("never cancelled"), QStringLiteral("zero"), QStringLiteral("fast")}));
    later.cancel();
    QTRY_COMPARE(ended.size(), 4);
    QCOMPARE(ended.last(), QStringLiteral("long cancelled"));
    QTRY_COMPARE(ended.size(), 5);
    QCOMPARE(ended.last(), QStringLiteral("slow"));
    later.cancel(); // again, after its sleep ended: nothing
    // A sleep begun after it ends after anything that cancel could have set off.
    sleep(QStringLiteral("marker"), 20ms, {});
    QTRY_COMPARE(ended.size(), 6);
    QCOMPARE(ended.last(), QStringLiteral("marker"));
}

void TimersTest::alarmWaitsAndIsCutShort_data()
{
    QTest::addColumn<bool>("real"); // the real sleeper's alarm on Qt's timers, else one over sleeps
    QTest::newRow("real alarm") << true;
    QTest::newRow("alarm over a sleeper's sleeps") << false;
}

// One alarm for a loop's every wait: waits of its period and of other lengths run out in turn; a
// wait cut short ends with false, from the event loop and not inside the call; the wait after it
// runs its full length; cutting short with no wait under way does nothing.
void TimersTest::alarmWaitsAndIsCutShort()
{
    QFETCH(bool, real);
    struct Plain final : Sleeper {
        QCoro::Task<bool> sleep(std::chrono::milliseconds d, CancellationToken token) override
        {
            co_return co_await RealSleeper::shared().sleep(d, token);
        }
        std::chrono::milliseconds now() const override { return RealSleeper::shared().now(); }
    } plain;
    Sleeper &sleeper = real ? static_cast<Sleeper &>(RealSleeper::shared()) : plain;
    const std::shared_ptr<Alarm> alarm = sleeper.makeAlarm(40ms);
    QStringList ended;
    bool done = false;
    const auto loop = [&]() -> QCoro::Task<> {
        // Waits of the period keep the alarm's cadence (a late tick makes the next wait shorter),
        // so the second is measured from the first's start: two periods in all.
        const auto first = sleeper.now();
        for (const auto &[name, d] :
             {std::pair{"period", 40ms}, std::pair{"period again", 40ms}, std::pair{"short", 10ms},
              std::pair{"cut", std::chrono::milliseconds(1h)}, std::pair{"after cut", 40ms}}) {
            const bool again = QLatin1String(name) == QLatin1String("period again");
            const auto start = again ? first : sleeper.now();
            const bool ranOut = co_await alarm->wait(d);
            const auto expected = again ? 2 * d : d;
            const bool long_enough = sleeper.now() - start >= expected - 2ms; // timers may fire a little early
            ended.append(QLatin1String(name) + (ranOut ? (long_enough ? "" : " early") : " cut short"));
        }
        done = true;
    };
    alarm->cutShort(); // no wait under way: nothing
    loop();
    QTRY_COMPARE(ended.size(), 3);
    QCOMPARE(ended, (QStringList{QStringLiteral("period"), QStringLiteral("period again"), QStringLiteral("short")}));
    QVERIFY(alarm->waiting());
    alarm->cutShort();
    QCOMPARE(ended.size(), 3); // not inside the call
    QTRY_COMPARE(ended.size(), 4);
    QCOMPARE(ended.last(), QStringLiteral("cut cut short"));
    QTRY_VERIFY(done);
    QCOMPARE(ended.last(), QStringLiteral("after cut"));
    QVERIFY(!alarm->waiting());
}

void TimersTest::wakeUpsOwedAfterTheLoopArrive_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("sleep cancelled") << QByteArray("sleep");
    QTest::newRow("real alarm cut short") << QByteArray("alarm");
}

// A wait ended after the event loop has run for the last time (an owner destroyed after it, as in
// the program's main): the posted events the program delivers last resume the task to its end.
void TimersTest::wakeUpsOwedAfterTheLoopArrive()
{
    QFETCH(QByteArray, kind);
    Ending ending;
    const std::function<void()> end = startWaiting(kind, &ending);
    end();
    QVERIFY(!ending.resumed); // not inside the call
    QCoreApplication::sendPostedEvents();
    QVERIFY(ending.resumed);
    QVERIFY(!ending.ranOut);
    QVERIFY(ending.frameGone);
}

void TimersTest::wakeUpsOwedAsTheApplicationGoesArrive_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("sleep cancelled") << QByteArray("sleep");
    QTest::newRow("real alarm cut short") << QByteArray("alarm");
    QTest::newRow("sleep until the program's end") << QByteArray("program end");
}

// A wait ended after the last event loop, with nothing delivered before the application goes (a
// test's main): its task is resumed to its end as the application goes, not left suspended.
void TimersTest::wakeUpsOwedAsTheApplicationGoesArrive()
{
    QFETCH(QByteArray, kind);
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(endingOption), QString::fromLatin1(kind)});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], endingOption) == 0)
        return endWithAWakeUpOwed(argv[2]);
    QCoreApplication app(argc, argv);
    TimersTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_timers.moc"
