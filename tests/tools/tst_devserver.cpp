// The development backend on its own: routes, tokens, failures, rewrites, loopback binding.
#include "DevServer.h"

#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QTest>

using namespace qw::dev;

namespace {
// A status of 0 means that no HTTP answer came, for example on a refused connection.
struct Reply {
    int status = 0;
    QByteArray body;
};

// Sends one request and blocks the caller until it has finished, while a local event loop keeps
// this thread's events turning. That matters for a server living in the same thread, which could
// not answer a caller that simply slept.
Reply call(const QString &method, const QString &url, const QString &token = {}, const QByteArray &body = {})
{
    // Made on the first call, when the application object exists, and shared by all later calls.
    static QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // Without a token the header is left out altogether, so "no token" is a different case from an
    // empty or unknown one.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = manager.sendCustomRequest(request, method.toUtf8(), body);
    QEventLoop loop;
    // Connected before the loop starts; finished is then delivered inside it and ends it.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return r;
}
} // namespace

// Each test function talks to its server over real HTTP through the helper above, and steers it
// directly through its methods. The server is replaced before each test and data row, so tokens,
// injected failures and changed suggestion types do not carry over from one to the next.
class DevServerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<DevServer> server;

private slots:
    void init()
    {
        // The new server is built before the assignment destroys the old one, so for a moment both
        // exist.
        server = std::make_unique<DevServer>();
        QVERIFY(server->listen());
    }

    void onlyMintedTokensAreAccepted_data()
    {
        QTest::addColumn<int>("which"); // 0 none, 1 unknown, 2 minted, 3 revoked, 4 expired
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << 0 << 401;
        QTest::newRow("unknown token") << 1 << 401;
        QTest::newRow("minted") << 2 << 200;
        QTest::newRow("revoked") << 3 << 401;
        QTest::newRow("expired") << 4 << 401;
    }
    void onlyMintedTokensAreAccepted()
    {
        QFETCH(int, which);
        QString token;
        if (which == 1)
            token = "dev-at-made-up";
        // Revoked and expired tokens are minted like the good one, so their 401 can only come from
        // the revocation or the lifetime. A lifetime of -1 second is over from the start, which
        // spares the test a wait.
        if (which >= 2)
            token = server->mintAccessToken(server->user().sub, std::chrono::seconds(which == 4 ? -1 : 60));
        if (which == 3)
            server->revokeAccessToken(token);
        const Reply r = call("GET", server->apiBaseURL() + "/profiles/", token);
        QTEST(r.status, "status");
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        // The JSON body repeats the HTTP status and derives success from it, and content is
        // present even on a 401. Clients can therefore read the same envelope for good and bad
        // answers.
        QCOMPARE(o.value("status_code").toInt(), r.status);
        QCOMPARE(o.value("success").toBool(), r.status == 200);
        QVERIFY(o.contains("content"));
    }

    void unknownRoutesAre404()
    {
        // A valid token is sent so that the 404 comes from the routing and not from a missing
        // sign-in.
        const QString token = server->mintAccessToken();
        // The second path differs from the real route only by its missing final slash, so the
        // match is exact.
        for (const QString &path :
             {QString("/tussock/api/v2/nothing"), QString("/tussock/api/v2/profiles"), QString("/elsewhere")})
            QCOMPARE(call("GET", server->origin() + path, token).status, 404);
        // The path exists for GET; the method is part of the match, and a wrong one answers 404 as
        // well.
        QCOMPARE(call("DELETE", server->apiBaseURL() + "/profiles/", token).status, 404);
    }

    void failureInjection()
    {
        const QString token = server->mintAccessToken();
        const QString url = server->apiBaseURL() + "/tenants/" + SeedIds::tenant;
        // The last number is how many requests the failure lasts: two answer 503, the third is
        // normal again.
        server->failRoute("tenant", {503, std::chrono::milliseconds(0), false, 2});
        QCOMPARE(call("GET", url, token).status, 503);
        QCOMPARE(call("GET", url, token).status, 503);
        QCOMPARE(call("GET", url, token).status, 200);
        // Status 0 keeps the route's own 200, while the answer is delayed by 150 ms and its body
        // is broken. The count of -1 does not run out by itself, so clearFailures below has to end
        // it.
        server->failRoute("tenant", {0, std::chrono::milliseconds(150), true, -1});
        QElapsedTimer timer;
        timer.start();
        const Reply r = call("GET", url, token);
        // Ten milliseconds less than the delay asked for, to allow for coarse timers.
        QVERIFY(timer.elapsed() >= 140);
        QCOMPARE(r.status, 200);
        QVERIFY(QJsonDocument::fromJson(r.body).isNull());
        server->clearFailures();
        QCOMPARE(call("GET", url, token).status, 200);
        for (const QString &name : DevServer::routeNames())
            QVERIFY(!name.isEmpty());
    }

    // A trickling answer: its head at once, then its body a byte at a time, whole in the end;
    // a client that gives up half-way is counted as one that left the answer.
    void tricklingAnswers()
    {
        const QString token = server->mintAccessToken();
        const QString url = server->apiBaseURL() + "/tenants/" + SeedIds::tenant;
        // Fetched before the trickle is set, as the reference the trickled body must equal byte
        // for byte.
        const QByteArray whole = call("GET", url, token).body;
        QVERIFY(whole.size() > 20);
        // The fifth value is the pause between body bytes; the count of 1 uses it up with the next
        // request.
        server->failRoute("tenant", {0, std::chrono::milliseconds(0), false, 1, std::chrono::milliseconds(2)});
        QElapsedTimer timer;
        timer.start();
        const Reply r = call("GET", url, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, whole);
        // A body of n bytes has n - 1 pauses between them: 101 bytes at 2 ms take at least 200 ms.
        QVERIFY2(timer.elapsed() >= 2 * (whole.size() - 1), qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(server->abandonedAnswers(), 0);

        // A much longer pause: with more than 20 bytes the body needs at least 4 seconds, which
        // leaves time to hang up in the middle of it.
        server->failRoute("tenant", {0, std::chrono::milliseconds(0), false, 1, std::chrono::milliseconds(200)});
        // A bare socket, because the test has to see the first body bytes and drop the connection
        // before the rest; the helper above returns only at the end.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /tussock/api/v2/tenants/" + SeedIds::tenant.toUtf8() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n");
        QByteArray got;
        // The macro evaluates its expression repeatedly, so each try appends what has arrived
        // since. It holds once the blank line that ends the head is in and at least one body byte
        // has followed, which puts the hang-up inside the body.
        QTRY_VERIFY_WITH_TIMEOUT((got += socket.readAll()).contains("\r\n\r\n") && !got.endsWith("\r\n\r\n"), 5000);
        QVERIFY(got.startsWith("HTTP/1.1 200"));
        socket.disconnectFromHost();
        // The server learns of the closed connection from a later event, so the counter is polled
        // rather than read once.
        QTRY_COMPARE_WITH_TIMEOUT(server->abandonedAnswers(), 1, 5000);
    }

    // The steps build on one another: one type is switched off, another deleted, and the reset at
    // the end must undo both. Changing their order changes the expected counts.
    void suggestionTypesLifecycle()
    {
        const QString token = server->mintAccessToken();
        const QString base = server->apiBaseURL() + "/suggestion-types/" + SeedIds::suggestionTypeGroup;
        const auto defaults = DevServer::defaultSuggestionTypes();
        QStringList categories;
        for (const auto &t : defaults) {
            // The placeholder is where a prompt takes the user's text, so each default must have
            // it.
            QVERIFY(t.promptTemplate.contains("{{TEXT}}"));
            if (!categories.contains(t.category))
                categories << t.category;
        }
        // Categories are gathered in order of first appearance, so this checks their order as well
        // as their names.
        QCOMPARE(categories,
                 (QStringList{"Writing Clarity", "Structure & Adaptation", "Security & Compliance", "Custom"}));
        QCOMPARE(
            call("PATCH", base + "/suggestion-type-id/" + defaults[0].id + "/toggle?is_enabled=false", token).status,
            200);
        const Reply enabled = call("GET", base + "?offset=0&limit=100&enabled_only=true", token);
        // Only the first type is switched off so far, hence one less than the defaults. The limit
        // of 100 must stay above their number, or paging would cut the count.
        QCOMPARE(QJsonDocument::fromJson(enabled.body)["content"]["items"].toArray().size(), defaults.size() - 1);
        QCOMPARE(call("DELETE", base + "/suggestion-type-id/" + defaults[1].id, token).status, 204);
        // The same request again: 404 shows that the first one really removed the type.
        QCOMPARE(call("DELETE", base + "/suggestion-type-id/" + defaults[1].id, token).status, 404);
        QCOMPARE(call("GET", base, token).status, 422); // paging numbers are required
        const Reply reset = call("POST", base + "/reset", token);
        QCOMPARE(QJsonDocument::fromJson(reset.body)["content"]["count"].toInt(), defaults.size());
        QCOMPARE(server->suggestionTypes().size(), defaults.size());
        // Back in first place and enabled, so the reset restores the switch too and not just the
        // deleted entry.
        QVERIFY(server->suggestionTypes()[0].isEnabled);
    }

    void rewritesAreDeterministicPerType_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Two things at once: the plainer word, and runs of spaces reduced to one.
        QTest::newRow("simplify") << "SIMPLIFY"
                                  << "We  utilize   tools"
                                  << "We use tools";
        // Covers an abbreviation, a misspelling, the lone "i", capitals after a full stop and the
        // missing full stop at the end.
        QTest::newRow("grammar") << "FIX_GRAMMAR"
                                 << "pls send teh report. i agree"
                                 << "Please send the report. I agree.";
        QTest::newRow("concise") << "MAKE_CONCISE"
                                 << "It is really very good"
                                 << "It is good";
        QTest::newRow("bullets") << "BULLET_POINTS"
                                 << "One. Two!"
                                 << "- One.\n- Two!";
        QTest::newRow("formal") << "FORMAL_TONE"
                                << "I don't know"
                                << "I do not know";
        QTest::newRow("pii") << "REDACT_PII"
                             << "mail ada@example.org or 0176 1234567"
                             << "mail [EMAIL] or [NUMBER]";
        QTest::newRow("secrets") << "REMOVE_SECRETS"
                                 << "password: hunter2 ok"
                                 << "password: [REDACTED] ok";
        // A key without a rule of its own gives the tidied text behind the key in brackets, so a
        // custom type still has a predictable result.
        QTest::newRow("custom") << "MY_TONE"
                                << " hi  there "
                                << "[MY_TONE] hi there";
    }
    void rewritesAreDeterministicPerType()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DevServer::rewrite(key, text), expected);
        // The same input twice must give the same text, so a rewrite may not depend on time,
        // chance or an earlier call.
        QCOMPARE(DevServer::rewrite(key, text), DevServer::rewrite(key, text));
    }

    // A test's own answer for one type, non-ASCII kept; other types and a cleared one rewrite.
    void answersSetByATest()
    {
        const QString token = server->mintAccessToken();
        // The last symbol lies outside the 16-bit range: two code units in a QString, four bytes
        // in UTF-8. It would show an encoding slip on the way through JSON that the umlauts alone
        // might not.
        const QString own = QStringLiteral("Gr\u00fc\u00dfe\u2014\U0001F600 calm");
        // Set in lower case but requested in upper case below, so the lookup must ignore the case
        // of the key.
        server->answerAnalyses("fix_grammar", own);
        // Sends a full analyze request and returns just the suggested text, which is an empty
        // string when the answer lacks it.
        auto analyze = [&](const QString &key) {
            const QJsonObject body{{"body", "teh cat"},
                                   {"suggestion_group_id", SeedIds::suggestionGroup},
                                   {"suggestion_type", key},
                                   {"team_id", SeedIds::team},
                                   {"application", "Test"}};
            const Reply r = call("POST", server->apiBaseURL() + "/suggestion/analyze/", token,
                                 QJsonDocument(body).toJson(QJsonDocument::Compact));
            return QJsonDocument::fromJson(r.body)["content"]["suggested_text"].toString();
        };
        QCOMPARE(analyze("FIX_GRAMMAR"), own);
        // The expected text comes from the same rewrite function, so this checks that the route
        // uses it, not what the rule produces.
        QCOMPARE(analyze("SIMPLIFY"), DevServer::rewrite("SIMPLIFY", "teh cat"));
        server->clearAnswers();
        QCOMPARE(analyze("FIX_GRAMMAR"), DevServer::rewrite("FIX_GRAMMAR", "teh cat"));
    }

    // Tries the server's port on each of the machine's own IPv4 addresses outside loopback. On a
    // machine that has none, the loop checks nothing and the test passes.
    void bindsLoopbackOnly()
    {
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket socket;
            socket.connectToHost(address, server->port());
            // A refusal and 500 ms of silence both count as not reachable.
            QVERIFY2(!socket.waitForConnected(500), qPrintable(address.toString()));
        }
    }

    // The user's picture is one the server itself serves: a portrait that loads, not an
    // address nobody answers. A user given another picture keeps it.
    void servesItsUsersPicture()
    {
        const QString picture = server->user().picture;
        QCOMPARE(picture, server->origin() + DevServer::userPicturePath());
        const QString token = server->mintAccessToken();
        const Reply info = call("GET", server->oidcDomain() + "/userinfo", token);
        QCOMPARE(info.status, 200);
        QCOMPARE(QJsonDocument::fromJson(info.body)["picture"].toString(), picture);
        // Fetched without a token, as something that merely shows a picture would do it.
        const Reply image = call("GET", picture);
        QCOMPARE(image.status, 200);
        // Decoded explicitly as PNG, so a 200 with an error page as its body would fail here.
        const QImage portrait = QImage::fromData(image.body, "PNG");
        QVERIFY(!portrait.isNull());
        QCOMPARE(portrait.size(), QSize(128, 128));

        DevServer other;
        DevUser user;
        user.picture = QStringLiteral("https://photos.quillderwaven.test/a.png");
        // Set before listen, to show that starting the server does not replace a picture chosen by
        // the caller.
        other.setUser(user);
        QVERIFY(other.listen());
        QCOMPARE(other.user().picture, user.picture);
    }
};

// Needs an event loop but no display: QImage decodes without a GUI application, so the test also
// runs on a headless machine.
QTEST_GUILESS_MAIN(DevServerTest)
#include "tst_devserver.moc"
