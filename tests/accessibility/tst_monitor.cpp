/*
 * Drives the accessibility monitor through scripted situations and compares the state, the
 * published element and the event log it leaves behind. Each test builds its own fixture, whose
 * fakes stand for trust, session, workspace and accessibility tree, creates a manager on it,
 * changes a fake or emits its signal, then lets the work run. That work moves in two ways:
 * draining delivers what is already posted, and advancing the fake sleeper makes timed checks and
 * passes due. So the order of changing, draining, advancing and checking decides what a test
 * proves. One test uses the real clock instead, to see the monitoring loop's frame end.
 */
#include "MonitorFixture.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;
using State = MonitoringState;

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name, which then runs once per row. The manager and fixture are locals of each
// run, so no row depends on what an earlier one left.
class MonitorTest : public QObject {
    Q_OBJECT
private slots:
    void createdTrusted();
    void initialPolling_data();
    void initialPolling();
    void enableWhileUntrusted_data();
    void enableWhileUntrusted();
    void enableTwiceRestartsLoop();
    void loopEndsWithItsManager();
    void disableWhileAwaiting();
    void screenLock_data();
    void screenLock();
    void unlockAfterDisableStaysOff();
    void permissionWithdrawn();
    void refreshAfterPollingGaveUp();
    void activationRefreshesTwice();
    void interactionSkipsPasses();
    void targetEventsEndTheRequest_data();
    void targetEventsEndTheRequest();
    void burstOfTargetEventsIsOneLook();
    void observablesNotifyBeforeHolding();
    void frontNotVisible_data();
    void frontNotVisible();
};

// Trust that is there from the start is known at once, yet the initial polling still makes its
// first check, and only that check ends it. The check is due at exactly 500 ms, so the log is read
// at 499 ms and again one millisecond later.
void MonitorTest::createdTrusted()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    // The capture has to begin before the manager is created, because the line about the initial
    // permissions is looked for as soon as makeManager returns.
    LogCapture log;
    auto m = f.makeManager();
    QVERIFY(m->hasAccessibilityPermission());
    QCOMPARE(m->monitoringState(), State::disabled);
    QVERIFY(log.contains(QStringLiteral("AccessibilityManager initialized. Initial permissions: 1")));
    f.sleeper.advance(499ms);
    QVERIFY(!log.contains(QStringLiteral("Permissions confirmed, stopping initial polling")));
    f.sleeper.advance(1ms);
    QVERIFY(log.contains(QStringLiteral("Permissions confirmed, stopping initial polling")));
    QCOMPARE(f.sleeper.pendingSleeps(), 0);
    QCOMPARE(f.takeEvents(), QStringList());
}

// The expected times fit checks at 0.5, 1.5, 3.5 and 8.5 s, the gaps growing from 0.5 to 5 s. A
// grant is noticed at the next check: one at 2 s waits until 3.5 s, and one at 9 s comes after the
// last check and goes unnoticed.
void MonitorTest::initialPolling_data()
{
    QTest::addColumn<int>("grantAtMs");    // -1: never
    QTest::addColumn<int>("detectedAtMs"); // -1: never
    QTest::newRow("granted at 0.3 s") << 300 << 500;
    QTest::newRow("granted at 1.2 s") << 1200 << 1500;
    QTest::newRow("granted at 2 s") << 2000 << 3500;
    QTest::newRow("granted at 8 s") << 8000 << 8500;
    QTest::newRow("granted at 9 s") << 9000 << -1;
    QTest::newRow("never") << -1 << -1;
}

void MonitorTest::initialPolling()
{
    QFETCH(int, grantAtMs);
    QFETCH(int, detectedAtMs);
    MonitorFixture f;
    LogCapture log;
    auto m = f.makeManager();
    QVERIFY(!m->hasAccessibilityPermission());
    int detected = -1;
    // Time moves in steps of 100 ms so that the moment of detection can be read off. Twelve
    // seconds reach well beyond the last check, which lets the rows with -1 show that nothing
    // comes later.
    for (int t = 100; t <= 12000; t += 100) {
        // The clock stands at t - 100 here, so trust changes at exactly grantAtMs. For the 300 row
        // this happens in the step towards 400, and detection follows in the step that ends at
        // 500. A grant time of -1 matches no step.
        if (t - 100 == grantAtMs)
            f.fakes.trust->trusted = true;
        f.sleeper.advance(100ms);
        if (detected < 0 && m->hasAccessibilityPermission())
            detected = t;
    }
    QCOMPARE(detected, detectedAtMs);
    // Finding the permission only updates what the manager knows. Monitoring stays off until it is
    // enabled, and the initial polling sends no events of its own.
    QCOMPARE(m->monitoringState(), State::disabled);
    QCOMPARE(log.contains(QStringLiteral("Accessibility permissions detected after delay")), detectedAtMs > 0);
    QCOMPARE(f.sleeper.pendingSleeps(), 0); // the polling ends after at most four checks
    QCOMPARE(f.takeEvents(), QStringList());
}

void MonitorTest::enableWhileUntrusted_data()
{
    QTest::addColumn<int>("grantAtMs");
    QTest::newRow("granted after 5 s") << 5000;
    QTest::newRow("granted just before the 31st check") << 14900;
    QTest::newRow("never granted") << -1;
}

// Enabling without trust asks for it once and then polls. The test follows both ways out: a grant
// turns monitoring on within one polling interval, while 31 checks without one end the polling but
// leave the state waiting.
void MonitorTest::enableWhileUntrusted()
{
    QFETCH(int, grantAtMs);
    MonitorFixture f;
    LogCapture log;
    auto m = f.makeManager();
    m->enableMonitoring();
    QCOMPARE(m->monitoringState(), State::awaitingPermissions);
    QCOMPARE(f.fakes.trust->requests, 1);
    QCOMPARE(f.takeEvents(), QStringList{QStringLiteral("accessibility_permission_requested")});
    int enabledAt = -1;
    // The loop stops at the first step that finds monitoring enabled. Without a grant it runs the
    // full 20 s, past the last of the 31 checks, so the count read afterwards is final.
    for (int t = 100; t <= 20000; t += 100) {
        if (t - 100 == grantAtMs)
            f.fakes.trust->trusted = true;
        f.sleeper.advance(100ms);
        if (enabledAt < 0 && m->monitoringState() == State::enabled)
            enabledAt = t;
        if (enabledAt > 0)
            break;
    }
    if (grantAtMs >= 0) {
        QVERIFY(enabledAt > grantAtMs && enabledAt <= grantAtMs + 500);
        const QStringList ev = f.takeEvents();
        // Only the first two events are compared, because the first pass may already have added
        // what it found in the focused field. Their order matters: the grant is reported before
        // monitoring is.
        QCOMPARE(ev.mid(0, 2), QStringList({QStringLiteral("accessibility_permission_granted"),
                                            QStringLiteral("monitoring_enabled")}));
        QVERIFY(log.contains(QStringLiteral("Accessibility permissions granted")));
    } else {
        // Giving up is not the same as being disabled. The state still says that permission is
        // awaited, the denial is reported once, and no sleep is left pending that could make
        // another check.
        QCOMPARE(m->monitoringState(), State::awaitingPermissions);
        QCOMPARE(m->permissionCheckCount(), 31);
        QCOMPARE(f.takeEvents(), QStringList{QStringLiteral("accessibility_permission_denied")});
        QVERIFY(log.contains(QStringLiteral("Permission polling timeout, waiting for user action")));
        QCOMPARE(f.sleeper.pendingSleeps(), 0);
    }
    m->disableMonitoring();
}

void MonitorTest::enableTwiceRestartsLoop()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    auto m = f.makeManager();
    // The initial polling has a sleep of its own. Letting it finish first means the pending
    // durations below belong to the monitoring loop alone.
    f.sleeper.advance(500ms); // initial polling done
    m->enableMonitoring();
    QCOMPARE(m->monitoringState(), State::enabled);
    QVERIFY(!m->elementInfo()); // the first pass runs once the caller is done
    test::drainEvents();
    QVERIFY(m->elementInfo());
    QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{500ms});
    // Enabling again must replace the running loop, not add one. Two loops would show as two
    // pending sleeps of 500 ms, and each interval would then bring two passes.
    m->enableMonitoring();
    test::drainEvents();
    QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{500ms}); // the old loop ended
    // The second enabling is reported, but its pass finds the same five selected letters and does
    // not report them again.
    QCOMPARE(f.takeEvents(), QStringList({QStringLiteral("monitoring_enabled"),
                                          QStringLiteral("selected_text_detected application=Mousepad text_length=5"),
                                          QStringLiteral("monitoring_enabled")}));
    // Disabling clears the element and reports both events before it returns. The loop's sleep,
    // however, is only looked for after a drain, since the cancelled loop may need the event loop
    // to finish.
    m->disableMonitoring();
    QVERIFY(!m->elementInfo());
    QCOMPARE(f.takeEvents(), QStringList({QStringLiteral("text_field_lost"), QStringLiteral("monitoring_disabled")}));
    test::drainEvents();
    QCOMPARE(f.sleeper.pendingSleeps(), 0);
}

namespace {
// The real clock, counting the alarms still held: the monitor's loop holds its alarm for as long
// as its frame lives.
class HeldAlarms final : public Sleeper {
public:
    QCoro::Task<bool> sleep(std::chrono::milliseconds d, CancellationToken token = {}) override
    {
        co_return co_await RealSleeper::shared().sleep(d, token);
    }
    std::chrono::milliseconds now() const override { return RealSleeper::shared().now(); }
    // Hands out the real alarm behind a second shared pointer, whose deleter does the counting.
    // The count falls when the last holder of that pointer lets go, whatever other references
    // exist. The deleter uses this object, so the clock must outlive every alarm it made.
    std::shared_ptr<Alarm> makeAlarm(std::chrono::milliseconds period) override
    {
        std::shared_ptr<Alarm> real = RealSleeper::shared().makeAlarm(period);
        // A weak reference lets the test ask whether the loop is waiting without keeping the alarm
        // alive itself.
        last = real;
        ++held;
        // The deleter owns the real alarm and drops it explicitly. A deleter lives as long as its
        // control block, which weak references can prolong, so without the reset the alarm could
        // outlast its last holder. Changing the captured pointer is why the lambda is mutable.
        return std::shared_ptr<Alarm>(real.get(), [real, this](Alarm *) mutable {
            real.reset();
            --held;
        });
    }
    int held = 0;
    std::weak_ptr<Alarm> last;
};
} // namespace

// The manager going while its loop waits, after the event loop has run for the last time (as
// the program's main destroys it): the events the program still delivers end the loop's frame.
void MonitorTest::loopEndsWithItsManager()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    // Declared before the manager, so it is destroyed after it and the alarm's deleter still finds
    // its counter.
    HeldAlarms clock;
    auto m = std::make_unique<AccessibilityManagerImpl>(f.fakes.platform(&clock), AccessibilityMonitorIntervals(),
                                                        &f.registry);
    m->enableMonitoring();
    // Runs the event loop until the monitoring loop has really suspended on its alarm. The check
    // for an expired alarm comes first, so a null pointer is not dereferenced before any alarm has
    // been made.
    QTRY_VERIFY(!clock.last.expired() && clock.last.lock()->waiting());
    QCOMPARE(clock.held, 1);
    m.reset();
    // Delivers what is already posted without starting the event loop again. Spinning it here, as
    // a retrying check would, could hide a frame that needs a running loop to end.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(clock.held, 0);
}

// Disabling must also stop a wait for permission. Trust arrives afterwards and 20 s pass, longer
// than the polling would have lasted, yet the number of checks stands still and neither a grant
// nor a denial is reported.
void MonitorTest::disableWhileAwaiting()
{
    MonitorFixture f;
    auto m = f.makeManager();
    m->enableMonitoring();
    f.sleeper.advance(1000ms);
    const qint64 checks = m->permissionCheckCount();
    m->disableMonitoring();
    QCOMPARE(m->monitoringState(), State::disabled);
    f.fakes.trust->trusted = true;
    f.sleeper.advance(20000ms);
    QCOMPARE(m->permissionCheckCount(), checks);
    QCOMPARE(m->monitoringState(), State::disabled);
    QCOMPARE(f.takeEvents(), QStringList({QStringLiteral("accessibility_permission_requested"),
                                          QStringLiteral("monitoring_disabled")}));
}

// Locking pauses only a monitor that is enabled. The other two states pass through lock and unlock
// unchanged, so unlocking cannot switch on what was off or skip the wait for permission.
void MonitorTest::screenLock_data()
{
    QTest::addColumn<State>("before");
    QTest::addColumn<State>("whileLocked");
    QTest::addColumn<State>("afterUnlock");
    QTest::newRow("enabled") << State::enabled << State::paused << State::enabled;
    QTest::newRow("disabled") << State::disabled << State::disabled << State::disabled;
    QTest::newRow("awaiting permissions")
        << State::awaitingPermissions << State::awaitingPermissions << State::awaitingPermissions;
}

void MonitorTest::screenLock()
{
    QFETCH(State, before);
    QFETCH(State, whileLocked);
    QFETCH(State, afterUnlock);
    MonitorFixture f;
    f.fakes.trust->trusted = before != State::awaitingPermissions;
    auto m = f.makeManager();
    if (before != State::disabled)
        m->enableMonitoring();
    QCOMPARE(m->monitoringState(), before);
    f.takeEvents(); // lets the first pass run
    // Only the enabled row has a field at this point. Remembering it lets one comparison serve all
    // rows: a lost field is reported at the lock exactly when there was one to lose.
    const bool hadField = m->elementInfo().has_value();
    emit f.fakes.session->screenLocked();
    test::drainEvents();
    QCOMPARE(m->monitoringState(), whileLocked);
    QVERIFY(!(before == State::enabled && m->elementInfo()));
    QCOMPARE(f.takeEvents().contains(QStringLiteral("text_field_lost")), hadField);
    f.sleeper.advance(2000ms); // passes while paused examine nothing
    QVERIFY(!m->elementInfo());
    emit f.fakes.session->screenUnlocked();
    test::drainEvents();
    QCOMPARE(m->monitoringState(), afterUnlock);
    // The state kept for the time of the lock has to be gone once the screen is unlocked, or a
    // later unlock could bring back an outdated one.
    QVERIFY(!m->savedMonitoringState());
    f.sleeper.advance(500ms);
    QCOMPARE(m->elementInfo().has_value(), afterUnlock == State::enabled);
    m->disableMonitoring();
}

// Disabling during a lock outweighs the return to the earlier state. Without that, the unlock
// would restore the enabled state from before the lock and watching would resume against the
// user's choice.
void MonitorTest::unlockAfterDisableStaysOff()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    auto m = f.makeManager();
    m->enableMonitoring();
    emit f.fakes.session->screenLocked();
    test::drainEvents();
    QCOMPARE(m->monitoringState(), State::paused);
    m->disableMonitoring();
    emit f.fakes.session->screenUnlocked();
    test::drainEvents();
    QCOMPARE(m->monitoringState(), State::disabled);
    f.sleeper.advance(2000ms);
    QVERIFY(!m->elementInfo());
}

// Trust can go while monitoring is on. The next pass notices it, drops the element and falls back
// to waiting, but the loop keeps its 500 ms rhythm.
void MonitorTest::permissionWithdrawn()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    LogCapture log;
    auto m = f.makeManager();
    m->enableMonitoring();
    f.takeEvents();
    QVERIFY(m->elementInfo());
    f.fakes.trust->trusted = false;
    f.sleeper.advance(500ms);
    QCOMPARE(m->monitoringState(), State::awaitingPermissions);
    QVERIFY(!m->hasAccessibilityPermission());
    QVERIFY(!m->elementInfo());
    QVERIFY(log.contains(QStringLiteral("Lost accessibility permissions")));
    QCOMPARE(f.takeEvents(), QStringList{QStringLiteral("text_field_lost")});
    QCOMPARE(f.sleeper.pendingDurations(), std::vector<std::chrono::milliseconds>{500ms}); // the loop goes on
    f.fakes.trust->trusted = true;
    // The state is compared straight after this call, with neither a drain nor an advance between,
    // so the refresh itself must do the enabling. Monitoring had not been switched off in the
    // meantime, which is why only the grant is reported.
    m->refreshPermissionState(); // back through the refresh
    QCOMPARE(m->monitoringState(), State::enabled);
    const QStringList ev = f.takeEvents();
    QCOMPARE(ev.first(), QStringLiteral("accessibility_permission_granted"));
    QVERIFY(!ev.contains(QStringLiteral("monitoring_enabled")));
    m->disableMonitoring();
}

void MonitorTest::refreshAfterPollingGaveUp()
{
    MonitorFixture f;
    auto m = f.makeManager();
    m->enableMonitoring();
    // After this time the polling has ended, so nothing would notice a grant by itself. The
    // application becoming active is what makes the manager look again.
    f.sleeper.advance(20000ms);
    QCOMPARE(m->monitoringState(), State::awaitingPermissions);
    // Discards the request and the denial, so that the first event read later is the one the
    // refresh caused.
    f.takeEvents();
    f.fakes.trust->trusted = true;
    emit f.fakes.session->applicationDidBecomeActive();
    test::drainEvents();
    QCOMPARE(m->monitoringState(), State::enabled);
    const QStringList ev = f.takeEvents();
    QCOMPARE(ev.first(), QStringLiteral("accessibility_permission_granted"));
    QVERIFY(!ev.contains(QStringLiteral("monitoring_enabled")));
    m->disableMonitoring();
}

// Coming to the front refreshes the permission at once and again 250 ms later. The session and the
// workspace both announce it here, yet together they bring one such pair, not two.
void MonitorTest::activationRefreshesTwice()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    auto m = f.makeManager();
    // Lets the initial polling finish before the capture starts, so that every line of the manager
    // counted below comes from a refresh.
    f.sleeper.advance(1000ms);
    LogCapture log;
    const RunningApplication self{QCoreApplication::applicationPid(), QStringLiteral("QuillderWaven"), QString()};
    emit f.fakes.session->applicationDidBecomeActive();
    emit f.fakes.workspace->applicationActivated(self);
    emit f.fakes.workspace->applicationActivated(f.fakes.workspace->apps.first()); // not us: ignored
    test::drainEvents();
    QCOMPARE(log.linesOf(QStringLiteral("AccessibilityManagerImpl")).count(), 1);
    f.sleeper.advance(249ms);
    QCOMPARE(log.linesOf(QStringLiteral("AccessibilityManagerImpl")).count(), 1);
    f.sleeper.advance(1ms);
    QCOMPARE(log.linesOf(QStringLiteral("AccessibilityManagerImpl")),
             QStringList(2, QStringLiteral("Refreshing permission state: was=1, now=1")));
}

// Pausing and resuming for interaction are switches, not counters: the second call of each logs
// nothing, and the first resume already releases the registry although there were two pauses.
void MonitorTest::interactionSkipsPasses()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    LogCapture log;
    auto m = f.makeManager();
    m->enableMonitoring();
    test::drainEvents();
    QVERIFY(m->elementInfo());
    m->pauseForUserInteraction();
    m->pauseForUserInteraction();
    QVERIFY(f.registry.isLocked());
    QCOMPARE(log.linesOf(QStringLiteral("AccessibilityManagerImpl"))
                 .count(QStringLiteral("Pausing monitoring for user interaction")),
             1);
    f.fakes.ax->calls.clear();
    // An empty selection would make the next pass drop the field. Six intervals go by with the
    // element still published, and the first pass after resuming then clears it, which shows that
    // the change was really there to be found.
    f.field->text(QStringLiteral("hello brave world"), {0, 0});
    f.sleeper.advance(3000ms);
    QVERIFY(f.fakes.ax->calls.isEmpty()); // nothing examined
    QVERIFY(m->elementInfo());            // and the field stays published
    m->resumeAfterUserInteraction();
    m->resumeAfterUserInteraction();
    QVERIFY(!f.registry.isLocked());
    f.sleeper.advance(500ms);
    QVERIFY(!m->elementInfo());
    QCOMPARE(log.linesOf(QStringLiteral("AccessibilityManagerImpl"))
                 .count(QStringLiteral("Resuming monitoring after user interaction")),
             1);
    m->disableMonitoring();
}

// A notification carries the new value while the getter still returns the old one. Handlers can
// compare the two, but must take the new value from the argument and not ask the manager for it.
void MonitorTest::observablesNotifyBeforeHolding()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    auto m = f.makeManager();
    QList<bool> heldBefore;
    QList<bool> delivered;
    int appInfoNotes = 0;
    connect(m.get(), &AccessibilityManagerImpl::elementInfoChanged, this, [&](const std::optional<ElementInfo> &v) {
        heldBefore.append(m->elementInfo().has_value());
        delivered.append(v.has_value());
    });
    connect(m.get(), &AccessibilityManagerImpl::applicationInfoChanged, this, [&] { ++appInfoNotes; });
    QList<State> states;
    // This handler expects the held state to be disabled, which is true only while monitoring is
    // being turned on from there. It suits the single change to enabled that follows.
    connect(m.get(), &AccessibilityManagerImpl::monitoringStateChanged, this, [&](State s) {
        QCOMPARE(m->monitoringState(), State::disabled);
        states.append(s);
    });
    m->enableMonitoring();
    test::drainEvents();
    QCOMPARE(heldBefore, QList<bool>{false});
    QCOMPARE(delivered, QList<bool>{true});
    QCOMPARE(states, QList<State>{State::enabled});
    m->clearElementInfo();
    m->clearElementInfo(); // nothing changes: nothing is notified
    QCOMPARE(delivered, QList<bool>({true, false}));
    QCOMPARE(appInfoNotes, 2);
    QCOMPARE(f.takeEvents().count(QStringLiteral("text_field_lost")), 1);
    // Turning monitoring off notifies while the held state is still enabled, and the state handler
    // above would fail on that. The connections therefore go first.
    disconnect(m.get(), nullptr, this, nullptr);
    m->disableMonitoring();
}

void MonitorTest::targetEventsEndTheRequest_data()
{
    QTest::addColumn<qint64>("pid");     // of the application that sends the event
    QTest::addColumn<QString>("change"); // of the target before: "selection", "text", "gone", "none"
    QTest::addColumn<QString>("event");  // "text", "selection", "focus", "window moved", "primary", "shift"
    QTest::addColumn<bool>("told");      // the menu is told that its target changed
    // Each row pairs a change of the target with an event. The menu is told only if the event is a
    // content notice from application 42 and the target really differs, so the rows expecting
    // false each break one of these conditions.
    QTest::newRow("target's text changed") << qint64(42) << "text"
                                           << "text" << true;
    QTest::newRow("target's selection moved") << qint64(42) << "selection"
                                              << "selection" << true;
    QTest::newRow("target gone") << qint64(42) << "gone"
                                 << "selection" << true;
    // Another element of the same application: one gone, another's selection.
    QTest::newRow("target's application, target as it was") << qint64(42) << "none"
                                                            << "selection" << false;
    // The target did change in this row, but an event from application 77 gives no reason to look
    // at it, so the change goes unnoticed for now.
    QTest::newRow("another application's text changed") << qint64(77) << "text"
                                                        << "text" << false;
    QTest::newRow("target's window moved") << qint64(42) << "selection"
                                           << "window moved" << false;
    // Whose it is the window system does not say: text selected in a terminal beside it.
    QTest::newRow("primary selection taken") << qint64(0) << "selection"
                                             << "primary" << false;
    QTest::newRow("Shift released") << qint64(0) << "selection"
                                    << "shift" << false;
}

// While the user works in the action menu, passes are paused; an event of the application the
// menu stands on, sent through the accessibility layer, tells the menu at once (it ends the
// request) when the target's selection is no longer what it was; an event that changed nothing
// of it, one of another application, or a move of the window, does not.
void MonitorTest::targetEventsEndTheRequest()
{
    QFETCH(qint64, pid);
    QFETCH(QString, change);
    QFETCH(QString, event);
    QFETCH(bool, told);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.fakes.ax->selectionNotices = 0;
    auto m = f.makeManager();
    int changes = 0;
    connect(m.get(), &AccessibilityManagerImpl::interactionTargetChanged, this, [&changes] { ++changes; });
    m->enableMonitoring();
    drainEvents();
    QVERIFY(m->elementInfo());
    m->pauseForUserInteraction();
    f.fakes.ax->calls.clear();

    // The first case moves the selection within the same text. The second keeps a range of five
    // letters at offset 6 but makes it read "grave" where it read "brave", so comparing ranges
    // alone would not be enough. The third makes the element fail to answer.
    if (change == QLatin1String("selection"))
        f.field->text(QStringLiteral("hello brave world"), {0, 5});
    else if (change == QLatin1String("text"))
        f.field->text(QStringLiteral("hello grave world"), {6, 5});
    else if (change == QLatin1String("gone"))
        f.field->failPid(); // as a defunct element answers
    if (event == QLatin1String("window moved"))
        emit f.fakes.workspace->activeWindowConfigured(pid);
    else if (event == QLatin1String("primary"))
        emit f.fakes.workspace->primarySelectionTaken();
    else if (event == QLatin1String("shift"))
        emit f.fakes.workspace->shiftReleased();
    else
        f.fakes.ax->sendEvent(pid, AXBackend::Notice::content, event == QLatin1String("text"));
    drainEvents();
    QCOMPARE(changes, told ? 1 : 0);
    // Nothing is examined meanwhile but the target itself, whatever came.
    f.sleeper.advance(1000ms);
    const QStringList calls = f.fakes.ax->calls;
    // A recorded call such as "copy field AXSelectedTextRange" has the element's name as its
    // second word, and that word must be "field". An empty list passes too, as it must for events
    // that bring no look.
    QVERIFY2(
        std::all_of(calls.cbegin(), calls.cend(),
                    [](const QString &call) { return call.section(QLatin1Char(' '), 1, 1) == QLatin1String("field"); }),
        qPrintable(calls.join(QLatin1String(", "))));
    // Telling the menu does not withdraw the element. It stays published during the interaction
    // even if the target has changed or gone.
    QVERIFY(m->elementInfo());

    // Once the menu is left, events bring passes again and tell the menu nothing.
    m->resumeAfterUserInteraction();
    f.fakes.ax->sendEvent(42, AXBackend::Notice::content, true);
    drainEvents();
    QCOMPARE(changes, told ? 1 : 0);
    m->disableMonitoring();
}

// A burst of the target application's events while the menu is open (a page's elements going)
// is one look at the target, not one per event: each look is a round trip to that application.
void MonitorTest::burstOfTargetEventsIsOneLook()
{
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.fakes.ax->selectionNotices = 0;
    auto m = f.makeManager();
    int changes = 0;
    connect(m.get(), &AccessibilityManagerImpl::interactionTargetChanged, this, [&changes] { ++changes; });
    m->enableMonitoring();
    drainEvents();
    QVERIFY(m->elementInfo());
    m->pauseForUserInteraction();
    f.fakes.ax->calls.clear();
    // All five events are sent before anything is drained, so they are outstanding together. One
    // look reads the range twice; a look for each event would give ten reads where two are
    // expected.
    for (int i = 0; i < 5; ++i)
        f.fakes.ax->sendEvent(42, AXBackend::Notice::content);
    drainEvents();
    QCOMPARE(changes, 0);
    // The look reads the range, then the selected text (which reads the range again).
    QCOMPARE(f.fakes.ax->calls.count(QStringLiteral("copy field AXSelectedTextRange")), 2);

    // A later event is looked at again.
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    // The previous look is over by now, so this event must start a new one. If the merging of
    // events outlasted the look, this change would be missed.
    f.fakes.ax->sendEvent(42, AXBackend::Notice::content);
    drainEvents();
    QCOMPARE(changes, 1);
    m->disableMonitoring();
}

// A native Wayland client in front is watched as any other where the compositor tells where
// its window is; where it cannot (GNOME Shell without our extension, another compositor) the
// monitor says so instead of watching, publishes nothing there and names the application, and
// takes up again once an X client comes in front or the place can be had.
void MonitorTest::frontNotVisible_data()
{
    QTest::addColumn<bool>("nativeInFront"); // else the XWayland editor
    QTest::addColumn<WindowOriginStatus>("origins");
    QTest::addColumn<State>("state");
    using O = WindowOriginStatus;
    QTest::newRow("native, its place told") << true << O::available << State::enabled;
    // While the compositor's answer is still outstanding the client counts as watchable. Only a
    // definite refusal or lack of support leads to the other state.
    QTest::newRow("native, the compositor asked") << true << O::starting << State::enabled;
    QTest::newRow("native, GNOME extension switched off")
        << true << O::gnomeExtensionDisabled << State::frontNotVisible;
    QTest::newRow("native, GNOME extension installed since login")
        << true << O::gnomeExtensionNeedsLogin << State::frontNotVisible;
    QTest::newRow("native, KWin refused the script") << true << O::kwinScriptRefused << State::frontNotVisible;
    QTest::newRow("native, another compositor") << true << O::unsupportedCompositor << State::frontNotVisible;
    // The origin status matters only for native clients. An X client in front is watched even
    // where the compositor cannot tell the place of a native window.
    QTest::newRow("XWayland, GNOME extension switched off") << false << O::gnomeExtensionDisabled << State::enabled;
}

void MonitorTest::frontNotVisible()
{
    QFETCH(bool, nativeInFront);
    QFETCH(WindowOriginStatus, origins);
    QFETCH(State, state);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.fakes.workspace->waylandSession = true;
    f.fakes.workspace->originStatus = origins;
    // A native editor with a selection of its own, in front as the Wayland workspace names it.
    constexpr qint64 native = 77;
    // Each add returns the new child, so the chain ends at the field inside the window. The
    // selection covers the first six letters of "native text", which is the "native" expected
    // below, distinct from the "brave" of the fixture's editor.
    auto app = f.fakes.ax->addApplication(native, QStringLiteral("gnome-text-editor"));
    auto nativeField =
        app->add(QStringLiteral("window"), ax::RoleWindow)->add(QStringLiteral("field"), ax::RoleTextArea);
    nativeField->frame(QRectF(10, 10, 700, 500)).text(QStringLiteral("native text"), {0, 6});
    nativeField->selectionBounds(QRectF(300, 200, 50, 20));
    app->link(ax::FocusedUIElement, nativeField);
    RunningApplication editor{native, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"), true};
    f.fakes.workspace->apps.append(editor);
    f.fakes.workspace->nativeClients = {native};
    // The front application is set before the manager exists, so the very first pass already meets
    // the situation of the row.
    f.fakes.workspace->setActiveApplication(nativeInFront ? native : 42);
    auto m = f.makeManager();
    QList<State> published;
    connect(m.get(), &AccessibilityMonitor::monitoringStateChanged, this, [&](State s) { published.append(s); });
    QSignalSpy originsTold(m.get(), &AccessibilityMonitor::windowOriginStatusChanged);
    m->enableMonitoring();
    test::drainEvents();
    f.sleeper.advance(500ms);
    QCOMPARE(m->monitoringState(), state);
    // Monitoring counts as on even when the front cannot be watched: that state describes the
    // application in front, not a decision to stop.
    QVERIFY(m->isMonitoring());
    QVERIFY(m->isWaylandSession());
    QCOMPARE(m->windowOriginStatus(), origins);
    // Half a second leaves time for a further pass that finds the same front, but the state is
    // published once, when it is entered.
    QCOMPARE(published.count(State::frontNotVisible), state == State::frontNotVisible ? 1 : 0);
    const bool watched = state == State::enabled;
    QCOMPARE(bool(m->elementInfo()), watched);
    if (watched)
        QCOMPARE(m->elementInfo()->text, nativeInFront ? QStringLiteral("native") : QStringLiteral("brave"));
    QCOMPARE(m->applicationInfo().name, nativeInFront ? QStringLiteral("Text Editor") : QStringLiteral("Mousepad"));
    if (state != State::frontNotVisible)
        return;

    // The user switches the extension on: told, and the native editor's selection is found
    // without waiting for the next pass.
    f.fakes.workspace->originStatus = WindowOriginStatus::available;
    emit f.fakes.workspace->windowOriginStatusChanged(WindowOriginStatus::available);
    QCOMPARE(originsTold.count(), 1);
    test::drainEvents();
    // The last regular pass was due at 500 ms and the next would come at 1000. Only 150 ms are
    // added, so the clock reads 650 and the new state must stem from the status change itself.
    f.sleeper.advance(150ms);
    QCOMPARE(m->monitoringState(), State::enabled);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("native"));

    // Gone again; then the XWayland editor comes in front: watched and named as before.
    f.fakes.workspace->originStatus = origins;
    emit f.fakes.workspace->windowOriginStatusChanged(origins);
    test::drainEvents();
    f.sleeper.advance(150ms);
    QCOMPARE(m->monitoringState(), State::frontNotVisible);
    QVERIFY(!m->elementInfo());
    f.fakes.workspace->setActiveApplication(42);
    // Here no status change helps: the origins are still refused, and the X editor coming to the
    // front is enough to have its selection watched within one interval.
    f.sleeper.advance(500ms);
    QCOMPARE(m->monitoringState(), State::enabled);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("brave"));

    // Switched off and on while the native client is in front: the same state again.
    f.fakes.workspace->setActiveApplication(native);
    // Enabling again must judge the front application afresh. Otherwise the monitor would claim to
    // be enabled while a native client it cannot place is in front.
    m->disableMonitoring();
    QCOMPARE(m->monitoringState(), State::disabled);
    m->enableMonitoring();
    test::drainEvents();
    f.sleeper.advance(500ms);
    QCOMPARE(m->monitoringState(), State::frontNotVisible);
    QVERIFY(!m->elementInfo());
    m->disableMonitoring();
}

// Runs the tests with a core application and no GUI. That is enough for the posted events and the
// process id they rely on, and it needs no display.
QTEST_GUILESS_MAIN(MonitorTest)
#include "tst_monitor.moc"
