// Sign-in against the development backend's provider: PKCE, state, nonce, ID-token checks,
// renewal, user info and session clearing.
#include "support/AwaitTask.h"
#include "DevServer.h"
#include "backend/AuthState.h"
#include "backend/UserNetworkService.h"
#include "support/LogCapture.h"
#include "support/TestBrowser.h"
#include "support/MemorySecretBackend.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace qw;
using namespace std::chrono_literals;

namespace {

using test::TestBrowser;

// Lets a TokenRefreshManager renew through a real provider client. It passes the call on
// unchanged; the number of renewals is read from the server's token endpoint counter.
class CountingClient final : public TokenRenewalClient {
public:
    std::shared_ptr<IdentityProviderClient> inner;
    // The token is taken by value so that it lives in the coroutine frame while the inner renewal
    // is suspended.
    QCoro::Task<RenewedTokens> renew(QString refreshToken) override { co_return co_await inner->renew(refreshToken); }
};

} // namespace

// Runs the sign-in code against a local provider with a scripted browser. The helpers build
// clients from the current server, browser and timeout, so a test first sets up its faults and
// modes and only then asks for a client or service.
class SignInTest : public QObject {
    Q_OBJECT
    std::unique_ptr<dev::DevServer> server;
    std::shared_ptr<TestBrowser> browser;
    // Shared by all tests of the run and built in this order, since each of these members uses the
    // one before it. init() clears what an earlier test stored.
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore store{secrets, "QuillderWaven-test"};
    std::shared_ptr<KeychainManagerImpl> keychain = std::make_shared<KeychainManagerImpl>(store);
    std::unique_ptr<DependencyContainer> container;
    // Read when client() builds a client, so a change made afterwards does not reach a client that
    // already exists.
    std::chrono::milliseconds loginTimeout{10000};

    IdentityProviderSettings settings() const { return {server->oidcDomain(), "quillderwaven-desktop", "/callback"}; }
    // Builds a new client on each call. They have the browser in common but keep no sign-in state
    // between them, so a renewal through a second client also shows that the refresh token alone
    // is enough.
    std::shared_ptr<IdentityProviderClient> client()
    {
        return std::make_shared<IdentityProviderClient>(settings(), browser, std::make_shared<HttpTransportImpl>(),
                                                        loginTimeout);
    }
    // The service gets a factory instead of a finished client. The lambda captures this, and the
    // container is replaced by init(), so a service must not outlive the test that asked for it.
    UserNetworkServiceImpl service()
    {
        return UserNetworkServiceImpl(*container, [this] { return client(); });
    }

private slots:
    // Registers the keychain alone; the one test that needs a NetworkManager adds it itself. The
    // timeout is set back because some tests shorten it and the object is reused for the next row.
    void init()
    {
        server = std::make_unique<dev::DevServer>();
        QVERIFY(server->listen());
        browser = std::make_shared<TestBrowser>();
        container = std::make_unique<DependencyContainer>();
        container->registerSingleton<KeychainManager>(keychain);
        qw::test::awaitTask(keychain->deleteUserCredentials());
        loginTimeout = 10000ms;
    }

    void fullLogin();
    void loginFailures_data();
    void loginFailures();
    void providerOutOfReachIsToldAtOnce_data();
    void providerOutOfReachIsToldAtOnce();
    void cancelAndTimeout_data();
    void cancelAndTimeout();
    void redirectListener_data();
    void redirectListener();
    void idleConnectionsAreClosed();
    void renewalRotatesRefreshToken();
    void threeRefusalsOneTokenCall_data();
    void threeRefusalsOneTokenCall();
    void logout_data();
    void logout();
    void getUser();
    void pkce();
};

// Follows one good sign-in from start to end: the user that comes back, the address the browser
// was given, the single code exchange, the closed listener and the logs.
void SignInTest::fullLogin()
{
    test::LogCapture logs;
    UserNetworkServiceImpl users = service();
    const UserAPIResponse r = test::awaitTask(users.login());
    QCOMPARE(r.id, server->user().sub);
    QCOMPARE(r.firstName, QString("Ada"));
    QCOMPARE(r.lastName, QString("Lovelace"));
    QCOMPARE(r.email, server->user().email);
    QCOMPARE(r.photoURL, server->user().picture);
    QVERIFY(r.refreshToken.has_value());
    QVERIFY(r.createdAt.isValid() && r.updatedAt >= r.createdAt);
    QCOMPARE(server->subjectOf(r.accessToken), server->user().sub); // the REST half accepts it

    QCOMPARE(browser->opened.size(), 1);
    const QUrlQuery q(browser->opened.first());
    QCOMPARE(browser->opened.first().path(), QString("/oidc/authorize"));
    QCOMPARE(q.queryItemValue("code_challenge_method"), QString("S256"));
    // Fully decoded because the spaces are escaped in the address. offline_access is the standard
    // scope that asks for a refresh token, which the check above expects.
    QCOMPARE(q.queryItemValue("scope", QUrl::FullyDecoded), QString("openid profile email offline_access"));
    QCOMPARE(q.queryItemValue("audience", QUrl::FullyDecoded), config::apiIdentifier());
    // state ties the redirect to this sign-in and nonce ties the ID token to it; both must be long
    // enough that they cannot be guessed.
    QVERIFY(q.queryItemValue("state").size() >= 32 && q.queryItemValue("nonce").size() >= 32);
    // The redirect address carries the port the listener chose, which the probe below needs.
    const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    QCOMPARE(redirect.host(), QString("127.0.0.1"));
    QCOMPARE(redirect.path(), QString("/callback"));
    QCOMPARE(server->tokenEndpointCalls(), 1);

    // The listener is gone once the answer arrived.
    QTcpSocket probe;
    // Connecting to the old port must fail; a listener left open would accept the probe within the
    // 300 ms.
    probe.connectToHost(QHostAddress::LocalHost, redirect.port());
    QVERIFY(!probe.waitForConnected(300));

    // Nothing secret in the logs: tokens, the code, the verifier.
    const auto &tokenCall = *std::find_if(server->requests().begin(), server->requests().end(),
                                          [](const auto &x) { return x.route == "oidc.token"; });
    // The token request is form-encoded, so its body parses like a query. This is the only place
    // where the test can get at the code and the verifier.
    const QUrlQuery form(QString::fromUtf8(tokenCall.body));
    // This list hides the member of the same name. A field missing from the form would give an
    // empty string, which every line contains, so the check would fail instead of passing
    // unnoticed.
    QStringList secrets{r.accessToken, *r.refreshToken, form.queryItemValue("code", QUrl::FullyDecoded),
                        form.queryItemValue("code_verifier")};
    for (const QString &line : logs.lines())
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line.left(120)));
}

// The error column is the start of the expected description, which is why the last row can stop in
// the middle of its bracket.
void SignInTest::loginFailures_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("error");
    QTest::newRow("no sub") << 1 << "missingSub";
    QTest::newRow("nonce replaced") << 2 << "Invalid ID token: nonce";
    QTest::newRow("provider denies") << 3 << "The identity provider refused the sign-in (access_denied)";
    // A browser that cannot start leaves the address to be opened by hand, until the sign-in's time runs out.
    QTest::newRow("no browser") << 4 << "The sign-in timed out";
    QTest::newRow("token endpoint down") << 5 << "The identity provider refused the request (500";
}

// Each scenario breaks one step of the sign-in. They end in different error types, so the test
// catches the common base and compares descriptions.
void SignInTest::loginFailures()
{
    QFETCH(int, scenario);
    QFETCH(QString, error);
    if (scenario == 1)
        server->omitSubInIdToken = true;
    // The ID token then carries a nonce that this sign-in did not send, as a token issued for
    // somebody else's would.
    if (scenario == 2)
        server->nextIdTokenNonceOverride = "someone-else";
    if (scenario == 3)
        server->autoApprove = false;
    // A browser that fails to start does not end the sign-in, so the row runs into the timeout;
    // 300 ms keeps that short.
    if (scenario == 4) {
        browser->mode = TestBrowser::Mode::fail;
        loginTimeout = 300ms;
    }
    if (scenario == 5)
        server->failRoute("oidc.token", {500, 0ms, false, -1});
    UserNetworkServiceImpl users = service();
    try {
        test::awaitTask(users.login());
        QFAIL("no error");
    } catch (const Error &e) {
        QVERIFY2(e.description().startsWith(error), qPrintable(e.description()));
    }
    // A refusal or a missing browser yields no code, so there is nothing to exchange. The other
    // scenarios fail at the token endpoint or after it.
    if (scenario == 3 || scenario == 4)
        QCOMPARE(server->tokenEndpointCalls(), 0);
    // A failed sign-in must leave the keychain as empty as init() made it.
    QVERIFY_THROWS_EXCEPTION(KeychainError, keychain->loadUserCredentials());
}

// A provider that cannot be reached at its address, or answers there as no provider does, is
// told before any browser opens (not after the sign-in's wait), with its host and the error.
void SignInTest::providerOutOfReachIsToldAtOnce_data()
{
    QTest::addColumn<QString>("route"); // the fault route; empty: an address nothing listens on
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing listens") << QString() << 0
                                     << "The sign-in service at 127.0.0.1 cannot be reached: Connection refused";
    QTest::newRow("keys not found") << "oidc.jwks" << 404
                                    << "The sign-in service at 127.0.0.1 answered with status 404 (Not Found), not "
                                       "as a sign-in service does";
    QTest::newRow("keys unavailable") << "oidc.jwks" << 503
                                      << "The sign-in service at 127.0.0.1 answered with status 503 (Service "
                                         "Unavailable)";
}

// Checks that a provider which is down is reported by the first request to it, with no browser
// opened and no code exchanged.
void SignInTest::providerOutOfReachIsToldAtOnce()
{
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QString, error);
    IdentityProviderSettings at = settings();
    if (route.isEmpty()) {
        // Listening without a port number lets the system choose a free one. The number is read
        // while the server is open; the server is destroyed at the end of this block, before the
        // login starts.
        QTcpServer closed; // a free port, closed again: nothing listens there
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        at.domain = QStringLiteral("http://127.0.0.1:%1/oidc").arg(closed.serverPort());
    } else {
        server->failRoute(route, {status, 0ms, false, -1});
    }
    // The sign-in's own wait is far longer than the test's.
    auto provider = std::make_shared<IdentityProviderClient>(at, browser, std::make_shared<HttpTransportImpl>(),
                                                             std::chrono::minutes(5));
    test::LogCapture logs;
    try {
        // With a limit of five minutes, an error that comes back promptly cannot be the timeout;
        // the kind checked below confirms it.
        test::awaitTask(provider->login(config::apiIdentifier(), QStringLiteral("openid")));
        QFAIL("no error");
    } catch (const IdentityProviderError &e) {
        QCOMPARE(e.kind(), IdentityProviderError::Kind::unreachable);
        QVERIFY2(e.description().startsWith(error), qPrintable(e.description()));
    }
    QVERIFY(browser->opened.isEmpty());
    QCOMPARE(server->tokenEndpointCalls(), 0);
    // The failure must be logged exactly once, with the host and the same reason the user is
    // given.
    const QStringList told = logs.linesOf("IdentityProvider").filter(QStringLiteral("127.0.0.1"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(route.isEmpty() ? QStringLiteral("Connection refused") : QString::number(status)),
             qPrintable(told.first()));
}

void SignInTest::cancelAndTimeout_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("timed out") << false;
}

// With a browser that never answers, a sign-in can end only by cancellation or by its time limit.
// Both must report their own kind and close the listener.
void SignInTest::cancelAndTimeout()
{
    QFETCH(bool, cancel);
    browser->mode = TestBrowser::Mode::ignore; // the user closed the tab
    // The limit that is not under test is kept far away: 10 s against a cancel after 20 ms, or 50
    // ms with no cancel at all.
    loginTimeout = cancel ? 10000ms : 50ms;
    CancellationToken token;
    // The lambda holds a copy of the token, and cancelling the copy has to reach the login, so
    // copies share one state. The timer fires while awaitTask waits.
    if (cancel)
        QTimer::singleShot(20, [token] { token.cancel(); });
    UserNetworkServiceImpl users = service();
    try {
        test::awaitTask(users.login(token));
        QFAIL("no error");
    } catch (const IdentityProviderError &e) {
        QCOMPARE(e.kind(), cancel ? IdentityProviderError::Kind::cancelled : IdentityProviderError::Kind::timedOut);
    }
    // The ignoring browser still records the address it was given, and that is where the
    // listener's port comes from.
    const QUrl redirect(QUrlQuery(browser->opened.first()).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, redirect.port());
    QVERIFY(!probe.waitForConnected(300));
}

namespace {
// Plays the browser and any other local process: asks the provider for a real code (the
// provider approves at once), then sends the listener each visit in turn and keeps every page.
// A visit is "[METHOD ]path?query"; "{state}" and "{code}" are this sign-in's own.
class PageBrowser final : public BrowserLauncher {
public:
    // Visit i gives pages[i], because a visit starts only after the one before has been
    // disconnected.
    QStringList visits;
    QList<QByteArray> pages;
    CancellationToken cancelWhenDone; // cancelled once every page has come back
    bool cancelAtEnd = false;

    // Returns at once, as starting a real browser does; the visits begin later, when the
    // provider's redirect arrives with the port, state and code.
    bool open(const QUrl &url) override
    {
        test::askProvider(manager, url, [this](const QUrl &location) {
            const QUrlQuery q(location);
            visit(location.port(), q.queryItemValue("state", QUrl::FullyDecoded),
                  q.queryItemValue("code", QUrl::FullyDecoded), 0);
        });
        return true;
    }

private:
    // Sends one request on its own connection and calls itself for the next when the server closes
    // it. Past the last visit it stops, and cancels the sign-in if the row asked for that.
    void visit(int port, QString state, QString code, int i)
    {
        if (i >= visits.size()) {
            if (cancelAtEnd)
                cancelWhenDone.cancel();
            return;
        }
        // Works on a copy, so the script keeps its placeholders. A visit such as
        // "/callback?code={code}&state=forged" gets the real code but keeps the wrong state.
        QString line = visits[i];
        line.replace("{state}", state).replace("{code}", code);
        // A visit that names no method is a GET; "POST /callback..." stays as it is.
        if (line.startsWith('/'))
            line.prepend("GET ");
        auto *socket = new QTcpSocket(&sockets);
        // Shared by the two handlers that collect the page, since this function has returned long
        // before the first bytes arrive.
        auto page = std::make_shared<QByteArray>();
        const QByteArray request = line.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, page] { *page += socket->readAll(); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [=, this] {
            // Removes the socket's handlers so that none runs again during the teardown. What is
            // still buffered is read in the next line, or the end of a page could be lost.
            socket->disconnect();
            pages << *page + socket->readAll();
            // Deletion is put off because this code runs inside a signal of the very socket.
            socket->deleteLater();
            visit(port, state, code, i + 1);
        });
        socket->connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    QNetworkAccessManager manager;
    // Members are destroyed in reverse order of declaration, so this one has to stay last: its
    // child sockets have handlers that use the members above.
    QObject sockets; // gone first: no visit goes on once a test has given up on this browser
};
} // namespace

// Only this sign-in's own answer ends it, and the browser is told what the application does
// with it; other requests to the port are answered and ignored. Every page reaches the browser
// whole, also when the sign-in ends with it and the listener goes away at once.
void SignInTest::redirectListener_data()
{
    // One status for each visit, in the same order. The error column holds the start of the
    // description, as in the other tables.
    QTest::addColumn<QStringList>("visits");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("error"); // empty: signed in
    // The complete answer. In most rows it comes last, to show that the strays before it did not
    // use up the sign-in.
    const QString good = "/callback?code={code}&state={state}";
    QTest::newRow("code with the right state") << QStringList{good} << QList<int>{200} << "";
    QTest::newRow("wrong state, then the answer")
        << QStringList{"/callback?code={code}&state=forged", good} << QList<int>{400, 200} << "";
    QTest::newRow("no state, then the answer")
        << QStringList{"/callback?code=stolen", good} << QList<int>{400, 200} << "";
    // The state must match as a whole; one that merely begins with the right value is refused.
    QTest::newRow("state with a tail, then the answer")
        << QStringList{"/callback?code={code}&state={state}x", good} << QList<int>{400, 200} << "";
    QTest::newRow("forged error, then the answer")
        << QStringList{"/callback?error=access_denied&state=forged", good} << QList<int>{400, 200} << "";
    // A trailing slash makes another path and POST is another method, so both get 404 even with
    // the right code and state.
    QTest::newRow("other paths and methods, then the answer")
        << QStringList{"/favicon.ico", "/callback/?code={code}&state={state}", "POST " + good, good}
        << QList<int>{404, 404, 404, 200} << "";
    QTest::newRow("right state without a code")
        << QStringList{"/callback?state={state}"} << QList<int>{400} << "The sign-in answer has no code";
    // An empty code counts as a missing one. As the state is right, the answer belongs to this
    // sign-in and ends it with an error instead of being skipped.
    QTest::newRow("right state, empty code")
        << QStringList{"/callback?code=&state={state}"} << QList<int>{400} << "The sign-in answer has no code";
    QTest::newRow("provider error with the right state")
        << QStringList{"/callback?error=access_denied&state={state}"} << QList<int>{400}
        << "The identity provider refused the sign-in (access_denied)";
    // The browser hears "Signed in" only once the code has been exchanged.
    QTest::newRow("a code the provider refuses") << QStringList{"/callback?code=forged&state={state}"}
                                                 << QList<int>{400} << "The identity provider refused the request (";
    QTest::newRow("only strays: the sign-in waits on")
        << QStringList{"/callback?code={code}&state=forged", "/favicon.ico", "/callback?state="}
        << QList<int>{400, 404, 400} << "The sign-in was cancelled";
}

// Plays a row's visits against a real listener, then compares how the sign-in ended with the pages
// the browser received.
void SignInTest::redirectListener()
{
    QFETCH(QStringList, visits);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, error);
    auto pages = std::make_shared<PageBrowser>();
    pages->visits = visits;
    // Ending a sign-in that nothing else ended, once the strays are answered, stands for its
    // time limit without waiting for it.
    pages->cancelAtEnd = error == "The sign-in was cancelled";
    IdentityProviderClient idp(settings(), pages, std::make_shared<HttpTransportImpl>(), loginTimeout);
    try {
        // The token is passed in every row, but PageBrowser cancels it only where cancelAtEnd is
        // set.
        const WebCredentials signedIn = test::awaitTask(idp.login("api", "openid", pages->cancelWhenDone));
        QVERIFY2(error.isEmpty(), "signed in");
        // The browser waits until the caller has kept the sign-in.
        QVERIFY(BrowserAnswer::shared().isWaiting());
        // Plays the caller's part: the success page is held back until this is called, and the
        // page count below includes it.
        BrowserAnswer::shared().signedIn();
        QCOMPARE(signedIn.idTokenClaims.value("sub").toString(), server->user().sub);
        QCOMPARE(server->tokenEndpointCalls(), 1);
    } catch (const Error &e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.description()));
        QVERIFY2(e.description().startsWith(error), qPrintable(e.description()));
        // Of the failing rows only the forged code gets as far as the token endpoint. A missing
        // code, a provider error or a stray must not cause an exchange.
        QCOMPARE(server->tokenEndpointCalls(), error.startsWith("The identity provider refused the request") ? 1 : 0);
    }
    // The sign-in can finish before the last page has reached the client socket, so the event loop
    // has to run on until the pages are in.
    QTRY_COMPARE(pages->pages.size(), statuses.size());
    for (int i = 0; i < statuses.size(); ++i) {
        const QByteArray &page = pages->pages[i];
        QVERIFY2(page.startsWith("HTTP/1.1 " + QByteArray::number(statuses[i]) + ' '), page.left(40).constData());
        // Skips the blank line that ends the headers, which is 4 bytes long.
        const qsizetype bodyStart = page.indexOf("\r\n\r\n") + 4;
        const QRegularExpression length("Content-Length: (\\d+)");
        // Catches a page cut short. If the headers end at byte 100, the body starts at 104, and a
        // page of 504 bytes must announce 400. Latin-1 maps each byte to one character, so the
        // pattern can read the raw answer.
        QCOMPARE(page.size() - bodyStart, length.match(QString::fromLatin1(page)).captured(1).toLongLong());
        QVERIFY(page.endsWith("</html>"));
        // Only a page that goes with a sign-in says it succeeded.
        QCOMPARE(page.contains("Signed in."), statuses[i] == 200);
    }
}

// Connections that never finish their request line (idle ones, a slow writer) are closed after
// the listener's idle time; the browser's answer still gets through.
void SignInTest::idleConnectionsAreClosed()
{
    // The browser takes the address and does nothing, which keeps the listener open while the test
    // fills it with connections.
    browser->mode = TestBrowser::Mode::ignore;
    IdentityProviderClient idp(settings(), browser, std::make_shared<HttpTransportImpl>(), loginTimeout, 300ms);
    // The coroutine runs up to its first wait and is kept, not awaited, so the test can act while
    // the sign-in is pending.
    QCoro::Task<WebCredentials> login = idp.login("api", "openid");
    // The provider's keys come first, then the browser opens.
    QTRY_COMPARE(browser->opened.size(), 1);
    const QUrl redirect(QUrlQuery(browser->opened.first()).queryItemValue("redirect_uri", QUrl::FullyDecoded));

    QObject owner;
    QList<QTcpSocket *> idle;
    // Many connections that send nothing, to show that they neither stay open nor crowd out the
    // real answer.
    for (int i = 0; i < 40; ++i) {
        auto *socket = new QTcpSocket(&owner);
        socket->connectToHost(QHostAddress::LocalHost, redirect.port());
        idle << socket;
    }
    auto *slow = new QTcpSocket(&owner);
    slow->connectToHost(QHostAddress::LocalHost, redirect.port());
    QVERIFY(slow->waitForConnected(5000));
    // The start of a request line with no line end, so the listener cannot yet tell what is being
    // asked for.
    slow->write("GET /callback?st");
    QTimer drip;
    // One more byte every 20 ms, far below the idle time of 300 ms. If each byte restarted that
    // time, this connection would never be closed and the wait below would run out.
    QObject::connect(&drip, &QTimer::timeout, slow, [slow] { slow->write("a"); });
    drip.start(20);
    // A client socket goes back to this state once the other side has closed the connection.
    const auto closed = [](QTcpSocket *s) { return s->state() == QAbstractSocket::UnconnectedState; };
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(), closed) && closed(slow), 5000);
    drip.stop();
    // Closing the strays must not have ended the sign-in itself.
    QVERIFY(!login.isReady());

    // Has to outlive the login, since the callback uses it by reference to fetch the redirect.
    QNetworkAccessManager manager;
    // Now the answer is delivered by hand: the provider is asked with the recorded address, and
    // the location it returns is fetched from the listener.
    test::askProvider(manager, browser->opened.first(),
                      [&manager](const QUrl &location) { manager.get(QNetworkRequest(location)); });
    // A task cannot be copied, so it is moved into the wait.
    const WebCredentials signedIn = test::awaitTask(std::move(login));
    QCOMPARE(signedIn.idTokenClaims.value("sub").toString(), server->user().sub);
}

// A refresh token works once: renewing gives a new pair, and using the old one again is refused.
// The refusal must not repeat the token in its text.
void SignInTest::renewalRotatesRefreshToken()
{
    UserNetworkServiceImpl users = service();
    const UserAPIResponse r = test::awaitTask(users.login());
    // The temporary client lives until the end of the full expression, and awaitTask has finished
    // by then.
    const RenewedTokens renewed = test::awaitTask(client()->renew(*r.refreshToken));
    QVERIFY(renewed.accessToken != r.accessToken);
    QVERIFY(renewed.refreshToken && *renewed.refreshToken != *r.refreshToken);
    try {
        test::awaitTask(client()->renew(*r.refreshToken));
        QFAIL("an old refresh token renewed");
    } catch (const IdentityProviderError &e) {
        QCOMPARE(e.kind(), IdentityProviderError::Kind::providerRefused);
        QVERIFY(!e.description().contains(*r.refreshToken));
    }
}

void SignInTest::threeRefusalsOneTokenCall_data()
{
    QTest::addColumn<bool>("refreshWorks");
    QTest::newRow("renewal succeeds") << true;
    QTest::newRow("renewal fails") << false;
}

// Several requests refused at the same time must share one renewal, whether it succeeds or fails.
void SignInTest::threeRefusalsOneTokenCall()
{
    QFETCH(bool, refreshWorks);
    UserNetworkServiceImpl users = service();
    UserAPIResponse r = test::awaitTask(users.login());
    if (!refreshWorks)
        r.refreshToken = "dev-rt-unknown";
    // Stored before the tokens are revoked, so the requests start out with an access token that
    // looks good locally and is refused by the server. In the failing row the refresh token is
    // unknown to the provider as well.
    qw::test::awaitTask(keychain->saveUserCredentials(r));
    server->revokeAllAccessTokens();
    // The login has already used the token endpoint, so only the difference counts.
    const int callsBefore = server->tokenEndpointCalls();

    auto renewal = std::make_shared<CountingClient>();
    renewal->inner = client();
    auto refresh = std::make_shared<TokenRefreshManager>(keychain, [renewal] { return renewal; });
    // Registered before the profile service is made from the same container.
    container->registerSingleton<NetworkManager>(
        std::make_shared<NetworkManagerImpl>(std::make_shared<HttpTransportImpl>(), keychain, refresh));
    ProfileNetworkServiceImpl profiles(*container, server->apiBaseURL());
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    // The tasks are started together and awaited afterwards, so the refusals overlap. Awaiting
    // each one in the loop would let the first renewal finish before the second request and prove
    // nothing.
    std::vector<QCoro::Task<ProfileAPIResponse>> tasks;
    tasks.reserve(3);
    for (int i = 0; i < 3; ++i)
        tasks.push_back(profiles.getProfile());
    for (auto &t : tasks) {
        try {
            const ProfileAPIResponse p = test::awaitTask(std::move(t));
            QVERIFY(refreshWorks);
            QCOMPARE(p.defaultTeamId, dev::SeedIds::team);
        } catch (const NetworkError &e) {
            QVERIFY(!refreshWorks);
            // When the renewal fails, the caller gets the original refusal and not the provider's
            // error.
            QCOMPARE(e.statusCode(), 401);
        }
    }
    QCOMPARE(server->tokenEndpointCalls() - callsBefore, 1);
    // A good renewal is silent; a failed one posts once for each of the three refused calls.
    QCOMPARE(posted.size(), refreshWorks ? 0 : 3);
    if (refreshWorks)
        QVERIFY(keychain->loadUserCredentials().refreshToken != r.refreshToken); // rotated and stored
}

void SignInTest::logout_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("cleared") << false;
    QTest::newRow("browser unavailable") << true;
}

// Clearing the session means opening the provider's logout address in the browser, so a browser
// that cannot start makes the logout fail.
void SignInTest::logout()
{
    QFETCH(bool, fails);
    if (fails)
        browser->mode = TestBrowser::Mode::fail;
    test::LogCapture logs;
    UserNetworkServiceImpl users = service();
    try {
        test::awaitTask(users.logout());
        QVERIFY(!fails);
        QVERIFY(logs.contains("Session cleared successfully"));
        // The provider's logout address is opened in the browser that holds its session.
        QCOMPARE(browser->opened.size(), 1);
        QCOMPARE(browser->opened[0].path(), QStringLiteral("/oidc/v2/logout"));
        // The browser loads the address on its own after logout() has returned, so the server's
        // counter may lag behind.
        QTRY_COMPARE(server->logoutCalls(), 1);
    } catch (const UserNetworkServiceError &e) {
        QVERIFY(fails);
        QCOMPARE(e.kind(), UserNetworkServiceError::Kind::missingUserInfo);
        // value(0) gives an empty string when nothing was logged, so the check fails cleanly
        // instead of reading past the end.
        QVERIFY(logs.linesOf("UserNetworkServiceImpl").value(0).startsWith("Session error while clearing: "));
    }
}

// Fetches the user with the stored access token and merges the two sides: identity and names come
// from the provider, the tokens from the keychain.
void SignInTest::getUser()
{
    UserNetworkServiceImpl users = service();
    // Without credentials the call must fail before a request is sent.
    QVERIFY_THROWS_EXCEPTION(KeychainError, test::awaitTask(users.getUser()));
    QVERIFY(server->requests().isEmpty());
    UserAPIResponse stored;
    // Deliberately stale values, so that whatever still equals them afterwards was not refreshed.
    stored.id = "old-id";
    stored.firstName = stored.lastName = "x";
    stored.accessToken = server->mintAccessToken();
    stored.refreshToken = "rt-kept";
    stored.createdAt = stored.updatedAt = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    qw::test::awaitTask(keychain->saveUserCredentials(stored));
    const UserAPIResponse r = test::awaitTask(users.getUser());
    QCOMPARE(r.id, server->user().sub);
    QCOMPARE(r.firstName, QString("Ada"));
    QCOMPARE(r.accessToken, stored.accessToken);
    QCOMPARE(r.refreshToken, stored.refreshToken);
    // The stored date lies in 2020, so a later one shows that the time was set anew and not
    // carried over.
    QVERIFY(r.createdAt > stored.createdAt);
}

// Checks the code verifier and challenge, and how ID token claims turn into a user, without using
// the server.
void SignInTest::pkce()
{
    const Pkce a = Pkce::generate(), b = Pkce::generate();
    QVERIFY(a.verifier != b.verifier);
    // RFC 7636 allows a verifier of 43 to 128 characters.
    QVERIFY(a.verifier.size() >= 43 && a.verifier.size() <= 128);
    // RFC 7636 appendix B.
    QCOMPARE(Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
             QString("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Claims mapping: missing names become "n/a", a non-string given name too.
    WebCredentials c;
    c.accessToken = "a";
    // given_name is a number and family_name is absent, so both names fall back to "n/a". The
    // picture is passed on as text even though it is no address.
    c.idTokenClaims = QJsonObject{{"sub", "s"}, {"email", "e@x"}, {"given_name", 5}, {"picture", "not a url"}};
    const UserAPIResponse r = UserNetworkServiceImpl::userFromIDToken(c);
    QCOMPARE(r.firstName, QString("n/a"));
    QCOMPARE(r.lastName, QString("n/a"));
    QCOMPARE(r.photoURL, QString("not a url"));
    // These credentials had no refresh token, and the mapping must leave it unset instead of
    // storing an empty one.
    QVERIFY(!r.refreshToken);
}

// Gives this test its own main with an event loop but no GUI; the sockets and timers above need
// that loop.
QTEST_GUILESS_MAIN(SignInTest)
#include "tst_signin.moc"
