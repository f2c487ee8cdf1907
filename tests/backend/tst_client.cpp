// The HTTP client: status mapping over a real socket, refresh-once, logging.
#include "backend/AuthState.h"
#include "backend/IdentityProvider.h"
#include "backend/NetworkManager.h"
#include "support/LogCapture.h"
#include "support/AwaitTask.h"
#include "support/MemorySecretBackend.h"

#include <QCoroTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace qw;
using namespace std::chrono_literals;

namespace {

// Answers every connection with exactly the bytes it is given (or nothing at all).
class RawHttpServer : public QObject {
public:
    // While this is unset, requests are read and left unanswered. The time-out row of
    // statusMapping relies on that silence.
    std::optional<QByteArray> reply;
    bool keepOpen = false; // a peer that stalls after its bytes
    // Collects the bytes of every read on every connection and is not cleared, so an empty value
    // proves that no request bytes arrived at all.
    QByteArray lastRequest;
    // listen() gets no port, so the system picks a free one and url() reads it back. The head is
    // looked for in the collected bytes rather than in a single read, because a request may arrive
    // in several pieces.
    RawHttpServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    lastRequest += socket->readAll();
                    if (reply && lastRequest.contains("\r\n\r\n")) {
                        socket->write(*reply);
                        if (!keepOpen)
                            socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()); }
    QTcpServer server;
};

// Answers each request with a head and then one byte of its body every `every` (never all of
// it), or nothing at all when `every` is zero; tells when the client closed the connection.
class TricklingServer : public QObject {
public:
    // Read when a request arrives, so a test sets it before sending. Zero means the request is
    // counted but gets no answer.
    std::chrono::milliseconds every{50};
    int requests = 0;
    int closedByClient = 0;
    // The server never closes a socket itself, so each disconnected signal means the other side
    // ended the connection, and that is what closedByClient counts.
    TricklingServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // Each connection needs its own buffer, otherwise pieces of two requests could be
                // joined. It lives as long as its socket and is freed by the destroyed signal.
                auto *buffer = new QByteArray;
                connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++closedByClient;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (!buffer->contains("\r\n\r\n") || buffer->isEmpty())
                        return;
                    // Requests are counted by their heads. If a short body such as "{}" arrives
                    // after this, it stays in the buffer without a blank line and so isn't counted
                    // as another request.
                    buffer->clear();
                    ++requests;
                    if (every.count() == 0)
                        return;
                    // The declared length is far out of reach: at one byte every 50 ms, 100000
                    // bytes would take 5000 seconds. The client therefore has to end the exchange
                    // itself.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                    // The timer is a child of the socket, so the dripping stops when the socket is
                    // deleted after a disconnect.
                    auto *drip = new QTimer(socket);
                    connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                    drip->start(every);
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()); }
    QTcpServer server;
};

// The body's real size becomes the Content-Length, so these answers are always consistent; rows
// that need a wrong length write their bytes by hand. `extra` goes in before the blank line, so
// each header in it must end with its own "\r\n".
QByteArray httpAnswer(int status, const QByteArray &body, const QByteArray &extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Whatever\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra +
           "\r\n" + body;
}

// A transport that answers by the bearer it sees: `valid` gets 200, anything else 401.
class FakeTransport final : public HttpTransport {
public:
    // Matches the access token "new" that FakeRenewal hands out. A request with "Bearer old" is
    // refused and its repeat after a renewal is accepted.
    QString validBearer = QStringLiteral("Bearer new");
    // When set, it decides every reply and validBearer is ignored.
    std::function<HttpReply(const HttpRequest &)> answer;
    // Filled before send() first suspends, so it also counts requests still waiting for their
    // reply, in the order they were sent.
    QList<HttpRequest> requests;
    QCoro::Task<HttpReply> send(HttpRequest request) override
    {
        requests << request;
        co_await QCoro::sleepFor(1ms); // lets concurrent callers interleave
        if (answer)
            co_return answer(request);
        if (request.value("Authorization") == validBearer)
            co_return HttpReply{"{\"ok\":true}", {200, {}}};
        co_return HttpReply{"{\"detail\":\"expired\"}", {401, {}}};
    }
};

// Stands in for the provider and succeeds unless told otherwise. `refuse` is checked before
// `fail`, so it wins if both are set. The two throw different error types, and the tests show the
// difference: after `refuse` the same refresh token is not tried again, after `fail` it is.
class FakeRenewal final : public TokenRenewalClient {
public:
    // Raised on entry, so failed renewals count too.
    int calls = 0;
    bool fail = false;
    bool refuse = false; // the provider's own refusal (invalid_grant)
    QCoro::Task<RenewedTokens> renew(QString refreshToken) override
    {
        ++calls;
        lastRefreshToken = refreshToken;
        // Much longer than the 1 ms of FakeTransport, so refusals of requests started together
        // arrive while the first renewal is still running. Without this delay the shared-renewal
        // tests could pass or fail by timing.
        co_await QCoro::sleepFor(20ms);
        if (refuse)
            throw IdentityProviderError(IdentityProviderError::Kind::providerRefused, "refresh refused");
        if (fail)
            throw Error("refresh refused");
        // The refresh token changes along with the access token, so a test can tell whether both
        // were stored.
        co_return RenewedTokens{QStringLiteral("new"), QStringLiteral("rotated")};
    }
    QString lastRefreshToken;
};

// Builds a full set of stored credentials. With withRefresh false the refresh token keeps its
// default, which noRefreshTokenPosts uses as a session that cannot be renewed.
UserAPIResponse credentials(const QString &access, bool withRefresh = true)
{
    UserAPIResponse r;
    r.id = "auth0|u1";
    r.firstName = "Ada";
    r.lastName = "L";
    r.accessToken = access;
    if (withRefresh)
        r.refreshToken = "refresh-1";
    // A fixed time in UTC, so a value read back from the keychain can be compared with a freshly
    // built one.
    r.createdAt = r.updatedAt = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    return r;
}

} // namespace

// The keychain and its in-memory backend live as long as the test object, while init() rebuilds
// the renewal, refresh manager, transport and client for each test and data row. Tests of the
// session logic use `client` over FakeTransport; tests of the wire build their own
// NetworkManagerImpl over HttpTransportImpl and a local server.
class ClientTest : public QObject {
    Q_OBJECT
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    // Members are initialised in the order they are declared: the store needs `secrets`, and the
    // keychain below needs the store, so this order must stay.
    KeychainStore store{secrets, "QuillderWaven-test"};
    std::shared_ptr<KeychainManagerImpl> keychain = std::make_shared<KeychainManagerImpl>(store);
    std::shared_ptr<FakeRenewal> renewal;
    std::shared_ptr<TokenRefreshManager> refresh;
    std::shared_ptr<FakeTransport> transport;
    std::shared_ptr<NetworkManagerImpl> client;

    // This address is only given to the fake transport, so nothing has to listen there.
    // responseLogging matches the same URL in the log, so the two must change together.
    HttpRequest request(const QString &bearer = "Bearer old")
    {
        HttpRequest r(QUrl("http://127.0.0.1:9/tussock/api/v2/profiles/"));
        r.setMethod("GET");
        r.setValue(bearer, "Authorization");
        return r;
    }

private slots:
    // Qt Test runs this before each test function and each data row. A new refresh manager starts
    // without the memory of earlier renewals, and saving the credentials again overwrites what the
    // previous test left in the shared keychain: access token "old", refresh token "refresh-1".
    void init()
    {
        renewal = std::make_shared<FakeRenewal>();
        // The lambda holds its own shared pointer, so the manager keeps using the fake of its own
        // test, the one whose counters the test reads.
        refresh = std::make_shared<TokenRefreshManager>(keychain, [r = renewal] { return r; });
        transport = std::make_shared<FakeTransport>();
        client = std::make_shared<NetworkManagerImpl>(transport, keychain, refresh);
        qw::test::awaitTask(keychain->saveUserCredentials(credentials("old")));
    }

    void statusMapping_data();
    void statusMapping();
    void exchangeEndsWhenNotWanted_data();
    void exchangeEndsWhenNotWanted();
    void statusDecidesOverFakeTransport_data();
    void statusDecidesOverFakeTransport();
    void crossHostRedirectNotFollowed();
    void responseLogging_data();
    void responseLogging();
    void bodyCutShortOrTooLarge_data();
    void bodyCutShortOrTooLarge();
    void refreshThenRepeat_data();
    void refreshThenRepeat();
    void threeConcurrentRefusalsRenewOnce();
    void secondRefusalPostsOnce();
    void repeatFailingOtherwiseIsItself();
    void renewalFailureReachesEveryone();
    void refusedRefreshTokenIsNotSentAgain();
    void storedTokenNewerThanSentIsReused();
    void noRefreshTokenPosts();
    void nonAuthErrorNoRenewal();
    void closedAfterReadingIsNotSentAgain_data();
    void closedAfterReadingIsNotSentAgain();
};

namespace {
// Reads each request whole, then closes the connection without a word, as a backend that
// fails after acting on it; counts the requests that reached it.
class CloseAfterReadingServer : public QObject {
public:
    int requests = 0;
    CloseAfterReadingServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // Owned by the readyRead handler that captures it, so it goes away with the
                // connection to its socket.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // The whole body must be in before the request counts as received. For the
                    // PATCH row the body has 19 bytes, so the buffer must reach end + 4 + 19,
                    // where 4 is the blank line that ends the head. Without a Content-Length the
                    // body counts as empty and the head alone is enough.
                    const QRegularExpressionMatch length = QRegularExpression(QStringLiteral("Content-Length: *(\\d+)"),
                                                                              QRegularExpression::CaseInsensitiveOption)
                                                               .match(QString::fromLatin1(buffer->left(end)));
                    if (buffer->size() < end + 4 + (length.hasMatch() ? length.captured(1).toLongLong() : 0))
                        return;
                    ++requests;
                    buffer->clear();
                    // Closes without sending a byte, so the client cannot know whether the request
                    // was acted on. Sending it again could carry it out twice.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/tussock/api/v2/suggestions").arg(server.serverPort());
    }
    QTcpServer server;
};
} // namespace

// All rows use methods that may change something on the server. The row without a body is there
// because it takes another path: no body and no Content-Type are set on the request.
void ClientTest::closedAfterReadingIsNotSentAgain_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("an analysis (POST)") << "POST" << QByteArray(R"({"text":"t","suggestionType":"simplify"})");
    QTest::newRow("POST without a body") << "POST" << QByteArray();
    QTest::newRow("PATCH") << "PATCH" << QByteArray(R"({"isEnabled":false})");
}

void ClientTest::closedAfterReadingIsNotSentAgain()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    CloseAfterReadingServer backend;
    // A real transport over a socket, with the keychain and refresh manager of init(). send() is
    // called directly, so a repeat could not come from the token refresh.
    NetworkManagerImpl real(std::make_shared<HttpTransportImpl>(), keychain, refresh);
    HttpRequest r{QUrl(backend.url())};
    r.setMethod(method);
    if (!body.isEmpty()) {
        r.setBody(body);
        r.setValue("application/json", "Content-Type");
    }
    try {
        test::awaitTask(real.send(r));
        QFAIL("the exchange should fail");
    } catch (const NetworkError &e) {
        // Only the start is compared, as the rest is the transport's own wording. There is no
        // status because no answer came.
        QVERIFY2(e.description().startsWith(QStringLiteral("Connection failed: ")), qPrintable(e.description()));
        QVERIFY(!e.statusCode());
    }
    // Anything sent again would have arrived by now: the failure came after the last attempt.
    QCoreApplication::processEvents();
    QCOMPARE(backend.requests, 1);
}

// `error` is the expected start of the description. The rows sit on the edges of the success
// range, 299 and 300, and include codes without a name of their own, such as 418 and 599, which
// get the general "HTTP Error".
void ClientTest::statusMapping_data()
{
    QTest::addColumn<int>("status"); // -1 refused, -2 time-out
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: success
    QTest::newRow("200") << 200 << QByteArray("{\"a\":1}") << "";
    QTest::newRow("204 empty") << 204 << QByteArray() << "";
    QTest::newRow("299") << 299 << QByteArray("x") << "";
    QTest::newRow("300") << 300 << QByteArray("x") << "[300] HTTP Error";
    QTest::newRow("401") << 401 << QByteArray("no") << "[401] Unauthorized";
    QTest::newRow("403") << 403 << QByteArray("no") << "[403] Forbidden";
    QTest::newRow("404") << 404 << QByteArray("{\"detail\":\"gone\"}") << "[404] Not Found";
    QTest::newRow("418") << 418 << QByteArray("tea") << "[418] HTTP Error";
    QTest::newRow("500") << 500 << QByteArray("oops") << "[500] Internal Server Error";
    QTest::newRow("599") << 599 << QByteArray("x") << "[599] HTTP Error";
    QTest::newRow("refused") << -1 << QByteArray() << "Connection failed: ";
    QTest::newRow("time-out") << -2 << QByteArray() << "Connection failed: ";
}

void ClientTest::statusMapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    RawHttpServer raw;
    // Taken before the server may be closed below, because the port can no longer be read from a
    // server that has stopped listening.
    QString url = raw.url();
    if (status == -1) {
        raw.server.close(); // nothing listens on that port any more
    } else if (status >= 0) {
        raw.reply = httpAnswer(status, body);
    }
    NetworkManagerImpl real(std::make_shared<HttpTransportImpl>(), keychain, refresh);
    // The time-out row waits one second for a server that stays silent. The other rows get 60
    // seconds, so a slow machine does not turn them into time-outs.
    HttpRequest r(QUrl(url), status == -2 ? 1 : 60);
    r.setMethod("GET");
    // Both outcomes are checked against the same column: a returned body is right only for an
    // empty `error`, an exception only for a filled one. Neither can slip through as a pass for
    // the wrong row.
    try {
        const QByteArray got = test::awaitTask(real.send(r));
        QVERIFY2(error.isEmpty(), qPrintable("expected " + error));
        QCOMPARE(got, body);
    } catch (const NetworkError &e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.description()));
        QVERIFY2(e.description().startsWith(error), qPrintable(e.description()));
        if (status >= 0) {
            QCOMPARE(e.statusCode(), status);
            QCOMPARE(e.responseData(), body);
        } else {
            // A failure of the connection itself is told apart from an HTTP answer by three
            // things: no status, a TransportError underneath, and being worth a retry.
            QVERIFY(!e.statusCode());
            QVERIFY(dynamic_cast<const TransportError *>(e.underlyingError().get()));
            QVERIFY(e.isRetryable());
        }
    }
    // Holds for the 401 and 403 rows too: plain send() reports the refusal, and only
    // sendWithTokenRefresh() renews.
    QCOMPARE(renewal->calls, 0);
}

// An exchange nobody waits for any more is closed, not left to the server: a trickling answer
// past the whole request's bound, a silent one past the time-out between bytes, a cancelled one.
void ClientTest::exchangeEndsWhenNotWanted_data()
{
    QTest::addColumn<int>("dripMs"); // 0: the server says nothing
    QTest::addColumn<int>("betweenBytesSeconds");
    QTest::addColumn<QString>("cancel"); // "", "waiting", "before"
    QTest::addColumn<QString>("words");
    // With a byte every 50 ms, a limit of 60 seconds between bytes is never reached. This exchange
    // has to be ended by the bound on the whole request, the 700 ms given to the transport.
    QTest::newRow("trickling answer") << 50 << 60 << ""
                                      << "Connection failed: The request timed out.";
    QTest::newRow("silent answer") << 0 << 1 << ""
                                   << "Connection failed: The request timed out.";
    QTest::newRow("cancelled while the answer trickles") << 50 << 60 << "waiting"
                                                         << "Connection failed: The request was cancelled.";
    QTest::newRow("cancelled before it is sent") << 50 << 60 << "before"
                                                 << "Connection failed: The request was cancelled.";
}

void ClientTest::exchangeEndsWhenNotWanted()
{
    QFETCH(int, dripMs);
    QFETCH(int, betweenBytesSeconds);
    QFETCH(QString, cancel);
    QFETCH(QString, words);
    TricklingServer trickle;
    trickle.every = std::chrono::milliseconds(dripMs);
    NetworkManagerImpl real(std::make_shared<HttpTransportImpl>(std::chrono::milliseconds(700)), keychain, refresh);
    HttpRequest r(QUrl(trickle.url()), betweenBytesSeconds);
    r.setMethod("POST");
    r.setBody(QByteArray("{}"));
    // The token is handed to the request before any cancel, and cancelling the local one still
    // reaches the request.
    CancellationToken token;
    r.setCancellation(token);
    if (cancel == "before")
        token.cancel();
    // The cancel comes 100 ms after the connection opens: late enough for the exchange to be under
    // way, and well before the 700 ms bound, which would give the other message.
    if (cancel == "waiting")
        QObject::connect(&trickle.server, &QTcpServer::newConnection, &trickle,
                         [token] { QTimer::singleShot(100, [token] { token.cancel(); }); });
    test::LogCapture log(QStringLiteral("org.quillderwaven.*.debug=true"));
    try {
        test::awaitTask(real.send(r));
        QFAIL("answered");
    } catch (const NetworkError &e) {
        QCOMPARE(e.description(), words);
        QVERIFY(!e.statusCode());
    }
    // mid(19) drops "Connection failed: ", which is 19 characters, leaving for example "The
    // request timed out.". The failure must be logged exactly once.
    QVERIFY2(log.lines().filter(QStringLiteral("Request failed: ") + words.mid(19)).size() == 1,
             qPrintable(log.lines().join("\n")));
    if (cancel == "before") {
        // Gives a connection that was opened after all the chance to show up before the count is
        // read. The test ends here because there is no connection whose closing could be awaited.
        QCoreApplication::processEvents();
        QCOMPARE(trickle.requests, 0);
        return;
    }
    // The server sees its connection closed by the client.
    QTRY_COMPARE(trickle.closedByClient, 1);
}

// Covers what a socket cannot easily give: a status below 200, and a reply without any HTTP
// status, which is an error of its own rather than a success.
void ClientTest::statusDecidesOverFakeTransport_data()
{
    QTest::addColumn<std::optional<int>>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("199") << std::optional<int>(199) << "[199] HTTP Error";
    QTest::newRow("200") << std::optional<int>(200) << "";
    QTest::newRow("300") << std::optional<int>(300) << "[300] HTTP Error";
    QTest::newRow("no HTTP response") << std::optional<int>() << "Invalid response type";
}

void ClientTest::statusDecidesOverFakeTransport()
{
    QFETCH(std::optional<int>, status);
    QFETCH(QString, error);
    transport->answer = [status](const HttpRequest &) { return HttpReply{"b", {status, {}}}; };
    try {
        // For the error rows send() throws before the comparison, so the body is checked only when
        // an answer is accepted.
        QCOMPARE(test::awaitTask(client->send(request())), QByteArray("b"));
        QVERIFY(error.isEmpty());
    } catch (const NetworkError &e) {
        QCOMPARE(e.description(), error);
    }
}

void ClientTest::crossHostRedirectNotFollowed()
{
    // Set up first because its URL goes into the redirect of `raw`. It would answer 200, so
    // following the redirect would end in the QFAIL below.
    RawHttpServer other;
    other.reply = httpAnswer(200, "stolen");
    RawHttpServer raw;
    // Same address, different port: another origin.
    raw.reply = httpAnswer(302, "", "Location: " + other.url().toUtf8() + "\r\n");
    NetworkManagerImpl real(std::make_shared<HttpTransportImpl>(), keychain, refresh);
    HttpRequest r(QUrl(raw.url()));
    r.setMethod("GET");
    r.setValue("Bearer secret-token", "Authorization");
    try {
        test::awaitTask(real.send(r));
        QFAIL("redirect was followed");
    } catch (const NetworkError &e) {
        // The redirect itself is reported as an error, since 302 lies outside the success range.
        QCOMPARE(e.statusCode(), 302);
    }
    // Shows that the token really was sent to the first server. Without this, the empty request on
    // the other one would prove little.
    QVERIFY(raw.lastRequest.contains("Bearer secret-token"));
    QVERIFY(other.lastRequest.isEmpty());
}

void ClientTest::responseLogging_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failureLine"); // empty: a success
    QTest::newRow("200") << 200 << "";
    QTest::newRow("404") << 404 << "Network error: Not Found";
    QTest::newRow("422") << 422 << "Network error: Unprocessable Entity";
    QTest::newRow("500") << 500 << "Network error: Internal Server Error";
}

void ClientTest::responseLogging()
{
    // Bodies carry the user's texts, suggestions and names: only their size is logged.
    QFETCH(int, status);
    QFETCH(QString, failureLine);
    test::LogCapture logs;
    const QByteArray personal = R"({"content":{"text":"my private draft","email":"ada@example.org"}})";
    transport->answer = [&](const HttpRequest &) { return HttpReply{personal, {status, {}}}; };
    try {
        test::awaitTask(client->send(request("Bearer top-secret")));
        QVERIFY(failureLine.isEmpty());
    } catch (const NetworkError &) {
        QVERIFY(!failureLine.isEmpty());
    }
    const QStringList lines = logs.linesOf("NetworkManager");
    // A success logs two lines, the request and the response size; a failure adds a third with the
    // reason.
    QCOMPARE(lines.size(), failureLine.isEmpty() ? 2 : 3);
    QVERIFY(QRegularExpression("^\\[[0-9A-F]{8}\\] GET http://127.0.0.1:9/tussock/api/v2/profiles/$")
                .match(lines[0])
                .hasMatch());
    // left(10) is the request's tag: eight hex digits and two brackets. The lines of one exchange
    // must share it so that they can be matched in a log with many requests.
    QCOMPARE(lines[1], lines[0].left(10) + QStringLiteral(" Response (%1): %2 bytes").arg(status).arg(personal.size()));
    if (!failureLine.isEmpty())
        QCOMPARE(lines[2], lines[0].left(10) + QLatin1Char(' ') + failureLine);
    // Covers the bearer from the header as well as the body; even the JSON key "content" must not
    // show up.
    for (const char *never : {"top-secret", "private draft", "ada@example.org", "content"})
        QVERIFY2(!logs.contains(never), never);
}

void ClientTest::bodyCutShortOrTooLarge_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("error"); // empty: success
    // Ends without the blank line, so a row can add more headers first. It promises 100 bytes
    // while `half` delivers 50.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n";
    const QByteArray half(50, 'x');
    const qint64 limit = HttpTransportImpl::maximumBodySize;
    QTest::newRow("complete") << httpAnswer(200, QByteArray(100, 'x')) << false << "";
    QTest::newRow("closed mid-body") << head + "Connection: close\r\n\r\n" + half << false << "Connection failed: ";
    QTest::newRow("closed mid-body, 500")
        << "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + half << false
        << "Connection failed: ";
    QTest::newRow("stalled mid-body") << head + "\r\n" + half << true << "Connection failed: ";
    // The limit is inclusive: a body of exactly maximumBodySize is accepted, one byte more is
    // refused by the next row.
    QTest::newRow("exactly the limit") << httpAnswer(200, QByteArray(limit, 'x')) << false << "";
    // Only 50 bytes are sent and the connection stays open, so the error must come from the
    // declared length, not from the bytes received or from a close.
    QTest::newRow("declared over the limit")
        << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(limit + 1) + "\r\n\r\n" + half << true
        << "Connection failed: The response is larger than 8 MiB";
    // Without a length, the end of the body is the close of the connection, so the client can only
    // notice the excess by counting what arrives.
    QTest::newRow("over the limit without a length")
        << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(limit + 4096, 'x') << false
        << "Connection failed: The response is larger than 8 MiB";
}

void ClientTest::bodyCutShortOrTooLarge()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, stall);
    QFETCH(QString, error);
    RawHttpServer raw;
    raw.reply = answer;
    raw.keepOpen = stall;
    NetworkManagerImpl real(std::make_shared<HttpTransportImpl>(), keychain, refresh);
    HttpRequest r(QUrl(raw.url()), 1); // a stalled body fails after a second without bytes
    r.setMethod("GET");
    // Declared before the guard below, which reads it. Locals are destroyed in reverse order, so
    // the guard's check still finds a live capture on every way out of the test.
    test::LogCapture logs;
    // An aborted reply is not read again.
    const auto noReadAfterAbort = qScopeGuard([&logs] { QVERIFY(!logs.contains(QStringLiteral("device not open"))); });
    try {
        const QByteArray got = test::awaitTask(real.send(r));
        QVERIFY2(error.isEmpty(), qPrintable("expected " + error));
        // The expected body is everything after the first blank line of the raw answer, whose four
        // bytes are skipped.
        QCOMPARE(got, answer.mid(answer.indexOf("\r\n\r\n") + 4));
    } catch (const NetworkError &e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.description()));
        QVERIFY2(e.description().startsWith(error), qPrintable(e.description()));
        // A failed exchange, not an answer: no status, nothing to decode, worth retrying.
        QVERIFY(!e.statusCode());
        // Half a body is not handed out, even in the row whose head carried a 500.
        QVERIFY(!e.responseData());
        QVERIFY(dynamic_cast<const TransportError *>(e.underlyingError().get()));
        QVERIFY(e.isRetryable());
    }
}

void ClientTest::refreshThenRepeat_data()
{
    QTest::addColumn<int>("refusal");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
}

void ClientTest::refreshThenRepeat()
{
    QFETCH(int, refusal);
    test::LogCapture logs;
    // The notifications object is shared by all tests, so the spy is created here to count just
    // the posts made from now on.
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    // Answers by the bearer, so "second" can be returned only if the repeat carried the renewed
    // token.
    transport->answer = [refusal](const HttpRequest &r) {
        return r.value("Authorization") == "Bearer new" ? HttpReply{"second", {200, {}}}
                                                        : HttpReply{"first", {refusal, {}}};
    };
    QCOMPARE(test::awaitTask(client->sendWithTokenRefresh(request())), QByteArray("second"));
    QCOMPARE(renewal->calls, 1);
    QCOMPARE(renewal->lastRefreshToken, QString("refresh-1"));
    const UserAPIResponse stored = keychain->loadUserCredentials();
    QCOMPARE(stored.accessToken, QString("new"));
    QCOMPARE(stored.refreshToken, QString("rotated"));
    // The renewal replaces the two tokens and leaves the rest of the stored record as it was.
    QCOMPARE(stored.createdAt, credentials("old").createdAt);
    QCOMPARE(transport->requests.size(), 2);
    QCOMPARE(posted.size(), 0);
    QVERIFY(logs.contains(QStringLiteral("Received %1 error, attempting token refresh...").arg(refusal)));
    QVERIFY(logs.contains("Token refreshed successfully, retrying request..."));
    const QStringList requestLines =
        logs.linesOf("NetworkManager").filter(QRegularExpression("^\\[[0-9A-F]{8}\\] GET "));
    // The repeat is a request of its own in the log, with a new tag.
    QCOMPARE(requestLines.size(), 2);
    QVERIFY(requestLines[0].left(10) != requestLines[1].left(10));
    for (const char *secret : {"Bearer new", "Bearer old", "refresh-1", "rotated"})
        QVERIFY2(!logs.contains(secret), secret);
}

void ClientTest::threeConcurrentRefusalsRenewOnce()
{
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    // QCoro tasks start when called, so all three requests are on their way before the first is
    // awaited. Each is refused, they share one renewal, and each is repeated once: 3 + 3 = 6
    // requests.
    auto a = client->sendWithTokenRefresh(request());
    auto b = client->sendWithTokenRefresh(request());
    auto c = client->sendWithTokenRefresh(request());
    QCOMPARE(test::awaitTask(std::move(a)), QByteArray("{\"ok\":true}"));
    QCOMPARE(test::awaitTask(std::move(b)), QByteArray("{\"ok\":true}"));
    QCOMPARE(test::awaitTask(std::move(c)), QByteArray("{\"ok\":true}"));
    QCOMPARE(renewal->calls, 1);
    QCOMPARE(transport->requests.size(), 6);
    QCOMPARE(posted.size(), 0);
    QVERIFY(!refresh->isRefreshing());
}

void ClientTest::secondRefusalPostsOnce()
{
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    // No bearer the client can obtain matches, so the repeat with "Bearer new" is refused as well.
    // The client must then give up: one renewal, one post and the 401, with no further round.
    transport->validBearer = "never";
    try {
        test::awaitTask(client->sendWithTokenRefresh(request()));
        QFAIL("no error");
    } catch (const NetworkError &e) {
        QCOMPARE(e.statusCode(), 401);
        QCOMPARE(e.responseData(), QByteArray("{\"detail\":\"expired\"}"));
    }
    QCOMPARE(renewal->calls, 1);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted[0][0].toString(), QString("tokenRefreshFailed"));
}

// The renewal works but the repeat meets a 500. The caller gets that 500, not the first 401;
// nothing is posted because the session is fine, and the new token stays stored.
void ClientTest::repeatFailingOtherwiseIsItself()
{
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    transport->answer = [](const HttpRequest &r) {
        return r.value("Authorization") == "Bearer new" ? HttpReply{"down", {500, {}}} : HttpReply{"first", {401, {}}};
    };
    try {
        test::awaitTask(client->sendWithTokenRefresh(request()));
        QFAIL("no error");
    } catch (const NetworkError &e) {
        QCOMPARE(e.statusCode(), 500);
    }
    QCOMPARE(posted.size(), 0);
    QCOMPARE(keychain->loadUserCredentials().accessToken, QString("new"));
}

void ClientTest::renewalFailureReachesEveryone()
{
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    // A failure other than the provider's refusal. The three calls wait for the same renewal, and
    // each then throws its own 401 rather than the renewal's error.
    renewal->fail = true;
    std::vector<QCoro::Task<QByteArray>> tasks;
    tasks.reserve(3);
    for (int i = 0; i < 3; ++i)
        tasks.push_back(client->sendWithTokenRefresh(request()));
    for (auto &t : tasks) {
        try {
            test::awaitTask(std::move(t));
            QFAIL("no error");
        } catch (const NetworkError &e) {
            QCOMPARE(e.statusCode(), 401);
        }
    }
    QCOMPARE(renewal->calls, 1);
    // One post for each waiting call, although there was only one renewal. Whoever receives these
    // has to expect repeats.
    QCOMPARE(posted.size(), 3);
    QCOMPARE(keychain->loadUserCredentials().accessToken, QString("old"));
    // A later call starts a new renewal.
    renewal->fail = false;
    QCOMPARE(test::awaitTask(client->sendWithTokenRefresh(request())), QByteArray("{\"ok\":true}"));
    QCOMPARE(renewal->calls, 2);
}

// A refusal that arrives after the provider refused the refresh token (a slow request of the
// same session) fails at once; a new refresh token is tried again.
void ClientTest::refusedRefreshTokenIsNotSentAgain()
{
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    renewal->refuse = true;
    // The calls run one after the other. The first asks the provider and is refused; the second
    // fails without asking, so the count stays at 1, yet it still posts.
    for (int i = 0; i < 2; ++i) {
        try {
            test::awaitTask(client->sendWithTokenRefresh(request()));
            QFAIL("no error");
        } catch (const NetworkError &e) {
            QCOMPARE(e.statusCode(), 401);
        }
    }
    QCOMPARE(renewal->calls, 1);
    QCOMPARE(posted.size(), 2);
    // Only the refresh token differs from the refused session, which is enough to allow a renewal
    // again.
    UserAPIResponse again = credentials("old");
    again.refreshToken = "refresh-2";
    qw::test::awaitTask(keychain->saveUserCredentials(again));
    renewal->refuse = false;
    QCOMPARE(test::awaitTask(client->sendWithTokenRefresh(request())), QByteArray("{\"ok\":true}"));
    QCOMPARE(renewal->calls, 2);
    QCOMPARE(renewal->lastRefreshToken, QString("refresh-2"));
}

// Covers a request built before another call renewed the token. The stored token already differs
// from the one sent, so the repeat uses it and no renewal is spent.
void ClientTest::storedTokenNewerThanSentIsReused()
{
    qw::test::awaitTask(keychain->saveUserCredentials(credentials("new")));
    QCOMPARE(test::awaitTask(client->sendWithTokenRefresh(request("Bearer old"))), QByteArray("{\"ok\":true}"));
    QCOMPARE(renewal->calls, 0);
    QCOMPARE(transport->requests.last().value("Authorization"), QString("Bearer new"));
}

void ClientTest::noRefreshTokenPosts()
{
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    // Overwrites the credentials of init() with a set that has no refresh token.
    qw::test::awaitTask(keychain->saveUserCredentials(credentials("old", false)));
    try {
        test::awaitTask(client->sendWithTokenRefresh(request()));
        QFAIL("no error");
    } catch (const NetworkError &e) {
        QCOMPARE(e.statusCode(), 401);
    }
    QCOMPARE(renewal->calls, 0);
    QCOMPARE(posted.size(), 1);
    try {
        // Asked directly, the manager names the reason with an AuthError. Through the client
        // above, the caller saw just the 401 of its own request.
        test::awaitTask(refresh->refreshToken());
        QFAIL("no error");
    } catch (const AuthError &e) {
        QCOMPARE(e.kind(), AuthError::Kind::noRefreshTokenAvailable);
        QCOMPARE(e.description(), QString("No refresh token available for authentication renewal"));
    }
}

// Only a refusal by status 401 or 403 leads to a renewal. A 404 is passed on after a single
// request.
void ClientTest::nonAuthErrorNoRenewal()
{
    transport->answer = [](const HttpRequest &) { return HttpReply{"{}", {404, {}}}; };
    try {
        test::awaitTask(client->sendWithTokenRefresh(request()));
        QFAIL("no error");
    } catch (const NetworkError &e) {
        QCOMPARE(e.description(), QString("[404] Not Found"));
    }
    QCOMPARE(renewal->calls, 0);
    QCOMPARE(transport->requests.size(), 1);
}

// The tests need an event loop for sockets, timers and coroutines but no display, so a plain
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(ClientTest)
#include "tst_client.moc"
