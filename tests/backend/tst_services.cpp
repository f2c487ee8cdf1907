// Every network-service operation against the development backend on loopback.
#include "support/AwaitTask.h"
#include "DevServer.h"
#include "support/DevRenewal.h"
#include "backend/AuthState.h"
#include "backend/api/NetworkServices.h"
#include "core/Helpers.h"
#include "support/LogCapture.h"
#include "support/MemorySecretBackend.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace qw;
using dev::SeedIds;
using test::DevRenewal;

namespace {

// Flattens a query to sorted "key=value" pairs, so the expected text in the data rows does not
// depend on the order in which a service adds its parameters: offset=0 then limit=20 still reads
// "limit=20&offset=0". An empty query gives an empty string.
QString queryText(const QUrlQuery &query)
{
    auto items = query.queryItems(QUrl::FullyDecoded);
    std::sort(items.begin(), items.end());
    QStringList parts;
    for (const auto &[k, v] : items)
        parts << k + "=" + v;
    return parts.join("&");
}

const QString typeId1 = QStringLiteral("57000000-0000-4000-8000-000000000001");
// A marker for the body column, not text that is ever sent. A multipart body holds a boundary that
// the row cannot know in advance, so endpoints() recognises this value and builds the expected
// bytes from the request's own header.
const QString closing = QStringLiteral("<closing delimiter>");

} // namespace

// Drives the network services through named operations. init() builds a fresh server, container
// and services and fills ops; a data row then picks its operation by tag, and the test compares
// both what the server recorded and what the service returned.
class ServicesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<dev::DevServer> server;
    // This object lives through the whole run, so the keychain outlasts single tests and init()
    // has to empty it. The order of these three members matters: the store is built from the
    // backend, and the manager from the store.
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore store{secrets, "QuillderWaven-test"};
    std::shared_ptr<KeychainManagerImpl> keychain = std::make_shared<KeychainManagerImpl>(store);
    std::shared_ptr<DevRenewal> renewal;
    std::unique_ptr<DependencyContainer> container;
    // Kept beside the keychain's copy so that endpoints() can check the Authorization header and
    // search the logs for it.
    QString accessToken;

    using Op = std::function<QCoro::Task<QString>()>;
    // Keys must equal the row tags of endpoints_data(); at() throws for a row without an
    // operation. The lambdas are coroutines whose captures live in the stored closure, not in the
    // coroutine frame, so an entry must stay in the map until its task has finished.
    std::map<QString, Op> ops;

    // Puts a user straight into the keychain with a token the server has just minted, without
    // going through a login. Needs a running server, and must come after init() has deleted the
    // old credentials.
    void signIn()
    {
        accessToken = server->mintAccessToken();
        UserAPIResponse r;
        r.id = server->user().sub;
        r.firstName = "Ada";
        r.lastName = "Lovelace";
        r.accessToken = accessToken;
        r.refreshToken = "dev-refresh";
        r.createdAt = r.updatedAt = QDateTime::currentDateTimeUtc();
        qw::test::awaitTask(keychain->saveUserCredentials(r));
    }

private slots:
    // Runs before each test function and each data row, so the server starts with no recorded
    // requests, which the exact request counts below rely on.
    void init()
    {
        server = std::make_unique<dev::DevServer>();
        QVERIFY(server->listen());
        // Holds a raw pointer to the server, so it has to be made anew after the server is
        // replaced.
        renewal = std::make_shared<DevRenewal>(server.get());
        container = std::make_unique<DependencyContainer>();
        // The factory hands out this same renewal object each time, which lets the tests read from
        // renewal->calls how often a renewal took place.
        auto refresh = std::make_shared<TokenRefreshManager>(keychain, [r = renewal] { return r; });
        // Has to be registered before the services are made: the tenant service resolves the
        // NetworkManager from the container right in its constructor call below.
        container->registerSingleton<NetworkManager>(
            std::make_shared<NetworkManagerImpl>(std::make_shared<HttpTransportImpl>(), keychain, refresh));
        container->registerSingleton<KeychainManager>(keychain);
        qw::test::awaitTask(keychain->deleteUserCredentials());
        signIn();

        const QString base = server->apiBaseURL();
        DependencyContainer &c = *container;
        auto suggestions = std::make_shared<SuggestionNetworkServiceImpl>(c, base);
        auto profiles = std::make_shared<ProfileNetworkServiceImpl>(c, base);
        auto orgs = std::make_shared<OrganisationNetworkServiceImpl>(c, base);
        auto subs = std::make_shared<SubscriptionNetworkServiceImpl>(c, base);
        auto teams = std::make_shared<TeamNetworkServiceImpl>(c, base);
        auto tenants = std::make_shared<TenantNetworkServiceImpl>(c.resolve<NetworkManager>(), keychain, base);
        // Drops the closures of the previous row and with them their shared pointers to services
        // made for the old container.
        ops.clear();
        // Like the operations after it, this one boils the decoded response down to a short string
        // for the result column. The capture by value keeps the service alive for as long as the
        // closure is.
        ops["analyzeText"] = [=]() -> QCoro::Task<QString> {
            const auto r = co_await suggestions->analyzeText("pls send teh report", SeedIds::suggestionGroup,
                                                             SeedIds::team, "FIX_GRAMMAR", "Mousepad");
            co_return r.suggestedText + " | " + r.suggestionType + " | " + r.application;
        };
        ops["getSuggestions"] = [=]() -> QCoro::Task<QString> {
            const auto p = co_await suggestions->getSuggestions(SeedIds::suggestionGroup, SeedIds::team, 0, 20);
            // value(0) gives a default item for an empty list, so an empty page shows up as a text
            // mismatch instead of an access out of range.
            co_return QStringLiteral("%1/%2 %3").arg(p.items.size()).arg(p.total).arg(p.items.value(0).suggestedText);
        };
        ops["getSuggestionsPage"] = [=]() -> QCoro::Task<QString> {
            const auto p = co_await suggestions->getSuggestionsPage(SeedIds::suggestionGroup, SeedIds::team, 0, 20);
            co_return QStringLiteral("%1/%2 %3").arg(p.items.size()).arg(p.total).arg(p.items.value(0).suggestedText);
        };
        ops["getSuggestionGroup"] = [=]() -> QCoro::Task<QString> {
            const auto g = co_await suggestions->getSuggestionGroup(SeedIds::suggestionGroup, SeedIds::team);
            co_return g.title + QStringLiteral(" %1").arg(g.suggestionCount);
        };
        ops["getSuggestionTypeGroup"] = [=]() -> QCoro::Task<QString> {
            const auto g = co_await suggestions->getSuggestionTypeGroup(SeedIds::suggestionTypeGroup, SeedIds::team);
            co_return g.title;
        };
        ops["getSuggestionTypes"] = [=]() -> QCoro::Task<QString> {
            // With false as the last argument the expected query has no enabled_only at all; the
            // next operation passes true and expects enabled_only=true.
            const auto p = co_await suggestions->getSuggestionTypes(SeedIds::suggestionTypeGroup, 0, 100, false);
            // Gathers the categories in order of first appearance, so the expected text also pins
            // the order in which the types arrive after mapping.
            QStringList categories;
            for (const auto &t : p.mapToDomain())
                if (!categories.contains(t.model.category))
                    categories << t.model.category;
            co_return QStringLiteral("%1 ").arg(p.items.size()) + categories.join(",");
        };
        ops["getSuggestionTypes enabled only"] = [=]() -> QCoro::Task<QString> {
            const auto p = co_await suggestions->getSuggestionTypes(SeedIds::suggestionTypeGroup, 0, 100, true);
            co_return QString::number(p.items.size());
        };
        ops["getSuggestionType"] = [=]() -> QCoro::Task<QString> {
            const auto t = co_await suggestions->getSuggestionType(typeId1);
            co_return t.typeKey + " " + t.name;
        };
        ops["createSuggestionType"] = [=]() -> QCoro::Task<QString> {
            // Filled by position: the template comes before the group id here, while the JSON
            // expected in endpoints_data() has them the other way round.
            CreateSuggestionTypeRequest req{
                "MY_TONE", "My Tone", "d", "Custom", "Be brief: {{TEXT}}", SeedIds::suggestionTypeGroup, false, 0};
            const auto t = co_await suggestions->createSuggestionType(req);
            co_return t.typeKey + QStringLiteral(" %1 %2").arg(t.isEnabled).arg(t.isDefault);
        };
        ops["updateSuggestionType"] = [=]() -> QCoro::Task<QString> {
            // Sets two fields only. The expected body holds just name and is_enabled, so fields
            // left unset must be omitted, not sent as empty values.
            UpdateSuggestionTypeRequest req;
            req.name = "Plainer";
            req.isEnabled = false;
            const auto t = co_await suggestions->updateSuggestionType(SeedIds::suggestionTypeGroup, typeId1, req);
            co_return t.name + QStringLiteral(" %1").arg(t.isEnabled);
        };
        ops["deleteSuggestionType"] = [=]() -> QCoro::Task<QString> {
            co_await suggestions->deleteSuggestionType(SeedIds::suggestionTypeGroup, typeId1);
            // The call yields no value; reaching this line without an exception is the result.
            co_return QStringLiteral("deleted");
        };
        ops["toggleSuggestionType"] = [=]() -> QCoro::Task<QString> {
            const auto t = co_await suggestions->toggleSuggestionType(SeedIds::suggestionTypeGroup, typeId1, false);
            co_return QStringLiteral("%1").arg(t.isEnabled);
        };
        ops["resetSuggestionTypes"] = [=]() -> QCoro::Task<QString> {
            const auto r = co_await suggestions->resetSuggestionTypes(SeedIds::suggestionTypeGroup);
            co_return QStringLiteral("%1").arg(r.count);
        };
        ops["getProfile"] = [=]() -> QCoro::Task<QString> {
            const auto p = co_await profiles->getProfile();
            // A seeded user has not accepted the terms, so the expected text ends in 0.
            co_return p.defaultTeamId + QStringLiteral(" %1").arg(p.acceptedTerms.has_value());
        };
        // Captures this as well, because the expected hash is made from the server's user when the
        // operation runs. The result is 1 if the accepted terms equal the SHA-512 hex of the
        // user's sub.
        ops["acceptTerms"] = [=, this]() -> QCoro::Task<QString> {
            const auto p = co_await profiles->acceptTerms();
            co_return QStringLiteral("%1").arg(p.acceptedTerms == sha512Hex(server->user().sub));
        };
        ops["getOrganisation"] = [=]() -> QCoro::Task<QString> {
            co_return (co_await orgs->getOrganisation(SeedIds::tenant, SeedIds::organisation)).name;
        };
        ops["getSubscription"] = [=]() -> QCoro::Task<QString> {
            co_return (co_await subs->getSubscription(SeedIds::organisation, SeedIds::subscription)).tier;
        };
        ops["getTeam"] = [=]() -> QCoro::Task<QString> {
            co_return (co_await teams->getTeam(SeedIds::subscription, SeedIds::team)).name;
        };
        ops["getTenant"] = [=]() -> QCoro::Task<QString> {
            co_return (co_await tenants->getTenant(SeedIds::tenant)).name;
        };
    }

    void endpoints_data();
    void endpoints();
    // Borrows the rows of endpoints_data() for their tags; the test reads none of the columns.
    void noCredentialsSendsNothing_data() { endpoints_data(); }
    void noCredentialsSendsNothing();
    void refusedTokenRenewedOnce();
    void idsAreSingleSegments();
    void injectedFailures();
};

// One row for each operation, with the request it must send and the string it must return. Queries
// are written in the sorted form of queryText(), and JSON bodies are compared as text, so key
// order counts.
void ServicesTest::endpoints_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("result");
    const QString b = "/tussock/api/v2";
    const QString json = "application/json";
    // Compared as a prefix, since the rest of the boundary differs between requests.
    const QString multipart = "multipart/form-data; boundary=Boundary-";
    const QString g = SeedIds::suggestionGroup, t = SeedIds::team, tg = SeedIds::suggestionTypeGroup;
    QTest::newRow("analyzeText")
        << "POST" << b + "/suggestion/analyze/"
        << "" << json
        << QString(
               "{\"body\":\"pls send teh report\",\"suggestion_group_id\":\"%1\",\"suggestion_type\":\"FIX_GRAMMAR\","
               "\"team_id\":\"%2\",\"application\":\"Mousepad\"}")
               .arg(g, t)
        << "Please send the report. | FIX_GRAMMAR | Mousepad";
    // Both operations must send the same request and read the same answer, so they share one row
    // definition.
    for (const char *op : {"getSuggestions", "getSuggestionsPage"})
        QTest::newRow(op) << "GET" << QString(b + "/teams/%1/suggestion_group/%2/suggestions").arg(t, g)
                          << "limit=20&offset=0" << json << ""
                          << "1/1 Please send the report.";
    QTest::newRow("getSuggestionGroup") << "GET" << QString(b + "/teams/%1/suggestion_group/%2").arg(t, g) << "" << json
                                        << ""
                                        << "My suggestions 1";
    QTest::newRow("getSuggestionTypeGroup")
        << "GET" << QString(b + "/teams/%1/suggestion_type_group/%2").arg(t, tg) << "" << json << ""
        << "Suggestion types";
    QTest::newRow("getSuggestionTypes") << "GET" << b + "/suggestion-types/" + tg << "limit=100&offset=0" << json << ""
                                        << "8 Writing Clarity,Structure & Adaptation,Security & Compliance,Custom";
    // The seeded types are all enabled, so the filter leaves the count at 8 and only the query
    // tells this row from the one before.
    QTest::newRow("getSuggestionTypes enabled only")
        << "GET" << b + "/suggestion-types/" + tg << "enabled_only=true&limit=100&offset=0" << json << ""
        << "8";
    QTest::newRow("getSuggestionType") << "GET" << b + "/suggestion-types/" + typeId1 << "" << json << ""
                                       << "SIMPLIFY Simplify";
    QTest::newRow("createSuggestionType")
        << "POST" << b + "/suggestion-types/"
        << "" << json
        << QString(
               "{\"type_key\":\"MY_TONE\",\"name\":\"My Tone\",\"description\":\"d\",\"category\":\"Custom\","
               "\"suggestion_type_group_id\":\"%1\",\"prompt_template\":\"Be brief: {{TEXT}}\",\"is_enabled\":false,"
               "\"sort_order\":0}")
               .arg(tg)
        << "MY_TONE 0 0";
    QTest::newRow("updateSuggestionType") << "PUT" << b + "/suggestion-types/" + tg + "/suggestion-type-id/" + typeId1
                                          << "" << json << "{\"name\":\"Plainer\",\"is_enabled\":false}"
                                          << "Plainer 0";
    // Calls that change something but have no content, such as this one, are sent as multipart
    // with nothing but the closing delimiter.
    QTest::newRow("deleteSuggestionType")
        << "DELETE" << b + "/suggestion-types/" + tg + "/suggestion-type-id/" + typeId1 << "" << multipart << closing
        << "deleted";
    // The new state travels in the query; the body stays empty apart from the delimiter.
    QTest::newRow("toggleSuggestionType")
        << "PATCH" << b + "/suggestion-types/" + tg + "/suggestion-type-id/" + typeId1 + "/toggle"
        << "is_enabled=false" << multipart << closing << "0";
    QTest::newRow("resetSuggestionTypes") << "POST" << b + "/suggestion-types/" + tg + "/reset"
                                          << "" << multipart << closing << "8";
    QTest::newRow("getProfile") << "GET" << b + "/profiles/"
                                << "" << json << "" << t + " 0";
    QTest::newRow("acceptTerms") << "POST" << b + "/profiles/accept_terms"
                                 << "" << multipart << closing << "1";
    QTest::newRow("getOrganisation")
        << "GET" << QString(b + "/tenants/%1/organisations/%2").arg(SeedIds::tenant, SeedIds::organisation) << ""
        << json << ""
        << "Quillderwaven Dev Org";
    QTest::newRow("getSubscription")
        << "GET" << QString(b + "/organisations/%1/subscriptions/%2").arg(SeedIds::organisation, SeedIds::subscription)
        << "" << json << ""
        << "team";
    QTest::newRow("getTeam") << "GET" << QString(b + "/subscriptions/%1/teams/%2").arg(SeedIds::subscription, t) << ""
                             << json << ""
                             << "Writers";
    QTest::newRow("getTenant") << "GET" << b + "/tenants/" + SeedIds::tenant << "" << json << ""
                               << "Quillderwaven Dev";
}

// Runs the row's operation once and checks the result, the recorded request and the log lines it
// caused.
void ServicesTest::endpoints()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, contentType);
    QFETCH(QString, body);
    QFETCH(QString, result);
    // Has to exist before the operation starts, or its log lines would be missed.
    test::LogCapture logs;
    const QString got = test::awaitTask(ops.at(QTest::currentDataTag())());
    QCOMPARE(got, result);
    // Exactly one request: a hidden retry or an extra lookup would fail here. It also makes
    // first() below valid.
    QCOMPARE(server->requests().size(), 1);
    const dev::RecordedRequest &r = server->requests().first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);
    QCOMPARE(queryText(r.query), query);
    QVERIFY2(r.headers.value("content-type").startsWith(contentType), qPrintable(r.headers.value("content-type")));
    QCOMPARE(r.headers.value("authorization"), "Bearer " + accessToken);
    QCOMPARE(r.headers.value("accept"), QString("application/json"));
    if (body == closing) {
        const QString boundary = r.headers.value("content-type").section("boundary=", 1);
        // "Boundary-" takes 9 characters, which leaves 36 for the part that varies.
        QCOMPARE(boundary.size(), 45);
        // The whole body is two dashes, the boundary, two dashes and a line end: 2 + 45 + 2 + 2 =
        // 51 bytes.
        QCOMPARE(r.body, "--" + boundary.toUtf8() + "--\r\n");
    } else {
        QCOMPARE(QString::fromUtf8(r.body), body);
    }
    // A token the server accepts must not set off a renewal.
    QCOMPARE(renewal->calls, 0);
    // Debug lines name the request, its status and size; never the token, the user's text, the
    // suggestion, a template the user wrote, nor who the user is.
    QVERIFY(!logs.lines().isEmpty());
    const QStringList personal{
        accessToken,        "pls send teh report", "Please send the report", "Be brief", "My Tone", "Plainer",
        server->user().sub, server->user().email,  server->user().familyName};
    for (const QString &line : logs.lines())
        for (const QString &never : personal)
            QVERIFY2(!line.contains(never), qPrintable(line.left(200)));
}

// With an empty keychain an operation must fail while looking for the token, before anything goes
// out. QFAIL returns from the function and does not throw, so the catch below cannot swallow it.
void ServicesTest::noCredentialsSendsNothing()
{
    qw::test::awaitTask(keychain->deleteUserCredentials());
    try {
        test::awaitTask(ops.at(QTest::currentDataTag())());
        QFAIL("no error");
    } catch (const KeychainError &e) {
        QCOMPARE(e.kind(), KeychainError::Kind::itemNotFound);
    }
    QVERIFY(server->requests().isEmpty());
}

// The keychain still holds the token the server has just revoked. The first request is refused,
// one renewal follows, and the second request must carry the token that was then stored. The
// caller sees only the good answer, and no session notification is posted.
void ServicesTest::refusedTokenRenewedOnce()
{
    QSignalSpy posted(&SessionNotifications::shared(), &SessionNotifications::posted);
    server->revokeAllAccessTokens();
    QCOMPARE(test::awaitTask(ops.at("getTeam")()), QString("Writers"));
    QCOMPARE(renewal->calls, 1);
    QCOMPARE(server->requests().size(), 2);
    QCOMPARE(server->requests()[1].headers.value("authorization"),
             "Bearer " + keychain->loadUserCredentials().accessToken);
    QCOMPARE(posted.size(), 0);
}

// An id with dots, slashes and a question mark must be escaped into one path segment. Unescaped,
// it would climb to the profiles route and turn its tail into a query; here the server finds no
// such type and answers 404.
void ServicesTest::idsAreSingleSegments()
{
    SuggestionNetworkServiceImpl service(*container, server->apiBaseURL());
    try {
        test::awaitTask(service.getSuggestionType("../../profiles/?x=1"));
        QFAIL("no error");
    } catch (const NetworkError &e) {
        QCOMPARE(e.description(), QString("[404] Not Found"));
    }
    const dev::RecordedRequest &r = server->requests().first();
    QCOMPARE(r.segments, (QStringList{"suggestion-types", "../../profiles/?x=1"}));
    QVERIFY(r.query.isEmpty());
}

// Makes single routes fail and checks which error reaches the caller and whether a renewal was
// tried.
void ServicesTest::injectedFailures()
{
    server->failRoute("team", {500, std::chrono::milliseconds(0), false, 1});
    try {
        test::awaitTask(ops.at("getTeam")());
        QFAIL("no error");
    } catch (const NetworkError &e) {
        QCOMPARE(e.statusCode(), 500);
        QVERIFY(e.responseData()->contains("\"success\":false"));
    }
    QCOMPARE(test::awaitTask(ops.at("getTeam")()), QString("Writers")); // once only

    // This fault spoils the answer's content, so the failure comes from the decoder and not from
    // the status.
    server->failRoute("profile", {0, std::chrono::milliseconds(50), true, 1});
    try {
        test::awaitTask(ops.at("getProfile")());
        QFAIL("no error");
    } catch (const DecodeError &e) {
        QCOMPARE(e.key(), QString("$"));
    }
    // A content that lacks a required key fails with the decoder's error.
    server->failRoute("tenant", {403, std::chrono::milliseconds(0), false, 2});
    // The fault covers two requests: the 403 sets off a renewal, and the repeated request is
    // refused as well. With a count of 1 the repeat would have succeeded and no error would
    // arrive.
    try {
        test::awaitTask(ops.at("getTenant")());
        QFAIL("no error");
    } catch (const NetworkError &e) {
        QCOMPARE(e.statusCode(), 403); // the first refusal, after one renewal
    }
    // Counts over the whole test, so it also shows that neither the 500 nor the undecodable answer
    // led to a renewal.
    QCOMPARE(renewal->calls, 1);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ServicesTest)
#include "tst_services.moc"
