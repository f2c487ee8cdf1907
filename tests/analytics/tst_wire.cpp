/*
 * Drives the real HTTP trackers and poster against a local server and checks what arrives there,
 * down to paths, queries, headers and JSON bodies. Most tests build their own Wire, call a tracker
 * through QCoro::waitFor, and then read the recorded requests back from the sinks. Server and
 * trackers share one thread, so a request is answered only while an event loop runs, which waitFor
 * and the QTRY macros provide. Other tests cover error statuses, refused and silent connections,
 * secrets kept out of logs and of the recorded listing, and the on/off switch of the manager.
 */
#include "AnalyticsTestSupport.h"
#include "analytics/AnalyticsManager.h"
#include "analytics/FirebaseTracker.h"
#include "analytics/GoogleAnalyticsTracker.h"
#include "analytics/PostHogTracker.h"
#include "core/Constants.h"
#include "devserver/AnalyticsSinks.h"
#include "support/LogCapture.h"

#include <QCoroNetworkReply>
#include <QHttpServer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace qw;
using namespace std::chrono_literals;
using Sink = devserver::AnalyticsSinks::Sink;

namespace {
// The +, & and = are there on purpose: left unescaped in a query string, they would change its
// meaning or split it into more items.
const QString kSecret = QStringLiteral("Se+cr&et=Zz");
const QString kPostHogKey = QStringLiteral("phc_wire_key");
const QString kFirebaseKey = QStringLiteral("fb_wire_key");

// The development backend's sinks on a server of our own, and trackers pointed at it.
struct Wire {
    // Members are destroyed in reverse order, so the server goes before the sinks registered on
    // it. Keep sinks declared above server.
    devserver::AnalyticsSinks sinks;
    QHttpServer server;
    quint16 port = 0;
    test::TempSettings settings;
    // Time for the trackers is faked, so a timed flush happens only when a test advances this
    // sleeper, not because a test ran slowly.
    test::FakeSleeper sleeper;
    // The real poster, shared by the trackers made here, so requests go through actual sockets
    // rather than a stub.
    std::shared_ptr<AnalyticsPoster> poster = std::make_shared<AnalyticsPosterImpl>();

    Wire()
    {
        // Routes are in place before the server listens, so no request can meet a server without
        // them. Port 0 lets the system pick a free port, which keeps parallel runs from clashing;
        // a failed listen leaves port at 0.
        sinks.registerRoutes(server);
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    // Hands out the raw address of sleeper, so a Wire has to outlive its trackers. The tests get
    // this by declaring the Wire first.
    AnalyticsEnvironment environment() { return {poster, &sleeper, settings.settings}; }
    // An empty host means the local sink under /ga4; transportFailure passes its own host to reach
    // a dead port instead.
    std::shared_ptr<GoogleAnalyticsTracker> ga4(const QString &host = {})
    {
        return std::make_shared<GoogleAnalyticsTracker>(QStringLiteral("G-WIRE"), kSecret, test::configuration(),
                                                        environment(), host.isEmpty() ? origin() + "/ga4" : host);
    }
    std::shared_ptr<PostHogTracker> postHog()
    {
        // The host ends in a slash here, unlike the other two. The test expects /posthog/batch, so
        // joining the path must not produce a double slash.
        return std::make_shared<PostHogTracker>(kPostHogKey, origin() + "/posthog/", test::configuration(),
                                                environment());
    }
    std::shared_ptr<FirebaseTracker> firebase()
    {
        return std::make_shared<FirebaseTracker>(kFirebaseKey, QStringLiteral("quillderwaven-prod"),
                                                 QStringLiteral("app-9"), test::configuration(), environment(),
                                                 origin() + "/firebase");
    }
};

// Looks for the raw keys and also for the start of the percent-encoded secret, since a logged URL
// would show Se%2Bcr instead of Se+cr. The parameter name api_secret counts as a leak too, which
// catches a logged query string whatever its value looks like.
bool noSecretIn(const QStringList &lines)
{
    for (const QString &l : lines)
        if (l.contains(kSecret) || l.contains(QStringLiteral("Se%2Bcr")) || l.contains(kPostHogKey) ||
            l.contains(kFirebaseKey) || l.contains(QStringLiteral("api_secret")))
            return false;
    return true;
}

// Takes the URL by value because a coroutine parameter held by reference could dangle once the
// caller's temporary is gone. The manager lives in the coroutine frame and so stays alive across
// the co_await.
QCoro::Task<QByteArray> fetch(QUrl url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    co_await reply;
    const QByteArray data = reply->readAll();
    reply->deleteLater();
    co_return data;
}
} // namespace

class WireTest : public QObject {
    Q_OBJECT
private slots:
    // A tracker that goes cancels its flush loop; it ends on a posted wake-up, delivered here.
    void cleanup() { QCoreApplication::sendPostedEvents(); }

    void sinksFollowTheBuildSettings();
    void ga4();
    void nonSuccessStatus_data();
    void nonSuccessStatus();
    void postHogBatchAndIdentify();
    void firebaseTraceAndReports();
    void transportFailure();
    void requestTimeout();
    void recordedRequestsMaskSecrets();
    void switchedOffNothingReachesAnySink();
};

// Ties the sink routes to the configured hosts: if a host's path changed without the matching
// prefix, a development build would post to a route that nobody serves.
void WireTest::sinksFollowTheBuildSettings()
{
    const auto p = devserver::AnalyticsSinks::Prefixes::fromBuildSettings();
    QCOMPARE(p.ga4, QUrl(config::ga4Host()).path());
    QCOMPARE(p.postHog, QUrl(config::postHogHost()).path());
    QCOMPARE(p.firebase, QUrl(config::firebaseHost()).path());
    // The defaults reach the development backend on loopback.
    QCOMPARE(QUrl(config::ga4Host()).host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(QUrl(config::ga4Host()).port(), config::devServerPort());
}

void WireTest::ga4()
{
    Wire w;
    // Port 0 means listen failed; stopping here gives a clearer failure than refused connections
    // later.
    QVERIFY(w.port);
    auto tracker = w.ga4();
    QCoro::waitFor(tracker->setUserProperties(AnalyticsUserProperties(QStringLiteral("user-1"))));
    // Both events wait in the queue until the flush below, which is why exactly one request with
    // two events is expected.
    QCoro::waitFor(tracker->track(AnalyticsEvent::selectedTextDetected(QStringLiteral("Mousepad"), 42)));
    QCoro::waitFor(tracker->track(AnalyticsEvent::suggestionProcessingCompleted(QStringLiteral("rewrite"), 1.5)));
    test::LogCapture log;
    QCoro::waitFor(tracker->flush());

    const auto got = w.sinks.received(Sink::ga4);
    QCOMPARE(got.size(), 1);
    const auto &r = got[0];
    QCOMPARE(r.path, QStringLiteral("/ga4/mp/collect"));
    QCOMPARE(r.query.queryItemValue(QStringLiteral("measurement_id")), QStringLiteral("G-WIRE"));
    // Proves the escaping together with the item count below. Unescaped, api_secret=Se+cr&et=Zz
    // would be read as api_secret plus a separate item et, giving three items instead of two.
    QCOMPARE(r.query.queryItemValue(QStringLiteral("api_secret"), QUrl::FullyDecoded), kSecret);
    QCOMPARE(r.query.queryItems().size(), 2);
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));

    const QJsonObject body = r.json.object();
    QCOMPARE(body.value(QStringLiteral("client_id")).toString(), tracker->clientId());
    QCOMPARE(body.value(QStringLiteral("user_id")).toString(), QStringLiteral("user-1"));
    QCOMPARE(body.value(QStringLiteral("user_properties"))
                 .toObject()
                 .value(QStringLiteral("device_model"))
                 .toObject()
                 .value(QStringLiteral("value"))
                 .toString(),
             QStringLiteral("Linux"));
    const QJsonArray events = body.value(QStringLiteral("events")).toArray();
    QCOMPARE(events.size(), 2);
    const QJsonObject first = events[0].toObject();
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("selected_text_detected"));
    const QJsonObject params = first.value(QStringLiteral("params")).toObject();
    // Checked on the raw bytes because parsed JSON would not tell 42 from 42.0; the number has to
    // be written as an integer.
    QVERIFY(r.body.contains("\"text_length\":42"));
    QCOMPARE(params.value(QStringLiteral("application")).toString(), QStringLiteral("Mousepad"));
    QCOMPARE(params.value(QStringLiteral("engagement_time_msec")).toInteger(), 100);
    QCOMPARE(params.value(QStringLiteral("event_category")).toString(), QStringLiteral("text_detection"));
    QCOMPARE(events[1]
                 .toObject()
                 .value(QStringLiteral("params"))
                 .toObject()
                 .value(QStringLiteral("duration_seconds"))
                 .toDouble(),
             1.5);
    QCOMPARE(log.linesOf(QStringLiteral("GoogleAnalytics")), QStringList{"Successfully sent 2 events to GA4"});
}

// An HTTP error status is an answer, not a transport failure: logged, batch dropped.
void WireTest::nonSuccessStatus_data()
{
    QTest::addColumn<bool>("ga4");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    // A 2xx answer is not enough by itself: 200 is reported as unexpected for GA4, and so is 204
    // for PostHog.
    QTest::newRow("ga4 200") << true << 200 << "GA4 returned status code: 200";
    QTest::newRow("ga4 500") << true << 500 << "GA4 returned status code: 500";
    QTest::newRow("posthog 204") << false << 204 << "PostHog returned status code: 204";
    QTest::newRow("posthog 400") << false << 400 << "PostHog returned status code: 400";
}

void WireTest::nonSuccessStatus()
{
    QFETCH(bool, ga4);
    QFETCH(int, status);
    QFETCH(QString, line);
    Wire w;
    // The sink is set before the flush, so the first and only upload already gets this status.
    w.sinks.setStatus(ga4 ? Sink::ga4 : Sink::postHogBatch, status);
    std::shared_ptr<QueuedEventTracker> tracker;
    if (ga4)
        tracker = w.ga4();
    else
        tracker = w.postHog();
    QCoro::waitFor(tracker->track(AnalyticsEvent::appLaunched()));
    test::LogCapture log;
    QCoro::waitFor(tracker->flush());
    QCOMPARE(log.linesOf(ga4 ? QStringLiteral("GoogleAnalytics") : QStringLiteral("PostHog")), QStringList{line});
    // The queue is empty although the service refused the batch, so it will not be sent again.
    // Compare transportFailure, where the event stays queued.
    QVERIFY(tracker->eventQueue().isEmpty());
}

void WireTest::postHogBatchAndIdentify()
{
    Wire w;
    auto tracker = w.postHog();
    for (int i = 0; i < 3; ++i)
        QCoro::waitFor(tracker->track(test::numbered(i)));
    // Flushing first puts the three events in one batch. The identify request comes from
    // setUserProperties and is recorded in a sink of its own.
    QCoro::waitFor(tracker->flush());
    QCoro::waitFor(tracker->setUserProperties(
        AnalyticsUserProperties(std::nullopt, QStringLiteral("ann@example.org"), QStringLiteral("pro"))));

    const auto batch = w.sinks.received(Sink::postHogBatch);
    QCOMPARE(batch.size(), 1);
    QCOMPARE(batch[0].path, QStringLiteral("/posthog/batch"));
    QCOMPARE(batch[0].header("Content-Type"), QByteArray("application/json"));
    QVERIFY(batch[0].query.isEmpty());
    const QJsonObject body = batch[0].json.object();
    // QJsonObject returns its keys sorted, so the expected list is in that order, and comparing
    // whole lists also fails on an unexpected extra key.
    QCOMPARE(body.keys(), (QStringList{"api_key", "batch"}));
    QCOMPARE(body.value(QStringLiteral("api_key")).toString(), kPostHogKey);
    const QJsonArray events = body.value(QStringLiteral("batch")).toArray();
    QCOMPARE(events.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject e = events[i].toObject();
        QCOMPARE(e.value(QStringLiteral("event")).toString(), QStringLiteral("e%1").arg(i));
        // No user id was given, so events and the identify request both have to carry the
        // tracker's own distinct id, which is what links them to one person.
        QCOMPARE(e.value(QStringLiteral("distinct_id")).toString(), tracker->distinctId());
        QVERIFY(QDateTime::fromString(e.value(QStringLiteral("timestamp")).toString(), Qt::ISODate).isValid());
        const QJsonObject props = e.value(QStringLiteral("properties")).toObject();
        QCOMPARE(props.keys(),
                 (QStringList{"$lib", "$lib_version", "$os", "$os_version", "event_category", "timestamp"}));
        QCOMPARE(props.value(QStringLiteral("$os")).toString(), QStringLiteral("Linux"));
        QCOMPARE(props.value(QStringLiteral("$lib_version")).toString(), config::appVersion());
    }

    const auto identify = w.sinks.received(Sink::postHogIdentify);
    QCOMPARE(identify.size(), 1);
    const QJsonObject id = identify[0].json.object();
    QCOMPARE(id.keys(), (QStringList{"$set", "$set_once", "api_key", "distinct_id"}));
    QCOMPARE(id.value(QStringLiteral("distinct_id")).toString(), tracker->distinctId());
    const QJsonObject set = id.value(QStringLiteral("$set")).toObject();
    QCOMPARE(set.value(QStringLiteral("email_domain")).toString(), QStringLiteral("example.org"));
    QCOMPARE(set.value(QStringLiteral("subscription_tier")).toString(), QStringLiteral("pro"));
    // Only the domain of the mail address may leave the machine. The raw body is searched so that
    // the local part is found in whichever field it might turn up.
    QVERIFY(!identify[0].body.contains("ann@"));
    for (const auto &v : set)
        QVERIFY(v.isString());
    QCOMPARE(id.value(QStringLiteral("$set_once")).toObject().keys(), QStringList{"first_seen"});
}

void WireTest::firebaseTraceAndReports()
{
    Wire w;
    auto tracker = w.firebase();
    // A start and a failure for the same application make one trace: the name comes from the
    // application and the failure reason becomes its error attribute.
    QCoro::waitFor(tracker->track(AnalyticsEvent::textInjectionStarted(QStringLiteral("Mousepad"))));
    QCoro::waitFor(tracker->track(
        AnalyticsEvent::textInjectionFailed(QStringLiteral("Mousepad"), QStringLiteral("no_element_info"))));
    // Polls with the event loop running, so the trace may arrive after track has returned. The
    // crash and error reports below are compared at once, so those must have arrived by the time
    // track finishes.
    QTRY_COMPARE(w.sinks.received(Sink::firebasePerformance).size(), 1);
    const auto perf = w.sinks.received(Sink::firebasePerformance)[0];
    QCOMPARE(perf.path, QStringLiteral("/firebase/v0/performance/quillderwaven-prod"));
    QCOMPARE(perf.header("X-Goog-Api-Key"), kFirebaseKey.toUtf8());
    QCOMPARE(perf.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject payload = perf.json.object();
    QCOMPARE(payload.value(QStringLiteral("app_id")).toString(), QStringLiteral("app-9"));
    const QJsonObject trace = payload.value(QStringLiteral("traces")).toArray().at(0).toObject();
    QCOMPARE(trace.value(QStringLiteral("name")).toString(), QStringLiteral("text_injection_Mousepad"));
    QCOMPARE(trace.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("no_element_info"));

    QCoro::waitFor(tracker->track(AnalyticsEvent::crashDetected(QStringLiteral("boom"))));
    QCoro::waitFor(tracker->track(
        AnalyticsEvent::errorOccurred(QStringLiteral("net"), QStringLiteral("-1"), QStringLiteral("m"))));
    const auto crashes = w.sinks.received(Sink::firebaseCrashes);
    QCOMPARE(crashes.size(), 1);
    QCOMPARE(crashes[0].path, QStringLiteral("/firebase/v0/quillderwaven-prod/crashes"));
    QCOMPARE(crashes[0].json.object().value(QStringLiteral("reason")).toString(), QStringLiteral("boom"));
    QCOMPARE(crashes[0].json.object().value(QStringLiteral("installation_id")).toString(), tracker->installationId());
    const auto errors = w.sinks.received(Sink::firebaseErrors);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].path, QStringLiteral("/firebase/v0/quillderwaven-prod/errors"));
    QCOMPARE(errors[0]
                 .json.object()
                 .value(QStringLiteral("custom_keys"))
                 .toObject()
                 .value(QStringLiteral("error_code"))
                 .toString(),
             QStringLiteral("-1"));
    // The crash got through at once, so it is not kept for a second upload.
    QVERIFY(!w.settings.settings->contains(FirebaseTracker::kPendingCrashesKey));
}

void WireTest::transportFailure()
{
    Wire w;
    QTcpServer closed;
    // Listening and closing again yields a port that was free a moment ago, so connecting to it is
    // refused at once. The number is read before close, because a closed server reports port 0.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    auto tracker = w.ga4(origin + "/ga4");
    auto firebase = std::make_shared<FirebaseTracker>(kFirebaseKey, QStringLiteral("p"), QStringLiteral("a"),
                                                      test::configuration(), w.environment(), origin + "/firebase");
    QCoro::waitFor(tracker->track(AnalyticsEvent::appLaunched()));
    test::LogCapture log;
    QCoro::waitFor(tracker->flush());
    QCoro::waitFor(firebase->recordError(QStringLiteral("d"), QStringLiteral("1"), QStringLiteral("m")));
    // The message names the address without its query, since for GA4 the query carries the secret.
    QCOMPARE(log.linesOf(QStringLiteral("GoogleAnalytics")),
             QStringList{QStringLiteral(
                             "Failed to send events to GA4: Network error ConnectionRefusedError (%1/ga4/mp/collect)")
                             .arg(origin)});
    QCOMPARE(
        log.linesOf(QStringLiteral("Firebase")),
        QStringList{QStringLiteral(
                        "Failed to send error report: Network error ConnectionRefusedError (%1/firebase/v0/p/errors)")
                        .arg(origin)});
    QVERIFY(noSecretIn(log.lines()));
    // Nothing was delivered, so the event stays in the queue for a later flush.
    QCOMPARE(tracker->eventQueue().size(), 1);
}

void WireTest::requestTimeout()
{
    // Accepts the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // Accepted sockets are kept but never written to, so the client sees an open connection and
    // has to run into its own timeout.
    QList<QTcpSocket *> sockets;
    connect(&silent, &QTcpServer::newConnection, this, [&] { sockets.append(silent.nextPendingConnection()); });
    AnalyticsPosterImpl poster(100ms);
    QString failure;
    // Poster, URL and output pointer are passed as parameters instead of captured: parameters live
    // in the coroutine frame, while captures live in the lambda object and are lost if it goes
    // first. If post does not throw, failure stays empty and the check below fails.
    auto post = [](AnalyticsPosterImpl &p, QUrl url, QString *out) -> QCoro::Task<> {
        AnalyticsRequest request{url, {{"Content-Type", "application/json"}}, "{}"};
        try {
            co_await p.post(std::move(request));
        } catch (const AnalyticsTransportError &e) {
            *out = e.description();
        }
    };
    QCoro::waitFor(
        post(poster, QUrl(QStringLiteral("http://127.0.0.1:%1/x?api_secret=zz").arg(silent.serverPort())), &failure));
    // A timeout shows up as a cancelled operation, because the request is aborted from the
    // client's side.
    QVERIFY2(failure.startsWith(QStringLiteral("Network error OperationCanceledError")), qPrintable(failure));
    QVERIFY(!failure.contains(QStringLiteral("zz")));
    // The default is compared as a constant, since waiting for it would take a whole minute; the
    // timeout itself is tried with 100 ms above.
    QCOMPARE(AnalyticsPosterImpl::kRequestTimeout, 60000ms);
}

void WireTest::recordedRequestsMaskSecrets()
{
    Wire w;
    auto ga4 = w.ga4();
    QCoro::waitFor(ga4->track(AnalyticsEvent::appLaunched()));
    QCoro::waitFor(ga4->flush());
    auto postHog = w.postHog();
    QCoro::waitFor(postHog->track(AnalyticsEvent::appLaunched()));
    QCoro::waitFor(postHog->flush());
    // The temporary tracker lives until the end of the full expression, so it outlasts the waitFor
    // that uses it.
    QCoro::waitFor(w.firebase()->recordError(QStringLiteral("d"), QStringLiteral("1"), QStringLiteral("m")));

    const QByteArray page = QCoro::waitFor(fetch(QUrl(w.origin() + "/analytics/received")));
    const QJsonArray all = QJsonDocument::fromJson(page).array();
    QCOMPARE(all.size(), 3);
    // Entries are in sending order, and each service carries its key in a different place: GA4 in
    // the query, PostHog in the body, Firebase in a header. Masking has to cover all three.
    QCOMPARE(all[0].toObject().value(QStringLiteral("query")).toObject().value(QStringLiteral("api_secret")).toString(),
             QStringLiteral("<masked>"));
    QCOMPARE(all[1].toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("api_key")).toString(),
             QStringLiteral("<masked>"));
    QCOMPARE(all[2]
                 .toObject()
                 .value(QStringLiteral("headers"))
                 .toObject()
                 .value(QStringLiteral("X-Goog-Api-Key"))
                 .toString(),
             QStringLiteral("<masked>"));
    // Searching the whole page catches a key that is masked in its usual field but repeated in
    // another.
    QVERIFY(!page.contains(kSecret.toUtf8()) && !page.contains(kPostHogKey.toUtf8()) &&
            !page.contains(kFirebaseKey.toUtf8()));
}

// Supplies main with a QCoreApplication, enough for networking and event loops without a display.
// The moc include that follows is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(WireTest)
#include "tst_wire.moc"

// The stored switch off: the three trackers are registered and told, and no request reaches
// any of the services' sinks, whatever is tracked or flushed. Switched on, the same calls
// reach all three; off again (as the settings page does), nothing more.
void WireTest::switchedOffNothingReachesAnySink()
{
    Wire w;
    // Stored before the manager is constructed, as isEnabled is checked right after construction,
    // before initialize.
    w.settings.settings->setValue(AnalyticsManager::kEnabledKey, false);
    AnalyticsManager manager(
        w.settings.settings,
        [&w](TrackerType type) -> std::shared_ptr<AnalyticsTracker> {
            switch (type) {
            case TrackerType::googleAnalytics: return w.ga4();
            case TrackerType::postHog: return w.postHog();
            case TrackerType::firebase: return w.firebase();
            case TrackerType::console: break;
            }
            return nullptr;
        },
        &w.sleeper);
    QVERIFY(!manager.isEnabled());
    QCoro::waitFor(manager.initialize());
    QCOMPARE(manager.activeTrackerCount(), 3);
    // Every kind of upload: batched events, a performance trace, a crash and an error report,
    // the user's properties (identify) and the closing flush.
    auto everything = [&] {
        QCoro::waitFor(manager.track(AnalyticsEvent::textInjectionStarted(QStringLiteral("Mousepad"))));
        QCoro::waitFor(manager.track(
            AnalyticsEvent::textInjectionFailed(QStringLiteral("Mousepad"), QStringLiteral("no_element_info"))));
        QCoro::waitFor(manager.track(AnalyticsEvent::crashDetected(QStringLiteral("boom"))));
        QCoro::waitFor(manager.track(
            AnalyticsEvent::errorOccurred(QStringLiteral("net"), QStringLiteral("-1"), QStringLiteral("m"))));
        QCoro::waitFor(manager.trackPerformance(QStringLiteral("launch"), 12.5));
        QCoro::waitFor(
            manager.updateUserProperties(QStringLiteral("u-1"), std::nullopt, QStringLiteral("pro"), std::nullopt));
        QCoro::waitFor(manager.flush());
        // Moves the fake clock on so that timed flushes get their chance too; the flush after it
        // runs the event loop once more, giving such uploads time to arrive.
        w.sleeper.advance(std::chrono::minutes(5)); // the trackers' own flush timers
        QCoro::waitFor(manager.flush());
    };
    everything();
    // The shutdown path is tried as well, since it could send leftovers that the ordinary calls
    // had held back.
    manager.finishBeforeQuit(500ms);
    // On failure the recorded requests are printed as JSON, which shows at once what slipped
    // through.
    QVERIFY2(w.sinks.received().isEmpty(),
             qPrintable(QString::fromUtf8(QJsonDocument(w.sinks.receivedAsJson()).toJson())));

    QCoro::waitFor(manager.setEnabled(true));
    // This run guards the first half against passing for the wrong reason: the sinks would also
    // stay empty if the trackers were wired wrongly.
    everything();
    QTRY_VERIFY(!w.sinks.received(Sink::ga4).isEmpty());
    QTRY_VERIFY(!w.sinks.received(Sink::postHogBatch).isEmpty());
    QTRY_VERIFY(!w.sinks.received(Sink::firebasePerformance).isEmpty());

    QCoro::waitFor(manager.setEnabled(false));
    // Reads the value from reopened settings instead of asking the manager, so the switch must
    // have been stored and not just changed in memory.
    QCOMPARE(w.settings.reopen()->value(AnalyticsManager::kEnabledKey).toBool(), false);
    // The enabled run has left requests behind, so the final check compares counts instead of
    // expecting empty sinks.
    const qsizetype before = w.sinks.received().size();
    everything();
    manager.finishBeforeQuit(500ms);
    QCOMPARE(w.sinks.received().size(), before);
}
