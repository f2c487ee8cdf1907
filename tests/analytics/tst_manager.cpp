/*
 * Runs AnalyticsManager against fakes and checks what it does with its on/off switch, its list of
 * trackers and their calls. A Fixture holds the settings, the fake clock and the fake network, and
 * hands out managers that build either recording trackers or the real ones. Recording trackers
 * write into one shared journal, so a test can compare the order of calls across trackers. Tests
 * run the manager's coroutines to their end with QCoro::waitFor, or keep the task when it is meant
 * to stay suspended. A restart is played by reopening the settings and asking the same Fixture for
 * another manager.
 */
#include "AnalyticsTestSupport.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsManager.h"
#include "analytics/FirebaseTracker.h"
#include "analytics/GoogleAnalyticsTracker.h"
#include "analytics/PostHogTracker.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QThread>
#include <QSignalSpy>
#include <QTest>

using namespace qw;
using namespace std::chrono_literals;
using test::FakePoster;

namespace {
// Writes down every call, in one journal shared by all trackers of a test.
class RecordingTracker final : public AnalyticsTracker {
public:
    // The journal is borrowed, not owned, so it must outlive the tracker.
    RecordingTracker(QString id, QStringList *journal) : m_id(std::move(id)), m_journal(journal) {}
    QString identifier() const override { return m_id; }
    bool isEnabled() const override { return m_enabled; }
    QCoro::Task<> initialize() override
    {
        note(QStringLiteral("initialize"));
        co_return;
    }
    QCoro::Task<> track(AnalyticsEvent event) override
    {
        // The call is noted before any suspension, so the journal gives the order in which calls
        // start, not the order in which they end.
        note(QStringLiteral("track:") + event.name());
        events.append(event);
        if (holdTrack) {
            auto wait = hold();
            co_await wait;
        }
    }
    QCoro::Task<> setUserProperties(AnalyticsUserProperties p) override
    {
        // A missing user id is written as a dash, so the entry reads "r:properties:-" for a
        // tracker named r.
        note(QStringLiteral("properties:") + p.userId.value_or(QStringLiteral("-")));
        properties = p;
        co_return;
    }
    QCoro::Task<> reset() override
    {
        note(QStringLiteral("reset"));
        co_return;
    }
    QCoro::Task<> flush() override
    {
        note(QStringLiteral("flush"));
        if (holdFlush) {
            auto wait = hold();
            co_await wait;
        }
    }
    QCoro::Task<> setEnabled(bool enabled) override
    {
        m_enabled = enabled;
        note(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        co_return;
    }

    // Resumes the held calls in place: when this returns, a coroutine that waited only for them
    // has already finished. The hold flags stay set, so a later call is held again.
    void releaseAll()
    {
        // The list is emptied before anything wakes up. A resumed coroutine may call hold() again,
        // and that must not grow the vector being walked here.
        auto held = std::exchange(m_held, {});
        for (auto &h : held)
            detail::wake(h, true);
    }

    QList<AnalyticsEvent> events;
    std::optional<AnalyticsUserProperties> properties;
    // Set this before the call that is to hang. The event is already in the list when track()
    // suspends, so delivery can be checked while the task is unfinished.
    bool holdTrack = false;
    bool holdFlush = false;

private:
    void note(const QString &what) { m_journal->append(m_id + QLatin1Char(':') + what); }
    // Awaited through a named variable: GCC 12 destroys a temporary awaitable twice.
    detail::WakeAwaitable hold()
    {
        auto s = std::make_shared<detail::WakeState>();
        // The awaitable gets a raw pointer only. This entry keeps the state alive after hold()
        // returns, until releaseAll() has woken it.
        m_held.push_back(s);
        return detail::WakeAwaitable{s.get()};
    }
    QString m_id;
    QStringList *m_journal;
    bool m_enabled = true;
    std::vector<std::shared_ptr<detail::WakeState>> m_held;
};

// Declare the fixture before the managers and trackers of a test: they hold pointers to its
// sleeper and journal, and locals are destroyed in reverse order.
struct Fixture {
    test::TempSettings settings;
    test::FakeSleeper sleeper;
    std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();
    QStringList journal;
    // Keeps the recorders in the order they were made, including those the manager asked for
    // through the factory, which a test could not reach otherwise.
    QList<std::shared_ptr<RecordingTracker>> built;

    std::shared_ptr<RecordingTracker> recorder(const QString &id)
    {
        auto t = std::make_shared<RecordingTracker>(id, &journal);
        built.append(t);
        return t;
    }
    AnalyticsManager::TrackerFactory recordingFactory()
    {
        return [this](TrackerType type) {
            // The build is noted apart from the tracker's own initialize entry, so a test can see
            // whether building and initializing alternate. The lambda keeps a pointer to the
            // fixture.
            journal.append(QStringLiteral("build:") + tracker_type::rawValue(type));
            return recorder(tracker_type::rawValue(type));
        };
    }
    AnalyticsEnvironment environment() { return {poster, &sleeper, settings.settings}; }
    // The real trackers, on the fake network.
    AnalyticsManager::TrackerFactory realFactory()
    {
        // The return type has to be spelled out: the branches return pointers to three different
        // classes and a null, from which no common type could be deduced.
        return [this](TrackerType type) -> std::shared_ptr<AnalyticsTracker> {
            const QString host = QStringLiteral("http://127.0.0.1:9");
            switch (type) {
            case TrackerType::googleAnalytics:
                return std::make_shared<GoogleAnalyticsTracker>(QStringLiteral("G-1"), QStringLiteral("s"),
                                                                test::configuration(), environment(), host + "/ga4");
            case TrackerType::postHog:
                return std::make_shared<PostHogTracker>(QStringLiteral("k"), host + "/posthog", test::configuration(),
                                                        environment());
            case TrackerType::firebase:
                return std::make_shared<FirebaseTracker>(QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("a"),
                                                         test::configuration(), environment(), host + "/firebase");
            default: return nullptr;
            }
        };
    }
    // Without an argument the factory is empty and the recording one is used. Each call gives a
    // new manager on the same settings, so a second call after reopen() stands for the next start
    // of the application.
    std::unique_ptr<AnalyticsManager> manager(AnalyticsManager::TrackerFactory factory = {})
    {
        return std::make_unique<AnalyticsManager>(settings.settings, factory ? factory : recordingFactory(), &sleeper);
    }
};
} // namespace

// Most slots build a Fixture of their own and share nothing. The Analytics handler and the shared
// manager belong to the whole process, so the tests that change them put them back at their end.
class ManagerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void switchReadBack_data();
    void switchReadBack();
    void switchPersistsAcrossRestart();
    void switchedOffNothingLeaves();
    void addAndRemove();
    void userPropertiesReachLaterTrackers();
    void updateUserPropertiesKeepsStoredValues();
    void slowTrackerDelaysNoOther();
    void trackFromAnyThread();
    void sharedManagerBehindTrack();
    void initializeOrder();
    void initializeWhileSwitchedOff();
    void convenienceEvents();
    void measure();
    void finishBeforeQuit();
    void finishBeforeQuitIsBounded();
};

void ManagerTest::initTestCase()
{
    // The shared manager reads the application's settings: keep them away from the user's.
    QStandardPaths::setTestModeEnabled(true);
    // A QSettings built without arguments derives its file from these two names, so they must be
    // set before the first test touches the shared manager. Qt Test runs initTestCase() ahead of
    // the other slots.
    QCoreApplication::setOrganizationName(QStringLiteral("QuillderWavenTests"));
    QCoreApplication::setApplicationName(QStringLiteral("analytics_manager"));
}

void ManagerTest::switchReadBack_data()
{
    // Only the word false switches analytics off. An absent key, a word that is no boolean and a
    // number leave it on.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QByteArray("[General]\nother=1\n") << true;
    QTest::newRow("false") << QByteArray("[General]\nanalytics_enabled=false\n") << false;
    QTest::newRow("true") << QByteArray("[General]\nanalytics_enabled=true\n") << true;
    QTest::newRow("not a boolean") << QByteArray("[General]\nanalytics_enabled=maybe\n") << true;
    // QVariant::toBool() turns the text 0 into false. This row expects true, so reading the key
    // with a plain toBool() would fail here.
    QTest::newRow("number") << QByteArray("[General]\nanalytics_enabled=0\n") << true;
}

void ManagerTest::switchReadBack()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, enabled);
    Fixture f;
    {
        // The block closes the file, and so writes out its buffer, before the settings are read
        // again.
        QFile out(f.settings.path());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    f.settings.reopen();
    QCOMPARE(f.manager()->isEnabled(), enabled);
}

void ManagerTest::switchPersistsAcrossRestart()
{
    Fixture f;
    auto manager = f.manager();
    auto tracker = f.recorder(QStringLiteral("r"));
    // The tracker is added by hand and initialize() is not called, so it is the sole tracker and
    // no launch event is in the journal.
    QCoro::waitFor(manager->addTracker(tracker));
    test::LogCapture log;
    QCoro::waitFor(manager->setEnabled(false));
    QCOMPARE(f.journal.last(), QStringLiteral("r:disabled"));
    QCOMPARE(log.linesOf(QStringLiteral("AnalyticsManager")).last(), QStringLiteral("Analytics disabled"));
    // The event is stopped in the manager: the tracker's list stays empty and the manager logs the
    // skip.
    QCoro::waitFor(manager->track(AnalyticsEvent::monitoringEnabled()));
    QVERIFY(tracker->events.isEmpty());
    QCOMPARE(log.linesOf(QStringLiteral("AnalyticsManager")).last(),
             QStringLiteral("Analytics disabled, skipping event: monitoring_enabled"));

    // The second manager has nothing but the stored settings to learn from, so being off here
    // proves that setEnabled(false) was saved.
    f.settings.reopen();
    auto next = f.manager();
    QVERIFY(!next->isEnabled());
    QCoro::waitFor(next->toggleEnabled());
    QVERIFY(next->isEnabled());
    f.settings.reopen();
    // The third manager shows that toggleEnabled() saves its result too, and does not just flip a
    // value in memory.
    QVERIFY(f.manager()->isEnabled());
}

// With analytics off nothing leaves the machine: no launch event, no identify, no kept
// crashes, no flush of events queued before.
void ManagerTest::switchedOffNothingLeaves()
{
    Fixture f;
    // Plants one stored crash, as if left by an earlier run. Firebase has something to send from
    // the start, which the final count relies on.
    f.settings.settings->setValue(FirebaseTracker::kPendingCrashesKey,
                                  QVariantList{QVariantMap{{"timestamp", 1.0}, {"reason", "r"}, {"stackTrace", "s"}}});
    {
        // Events queued while on, then switched off before the flush.
        auto manager = f.manager(f.realFactory());
        f.poster->defaults = FakePoster::status(204);
        f.settings.settings->setValue(AnalyticsManager::kEnabledKey, true);
        QCoro::waitFor(manager->setEnabled(false));
    }
    f.settings.reopen();
    auto manager = f.manager(f.realFactory());
    QVERIFY(!manager->isEnabled());
    test::LogCapture log;
    // Being switched off does not keep the manager from building its three trackers. It only skips
    // the launch event.
    QCoro::waitFor(manager->initialize());
    QCOMPARE(manager->activeTrackerCount(), 3);
    QCOMPARE(log.linesOf(QStringLiteral("AnalyticsManager")).last(),
             QStringLiteral("Analytics disabled, skipping event: app_launched"));
    QCoro::waitFor(manager->updateUserProperties(QStringLiteral("u"), std::nullopt, std::nullopt, std::nullopt));
    QCoro::waitFor(manager->flush());
    // Moves the fake clock on so that flushes started by a timer get their chance to post as well.
    f.sleeper.advance(60s);
    QCOMPARE(f.poster->calls.size(), 0);

    // Switched on, queued events go out; switched off again, the queue waits.
    QCoro::waitFor(manager->setEnabled(true));
    // Drops whatever the switching on may have posted, so that the counts below cover later calls
    // alone.
    f.poster->calls.clear();
    // A single event does not fill a batch. It waits in the queues, which makes it the event that
    // must survive being switched off and on.
    QCoro::waitFor(manager->track(test::numbered(1)));
    QCoro::waitFor(manager->setEnabled(false));
    QCoro::waitFor(manager->flush());
    QCOMPARE(f.poster->calls.size(), 0);
    QCoro::waitFor(manager->setEnabled(true));
    QCoro::waitFor(manager->flush());
    QCOMPARE(f.poster->calls.size(), 3); // GA4, PostHog, and Firebase's kept crash
}

void ManagerTest::addAndRemove()
{
    Fixture f;
    auto manager = f.manager();
    QSignalSpy counts(manager.get(), &AnalyticsManager::activeTrackerCountChanged);
    test::LogCapture log;
    QCoro::waitFor(manager->addTracker(f.recorder(QStringLiteral("posthog"))));
    QCoro::waitFor(manager->addTracker(f.recorder(QStringLiteral("console"))));
    // The third recorder has an identifier already taken. It is turned away before its
    // initialize() runs, so the journal has two entries and the first recorder stays registered.
    QCoro::waitFor(manager->addTracker(f.recorder(QStringLiteral("posthog"))));
    QCOMPARE(manager->activeTrackerCount(), 2);
    QCOMPARE(f.journal, (QStringList{"posthog:initialize", "console:initialize"}));
    QCOMPARE(manager->trackerWithIdentifier(QStringLiteral("posthog")),
             std::static_pointer_cast<AnalyticsTracker>(f.built[0]));
    // Identifiers are compared with regard to case.
    QVERIFY(!manager->trackerWithIdentifier(QStringLiteral("PostHog")));

    // Removing an unknown identifier changes no count and emits no signal, yet it is logged like a
    // real removal.
    QCoro::waitFor(manager->removeTracker(QStringLiteral("nothing")));
    QCOMPARE(manager->activeTrackerCount(), 2);
    QCoro::waitFor(manager->removeTracker(TrackerType::postHog));
    QCOMPARE(manager->registeredTrackers().size(), 1);
    QCOMPARE(manager->registeredTrackers().first()->identifier(), QStringLiteral("console"));
    // Two additions and one removal. The refused duplicate and the unknown identifier emit
    // nothing.
    QCOMPARE(counts.size(), 3);
    QCOMPARE(log.linesOf(QStringLiteral("AnalyticsManager")),
             (QStringList{"Added tracker: posthog", "Added tracker: console", "Tracker posthog already registered",
                          "Removed tracker: nothing", "Removed tracker: posthog"}));
    QCoro::waitFor(manager->track(AnalyticsEvent::monitoringEnabled()));
    QCOMPARE(f.journal.last(), QStringLiteral("console:track:monitoring_enabled"));
}

void ManagerTest::userPropertiesReachLaterTrackers()
{
    Fixture f;
    auto manager = f.manager();
    QCoro::waitFor(manager->addTracker(f.recorder(QStringLiteral("early"))));
    QCoro::waitFor(manager->setUserProperties(AnalyticsUserProperties(QStringLiteral("u1"))));
    QCoro::waitFor(manager->addTracker(f.recorder(QStringLiteral("late"))));
    QCoro::waitFor(manager->reset());
    QVERIFY(!manager->userProperties());
    QCoro::waitFor(manager->addTracker(f.recorder(QStringLiteral("after_reset"))));
    // A tracker added later gets the stored properties right after its initialize. After reset()
    // nothing is stored, so the last tracker sees initialize alone.
    QCOMPARE(f.journal, (QStringList{"early:initialize", "early:properties:u1", "late:initialize", "late:properties:u1",
                                     "early:reset", "late:reset", "after_reset:initialize"}));
}

void ManagerTest::updateUserPropertiesKeepsStoredValues()
{
    Fixture f;
    auto manager = f.manager();
    auto tracker = f.recorder(QStringLiteral("r"));
    QCoro::waitFor(manager->addTracker(tracker));
    // With nothing stored and nothing given, the tracker still receives a properties object, whose
    // fields are empty.
    QCoro::waitFor(manager->updateUserProperties(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    QVERIFY(!tracker->properties->userId && !tracker->properties->email && !tracker->properties->teamId);
    QCoro::waitFor(
        manager->updateUserProperties(QStringLiteral("u"), QStringLiteral("a@b.c"), std::nullopt, QStringLiteral("t")));
    QCoro::waitFor(manager->updateUserProperties(std::nullopt, std::nullopt, QStringLiteral("pro"), std::nullopt));
    QCOMPARE(tracker->properties->userId, std::optional<QString>(QStringLiteral("u")));
    QCOMPARE(tracker->properties->email, std::optional<QString>(QStringLiteral("a@b.c")));
    QCOMPARE(tracker->properties->subscriptionTier, std::optional<QString>(QStringLiteral("pro")));
    QCOMPARE(tracker->properties->teamId, std::optional<QString>(QStringLiteral("t")));
}

void ManagerTest::slowTrackerDelaysNoOther()
{
    Fixture f;
    auto manager = f.manager();
    auto slow = f.recorder(QStringLiteral("slow"));
    auto quick = f.recorder(QStringLiteral("quick"));
    slow->holdTrack = true;
    QCoro::waitFor(manager->addTracker(slow));
    QCoro::waitFor(manager->addTracker(quick));
    // Not awaited with waitFor(): the slow tracker is released further down on this same thread,
    // so waiting here would never end. The manager starts both trackers and its task is ready when
    // the last one is done.
    auto tracking = manager->track(AnalyticsEvent::appBecameActive());
    QCOMPARE(quick->events.size(), 1);
    QVERIFY(!tracking.isReady());
    slow->releaseAll();
    QVERIFY(tracking.isReady());
}

void ManagerTest::trackFromAnyThread()
{
    Fixture f;
    auto manager = f.manager();
    auto tracker = f.recorder(QStringLiteral("r"));
    tracker->holdTrack = true; // even a tracker that never finishes must not hold the caller
    QCoro::waitFor(manager->addTracker(tracker));
    QList<AnalyticsEvent> recorded;
    // The handler takes over what goes through Analytics::track(), while scheduleTrack() goes
    // straight to the manager. That is why each list ends up with one event.
    Analytics::setHandler([&](const AnalyticsEvent &e) { recorded.append(e); });
    std::unique_ptr<QThread> thread(QThread::create([&] {
        manager->scheduleTrack(AnalyticsEvent::textFieldLost());
        Analytics::track(AnalyticsEvent::monitoringDisabled());
    }));
    thread->start();
    // While this thread blocks in wait() its event loop does not run, so nothing can have been
    // delivered when the next check looks.
    QVERIFY(thread->wait(5000));
    QVERIFY(tracker->events.isEmpty()); // delivered on the main thread, later
    test::drainEvents();
    // The handler refers to a local list and must be gone before this function returns.
    Analytics::setHandler({});
    QCOMPARE(tracker->events.size(), 1);
    QCOMPARE(tracker->events.first().name(), QStringLiteral("text_field_lost"));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().name(), QStringLiteral("monitoring_disabled"));
    // Lets the suspended track() call run to its end while the fixture still exists.
    tracker->releaseAll();
}

void ManagerTest::sharedManagerBehindTrack()
{
    // The shared manager stores its switch in the application's own settings. Unless test mode has
    // moved that file, the test would change a real user's choice, so it is skipped.
    if (!QSettings().fileName().contains(QStringLiteral("qttest")))
        QSKIP("settings test mode not available");
    test::LogCapture log;
    // With an empty handler, Analytics::track() passes events on to the shared manager.
    Analytics::setHandler({});
    QCoro::waitFor(AnalyticsManager::shared().setEnabled(false));
    Analytics::track(AnalyticsEvent::overlayHidden());
    test::drainEvents();
    QVERIFY(log.contains(QStringLiteral("Analytics disabled, skipping event: overlay_hidden")));
    QCOMPARE(&AnalyticsManager::shared(), &AnalyticsManager::shared());
    // The shared manager lives as long as the process and its switch is saved, so it is turned
    // back on for whatever runs next.
    QCoro::waitFor(AnalyticsManager::shared().setEnabled(true));
}

void ManagerTest::initializeOrder()
{
    Fixture f;
    auto manager = f.manager();
    test::LogCapture log;
    QCoro::waitFor(manager->initialize());
    QVERIFY(manager->isInitialized());
    QCOMPARE(manager->activeTrackerCount(), 3);
    // Each tracker is built and initialized before the next one is built. The launch event follows
    // when the three are registered, so none of them misses it.
    QCOMPARE(f.journal, (QStringList{"build:google_analytics", "google_analytics:initialize", "build:posthog",
                                     "posthog:initialize", "build:firebase", "firebase:initialize",
                                     "google_analytics:track:app_launched", "posthog:track:app_launched",
                                     "firebase:track:app_launched"}));
    QCOMPARE(
        log.linesOf(QStringLiteral("AnalyticsManager")),
        (QStringList{"Initializing AnalyticsManager...", "Added tracker: google_analytics", "Added tracker: posthog",
                     "Added tracker: firebase", "AnalyticsManager initialized with 3 tracker(s)"}));
    log.clear();
    f.journal.clear();
    // A second call builds nothing and sends no second launch event; it leaves just a log line.
    QCoro::waitFor(manager->initialize());
    QCOMPARE(f.journal, QStringList{});
    QCOMPARE(log.linesOf(QStringLiteral("AnalyticsManager")), QStringList{"AnalyticsManager already initialized"});
}

void ManagerTest::initializeWhileSwitchedOff()
{
    Fixture f;
    // Stored before the manager is built, because its switch is read from the settings at the
    // start.
    f.settings.settings->setValue(AnalyticsManager::kEnabledKey, false);
    auto manager = f.manager();
    QCoro::waitFor(manager->initialize());
    QCOMPARE(manager->activeTrackerCount(), 3);
    for (const auto &t : f.built) {
        QVERIFY(t->events.isEmpty());
        // Recorders start out enabled, so false here shows that the manager handed its own switch
        // down to them.
        QVERIFY(!t->isEnabled());
    }
}

void ManagerTest::convenienceEvents()
{
    Fixture f;
    auto manager = f.manager();
    auto tracker = f.recorder(QStringLiteral("r"));
    QCoro::waitFor(manager->addTracker(tracker));
    QCoro::waitFor(manager->trackError(QStringLiteral("offline"), -1009, QStringLiteral("net")));
    QCoro::waitFor(manager->trackCustom(QStringLiteral("mine"), {{QStringLiteral("k"), QStringLiteral("v")}}));
    QCoro::waitFor(manager->trackPerformance(QStringLiteral("load"), 12.5));
    QCOMPARE(tracker->events.size(), 3);
    const QVariantMap error = tracker->events[0].payload();
    // The numeric code travels as text: -1009 becomes "-1009".
    QCOMPARE(error.value(QStringLiteral("error_code")).toString(), QStringLiteral("-1009"));
    QCOMPARE(error.value(QStringLiteral("error_domain")).toString(), QStringLiteral("net"));
    QCOMPARE(error.value(QStringLiteral("error_message")).toString(), QStringLiteral("offline"));
    QCOMPARE(tracker->events[1].name(), QStringLiteral("mine"));
    QCOMPARE(tracker->events[2].payload().value(QStringLiteral("metric_unit")).toString(), QStringLiteral("ms"));
}

// Stores the result through a pointer, so the test can hold an unfinished task and look at the
// value later. The target must outlive the returned task.
static QCoro::Task<> storeResult(QCoro::Task<int> task, int *out) { *out = co_await std::move(task); }

// True in *thrown when the task fails with the error "broken".
static QCoro::Task<> catchError(QCoro::Task<int> task, bool *thrown)
{
    // An Error with another text leaves the flag false. Any other exception passes on through the
    // returned task.
    try {
        co_await std::move(task);
    } catch (const Error &e) {
        *thrown = e.description() == QLatin1String("broken");
    }
}

void ManagerTest::measure()
{
    Fixture f;
    auto manager = f.manager();
    auto tracker = f.recorder(QStringLiteral("r"));
    QCoro::waitFor(manager->addTracker(tracker));
    auto *sleeper = &f.sleeper;
    int result = 0;
    auto measured = storeResult(manager->measure<int>(QStringLiteral("op"),
                                                      [sleeper]() -> QCoro::Task<int> {
                                                          // The operation sleeps on the same fake clock the
                                                          // manager was given, so the measured time is exactly
                                                          // 1500 ms however slow the machine is.
                                                          co_await sleeper->sleep(1500ms);
                                                          co_return 42;
                                                      }),
                                &result);
    QVERIFY(!measured.isReady());
    f.sleeper.advance(1500ms);
    QVERIFY(measured.isReady());
    QCOMPARE(result, 42);
    QCOMPARE(tracker->events.size(), 1);
    QCOMPARE(tracker->events[0].payload().value(QStringLiteral("metric_value")).toDouble(), 1500.0);
    QCOMPARE(tracker->events[0].payload().value(QStringLiteral("metric_unit")).toString(), QStringLiteral("ms"));

    bool thrown = false;
    auto failing = catchError(manager->measure<int>(QStringLiteral("bad"),
                                                    []() -> QCoro::Task<int> {
                                                        throw Error(QStringLiteral("broken"));
                                                        // Never reached, but a lambda needs a co_ keyword to
                                                        // be a coroutine. Without it the error would be
                                                        // thrown by the call itself and not through the
                                                        // task.
                                                        co_return 0;
                                                    }),
                              &thrown);
    QVERIFY(failing.isReady());
    QVERIFY(thrown);
    // Still the one event from the successful run: a failed operation reports no duration, and its
    // error reaches the caller.
    QCOMPARE(tracker->events.size(), 1);
}

void ManagerTest::finishBeforeQuit()
{
    Fixture f;
    auto manager = f.manager(f.realFactory());
    QCoro::waitFor(manager->initialize());
    // Forgets the posts made during initialization, so the loop below sees only what quitting
    // sends.
    f.poster->calls.clear();
    manager->finishBeforeQuit();
    QStringList ga4;
    // Looks at the posts to the GA4 collect path and ignores the other services. The launch event
    // was still queued, so it must arrive ahead of the termination event.
    for (const auto &call : f.poster->calls)
        if (call.request.url.path().endsWith(QLatin1String("/mp/collect")))
            for (const auto &e : call.json.value(QStringLiteral("events")).toArray())
                ga4 << e.toObject().value(QStringLiteral("name")).toString();
    QCOMPARE(ga4, (QStringList{"app_launched", "app_terminated"}));
}

void ManagerTest::finishBeforeQuitIsBounded()
{
    Fixture f;
    auto manager = f.manager();
    auto stuck = f.recorder(QStringLiteral("stuck"));
    stuck->holdFlush = true;
    QCoro::waitFor(manager->addTracker(stuck));
    QElapsedTimer timer;
    timer.start();
    // The flush never ends by itself and nobody advances the fake clock, so the limit has to run
    // out in real time. The two seconds allowed below leave room for a loaded machine.
    manager->finishBeforeQuit(50ms);
    QVERIFY(timer.elapsed() < 2000);
    // Skips the first entry, which is the initialize from addTracker().
    QCOMPARE(f.journal.mid(1), (QStringList{"stuck:track:app_terminated", "stuck:flush"}));
    stuck->releaseAll();
}

// The tests need an application object and an event loop but no display, so the main function
// without a GUI is used.
QTEST_GUILESS_MAIN(ManagerTest)
#include "tst_manager.moc"
