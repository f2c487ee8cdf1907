/*
 * Checks the trackers that collect events in a queue and upload them in batches, chiefly GA4 and
 * PostHog, which share QueuedEventTracker. A data row names the service, and the Fixture turns
 * that name into a tracker, its success status, its settings key and the field names of its JSON.
 * Tracked events go into the queue, and a full batch, a flush() or the timer moves them to the
 * fake poster, whose replies may be immediate, failing or held until the test releases them. The
 * later tests deal with what is special to one service, with what may be logged, and with services
 * that lack a key or host.
 */
#include "AnalyticsTestSupport.h"
#include "analytics/ConsoleAnalyticsTracker.h"
#include "analytics/FirebaseTracker.h"
#include "analytics/GoogleAnalyticsTracker.h"
#include "analytics/PostHogTracker.h"
#include "analytics/QueuedEventTracker.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>
#include <QTest>
#include <cmath>

using namespace qw;
using namespace std::chrono_literals;
using test::FakePoster;

// The GA4 and PostHog trackers share their queue rules; most tests run against both.
class QueueTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the slot with the _data suffix first. Where that slot calls bothTrackers(), the
    // test runs twice, with ga4 and then with posthog.
    void batchThreshold_data() { bothTrackers(); }
    void batchThreshold();
    void responseClassification_data();
    void responseClassification();
    void putBackLimit_data() { bothTrackers(); }
    void putBackLimit();
    void overlappingFlushesNeverSendTwice_data() { bothTrackers(); }
    void overlappingFlushesNeverSendTwice();
    void flushTimer_data() { bothTrackers(); }
    void flushTimer();
    void replacedTimerFlushesOnceMore_data() { bothTrackers(); }
    void replacedTimerFlushesOnceMore();
    void switchedOff_data() { bothTrackers(); }
    void switchedOff();
    void persistentIdentifier_data() { bothTrackers(); }
    void persistentIdentifier();
    void storedIdentifierNotOfItsForm_data();
    void storedIdentifierNotOfItsForm();
    void resetDropsQueueAndProperties_data() { bothTrackers(); }
    void resetDropsQueueAndProperties();
    void queueIsBounded_data() { bothTrackers(); }
    void queueIsBounded();
    void nonFiniteParameterIsDropped_data() { bothTrackers(); }
    void nonFiniteParameterIsDropped();
    void debugLines_data() { bothTrackers(); }
    void debugLines();
    void debugLinesCarryNoPersonalData_data();
    void debugLinesCarryNoPersonalData();
    void postHogWithoutKey();
    void postHogHost_data();
    void postHogHost();
    void postHogIdentify();
    void postHogEventRecord();
    void ga4Body();
    void unconfiguredServiceSendsNothing_data();
    void unconfiguredServiceSendsNothing();

private:
    static void bothTrackers()
    {
        // The column name must be the one the tests pass to QFETCH, which looks it up by name and
        // type at run time.
        QTest::addColumn<QString>("which");
        QTest::newRow("ga4") << "ga4";
        QTest::newRow("posthog") << "posthog";
    }
};

namespace {
// Hides the differences between the two services, so a test can be written once. As in any test
// here, it must be declared before the trackers, which use its sleeper.
struct Fixture {
    test::TempSettings settings;
    test::FakeSleeper sleeper;
    std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();
    QString which;

    // Replies with the service's own success status unless a test sets something else. It can ask
    // success() because the name is already stored when the body runs.
    explicit Fixture(QString w) : which(std::move(w)) { poster->defaults = FakePoster::status(success()); }

    AnalyticsEnvironment environment() { return {poster, &sleeper, settings.settings}; }
    // Any name other than ga4 gives a PostHog tracker. Calling it again after reopen() stands for
    // the next start of the application.
    std::shared_ptr<QueuedEventTracker> make(AnalyticsConfiguration c = test::configuration())
    {
        if (which == QLatin1String("ga4"))
            return std::make_shared<GoogleAnalyticsTracker>(QStringLiteral("G-TEST"), QStringLiteral("s3cr3t+&="), c,
                                                            environment(), QStringLiteral("http://127.0.0.1:9/ga4"));
        return std::make_shared<PostHogTracker>(QStringLiteral("phc_testkey"),
                                                QStringLiteral("http://127.0.0.1:9/posthog"), c, environment());
    }
    // Each service has exactly one status that counts as success: 204 for GA4 and 200 for PostHog.
    // The rows of responseClassification() show that others are logged as unexpected.
    int success() const { return which == QLatin1String("ga4") ? 204 : 200; }
    QString category() const
    {
        return which == QLatin1String("ga4") ? QStringLiteral("GoogleAnalytics") : QStringLiteral("PostHog");
    }
    QString idKey() const
    {
        return which == QLatin1String("ga4") ? GoogleAnalyticsTracker::kClientIdKey : PostHogTracker::kDistinctIdKey;
    }
    QString id(const std::shared_ptr<QueuedEventTracker> &t) const
    {
        // The cast tells the two classes apart. What is not a GA4 tracker is taken to be PostHog,
        // which holds for trackers from make().
        if (auto g = std::dynamic_pointer_cast<GoogleAnalyticsTracker>(t))
            return g->clientId();
        return std::dynamic_pointer_cast<PostHogTracker>(t)->distinctId();
    }
    QJsonArray events(int call) const
    {
        // The index counts posts from zero, identify requests included, and must exist. A body
        // without the expected array gives an empty one.
        const QJsonObject json = poster->calls.at(call).json;
        return json.value(which == QLatin1String("ga4") ? QStringLiteral("events") : QStringLiteral("batch")).toArray();
    }
    QStringList names(int call) const
    {
        QStringList out;
        for (const auto &e : events(call))
            out << e.toObject()
                       .value(which == QLatin1String("ga4") ? QStringLiteral("name") : QStringLiteral("event"))
                       .toString();
        return out;
    }
    QJsonObject params(int call, int index) const
    {
        return events(call)
            .at(index)
            .toObject()
            .value(which == QLatin1String("ga4") ? QStringLiteral("params") : QStringLiteral("properties"))
            .toObject();
    }
};

// The upper end is not included: 0 to 19 tracks e0 to e18. Each call is waited for, so with held
// replies the range must not fill a batch, or the wait would never end.
void trackNumbered(AnalyticsTracker &t, int from, int to)
{
    for (int i = from; i < to; ++i)
        QCoro::waitFor(t.track(test::numbered(i)));
}

QStringList queuedNames(const QueueTest *, const std::shared_ptr<QueuedEventTracker> &t)
{
    QStringList out;
    for (const auto &q : t->eventQueue())
        out << q.event.name();
    return out;
}
} // namespace

void QueueTest::batchThreshold()
{
    QFETCH(QString, which);
    Fixture f(which);
    auto tracker = f.make();
    // One short of the batch size of 20, so nothing may be posted yet.
    trackNumbered(*tracker, 0, 19);
    QCOMPARE(f.poster->calls.size(), 0);
    QCOMPARE(tracker->eventQueue().size(), 19);

    // The 20th starts one upload of all twenty and returns only when it has ended.
    f.poster->defaults = FakePoster::held();
    // The task is kept and not waited for, since its upload is held until release() further down.
    auto twentieth = tracker->track(test::numbered(19));
    QCOMPARE(f.poster->calls.size(), 1);
    QVERIFY(!twentieth.isReady());
    QCOMPARE(f.names(0).size(), 20);
    QCOMPARE(f.names(0).first(), QStringLiteral("e0"));
    QCOMPARE(f.names(0).last(), QStringLiteral("e19"));
    f.poster->release(FakePoster::status(f.success()));
    QVERIFY(twentieth.isReady());
    // The upload took the events out of the queue, and success does not bring them back.
    QVERIFY(tracker->eventQueue().isEmpty());

    // An empty flush sends nothing.
    QCoro::waitFor(tracker->flush());
    // Still the one call from before.
    QCOMPARE(f.poster->calls.size(), 1);
}

void QueueTest::responseClassification_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("status"); // -1: transport failure, -2: not an HTTP response
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("putBack");
    // Only a transport failure puts events back. Once the service has answered, the batch is gone
    // whatever the status, even with 500, so that a batch it refuses is not sent again and again.
    QTest::newRow("ga4 204") << "ga4" << 204 << "Successfully sent 20 events to GA4" << false;
    QTest::newRow("ga4 200") << "ga4" << 200 << "GA4 returned status code: 200" << false;
    QTest::newRow("ga4 500") << "ga4" << 500 << "GA4 returned status code: 500" << false;
    QTest::newRow("ga4 failure") << "ga4" << -1 << "Failed to send events to GA4: Network error ConnectionRefusedError"
                                 << true;
    // An empty text means that nothing at all may be logged for this reply.
    QTest::newRow("ga4 not http") << "ga4" << -2 << "" << false;
    QTest::newRow("posthog 200") << "posthog" << 200 << "Successfully sent 20 events to PostHog" << false;
    QTest::newRow("posthog 201") << "posthog" << 201 << "PostHog returned status code: 201" << false;
    QTest::newRow("posthog 204") << "posthog" << 204 << "PostHog returned status code: 204" << false;
    QTest::newRow("posthog failure") << "posthog" << -1
                                     << "Failed to send events to PostHog: Network error ConnectionRefusedError"
                                     << true;
    QTest::newRow("posthog not http") << "posthog" << -2 << "" << false;
}

void QueueTest::responseClassification()
{
    QFETCH(QString, which);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(bool, putBack);
    Fixture f(which);
    auto tracker = f.make();
    if (status == -1)
        f.poster->defaults = FakePoster::failing();
    else if (status == -2)
        f.poster->defaults = FakePoster::Behaviour{0, std::nullopt, false, false};
    else
        f.poster->defaults = FakePoster::status(status);
    test::LogCapture log;
    // The twentieth event fills the batch and starts the upload, so one reply is classified per
    // row.
    trackNumbered(*tracker, 0, 20);
    QCOMPARE(f.poster->calls.size(), 1);
    const QStringList lines = log.linesOf(f.category());
    if (line.isEmpty())
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('|'))));
    else
        QCOMPARE(lines, QStringList{line});
    // Put back means the whole batch of 20, not a part of it.
    QCOMPARE(tracker->eventQueue().size(), putBack ? 20 : 0);
}

// 19 events queued while four batches are in flight; the failures come back one by one.
void QueueTest::putBackLimit()
{
    // Numbers for this test: e0 to e79 leave in four batches of 20, and e80 to e98 wait in the
    // queue. The replies then fail in the order the batches were sent.
    QFETCH(QString, which);
    Fixture f(which);
    auto tracker = f.make();
    f.poster->defaults = FakePoster::held();
    std::vector<QCoro::Task<>> inFlight;
    for (int batch = 0; batch < 4; ++batch)
        for (int i = 0; i < 20; ++i) {
            auto t = tracker->track(test::numbered(batch * 20 + i));
            // Just the event that fills a batch has to wait for the upload. Its task is kept so
            // that the end of the test can check that a failure finishes it too.
            if (!t.isReady())
                inFlight.push_back(std::move(t));
        }
    trackNumbered(*tracker, 80, 99);
    QCOMPARE(f.poster->heldCount(), 4);
    QCOMPARE(tracker->eventQueue().size(), 19);

    // 19 + 20 = 39, then 59, then 79. The fourth batch would make 99, so e60 to e79 are given up
    // and the size stays at 79.
    const QList<qsizetype> after{39, 59, 79, 79}; // 59 queued: appended; 79 queued: dropped
    for (qsizetype expected : after) {
        f.poster->release(FakePoster::failing());
        QCOMPARE(tracker->eventQueue().size(), expected);
    }
    // Put-back events sit behind those queued during the request, in their own order.
    const QStringList names = queuedNames(this, tracker);
    // Positions 0 to 18 hold e80 to e98, then follow e0 to e19 from 19, e20 to e39 from 39 and e40
    // to e59 from 59.
    QCOMPARE(names.at(0), QStringLiteral("e80"));
    QCOMPARE(names.at(19), QStringLiteral("e0"));
    QCOMPARE(names.at(39), QStringLiteral("e20"));
    QCOMPARE(names.at(59), QStringLiteral("e40"));
    for (auto &t : inFlight)
        QVERIFY(t.isReady());
}

void QueueTest::overlappingFlushesNeverSendTwice()
{
    QFETCH(QString, which);
    Fixture f(which);
    auto tracker = f.make();
    f.poster->defaults = FakePoster::held();
    auto first = tracker->track(test::numbered(0));
    trackNumbered(*tracker, 0, 0);
    std::vector<QCoro::Task<>> tasks;
    // With e0 already queued, e19 is the twentieth event and starts the first upload. The tasks
    // are collected because that one cannot finish until its reply is released.
    for (int i = 1; i < 20; ++i)
        tasks.push_back(tracker->track(test::numbered(i)));
    // These five arrive while the first batch is on its way and must wait for the next one.
    for (int i = 20; i < 25; ++i)
        tasks.push_back(tracker->track(test::numbered(i)));
    // A timer flush and a manager flush while the first upload is in flight.
    tasks.push_back(tracker->flush());
    // Finds nothing left to send, since the flush before it accounts for the five waiting events.
    // That is why two calls are expected below and not three.
    tasks.push_back(tracker->flush());
    f.poster->releaseAll(FakePoster::status(f.success()));
    QCOMPARE(f.poster->calls.size(), 2);
    QStringList all;
    for (int c = 0; c < f.poster->calls.size(); ++c)
        all << f.names(c);
    // The length shows that no event was lost; the size of the set shows that none was sent twice.
    QCOMPARE(all.size(), 25);
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 25);
    Q_UNUSED(first);
}

void QueueTest::flushTimer()
{
    QFETCH(QString, which);
    Fixture f(which);
    // A batch size of 20 keeps three events from going out by themselves, and the interval of 5.0
    // seconds becomes the sleep of 5000 ms checked below.
    auto tracker = f.make(test::configuration(20, 5.0));
    QCoro::waitFor(tracker->initialize());
    QCOMPARE(f.sleeper.pendingDurations(), (std::vector<std::chrono::milliseconds>{5000ms}));
    trackNumbered(*tracker, 0, 3);
    // One millisecond before the interval ends nothing may go out; the next step completes 4999 +
    // 1 = 5000.
    f.sleeper.advance(4999ms);
    QCOMPARE(f.poster->calls.size(), 0);
    f.sleeper.advance(1ms);
    QCOMPARE(f.poster->calls.size(), 1);
    QCOMPARE(f.names(0), (QStringList{"e0", "e1", "e2"}));
    // Empty cycles only look at the queue.
    f.sleeper.advance(10000ms);
    QCOMPARE(f.poster->calls.size(), 1);
    // Exactly one sleep is pending: the timer goes on after empty rounds and has not been doubled.
    QCOMPARE(f.sleeper.pendingSleeps(), 1);
}

void QueueTest::replacedTimerFlushesOnceMore()
{
    QFETCH(QString, which);
    Fixture f(which);
    auto tracker = f.make();
    QCoro::waitFor(tracker->initialize());
    trackNumbered(*tracker, 0, 2);
    // Initializing again replaces the running timer. The old one flushes a last time as it ends,
    // which sends the two queued events without the clock moving.
    QCoro::waitFor(tracker->initialize());
    // The replaced timer finishes through the event loop, so pending events must be run before the
    // count is checked.
    test::drainEvents();
    QCOMPARE(f.poster->calls.size(), 1);
    QCOMPARE(f.names(0).size(), 2);
    // The remaining sleep belongs to the new timer. Two would mean that the old one still runs.
    QCOMPARE(f.sleeper.pendingSleeps(), 1);
}

void QueueTest::switchedOff()
{
    QFETCH(QString, which);
    Fixture f(which);
    auto tracker = f.make();
    trackNumbered(*tracker, 0, 2);
    test::LogCapture log;
    QCoro::waitFor(tracker->setEnabled(false));
    QCoro::waitFor(tracker->track(test::numbered(7)));
    // e7 was refused and not kept for later, while the two events from before stay queued.
    QCOMPARE(tracker->eventQueue().size(), 2);
    // While off nothing leaves the machine, not even what was queued before.
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), 0);
    // Switching on again makes the kept events eligible; the flush below sends e0 and e1, without
    // e7.
    QCoro::waitFor(tracker->setEnabled(true));
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), 1);
    QCOMPARE(f.names(0), (QStringList{"e0", "e1"}));
    const QString name = which == QLatin1String("ga4") ? QStringLiteral("Google Analytics") : QStringLiteral("PostHog");
    const QStringList lines = log.linesOf(f.category());
    QCOMPARE(lines.at(0), name + QStringLiteral(" tracker disabled"));
    QCOMPARE(lines.at(1), QStringLiteral("Tracker disabled, skipping event: e7"));
    QCOMPARE(lines.at(2), name + QStringLiteral(" tracker enabled"));

    // Built switched off, it ignores events until switched on.
    auto off = f.make(test::configuration(20, 30.0, false, false));
    // Tracked while off, so the event must not turn up in the queue.
    QCoro::waitFor(off->track(test::numbered(1)));
    QVERIFY(off->eventQueue().isEmpty());
}

void QueueTest::persistentIdentifier()
{
    QFETCH(QString, which);
    Fixture f(which);
    auto first = f.make();
    const QString id = f.id(first);
    // A new identifier is a random UUID, version 4, in upper case and without braces. The third
    // group therefore starts with a 4.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(id)
                .hasMatch());
    // It is stored as soon as the tracker is built, before any event is sent.
    QCOMPARE(f.settings.settings->value(f.idKey()).toString(), id);
    f.settings.reopen();
    auto next = f.make();
    QCOMPARE(f.id(next), id);

    QCoro::waitFor(next->reset());
    f.settings.reopen();
    const QString afterReset = f.id(f.make());
    // The services differ on reset: GA4 keeps its client id, while PostHog makes a new distinct
    // id. The new one must be both in the tracker and in the settings, so a tracker built
    // afterwards has the same.
    if (which == QLatin1String("ga4"))
        QCOMPARE(afterReset, id);
    else
        QVERIFY(afterReset != id && afterReset == f.id(next));

    // A UUID in lower-case letters is one too, kept as stored.
    const QString lower = id.toLower();
    // Making it upper case on reading would turn a known installation into a new one for the
    // service.
    f.settings.settings->setValue(f.idKey(), lower);
    QCOMPARE(f.id(f.make()), lower);
}

void QueueTest::storedIdentifierNotOfItsForm_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("stored");
    for (const char *which : {"ga4", "posthog"}) {
        QTest::addRow("%s: empty", which) << which << QString();
        QTest::addRow("%s: a word", which) << which << QStringLiteral("not-a-uuid");
        // A valid UUID with one more character. A check that only looks at the beginning would
        // accept it.
        QTest::addRow("%s: a UUID and more", which)
            << which << QUuid::createUuid().toString(QUuid::WithoutBraces) + "x";
        // 16 * 1024 * 1024 = 16777216 characters. If such a value were used, the size checks on
        // the request body and the log lines would catch it.
        QTest::addRow("%s: 16 MB", which) << which << QString(16 * 1024 * 1024, QLatin1Char('7'));
    }
}

// Whatever else is stored under the identifier's key is replaced before anything goes out:
// never sent, never logged.
void QueueTest::storedIdentifierNotOfItsForm()
{
    QFETCH(QString, which);
    QFETCH(QString, stored);
    Fixture f(which);
    f.settings.settings->setValue(f.idKey(), stored);
    f.settings.reopen();
    // Switches on the debug lines of the application's categories, so that the checks below also
    // see what is normally silent.
    test::LogCapture log(QStringLiteral("org.quillderwaven.*.debug=true"));
    auto tracker = f.make();
    const QString id = f.id(tracker);
    QVERIFY(isIdentifierText(id));
    // The replacement is saved when the tracker is built, so it is in place before anything below
    // can be sent.
    QCOMPARE(f.settings.settings->value(f.idKey()).toString(), id);
    QCoro::waitFor(tracker->initialize());
    trackNumbered(*tracker, 0, 1);
    QCoro::waitFor(tracker->flush());
    QVERIFY(!f.poster->calls.isEmpty());
    for (const auto &call : f.poster->calls) {
        // A body with one event is far below this bound of 65536 bytes; one that carried the long
        // stored value would be far above it.
        QVERIFY2(call.request.body.size() < 64 * 1024, qPrintable(QString::number(call.request.body.size())));
        QVERIFY(call.request.body.contains(id.toUtf8()));
    }
    const QStringList lines = log.lines();
    QVERIFY(std::none_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.size() > 4096; }));
    // The empty row is left out because each string contains the empty string, so the check would
    // fail for no reason.
    if (!stored.isEmpty())
        QVERIFY(std::none_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(stored); }));
}

void QueueTest::resetDropsQueueAndProperties()
{
    QFETCH(QString, which);
    Fixture f(which);
    auto tracker = f.make();
    trackNumbered(*tracker, 0, 3);
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("u"))));
    // Counted here because PostHog has posted an identify by now and GA4 has not. Comparing with
    // this number lets one check serve both.
    const int callsBefore = f.poster->calls.size(); // PostHog identifies
    QCoro::waitFor(tracker->reset());
    QVERIFY(tracker->eventQueue().isEmpty());
    QVERIFY(!tracker->userProperties());
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), callsBefore);
}

void QueueTest::queueIsBounded()
{
    QFETCH(QString, which);
    Fixture f(which);
    f.poster->defaults = FakePoster::failing();
    // With a batch size of 2 and failing replies, uploads are attempted and put back over and over
    // while a hundred events come in.
    auto tracker = f.make(test::configuration(2));
    trackNumbered(*tracker, 0, 100);
    QCOMPARE(tracker->queueLimit(), 20);
    QCOMPARE(tracker->eventQueue().size(), 20);
    // The newest survive.
    QVERIFY(queuedNames(this, tracker).contains(QStringLiteral("e99")));
    QVERIFY(!queuedNames(this, tracker).contains(QStringLiteral("e0")));
}

void QueueTest::nonFiniteParameterIsDropped()
{
    QFETCH(QString, which);
    Fixture f(which);
    auto tracker = f.make();
    test::LogCapture log;
    // JSON has no way to write NaN. Just the bad parameter is left out, and the event still goes
    // out with its other ones.
    QCoro::waitFor(
        tracker->track(AnalyticsEvent::performanceMetric(QStringLiteral("m"), std::nan(""), QStringLiteral("ms"))));
    QCoro::waitFor(tracker->track(AnalyticsEvent::performanceMetric(QStringLiteral("m"), 2.5, QStringLiteral("ms"))));
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), 1);
    QVERIFY(!f.params(0, 0).contains(QStringLiteral("metric_value")));
    QCOMPARE(f.params(0, 0).value(QStringLiteral("metric_unit")).toString(), QStringLiteral("ms"));
    // The finite value in the same batch is untouched, so one bad parameter does not spoil its
    // neighbours.
    QCOMPARE(f.params(0, 1).value(QStringLiteral("metric_value")).toDouble(), 2.5);
    QVERIFY(tracker->eventQueue().isEmpty());
    QVERIFY(log.contains(QStringLiteral("Dropped parameter metric_value of performance_metric: not a finite number")));
}

void QueueTest::debugLines()
{
    QFETCH(QString, which);
    Fixture f(which);
    {
        // First the tracker without its debug switch. The block ends its log capture before the
        // second one starts.
        auto quiet = f.make();
        test::LogCapture log;
        QCoro::waitFor(quiet->track(test::numbered(0)));
        QCoro::waitFor(quiet->flush());
        for (const QString &line : log.linesOf(f.category()))
            QVERIFY2(!line.startsWith(QStringLiteral("Queued")) && !line.startsWith(QStringLiteral("Sending")),
                     qPrintable(line));
    }
    // The third argument is the tracker's own debug switch, which adds a line when an event is
    // queued and one when a batch is sent.
    auto chatty = f.make(test::configuration(20, 30.0, true));
    test::LogCapture log;
    QCoro::waitFor(chatty->track(test::numbered(0)));
    QCoro::waitFor(chatty->flush());
    const QStringList lines = log.linesOf(f.category());
    if (which == QLatin1String("ga4")) {
        // GA4 lists the names of the parameters but not their values, and the sending line gives a
        // size instead of the payload.
        QCOMPARE(lines.at(0), QStringLiteral("Queued event: e0 - [event_category, timestamp]"));
        QCOMPARE(lines.at(1),
                 QStringLiteral("Sending GA4 payload: %1 bytes").arg(f.poster->calls.at(0).request.body.size()));
    } else {
        QCOMPARE(lines.at(0), QStringLiteral("Queued event: e0"));
        QCOMPARE(lines.at(1),
                 QStringLiteral("Sending PostHog batch: %1 bytes").arg(f.poster->calls.at(0).request.body.size()));
    }
    // Neither key nor secret reaches a log line.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("phc_testkey")) && !line.contains(QStringLiteral("s3cr3t")),
                 qPrintable(line));
}

// With debug logging and each tracker's debug switch on, the user's id, e-mail address and
// texts (an error quoting the selection, a custom property) reach the services only.
void QueueTest::debugLinesCarryNoPersonalData_data()
{
    QTest::addColumn<QString>("which");
    for (const char *which : {"ga4", "posthog", "firebase", "console"})
        QTest::newRow(which) << which;
}

void QueueTest::debugLinesCarryNoPersonalData()
{
    QFETCH(QString, which);
    // Each marker is a text that would not occur in a log by chance, so a match below means that
    // the value itself got there.
    const QString userId = QStringLiteral("user-7f3a-marker");
    const QString email = QStringLiteral("ada.marker@quill-marker.example");
    const QString text = QStringLiteral("my private draft");
    // Firebase and console trackers are not built by the fixture. For them it only supplies the
    // poster, the sleeper and the settings, and its name does not matter.
    Fixture f(which == QLatin1String("posthog") ? which : QStringLiteral("ga4"));
    const AnalyticsConfiguration chatty = test::configuration(20, 30.0, true);
    std::shared_ptr<AnalyticsTracker> tracker;
    if (which == QLatin1String("firebase"))
        tracker =
            std::make_shared<FirebaseTracker>(QStringLiteral("fb-key"), QStringLiteral("proj"), QStringLiteral("app-1"),
                                              chatty, f.environment(), QStringLiteral("http://127.0.0.1:9/firebase"));
    else if (which == QLatin1String("console"))
        tracker = std::make_shared<ConsoleAnalyticsTracker>();
    else
        tracker = f.make(chatty);

    test::LogCapture log;
    QCoro::waitFor(tracker->initialize());
    // Set before the events, so the user id is known when they are sent.
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties(userId, email, QStringLiteral("pro"))));
    QCoro::waitFor(tracker->track(AnalyticsEvent::custom(QStringLiteral("note"), {{QStringLiteral("draft"), text}})));
    QCoro::waitFor(tracker->track(AnalyticsEvent::suggestionProcessingStarted(QStringLiteral("FIX_GRAMMAR"))));
    // The private text is also put inside an error message, because a message passed on whole
    // would carry it into the log.
    QCoro::waitFor(tracker->track(AnalyticsEvent::suggestionProcessingFailed(
        QStringLiteral("FIX_GRAMMAR"), QStringLiteral("cannot rewrite \"%1\"").arg(text))));
    QCoro::waitFor(tracker->track(AnalyticsEvent::errorOccurred(QStringLiteral("editor"), QStringLiteral("7"), text)));
    QCoro::waitFor(tracker->track(AnalyticsEvent::crashDetected(text)));
    QCoro::waitFor(tracker->flush());

    // The services got the data, so it was there to be logged.
    if (which != QLatin1String("console")) {
        QVERIFY(!f.poster->calls.isEmpty());
        QByteArray sent;
        for (const auto &call : f.poster->calls)
            sent += call.request.body;
        // The e-mail address is not looked for here, since what goes out need not hold it whole:
        // PostHog, for one, is sent an email_domain.
        QVERIFY(sent.contains(userId.toUtf8()));
        QVERIFY(sent.contains(text.toUtf8()));
    }
    // Without any lines the loop below would pass without having checked anything.
    QVERIFY(!log.lines().isEmpty());
    // The domain is searched for by itself as well, so logging just that part of the address would
    // also fail.
    for (const QString &line : log.lines())
        for (const QString &personal : {userId, email, QStringLiteral("quill-marker"), text})
            QVERIFY2(!line.contains(personal), qPrintable(line));
}

void QueueTest::postHogWithoutKey()
{
    Fixture f(QStringLiteral("posthog"));
    auto tracker =
        std::make_shared<PostHogTracker>(QString(), QStringLiteral("http://h"), test::configuration(), f.environment());
    test::LogCapture log;
    QCoro::waitFor(tracker->track(test::numbered(0)));
    // The properties are accepted and logged as updated, but without a key no identify is posted.
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("u"))));
    QCoro::waitFor(tracker->setEnabled(false));
    // The switch is looked at before the key: this event is skipped as disabled, while e0 was
    // skipped for the missing key.
    QCoro::waitFor(tracker->track(test::numbered(1)));
    QVERIFY(tracker->eventQueue().isEmpty());
    QCOMPARE(f.poster->calls.size(), 0);
    QCOMPARE(log.linesOf(QStringLiteral("PostHog")),
             (QStringList{"PostHog API key not configured, skipping event: e0", "User properties updated",
                          "PostHog tracker disabled", "Tracker disabled, skipping event: e1"}));
}

void QueueTest::postHogHost_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // Slashes at the end are removed however many there are, so that a path can be appended with a
    // single one. A path before them is kept.
    QTest::newRow("plain") << "https://ph.example"
                           << "https://ph.example";
    QTest::newRow("one slash") << "https://ph.example/"
                               << "https://ph.example";
    QTest::newRow("several") << "https://ph.example///"
                             << "https://ph.example";
    QTest::newRow("path kept") << "https://ph.example/ingest/"
                               << "https://ph.example/ingest";
}

void QueueTest::postHogHost()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    Fixture f(QStringLiteral("posthog"));
    PostHogTracker tracker(QStringLiteral("k"), given, test::configuration(), f.environment());
    QCOMPARE(tracker.host(), stored);
}

void QueueTest::postHogIdentify()
{
    Fixture f(QStringLiteral("posthog"));
    auto tracker = std::dynamic_pointer_cast<PostHogTracker>(f.make());
    test::LogCapture log;
    // Properties are posted at once as an identify request and do not wait for a flush.
    QCoro::waitFor(
        tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("user-7"), QStringLiteral("a@b.org"))));
    QCOMPARE(f.poster->calls.size(), 1);
    QCOMPARE(f.poster->calls[0].request.url.path(), QStringLiteral("/posthog/identify"));
    const QJsonObject body = f.poster->calls[0].json;
    QCOMPARE(body.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-7"));
    QCOMPARE(body.value(QStringLiteral("$set")).toObject().value(QStringLiteral("email_domain")).toString(),
             QStringLiteral("b.org"));
    QCOMPARE(body.value(QStringLiteral("$set_once")).toObject().keys(), QStringList{"first_seen"});
    // The result of the request is logged first and the general line last, which is why the checks
    // further down look at the first line.
    QCOMPARE(log.linesOf(QStringLiteral("PostHog")),
             (QStringList{"PostHog identify successful", "User properties updated"}));

    f.poster->defaults = FakePoster::status(500);
    log.clear();
    // Without a user id the identify falls back on the tracker's own distinct id.
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties()));
    QCOMPARE(f.poster->calls[1].json.value(QStringLiteral("distinct_id")).toString(), tracker->distinctId());
    QCOMPARE(log.linesOf(QStringLiteral("PostHog")).first(), QStringLiteral("PostHog identify returned status: 500"));

    f.poster->defaults = FakePoster::failing();
    log.clear();
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties()));
    QCOMPARE(log.linesOf(QStringLiteral("PostHog")).first(),
             QStringLiteral("Failed to send PostHog identify: Network error ConnectionRefusedError"));

    // Switched off, nothing leaves the machine.
    QCoro::waitFor(tracker->setEnabled(false));
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("u"))));
    // Still the three from above: one successful, one answered with 500 and one that failed.
    QCOMPARE(f.poster->calls.size(), 3);
    // The properties are remembered even while switched off; it is just the request that is left
    // out.
    QVERIFY(tracker->userProperties());
}

void QueueTest::postHogEventRecord()
{
    Fixture f(QStringLiteral("posthog"));
    auto tracker = std::dynamic_pointer_cast<PostHogTracker>(f.make());
    // The event brings its own $os on purpose. The tracker's value must win, so Linux is expected
    // below and not mine.
    QCoro::waitFor(
        tracker->track(AnalyticsEvent::custom(QStringLiteral("c"), {{QStringLiteral("$os"), QStringLiteral("mine")}})));
    QCoro::waitFor(tracker->flush());
    QJsonObject event = f.events(0).at(0).toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order of writing.
    QCOMPARE(event.keys(), (QStringList{"distinct_id", "event", "properties", "timestamp"}));
    QCOMPARE(event.value(QStringLiteral("distinct_id")).toString(), tracker->distinctId());
    QJsonObject props = event.value(QStringLiteral("properties")).toObject();
    QCOMPARE(props.value(QStringLiteral("$os")).toString(), QStringLiteral("Linux"));
    QCOMPARE(props.value(QStringLiteral("$lib")).toString(), QStringLiteral("quillderwaven-linux"));
    QVERIFY(!props.contains(QStringLiteral("$user_id")));
    QVERIFY(!props.contains(QStringLiteral("subscription_tier")));

    // A user id set later applies to events queued before; a put-back event keeps its time.
    f.poster->defaults = FakePoster::failing();
    QCoro::waitFor(tracker->track(test::numbered(1)));
    QCoro::waitFor(tracker->flush()); // identify is not involved: fails and comes back
    // Read from the failed upload, which is call 1, to be compared with the second attempt.
    const QString queuedAt = f.events(1).at(0).toObject().value(QStringLiteral("timestamp")).toString();
    f.poster->defaults = FakePoster::status(200);
    // This posts an identify of its own, so the event batch is the last call and not call 2.
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("user-9"))));
    QCoro::waitFor(tracker->flush());
    event = f.poster->calls.last().json.value(QStringLiteral("batch")).toArray().at(0).toObject();
    QCOMPARE(event.value(QStringLiteral("timestamp")).toString(), queuedAt);
    // The identity is filled in when the batch is sent, not when the event is queued. The
    // timestamp is the opposite: it belongs to the queued event and survives the failure.
    QCOMPARE(event.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-9"));
    props = event.value(QStringLiteral("properties")).toObject();
    QCOMPARE(props.value(QStringLiteral("$user_id")).toString(), QStringLiteral("user-9"));
    // No tier was given above, so this is the default of the user properties.
    QCOMPARE(props.value(QStringLiteral("subscription_tier")).toString(), QStringLiteral("free"));
}

void QueueTest::ga4Body()
{
    Fixture f(QStringLiteral("ga4"));
    auto tracker = f.make();
    // The event tries to set the engagement time to the text 5. The tracker's own number 100 must
    // replace it.
    QCoro::waitFor(tracker->track(
        AnalyticsEvent::custom(QStringLiteral("c"), {{QStringLiteral("engagement_time_msec"), QStringLiteral("5")}})));
    QCoro::waitFor(tracker->track(AnalyticsEvent::monitoringEnabled()));
    QCoro::waitFor(tracker->flush());
    QJsonObject body = f.poster->calls[0].json;
    QCOMPARE(body.keys(), (QStringList{"client_id", "events"}));
    QCOMPARE(f.params(0, 0).value(QStringLiteral("engagement_time_msec")), QJsonValue(100));
    QCOMPARE(f.params(0, 1).value(QStringLiteral("engagement_time_msec")), QJsonValue(100));
    // The event's own two parameters and the engagement time that is added on sending.
    QCOMPARE(f.params(0, 1).size(), 3);

    // Even an object without values makes user_properties appear, because the tracker fills in
    // facts about the device. Before this call the key was absent from the body.
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties()));
    QCoro::waitFor(tracker->track(AnalyticsEvent::monitoringEnabled()));
    QCoro::waitFor(tracker->flush());
    body = f.poster->calls[1].json;
    QCOMPARE(body.keys(), (QStringList{"client_id", "events", "user_properties"}));
    QCOMPARE(body.value(QStringLiteral("user_properties")).toObject().value(QStringLiteral("device_model")).toObject(),
             (QJsonObject{{QStringLiteral("value"), QStringLiteral("Linux")}}));
}

// The two functions below are still part of the run: the class declares them as slots, and their
// definitions may stand anywhere in this source.
QTEST_GUILESS_MAIN(QueueTest)
#include "tst_queue.moc"

// A build whose key, secret or host for a service is empty must not post anything to it (a
// relative URL, or a request the service can only refuse).
void QueueTest::unconfiguredServiceSendsNothing_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("secret"); // GA4 only
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("skipped"); // the line logged for a skipped event
    const QString host = QStringLiteral("http://127.0.0.1:9/x");
    QTest::newRow("ga4 no measurement id") << "ga4"
                                           << ""
                                           << "s" << host << "Google Analytics not configured";
    QTest::newRow("ga4 no secret") << "ga4"
                                   << "G-1"
                                   << "" << host << "Google Analytics not configured";
    QTest::newRow("ga4 no host") << "ga4"
                                 << "G-1"
                                 << "s"
                                 << ""
                                 << "Google Analytics not configured";
    QTest::newRow("posthog no key") << "posthog"
                                    << ""
                                    << "" << host << "PostHog API key not configured";
    QTest::newRow("posthog no host") << "posthog"
                                     << "k"
                                     << ""
                                     << ""
                                     << "PostHog host not configured";
    // Trimming the slashes leaves nothing, so this host must count as empty, which a check made
    // before the trimming would miss.
    QTest::newRow("posthog host of slashes") << "posthog"
                                             << "k"
                                             << ""
                                             << "//"
                                             << "PostHog host not configured";
    QTest::newRow("firebase no key") << "firebase"
                                     << ""
                                     << "" << host << "Firebase API key not configured";
    QTest::newRow("firebase no host") << "firebase"
                                      << "k"
                                      << ""
                                      << ""
                                      << "Firebase host not configured";
}

void QueueTest::unconfiguredServiceSendsNothing()
{
    QFETCH(QString, which);
    QFETCH(QString, key);
    QFETCH(QString, secret);
    QFETCH(QString, host);
    QFETCH(QString, skipped);
    // For Firebase the name merely selects the default reply of the poster; the tracker itself is
    // built below.
    Fixture f(which);
    std::shared_ptr<AnalyticsTracker> tracker;
    // The batch size of 1 makes each event reason enough for an upload, so nothing can stay
    // unnoticed because a batch was not full.
    if (which == QLatin1String("ga4"))
        tracker = std::make_shared<GoogleAnalyticsTracker>(key, secret, test::configuration(1), f.environment(), host);
    else if (which == QLatin1String("posthog"))
        tracker = std::make_shared<PostHogTracker>(key, host, test::configuration(1), f.environment());
    else
        tracker = std::make_shared<FirebaseTracker>(key, QStringLiteral("proj"), QStringLiteral("app"),
                                                    test::configuration(1), f.environment(), host);
    test::LogCapture log;
    QCoro::waitFor(tracker->initialize());
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("u"))));
    // Events of several kinds are tried, crashes and errors among them, since a tracker may send
    // some of them by another route than the rest.
    QCoro::waitFor(tracker->track(AnalyticsEvent::appLaunched()));
    QCoro::waitFor(tracker->track(AnalyticsEvent::textInjectionStarted(QStringLiteral("Mousepad"))));
    QCoro::waitFor(
        tracker->track(AnalyticsEvent::textInjectionSucceeded(QStringLiteral("Mousepad"), QStringLiteral("paste"))));
    QCoro::waitFor(tracker->track(AnalyticsEvent::crashDetected(QStringLiteral("boom"))));
    QCoro::waitFor(
        tracker->track(AnalyticsEvent::errorOccurred(QStringLiteral("d"), QStringLiteral("1"), QStringLiteral("m"))));
    QCoro::waitFor(tracker->flush());
    // Gives timers the chance to flush too, and the second flush() looks for anything left behind
    // by the first.
    f.sleeper.advance(60s);
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), 0);
    // Skipped events must not pile up either. The check applies to trackers with a shared queue;
    // for others the cast gives null and it is passed over.
    if (auto queued = std::dynamic_pointer_cast<QueuedEventTracker>(tracker))
        QVERIFY(queued->eventQueue().isEmpty());
    // For the first row the full line is "Google Analytics not configured, skipping event:
    // app_launched".
    QVERIFY(log.contains(skipped + QStringLiteral(", skipping event: app_launched")));
}
