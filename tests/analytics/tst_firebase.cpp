/*
 * Drives a FirebaseTracker through events and direct calls, with a fake poster, a fake clock and
 * temporary settings behind it, and checks the requests, log lines and stored values that come
 * out. A Fixture owns those three parts and builds trackers on them; the tests then read the
 * poster's recorded calls back through its helpers. Crashes leave a second trail, a list in the
 * settings, which the tests read to see what is still waiting to be sent. Some calls, such as
 * stopTrace, are not awaited, so tests that expect a request from them drain the event loop before
 * they look at the recorded calls. Tests with a matching _data function run once per row of that
 * table.
 */
#include "AnalyticsTestSupport.h"
#include "analytics/FirebaseTracker.h"
#include "analytics/QueuedEventTracker.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <limits>

using namespace qw;
using namespace std::chrono_literals;
using test::FakePoster;
using E = AnalyticsEvent;

// QTest passes the columns of a data table through Qt's meta-type system, so the event list used
// as a column in routing_data() has to be known there.
Q_DECLARE_METATYPE(QList<qw::AnalyticsEvent>)

class FirebaseTest : public QObject {
    Q_OBJECT
private slots:
    void routing_data();
    void routing();
    void traceDurations_data();
    void traceDurations();
    void traceAttributesAndCounters();
    void restartedTraceReplacesTheFirst();
    void stopWithoutStart();
    void metricUnits_data();
    void metricUnits();
    void responses_data();
    void responses();
    void withoutKey();
    void switchedOff();
    void crashUploadedOnceWhenItGetsThrough();
    void crashKeptUntilSent();
    void pendingCrashForms();
    void crashStoredDuringSendIsKept();
    void errorReportKeys();
    void initializeStoresStateAndSendsPending();
    void installationIdentifier();
    void measureOperations();
};

namespace {
// Trackers from make() get a raw pointer to the sleeper, so the fixture has to outlive them. The
// tests declare it before the tracker, which makes it the last of the two to be destroyed.
struct Fixture {
    test::TempSettings settings;
    test::FakeSleeper sleeper;
    std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();

    // Success is the starting reply. A test that needs another one changes poster->defaults before
    // the call in question, even after the tracker has been made.
    Fixture() { poster->defaults = FakePoster::status(200); }
    // Trackers made by one fixture share its poster, clock and settings. A second make() can
    // therefore play the next run of the application: it finds what the first tracker stored, and
    // its requests are appended to the same call list.
    std::shared_ptr<FirebaseTracker> make(QString key = QStringLiteral("fb-key"), bool enabled = true,
                                          bool debug = false)
    {
        return std::make_shared<FirebaseTracker>(
            key, QStringLiteral("proj"), QStringLiteral("app-1"), test::configuration(20, 30.0, debug, enabled),
            AnalyticsEnvironment{poster, &sleeper, settings.settings}, QStringLiteral("http://127.0.0.1:9/firebase"));
    }
    // Sorts a recorded request by its path, which starts with the /firebase prefix of the base
    // address given in make(). An unknown path is returned in full, so a failed comparison shows
    // where the request went.
    QString kind(int call) const
    {
        const QString path = poster->calls.at(call).request.url.path();
        if (path == QLatin1String("/firebase/v0/performance/proj"))
            return QStringLiteral("performance");
        if (path == QLatin1String("/firebase/v0/proj/crashes"))
            return QStringLiteral("crashes");
        if (path == QLatin1String("/firebase/v0/proj/errors"))
            return QStringLiteral("errors");
        return QStringLiteral("other:") + path;
    }
    // Reads the first entry of the "traces" array. If the body has none, the JSON lookups give an
    // empty object and the comparison fails without a crash. The call index itself must exist, so
    // most callers check the number of calls first.
    QJsonObject trace(int call) const
    {
        return poster->calls.at(call).json.value(QStringLiteral("traces")).toArray().at(0).toObject();
    }
    // Crashes still waiting to be sent. A missing key reads as an empty list, so tests that must
    // know the key itself is gone ask contains() as well.
    QVariantList pending() const { return settings.settings->value(FirebaseTracker::kPendingCrashesKey).toList(); }
};

// Awaits the events one after another, since a stop event has to find the trace its start event
// opened. The drain at the end lets uploads finish that were started but not awaited.
void run(AnalyticsTracker &t, const QList<AnalyticsEvent> &events)
{
    for (const auto &e : events)
        QCoro::waitFor(t.track(e));
    test::drainEvents();
}
} // namespace

// Each row lists the events in the order they are tracked, the names of the traces still running
// afterwards, and the kinds of request made, in order.
void FirebaseTest::routing_data()
{
    QTest::addColumn<QList<AnalyticsEvent>>("events");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QStringList>("requests");
    const QString type = QStringLiteral("rewrite");
    const QString app = QStringLiteral("Mousepad");
    // The trace name is built from the type: "rewrite" gives "suggestion_rewrite". Starting a
    // trace sends nothing by itself.
    QTest::newRow("suggestion start") << QList{E::suggestionProcessingStarted(type)}
                                      << QStringList{"suggestion_rewrite"} << QStringList{};
    QTest::newRow("suggestion completed")
        << QList{E::suggestionProcessingStarted(type), E::suggestionProcessingCompleted(type, 1.5)} << QStringList{}
        << QStringList{"performance"};
    // A failure ends the trace just as a completion does, so it also produces one performance
    // request and leaves nothing running.
    QTest::newRow("suggestion failed") << QList{E::suggestionProcessingStarted(type),
                                                E::suggestionProcessingFailed(type, QStringLiteral("cancelled"))}
                                       << QStringList{} << QStringList{"performance"};
    // The type is matched with case: "Rewrite" does not end the trace opened for "rewrite", so
    // that one stays active and nothing is sent.
    QTest::newRow("other type does not stop")
        << QList{E::suggestionProcessingStarted(type), E::suggestionProcessingCompleted(QStringLiteral("Rewrite"), 1)}
        << QStringList{"suggestion_rewrite"} << QStringList{};
    QTest::newRow("injection succeeded") << QList{E::textInjectionStarted(app),
                                                  E::textInjectionSucceeded(app, QStringLiteral("injection_service"))}
                                         << QStringList{} << QStringList{"performance"};
    QTest::newRow("injection failed") << QList{E::textInjectionStarted(app),
                                               E::textInjectionFailed(app, QStringLiteral("x"))}
                                      << QStringList{} << QStringList{"performance"};
    // Two launches still leave a single "app_startup" trace, because a start under a name in use
    // replaces the earlier one. Launch events alone never end it, hence no request.
    QTest::newRow("launch") << QList{E::appLaunched(), E::appLaunched()} << QStringList{"app_startup"} << QStringList{};
    QTest::newRow("error") << QList{E::errorOccurred(QStringLiteral("d"), QStringLiteral("1"), QStringLiteral("m"))}
                           << QStringList{} << QStringList{"errors"};
    QTest::newRow("crash") << QList{E::crashDetected(QStringLiteral("boom"))} << QStringList{}
                           << QStringList{"crashes"};
    QTest::newRow("metric") << QList{E::performanceMetric(QStringLiteral("m"), 3, QStringLiteral("ms"))}
                            << QStringList{} << QStringList{"performance"};
    // Events the tracker has no use for. The row must begin with suggestionAccepted, because
    // routing() recognises it by that first event.
    QTest::newRow("ignored") << QList{E::suggestionAccepted(type), E::custom(QStringLiteral("c"), {}),
                                      E::appTerminated(), E::selectedTextDetected(app, 4),
                                      E::teamJoined(QStringLiteral("t"))}
                             << QStringList{} << QStringList{};
}

void FirebaseTest::routing()
{
    QFETCH(QList<AnalyticsEvent>, events);
    QFETCH(QStringList, active);
    QFETCH(QStringList, requests);
    Fixture f;
    auto tracker = f.make();
    test::LogCapture log;
    run(*tracker, events);
    QCOMPARE(tracker->activeTraces().keys(), active);
    QStringList kinds;
    for (int i = 0; i < f.poster->calls.size(); ++i)
        kinds << f.kind(i);
    QCOMPARE(kinds, requests);
    // Just the "ignored" row starts with this event. For it the tracker must also stay silent in
    // the log; the other rows are free to write lines.
    if (events.first().kind() == E::Kind::suggestionAccepted)
        QCOMPARE(log.linesOf(QStringLiteral("Firebase")), QStringList{});
}

void FirebaseTest::traceDurations_data()
{
    QTest::addColumn<double>("given"); // NaN: measured
    QTest::addColumn<bool>("sent");
    QTest::addColumn<qint64>("duration");
    // The test lets 1500 ms pass on the fake clock, so a measured trace gives exactly 1500.
    QTest::newRow("measured") << std::nan("") << true << qint64(1500);
    // Given durations are in seconds and are sent as whole milliseconds: 0.0004 s is 0.4 ms and
    // becomes 0, while -2.0 s passes through as -2000.
    QTest::newRow("given fraction") << 0.0004 << true << qint64(0);
    QTest::newRow("given negative") << -2.0 << true << qint64(-2000);
    QTest::newRow("given infinite") << double(INFINITY) << false << qint64(0);
    // 1e300 seconds would be 1e303 milliseconds, far beyond the largest qint64 (about 9.2e18).
    // Such a trace is dropped, like an infinite one, since no valid number could be sent.
    QTest::newRow("too large") << 1e300 << false << qint64(0);
}

void FirebaseTest::traceDurations()
{
    QFETCH(double, given);
    QFETCH(bool, sent);
    QFETCH(qint64, duration);
    Fixture f;
    auto tracker = f.make();
    test::LogCapture log;
    tracker->startTrace(QStringLiteral("t"));
    f.sleeper.advance(1500ms);
    // A given duration wins over the measured one. The clock has moved 1500 ms in every row, yet
    // the 0.0004 row expects 0.
    tracker->stopTrace(QStringLiteral("t"), std::isnan(given) ? std::nullopt : std::optional<double>(given));
    test::drainEvents();
    if (!sent) {
        QCOMPARE(f.poster->calls.size(), 0);
        QVERIFY(log.contains(QStringLiteral("Dropped trace t: its duration cannot be sent")));
        return;
    }
    QCOMPARE(f.poster->calls.size(), 1);
    const QJsonObject t = f.trace(0);
    QCOMPARE(t.value(QStringLiteral("duration")).toInteger(), duration);
    QCOMPARE(t.value(QStringLiteral("name")).toString(), QStringLiteral("t"));
    const qint64 start = t.value(QStringLiteral("start_time")).toInteger();
    // Thirteen digits means milliseconds since the epoch; seconds would have ten. The start time
    // is compared with the real clock, unlike the duration, so it gets a minute of tolerance.
    QCOMPARE(QString::number(start).size(), 13);
    QVERIFY(qAbs(start - QDateTime::currentMSecsSinceEpoch()) < 60'000);
    QCOMPARE(t.value(QStringLiteral("attributes")).toObject(), QJsonObject());
    QCOMPARE(t.value(QStringLiteral("counters")).toObject(), QJsonObject());
    const QJsonObject body = f.poster->calls[0].json;
    // QJsonObject returns its keys sorted, so the expected names are in alphabetical order.
    // Comparing the whole list also catches an added field.
    QCOMPARE(body.keys(), (QStringList{"app_id", "app_version", "device_model", "os_version", "traces"}));
    QCOMPARE(body.value(QStringLiteral("device_model")).toString(), QStringLiteral("Linux"));
    // The API key must not show up in the address. traceAttributesAndCounters() checks that it
    // travels in a header.
    QCOMPARE(f.poster->calls[0].request.url.query(), QString());
}

void FirebaseTest::traceAttributesAndCounters()
{
    Fixture f;
    auto tracker = f.make();
    tracker->startTrace(QStringLiteral("t"), {{QStringLiteral("a"), QStringLiteral("1")}});
    tracker->setTraceAttribute(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("2"));
    // Increments under one name add up, here 2 + 3 = 5.
    tracker->incrementCounter(QStringLiteral("t"), QStringLiteral("n"), 2);
    tracker->incrementCounter(QStringLiteral("t"), QStringLiteral("n"), 3);
    // The counter is put at the top of the qint64 range first. One more would overflow, which is
    // undefined for signed integers in C++, so the value has to stay at the maximum.
    tracker->incrementCounter(QStringLiteral("t"), QStringLiteral("big"), std::numeric_limits<qint64>::max());
    tracker->incrementCounter(QStringLiteral("t"), QStringLiteral("big"), 1); // saturates
    // Counting on a trace that is not running must do no harm: the first request checked below is
    // still the one for "t".
    tracker->incrementCounter(QStringLiteral("missing"), QStringLiteral("n"), 1);
    // The third argument is the error text. An empty string still counts as given and yields an
    // "error" attribute with the value "", whereas traceDurations() leaves the argument out and
    // expects no attributes.
    tracker->stopTrace(QStringLiteral("t"), 1.0, QString());
    test::drainEvents();
    const QJsonObject t = f.trace(0);
    QCOMPARE(t.value(QStringLiteral("attributes")).toObject(), (QJsonObject{{"a", "1"}, {"b", "2"}, {"error", ""}}));
    QCOMPARE(t.value(QStringLiteral("counters")).toObject().value(QStringLiteral("n")).toInteger(), 5);
    QCOMPARE(t.value(QStringLiteral("counters")).toObject().value(QStringLiteral("big")).toInteger(),
             std::numeric_limits<qint64>::max());
    // The headers are compared as a list, so their order and number matter too.
    QCOMPARE(
        f.poster->calls[0].request.headers,
        (QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "application/json"}, {"X-Goog-Api-Key", "fb-key"}}));
}

void FirebaseTest::restartedTraceReplacesTheFirst()
{
    Fixture f;
    auto tracker = f.make();
    tracker->startTrace(QStringLiteral("t"));
    f.sleeper.advance(1000ms);
    // The second start discards the first trace without sending it. The stop therefore measures
    // 250 ms, not 1250, and there is one request in total.
    tracker->startTrace(QStringLiteral("t"));
    f.sleeper.advance(250ms);
    tracker->stopTrace(QStringLiteral("t"));
    test::drainEvents();
    QCOMPARE(f.poster->calls.size(), 1);
    QCOMPARE(f.trace(0).value(QStringLiteral("duration")).toInteger(), 250);
}

void FirebaseTest::stopWithoutStart()
{
    Fixture f;
    auto tracker = f.make();
    // Capturing begins after make(), so anything logged while the tracker is built stays out of
    // the exact list compared at the end.
    test::LogCapture log;
    tracker->stopTrace(QStringLiteral("never"));
    tracker->startTrace(QStringLiteral("t"));
    // reset() forgets running traces. The stop that follows gets the same "Trace not found" line
    // as a name that was never started.
    QCoro::waitFor(tracker->reset());
    tracker->stopTrace(QStringLiteral("t"));
    QCOMPARE(f.poster->calls.size(), 0);
    QCOMPARE(log.linesOf(QStringLiteral("Firebase")), (QStringList{"Trace not found: never", "Started trace: t",
                                                                   "Firebase tracker reset", "Trace not found: t"}));
}

// The metric's value is converted to milliseconds according to its unit: 1.5 s gives 1500, 2 min
// gives 120000, 4000 us gives 4. A unit that is not a time gives a duration of 0, and the number
// survives in the "value" attribute. That text keeps a decimal for whole numbers, as in "250.0".
void FirebaseTest::metricUnits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("valueText");
    QTest::newRow("milliseconds") << 250.0 << "ms" << qint64(250) << "250.0";
    QTest::newRow("seconds") << 1.5 << "s" << qint64(1500) << "1.5";
    QTest::newRow("minutes") << 2.0 << "min" << qint64(120000) << "2.0";
    QTest::newRow("microseconds") << 4000.0 << "us" << qint64(4) << "4000.0";
    QTest::newRow("not a time") << 7.0 << "bytes" << qint64(0) << "7.0";
}

void FirebaseTest::metricUnits()
{
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(qint64, duration);
    QFETCH(QString, valueText);
    Fixture f;
    auto tracker = f.make();
    QCoro::waitFor(tracker->track(E::performanceMetric(QStringLiteral("load"), value, unit)));
    QCOMPARE(f.poster->calls.size(), 1);
    const QJsonObject t = f.trace(0);
    QCOMPARE(t.value(QStringLiteral("name")).toString(), QStringLiteral("load"));
    QCOMPARE(t.value(QStringLiteral("duration")).toInteger(), duration);
    QCOMPARE(t.value(QStringLiteral("attributes")).toObject(), (QJsonObject{{"unit", unit}, {"value", valueText}}));
    // A metric is sent as a trace of its own and leaves none running.
    QVERIFY(tracker->activeTraces().isEmpty());
}

void FirebaseTest::responses_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("status"); // -1: transport failure
    QTest::addColumn<QString>("line");
    QTest::newRow("perf 200") << "perf" << 200 << "Performance trace recorded successfully";
    QTest::newRow("perf 204") << "perf" << 204 << "Performance trace recorded successfully";
    // Success means 200 or 204. Other codes, even 201 from the same success range, are logged as a
    // returned status.
    QTest::newRow("perf 201") << "perf" << 201 << "Firebase Performance returned status: 201";
    QTest::newRow("perf 500") << "perf" << 500 << "Firebase Performance returned status: 500";
    QTest::newRow("perf failure") << "perf" << -1
                                  << "Failed to send performance data: Network error ConnectionRefusedError";
    QTest::newRow("crash 204") << "crash" << 204 << "Crash report sent successfully";
    QTest::newRow("crash 201") << "crash" << 201 << "Crashlytics returned status: 201";
    QTest::newRow("crash failure") << "crash" << -1
                                   << "Failed to send crash report: Network error ConnectionRefusedError";
    QTest::newRow("error 200") << "error" << 200 << "Error report sent successfully";
    QTest::newRow("error 500") << "error" << 500 << "Crashlytics returned status: 500";
    QTest::newRow("error failure") << "error" << -1
                                   << "Failed to send error report: Network error ConnectionRefusedError";
}

void FirebaseTest::responses()
{
    QFETCH(QString, what);
    QFETCH(int, status);
    QFETCH(QString, line);
    Fixture f;
    auto tracker = f.make();
    // The reply is set after the tracker exists and is used by the next request. A negative status
    // in the table selects a transport failure, which has no HTTP status at all.
    f.poster->defaults = status < 0 ? FakePoster::failing() : FakePoster::status(status);
    test::LogCapture log;
    if (what == QLatin1String("perf"))
        QCoro::waitFor(tracker->recordMetric(QStringLiteral("m"), 1, QStringLiteral("s")));
    else if (what == QLatin1String("crash"))
        QCoro::waitFor(tracker->recordCrash(QStringLiteral("boom")));
    else
        QCoro::waitFor(tracker->recordError(QStringLiteral("d"), QStringLiteral("2"), QStringLiteral("m")));
    // The list must match completely, so each outcome logs one line and nothing more.
    QCOMPARE(log.linesOf(QStringLiteral("Firebase")), QStringList{line});
}

void FirebaseTest::withoutKey()
{
    Fixture f;
    auto tracker = f.make(QString());
    test::LogCapture log;
    // Without a key, track() drops the event and says so. The direct calls below send nothing
    // either, but they add no such line; starting a trace still works locally and logs as usual.
    run(*tracker, {E::suggestionProcessingStarted(QStringLiteral("x"))});
    tracker->startTrace(QStringLiteral("t"));
    tracker->stopTrace(QStringLiteral("t"));
    QCoro::waitFor(tracker->recordMetric(QStringLiteral("m"), 1, QStringLiteral("s")));
    QCoro::waitFor(tracker->recordError(QStringLiteral("d"), QStringLiteral("1"), QStringLiteral("m")));
    QCoro::waitFor(tracker->recordCrash(QStringLiteral("boom")));
    QCoro::waitFor(tracker->flush());
    test::drainEvents();
    QCOMPARE(f.poster->calls.size(), 0);
    QCOMPARE(log.linesOf(QStringLiteral("Firebase")),
             (QStringList{"Firebase API key not configured, skipping event: suggestion_processing_started",
                          "Started trace: t"}));
    // A crash that could not be sent is kept for a later run.
    QCOMPARE(f.pending().size(), 1);

    // Both reasons to skip apply here, no key and switched off. The expected line shows that being
    // switched off is checked first.
    auto off = f.make(QString(), false);
    log.clear();
    run(*off, {E::appLaunched()});
    QCOMPARE(log.linesOf(QStringLiteral("Firebase")), QStringList{"Tracker disabled, skipping event: app_launched"});
}

void FirebaseTest::switchedOff()
{
    Fixture f;
    auto tracker = f.make();
    run(*tracker, {E::suggestionProcessingStarted(QStringLiteral("x"))});
    QCoro::waitFor(tracker->setEnabled(false));
    // Events are dropped while the tracker is off. The completion does not end the running trace,
    // and this crash is not stored, so the single pending entry found below comes from the direct
    // recordCrash() call.
    run(*tracker, {E::suggestionProcessingCompleted(QStringLiteral("x"), 1), E::crashDetected(QStringLiteral("c"))});
    QVERIFY(tracker->activeTraces().contains(QStringLiteral("suggestion_x")));
    QCOMPARE(f.poster->calls.size(), 0);
    // Nothing leaves the machine while off, kept crashes included.
    QCoro::waitFor(tracker->recordCrash(QStringLiteral("direct")));
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), 0);
    QCOMPARE(f.pending().size(), 1);
    // Switching on again and flushing sends the kept crash once and takes it off the list.
    QCoro::waitFor(tracker->setEnabled(true));
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), 1);
    QVERIFY(f.pending().isEmpty());
}

void FirebaseTest::crashUploadedOnceWhenItGetsThrough()
{
    Fixture f;
    auto tracker = f.make();
    // The middle property is unset and must be missing from custom_keys, not sent as an empty
    // value.
    QCoro::waitFor(
        tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("u1"), std::nullopt, QStringLiteral("pro"))));
    QCoro::waitFor(tracker->track(E::crashDetected(QStringLiteral("boom"))));
    QCOMPARE(f.poster->calls.size(), 1);
    // A crash that got through is no longer pending, and its settings key is gone rather than left
    // with an empty list. That is why the flush() below finds nothing to send a second time.
    QVERIFY(!f.settings.settings->contains(FirebaseTracker::kPendingCrashesKey));
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.poster->calls.size(), 1);

    const QJsonObject body = f.poster->calls[0].json;
    QCOMPARE(body.keys(),
             (QStringList{"app_id", "app_version", "build_number", "custom_keys", "disk_usage", "installation_id",
                          "memory_usage", "os_version", "reason", "stack_trace", "timestamp"}));
    QCOMPARE(body.value(QStringLiteral("custom_keys")).toObject(),
             (QJsonObject{{"user_id", "u1"}, {"subscription_tier", "pro"}}));
    QCOMPARE(body.value(QStringLiteral("reason")).toString(), QStringLiteral("boom"));
    QCOMPARE(body.value(QStringLiteral("installation_id")).toString(), tracker->installationId());
    // Memory and disk figures depend on the machine running the test, so they only have to be
    // positive.
    QVERIFY(body.value(QStringLiteral("memory_usage")).toInteger() > 0);
    QVERIFY(body.value(QStringLiteral("disk_usage")).toInteger() > 0);
    QVERIFY(body.value(QStringLiteral("stack_trace")).toString().contains(QLatin1Char('\n')));
    // The expected form is UTC with whole seconds and a closing Z.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                .match(body.value(QStringLiteral("timestamp")).toString())
                .hasMatch());
}

void FirebaseTest::crashKeptUntilSent()
{
    Fixture f;
    auto tracker = f.make();
    f.poster->defaults = FakePoster::status(500);
    QCoro::waitFor(tracker->recordCrash(QStringLiteral("boom")));
    QCOMPARE(f.pending().size(), 1);
    const QVariantMap entry = f.pending().at(0).toMap();
    QCOMPARE(entry.keys(), (QStringList{"reason", "stackTrace", "timestamp", "userInfo"}));
    // The time is stored as seconds in a double. The cast below cuts the fraction, because the
    // timestamp that is sent later has none.
    QCOMPARE(entry.value(QStringLiteral("timestamp")).typeId(), QMetaType::Double);
    const qint64 crashedAt = qint64(entry.value(QStringLiteral("timestamp")).toDouble());

    // A second failed attempt must neither lose the entry nor add a copy of it.
    f.poster->defaults = FakePoster::failing();
    QCoro::waitFor(tracker->flush());
    QCOMPARE(f.pending().size(), 1);

    // The next launch finds it on disk and sends it with the moment of the crash.
    f.settings.reopen();
    f.poster->defaults = FakePoster::status(204);
    auto next = f.make();
    QCoro::waitFor(next->initialize());
    // The three requests are the first attempt answered with 500, the flush that failed, and the
    // one from initialize(). The last is at index 2.
    QCOMPARE(f.poster->calls.size(), 3);
    const QString ts = f.poster->calls[2].json.value(QStringLiteral("timestamp")).toString();
    QCOMPARE(QDateTime::fromString(ts, Qt::ISODate).toSecsSinceEpoch(), crashedAt);
    QVERIFY(!f.settings.settings->contains(FirebaseTracker::kPendingCrashesKey));
}

void FirebaseTest::pendingCrashForms()
{
    Fixture f;
    auto tracker = f.make();
    // Three stored entries lead to two requests. The first is complete; its 1700000000.5 seconds
    // are sent as 22:13:20Z, without the half second.
    const QVariantMap valid{
        {"timestamp", 1700000000.5}, {"reason", "a"}, {"stackTrace", "s"}, {"userInfo", QVariantMap{{"k", "v"}}}};
    // An entry without a stack trace cannot be reported. It is skipped and still removed from the
    // list, so it does not come back at every launch.
    const QVariantMap noStack{{"timestamp", 1700000000.0}, {"reason", "b"}};
    // The value 3 is not a string, so the user info is unusable. The crash is sent all the same,
    // with empty custom_keys.
    const QVariantMap badInfo{
        {"timestamp", 1700000000.0}, {"reason", "c"}, {"stackTrace", "s"}, {"userInfo", QVariantMap{{"k", 3}}}};
    f.settings.settings->setValue(FirebaseTracker::kPendingCrashesKey, QVariantList{valid, noStack, badInfo});
    QCoro::waitFor(tracker->sendPendingCrashes());
    QCOMPARE(f.poster->calls.size(), 2);
    QCOMPARE(f.poster->calls[0].json.value(QStringLiteral("custom_keys")).toObject(), (QJsonObject{{"k", "v"}}));
    QCOMPARE(f.poster->calls[0].json.value(QStringLiteral("timestamp")).toString(),
             QStringLiteral("2023-11-14T22:13:20Z"));
    QCOMPARE(f.poster->calls[1].json.value(QStringLiteral("custom_keys")).toObject(), QJsonObject());
    QVERIFY(!f.settings.settings->contains(FirebaseTracker::kPendingCrashesKey));

    // A value of another form is left alone, and replaced by the next stored crash.
    f.settings.settings->setValue(FirebaseTracker::kPendingCrashesKey, QStringLiteral("junk"));
    QCoro::waitFor(tracker->sendPendingCrashes());
    QCOMPARE(f.poster->calls.size(), 2);
    QCOMPARE(f.settings.settings->value(FirebaseTracker::kPendingCrashesKey).toString(), QStringLiteral("junk"));
    // The failing status keeps the new crash on the list, where it can be counted. With a success
    // it would be removed again at once.
    f.poster->defaults = FakePoster::status(500);
    QCoro::waitFor(tracker->recordCrash(QStringLiteral("new")));
    QCOMPARE(f.pending().size(), 1);
}

void FirebaseTest::crashStoredDuringSendIsKept()
{
    Fixture f;
    auto tracker = f.make();
    const QVariantMap a{{"timestamp", 1700000000.0}, {"reason", "a"}, {"stackTrace", "s"}, {"userInfo", QVariantMap{}}};
    f.settings.settings->setValue(FirebaseTracker::kPendingCrashesKey, QVariantList{a});
    // Held requests stay unanswered until release(), which makes two uploads overlap. Both calls
    // run up to their request before returning, so two are waiting here.
    f.poster->defaults = FakePoster::held();
    auto sending = tracker->sendPendingCrashes();
    auto crash = tracker->recordCrash(QStringLiteral("b"));
    QCOMPARE(f.poster->heldCount(), 2);
    f.poster->release(FakePoster::status(200));
    QVERIFY(sending.isReady());
    // The first upload has succeeded and may remove just the crash it sent. Clearing the whole
    // list, or writing back the copy read before "b" was stored, would lose "b".
    QCOMPARE(f.pending().size(), 1);
    QCOMPARE(f.pending().at(0).toMap().value(QStringLiteral("reason")).toString(), QStringLiteral("b"));
    // The upload of "b" fails, so its entry stays for a later attempt.
    f.poster->release(FakePoster::failing());
    QVERIFY(crash.isReady());
    QCOMPARE(f.pending().size(), 1);
}

void FirebaseTest::errorReportKeys()
{
    Fixture f;
    auto tracker = f.make();
    QCoro::waitFor(tracker->recordError(QStringLiteral("net"), QStringLiteral("-1009"), QStringLiteral("offline")));
    QCOMPARE(f.poster->calls[0].json.value(QStringLiteral("custom_keys")).toObject(),
             (QJsonObject{{"error_domain", "net"}, {"error_code", "-1009"}}));
    QCOMPARE(f.poster->calls[0].json.value(QStringLiteral("reason")).toString(), QStringLiteral("offline"));
    QCoro::waitFor(
        tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("u"), std::nullopt, QStringLiteral("pro"))));
    QCoro::waitFor(tracker->recordError(QStringLiteral("net"), QStringLiteral("1"), QStringLiteral("m")));
    // An error report takes over the user id but not the subscription tier, which crash reports do
    // carry.
    QCOMPARE(f.poster->calls[1].json.value(QStringLiteral("custom_keys")).toObject(),
             (QJsonObject{{"error_domain", "net"}, {"error_code", "1"}, {"user_id", "u"}}));
    QVERIFY(!f.settings.settings->contains(FirebaseTracker::kPendingCrashesKey));
}

void FirebaseTest::initializeStoresStateAndSendsPending()
{
    Fixture f;
    // There is no userInfo in this entry, and it is sent nonetheless. Of the optional looking
    // parts, the stack trace is the one pendingCrashForms() shows to be required.
    const QVariantMap a{{"timestamp", 1700000000.0}, {"reason", "a"}, {"stackTrace", "s"}};
    f.settings.settings->setValue(FirebaseTracker::kPendingCrashesKey, QVariantList{a});

    // Switched off at the start: the kept crash stays on this machine.
    auto off = f.make(QStringLiteral("fb-key"), false);
    QCoro::waitFor(off->initialize());
    QCOMPARE(f.poster->calls.size(), 0);
    QCOMPARE(f.pending().size(), 1);

    auto tracker = f.make();
    test::LogCapture log;
    QCoro::waitFor(tracker->initialize());
    // Sending the kept crash may log more lines afterwards, so the comparison stops at the first
    // three.
    QCOMPARE(log.linesOf(QStringLiteral("Firebase")).mid(0, 3),
             (QStringList{"Firebase tracker initialized", "Project ID: proj",
                          QStringLiteral("Installation ID: ") + tracker->installationId()}));
    const QVariantMap state = f.settings.settings->value(FirebaseTracker::kLastAppStateKey).toMap();
    QCOMPARE(state.keys(), (QStringList{"appVersion", "buildNumber", "osVersion", "timestamp"}));
    QCOMPARE(f.poster->calls.size(), 1);
    QCOMPARE(f.kind(0), QStringLiteral("crashes"));
    QVERIFY(f.pending().isEmpty());
}

void FirebaseTest::installationIdentifier()
{
    Fixture f;
    // This tracker is gone at the end of the statement. The identifier can reach the next one only
    // through the settings.
    const QString id = f.make()->installationId();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(id).hasMatch());
    f.settings.reopen();
    auto again = f.make();
    QCOMPARE(again->installationId(), id);
    // reset() clears running traces but keeps the identifier, so the installation stays the same
    // one.
    QCoro::waitFor(again->reset());
    QCOMPARE(f.settings.settings->value(FirebaseTracker::kInstallationIdKey).toString(), id);
    // Anything but an identifier under the key is replaced, never sent.
    f.settings.settings->setValue(FirebaseTracker::kInstallationIdKey, QStringLiteral("not-a-uuid"));
    const QString replaced = f.make()->installationId();
    QVERIFY(replaced != QLatin1String("not-a-uuid") && replaced != id);
    QVERIFY(isIdentifierText(replaced));
    // The new identifier is also written back; otherwise each start would produce another.
    QCOMPARE(f.settings.settings->value(FirebaseTracker::kInstallationIdKey).toString(), replaced);
}

// Waits for a task that is expected to throw, because co_await rethrows the task's exception in
// the waiting coroutine. Exceptions other than Error pass on to the caller. The task is moved into
// this coroutine and lives as long as it does, while the flag is a plain pointer and must outlive
// it.
static QCoro::Task<> expectFailure(QCoro::Task<int> task, bool *failed)
{
    try {
        co_await std::move(task);
    } catch (const Error &) {
        *failed = true;
    }
}

void FirebaseTest::measureOperations()
{
    Fixture f;
    auto tracker = f.make();
    // The caller gets the operation's own result back, and the trace is sent on the side.
    QCOMPARE(tracker->measureNow(QStringLiteral("sync"), [] { return 7; }), 7);
    test::drainEvents();
    QCOMPARE(f.poster->calls.size(), 1);
    QCOMPARE(f.trace(0).value(QStringLiteral("name")).toString(), QStringLiteral("sync"));

    auto *sleeper = &f.sleeper;
    // Captures of a coroutine lambda live in the lambda object, not in the coroutine. The pointer
    // is read before the first suspension, so the rest of the body does not depend on that object.
    auto waiting = tracker->measure<int>(QStringLiteral("async"), [sleeper]() -> QCoro::Task<int> {
        co_await sleeper->sleep(300ms);
        co_return 1;
    });
    // The fake sleeper is also the tracker's clock. Advancing it wakes the operation and makes the
    // measured duration exactly 300.
    f.sleeper.advance(300ms);
    test::drainEvents();
    QVERIFY(waiting.isReady());
    QCOMPARE(f.trace(1).value(QStringLiteral("duration")).toInteger(), 300);

    bool failed = false;
    auto failing = expectFailure(tracker->measure<int>(QStringLiteral("bad"),
                                                       []() -> QCoro::Task<int> {
                                                           // The co_return below is never reached, but it makes
                                                           // this lambda a coroutine. Without it the exception
                                                           // would leave the call directly instead of being
                                                           // carried by the returned task.
                                                           throw Error(QStringLiteral("broken"));
                                                           co_return 0;
                                                       }),
                                 &failed);
    test::drainEvents();
    QVERIFY(failed);
    // The failure reaches the caller and the trace is still sent, with the exception's text as its
    // "error" attribute.
    QCOMPARE(f.trace(2).value(QStringLiteral("attributes")).toObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("broken"));
}

// Provides a main() with an event loop but no display. The class is declared in a source file, so
// the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(FirebaseTest)
#include "tst_firebase.moc"
