// Request building, errors and envelope/page decoding: pure values, no I/O.
#include "backend/NetworkError.h"
#include "backend/RequestBuilder.h"
#include "backend/ResponseDecoding.h"
#include "backend/api/RequestBodies.h"
#include "support/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QTest>

using namespace qw;

namespace {
// Requests in these tests are built and inspected but not sent, so nothing has to listen at this
// address.
const QString base = QStringLiteral("http://127.0.0.1:1/tussock/api/v2");
// Returns a new set on each call, so a test can overwrite an entry without affecting the others.
// The token text is what logsRedactAuthorization searches the log for.
HeaderFields keychainHeaders()
{
    return {{"Authorization", "Bearer tok-123"}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
}
// The text is inserted without escaping, so it must not contain quotes, backslashes or control
// characters. Body{"hi"} gives {"body":"hi"}.
struct Body {
    QString text;
    QByteArray toJson() const { return "{\"body\":\"" + text.toUtf8() + "\"}"; }
};
struct Item {
    QString name;
    static Item fromJson(const QJsonValue &v)
    {
        return {json::requireString(json::requireObject(v), QStringLiteral("name"))};
    }
    QString toDomain() const { return name.toUpper(); }
};
QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
} // namespace

class RequestsTest : public QObject {
    Q_OBJECT
private slots:
    void jsonRequest_data();
    void jsonRequest();
    void multipartRequest_data();
    void multipartRequest();
    void multipartAndFormBodies();
    void queryParameters();
    void invalidUrl();
    void logsRedactAuthorization();
    void statusCodes();
    void errorDescriptions_data();
    void errorDescriptions();
    void envelope_data();
    void envelope();
    void requestBodies_data();
    void requestBodies();
    void resetResponse();
    void pages_data();
    void pages();
};

// withBody says what the caller passes and hasBody what the request ends up with; they differ for
// GET. The three log lines are expected only where a body is attached.
void RequestsTest::jsonRequest_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("hasBody");
    QTest::addColumn<int>("logLines");
    QTest::newRow("GET ignores the body") << int(HTTPMethod::GET) << true << "application/json" << false << 0;
    QTest::newRow("POST without body") << int(HTTPMethod::POST) << false << "application/json" << false << 0;
    QTest::newRow("POST with body") << int(HTTPMethod::POST) << true << "application/json" << true << 3;
    QTest::newRow("PUT with body") << int(HTTPMethod::PUT) << true << "application/json" << true << 3;
}

void RequestsTest::jsonRequest()
{
    QFETCH(int, method);
    QFETCH(bool, withBody);
    QFETCH(QString, contentType);
    QFETCH(bool, hasBody);
    QFETCH(int, logLines);
    test::LogCapture logs;
    HeaderFields headers = keychainHeaders();
    // POST and PUT must come out as application/json although text/plain is passed in, even when
    // there is no body. GET keeps the caller's type, so that row passes the JSON type itself to
    // share the same expected column.
    headers["Content-Type"] = "text/plain";
    if (HTTPMethod(method) == HTTPMethod::GET)
        headers["Content-Type"] = "application/json";
    const auto body = withBody ? std::optional<QByteArray>(Body{"hi"}.toJson()) : std::nullopt;
    const HttpRequest r = RequestBuilder().buildJSONRequest(base + "/suggestion/analyze/", HTTPMethod(method), body,
                                                            std::nullopt, headers);
    QCOMPARE(r.method(), rawValue(HTTPMethod(method)));
    QCOMPARE(r.timeoutSeconds(), 60);
    // Looked up in lower case although it was set as Content-Type, which pins that header names
    // match regardless of case.
    QCOMPARE(r.value("content-type"), contentType);
    QCOMPARE(r.body().has_value(), hasBody);
    if (hasBody)
        QCOMPARE(*r.body(), QByteArray("{\"body\":\"hi\"}"));
    QCOMPARE(r.value("Authorization"), QString("Bearer tok-123"));
    // The capture was created before the request was built, so it sees the lines written during
    // building. Moving it below the call would leave the count at zero.
    QCOMPARE(logs.linesOf("NetworkManagerImpl").size(), logLines);
}

void RequestsTest::multipartRequest_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("POST") << int(HTTPMethod::POST);
    QTest::newRow("PATCH") << int(HTTPMethod::PATCH);
    QTest::newRow("DELETE") << int(HTTPMethod::DELETE);
}

void RequestsTest::multipartRequest()
{
    QFETCH(int, method);
    test::LogCapture logs;
    const RequestBuilder builder;
    // Two calls with identical arguments, so that a and b can differ only in the boundary
    // generated for each.
    const HttpRequest a = builder.buildRequest(base + "/profiles/accept_terms", HTTPMethod(method), std::nullopt,
                                               std::nullopt, true, keychainHeaders());
    const HttpRequest b = builder.buildRequest(base + "/profiles/accept_terms", HTTPMethod(method), std::nullopt,
                                               std::nullopt, true, keychainHeaders());
    const QString type = *a.value("Content-Type");
    QVERIFY(type.startsWith("multipart/form-data; boundary=Boundary-"));
    const QString boundary = type.mid(QString("multipart/form-data; boundary=").size());
    // "Boundary-" takes 9 characters, leaving 36 generated ones, which must contain no lowercase
    // letters.
    QCOMPARE(boundary.size(), 45);
    QCOMPARE(boundary.mid(9), boundary.mid(9).toUpper());
    // Without parameters or files the body is just the closing delimiter: 2 dashes, 45 boundary
    // characters, 2 dashes and CRLF, 51 bytes in total.
    QCOMPARE(a.body()->size(), 51);
    QCOMPARE(*a.body(), "--" + boundary.toUtf8() + "--\r\n");
    QVERIFY(*b.value("Content-Type") != type);
    QCOMPARE(a.value("Accept"), QString("application/json"));
    // Unlike buildJSONRequest with a body, this path writes no log lines.
    QVERIFY(logs.lines().isEmpty());

    // GET keeps the caller's content type and has no body.
    const HttpRequest get =
        builder.buildRequest(base + "/profiles/", HTTPMethod::GET, std::nullopt, std::nullopt, true, keychainHeaders());
    QCOMPARE(get.value("Content-Type"), QString("application/json"));
    QVERIFY(!get.body());
}

void RequestsTest::multipartAndFormBodies()
{
    // Covers three cases at once: a plain pair, a parameter without a value, which must vanish
    // from both encodings, and a name and value with characters that only the form encoding has to
    // escape.
    const QList<RequestParameter> params{{"a", QString("1")}, {"skip", std::nullopt}, {"b c", QString("x&y")}};
    // The length is given explicitly because the data starts with a zero byte, at which a plain C
    // string would end.
    const QList<RequestParameterFile> files{{"f", "n.bin", QByteArray("\x00\x01", 2)}};
    const QByteArray body = RequestBuilder::multipartBody(params, files, "B");
    // Parameters come first and files after them, each part opened by --B and ended by CRLF.
    // Values are written raw, so x&y stays as it is, and the file bytes pass through unchanged,
    // zero included.
    const QByteArray expected = QByteArray("--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                                           "--B\r\nContent-Disposition: form-data; name=\"b c\"\r\n\r\nx&y\r\n"
                                           "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n.bin\"\r\n"
                                           "Content-Type: application/octet-stream\r\n\r\n") +
                                QByteArray("\x00\x01", 2) + "\r\n--B--\r\n";
    QCOMPARE(body, expected);
    // A space becomes %20 and not a plus sign, and the & inside the value becomes %26, so it
    // cannot be read as a separator.
    QCOMPARE(RequestBuilder::formURLEncodedBody(params), QByteArray("a=1&b%20c=x%26y"));
    // With the multipart flag off and nothing to send, there is no body at all, whereas multipart
    // still sends its closing delimiter. The content type is set even though the caller passed no
    // headers.
    const HttpRequest form =
        RequestBuilder().buildRequest(base + "/x", HTTPMethod::POST, std::nullopt, std::nullopt, false, std::nullopt);
    QCOMPARE(form.value("Content-Type"), QString("application/x-www-form-urlencoded"));
    QVERIFY(!form.body());
}

void RequestsTest::queryParameters()
{
    const RequestBuilder builder;
    // A query map with entries replaces the query already in the URL rather than adding to it:
    // old=1 disappears and exactly offset and limit remain.
    const HttpRequest r = builder.buildRequest(base + "/teams/t/suggestion_group/g/suggestions?old=1", HTTPMethod::GET,
                                               QueryMap{{"offset", "0"}, {"limit", "100"}});
    const QUrlQuery q(*r.url());
    QCOMPARE(q.queryItems().size(), 2);
    QCOMPARE(q.queryItemValue("offset"), QString("0"));
    QCOMPARE(q.queryItemValue("limit"), QString("100"));
    QVERIFY(!q.hasQueryItem("old"));
    // An empty map counts as nothing to set, so the existing query survives unchanged.
    const HttpRequest kept = builder.buildRequest(base + "/x?old=1", HTTPMethod::GET, QueryMap{});
    QCOMPARE(kept.url()->toString(), base + "/x?old=1");
}

void RequestsTest::invalidUrl()
{
    // A space in the host, an empty string and a text without a scheme must each be refused while
    // the request is being built. QFAIL leaves the function, so the first URL that is accepted
    // ends the test.
    for (const QString &url : {QString("http://exa mple.com/x"), QString(""), QString("no-scheme")}) {
        try {
            RequestBuilder().buildRequest(url, HTTPMethod::GET);
            QFAIL("no error");
        } catch (const NetworkError &e) {
            // The message repeats the URL exactly as the caller gave it, so for the empty string
            // it ends right after the colon and space.
            QCOMPARE(e.message(), "Invalid URL: " + url);
            QCOMPARE(e.description(), e.message());
            // There is no response behind this error, hence no status. With no status to classify,
            // each category is false, and retrying is not suggested for an address that cannot
            // work.
            QVERIFY(!e.statusCode() && !e.failureReason());
            QVERIFY(!e.isAuthenticationError() && !e.isClientError() && !e.isServerError() && !e.isRetryable());
        }
    }
}

void RequestsTest::logsRedactAuthorization()
{
    test::LogCapture logs;
    RequestBuilder().buildJSONRequest(base + "/suggestion/analyze/", HTTPMethod::POST, Body{"x"}.toJson(), std::nullopt,
                                      keychainHeaders());
    const QStringList lines = logs.linesOf("NetworkManagerImpl");
    // Must stay ahead of the indexed checks: on a mismatch QCOMPARE returns, so lines[0] to
    // lines[2] are read only when they exist.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], "Request URL: " + base + "/suggestion/analyze/");
    QCOMPARE(lines[1], QString("Request Method: POST"));
    // Only the prefix and one header name are checked, which leaves the order and layout of the
    // headers open.
    QVERIFY(lines[2].startsWith("Request Headers: "));
    QVERIFY(lines[2].contains("Accept"));
    QVERIFY(!logs.contains("tok-123"));
}

void RequestsTest::statusCodes()
{
    QCOMPARE(httpStatusCodeFrom(200), HTTPStatusCode::ok);
    // 202 is a valid HTTP status but has no enumerator here, so the conversion comes back empty
    // instead of picking a nearby one.
    QVERIFY(!httpStatusCodeFrom(202));
    QCOMPARE(reasonPhrase(HTTPStatusCode::unprocessableEntity), QString("Unprocessable Entity"));
    QCOMPARE(httpMethodFrom("PATCH"), HTTPMethod::PATCH);
    // Method names match by exact case: PATCH converts, patch does not.
    QVERIFY(!httpMethodFrom("patch"));
}

void RequestsTest::errorDescriptions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("auth");
    QTest::addColumn<bool>("client");
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("retryable");
    // 401 and 403 count as authentication errors and as client errors too; the categories overlap.
    QTest::newRow("401") << 401 << "[401] Unauthorized" << true << true << false << false;
    QTest::newRow("403") << 403 << "[403] Forbidden" << true << true << false << false;
    QTest::newRow("404") << 404 << "[404] Not Found" << false << true << false << false;
    // A status without a phrase of its own falls back to "HTTP Error" but is still classed by its
    // range, as 599 and 600 show as well.
    QTest::newRow("418") << 418 << "[418] HTTP Error" << false << true << false << false;
    // The one client error in the table that may be retried.
    QTest::newRow("429") << 429 << "[429] Too Many Requests" << false << true << false << true;
    // 599 is the top of the server range and retryable. 600 lies just outside it, so it belongs to
    // no category and is not retried.
    QTest::newRow("599") << 599 << "[599] HTTP Error" << false << false << true << true;
    QTest::newRow("600") << 600 << "[600] HTTP Error" << false << false << false << false;
}

void RequestsTest::errorDescriptions()
{
    QFETCH(int, status);
    QFETCH(QString, description);
    const NetworkError e = NetworkError::httpError(status, "body");
    QCOMPARE(e.description(), description);
    QCOMPARE(e.responseData(), QByteArray("body"));
    // QTEST compares with the named column of the current row, so these four columns need no
    // QFETCH.
    QTEST(e.isAuthenticationError(), "auth");
    QTEST(e.isClientError(), "client");
    QTEST(e.isServerError(), "server");
    QTEST(e.isRetryable(), "retryable");

    // Does not depend on the row and repeats for each of them. A connection failure carries the
    // transport's text as its reason and is retryable although it has no status.
    const auto transport = std::make_shared<TransportError>("Connection refused", 1);
    const NetworkError c = NetworkError::connectionFailed(transport);
    QCOMPARE(c.description(), QString("Connection failed: Connection refused"));
    QCOMPARE(c.failureReason(), QString("Connection refused"));
    QVERIFY(c.isRetryable() && !c.statusCode());
}

void RequestsTest::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorKey"); // empty: decodes
    // Holds only the keys needed to decode. message and error are absent, so the "full" row also
    // shows that both are optional.
    const QJsonObject ok{{"content", QJsonObject{{"name", "a"}}}, {"status_code", 200}, {"success", true}};
    // Both helpers change a copy, so ok stays intact and a row differs from it in exactly one key.
    auto without = [&](const char *key) {
        QJsonObject o = ok;
        o.remove(key);
        return compact(o);
    };
    auto with = [&](const char *key, const QJsonValue &v) {
        QJsonObject o = ok;
        o[key] = v;
        return compact(o);
    };
    QTest::newRow("full") << compact(ok) << "";
    // Decoding looks at the shape and not at the outcome: success must be there, but false is no
    // failure, and neither is an error text beside it.
    QTest::newRow("success false still decodes") << with("success", false) << "";
    QTest::newRow("error set still decodes") << with("error", "boom") << "";
    // An optional key may be absent or null, but a value of the wrong type is still refused, as
    // the number further down shows.
    QTest::newRow("message null") << with("message", QJsonValue::Null) << "";
    QTest::newRow("no content") << without("content") << "content";
    QTest::newRow("no status_code") << without("status_code") << "status_code";
    QTest::newRow("status_code string") << with("status_code", "200") << "status_code";
    // A JSON number is not enough: 200.5 is refused instead of being cut to 200.
    QTest::newRow("status_code fraction") << with("status_code", 200.5) << "status_code";
    QTest::newRow("no success") << without("success") << "success";
    QTest::newRow("message number") << with("message", 3) << "message";
    // The item decoder misses name and the envelope adds its own key in front, so the reported
    // path leads from the top of the document to the gap.
    QTest::newRow("content lacks a key") << with("content", QJsonObject{}) << "content.name";
    // When the bytes are not JSON there is no key to blame, and $ stands for the document itself.
    QTest::newRow("empty body") << QByteArray() << "$";
    QTest::newRow("not json") << QByteArray("<html>") << "$";
}

void RequestsTest::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, errorKey);
    const std::function<Item(const QJsonValue &)> decode = &Item::fromJson;
    try {
        const Item item = decodeResponseContent<Item>(body, decode);
        // Stops a row that expected an error but decoded. In the opposite case, the catch compares
        // the reported key with an empty one and fails.
        QVERIFY2(errorKey.isEmpty(), "expected a failure");
        QCOMPARE(item.name, QString("a"));
    } catch (const DecodeError &e) {
        QCOMPARE(e.key(), errorKey);
    }
}

void RequestsTest::pages_data()
{
    QTest::addColumn<QJsonValue>("content");
    QTest::addColumn<QString>("errorKey");
    QTest::addColumn<QStringList>("mapped");
    const QJsonArray three{QJsonObject{{"name", "a"}}, QJsonObject{{"name", "b"}}, QJsonObject{{"name", "c"}}};
    QTest::newRow("empty") << QJsonValue(
                                  QJsonObject{{"items", QJsonArray()}, {"total", 0}, {"offset", 0}, {"limit", 100}})
                           << "" << QStringList();
    // Three items against a limit of 1 and a total of 9: the numbers are taken as sent and not
    // checked against the item count.
    QTest::newRow("three, more than limit")
        << QJsonValue(QJsonObject{{"items", three}, {"total", 9}, {"offset", 0}, {"limit", 1}}) << ""
        << QStringList{"A", "B", "C"};
    QTest::newRow("no total") << QJsonValue(QJsonObject{{"items", three}, {"offset", 0}, {"limit", 1}}) << "total"
                              << QStringList();
    QTest::newRow("total null") << QJsonValue(QJsonObject{
                                       {"items", three}, {"total", QJsonValue::Null}, {"offset", 0}, {"limit", 1}})
                                << "total" << QStringList();
    QTest::newRow("total string") << QJsonValue(
                                         QJsonObject{{"items", three}, {"total", "3"}, {"offset", 0}, {"limit", 1}})
                                  << "total" << QStringList();
    // The path includes the position in the list, so a bad entry can be found: items[0].name is
    // the missing name of the first one.
    QTest::newRow("item lacks a field")
        << QJsonValue(QJsonObject{{"items", QJsonArray{QJsonObject{}}}, {"total", 1}, {"offset", 0}, {"limit", 1}})
        << "items[0].name" << QStringList();
    QTest::newRow("no items") << QJsonValue(QJsonObject{{"total", 1}, {"offset", 0}, {"limit", 1}}) << "items"
                              << QStringList();
}

void RequestsTest::pages()
{
    QFETCH(QJsonValue, content);
    QFETCH(QString, errorKey);
    QFETCH(QStringList, mapped);
    try {
        const auto page = PaginatedResponse<Item>::fromJson(content, &Item::fromJson);
        QVERIFY2(errorKey.isEmpty(), "expected a failure");
        QCOMPARE(QStringList(page.mapToDomain()), mapped);
    } catch (const DecodeError &e) {
        QCOMPARE(e.key(), errorKey);
    }
    // The same content is decoded as a plain list, which needs only items. Rows that fail on total
    // must therefore succeed here, while rows whose error key starts with items must fail in both.
    try {
        const auto list = ListResponse<Item>::fromJson(content, &Item::fromJson);
        if (errorKey.startsWith("items"))
            QFAIL("list should fail too");
        // In the rows that fail on total, mapped is empty although the list holds three items, so
        // the size is compared with mapped only when mapped has entries.
        QCOMPARE(list.items.size(), mapped.size() ? mapped.size() : list.items.size());
    } catch (const DecodeError &e) {
        QVERIFY(errorKey.startsWith("items"));
    }
}

void RequestsTest::requestBodies_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    // Required strings are written even when empty, so all five keys are present.
    QTest::newRow("analysis, empty strings")
        << SuggestionRequest{}.toJson()
        << QByteArray(R"({"body":"","suggestion_group_id":"","suggestion_type":"","team_id":"","application":""})");
    // The quotes and the line break must come out as escape sequences. In the raw literal below,
    // \n is a backslash and the letter n, not a line break.
    QTest::newRow("analysis escapes")
        << SuggestionRequest{"say \"hi\"\n", "g", "K", "t", "App"}.toJson()
        << QByteArray(
               R"({"body":"say \"hi\"\n","suggestion_group_id":"g","suggestion_type":"K","team_id":"t","application":"App"})");
    // Keys follow the encoder's order and not that of the initializer: G is passed after the
    // prompt but written before it. The braces in the prompt pass through untouched, and false and
    // 0 are written like other values.
    QTest::newRow("create type")
        << CreateSuggestionTypeRequest{"K", "N", "D", "C", "P {{TEXT}}", "G", false, 0}.toJson()
        << QByteArray(
               R"({"type_key":"K","name":"N","description":"D","category":"C","suggestion_type_group_id":"G","prompt_template":"P {{TEXT}}","is_enabled":false,"sort_order":0})");
    // Members of an update are optional and an unset one leaves no key behind, not even null. An
    // update with nothing set encodes as {}.
    UpdateSuggestionTypeRequest onlyName;
    onlyName.name = "N";
    QTest::newRow("update type, name only") << onlyName.toJson() << QByteArray(R"({"name":"N"})");
    QTest::newRow("update type, nothing") << UpdateSuggestionTypeRequest{}.toJson() << QByteArray("{}");
    // The unset fifth member is left out, while false and 3 are written. Being set decides, not
    // the value, so switching a type off does reach the request.
    UpdateSuggestionTypeRequest all{"N", "D", "C", "P", std::nullopt, false, 3};
    QTest::newRow("update type, as editing builds it")
        << all.toJson()
        << QByteArray(
               R"({"name":"N","description":"D","category":"C","prompt_template":"P","is_enabled":false,"sort_order":3})");
    QTest::newRow("create profile") << CreateProfileRequest{}.toJson() << QByteArray("{}");
    QTest::newRow("update profile") << UpdateProfileRequest{}.toJson() << QByteArray("{}");
    QTest::newRow("create organisation") << CreateOrganisationRequest{"O", std::nullopt}.toJson()
                                         << QByteArray(R"({"name":"O"})");
    QTest::newRow("update organisation") << UpdateOrganisationRequest{std::nullopt, QString("d")}.toJson()
                                         << QByteArray(R"({"description":"d"})");
    QTest::newRow("create team") << CreateTeamRequest{"T"}.toJson() << QByteArray(R"({"name":"T"})");
    QTest::newRow("update team, name only")
        << UpdateTeamRequest{QString("T"), std::nullopt}.toJson() << QByteArray(R"({"name":"T"})");
    QTest::newRow("update team, nothing") << UpdateTeamRequest{}.toJson() << QByteArray("{}");
    // A status is encoded as an object whose single key is the status name and whose value is an
    // empty object. encodeTeamStatus in the next row yields just that inner object.
    QTest::newRow("update team, status") << UpdateTeamRequest{std::nullopt, TeamStatusRequest::archived}.toJson()
                                         << QByteArray(R"({"team_status":{"archived":{}}})");
    QTest::newRow("team status suspended")
        << encodeTeamStatus(TeamStatusRequest::suspended) << QByteArray(R"({"suspended":{}})");
}

void RequestsTest::requestBodies()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    // Compares bytes, so key order and spacing count too. A change in the encoder that keeps the
    // JSON equivalent still fails here.
    QCOMPARE(encoded, expected);
    QVERIFY(QJsonDocument::fromJson(encoded).isObject());
}

void RequestsTest::resetResponse()
{
    // The extra key x must be ignored, so a response may gain fields without breaking the decoder.
    const auto r = ResetSuggestionTypesResponse::fromJson(QJsonObject{{"message", "ok"}, {"count", 8}, {"x", 1}});
    QCOMPARE(r.count, 8);
    QCOMPARE(r.message, QString("ok"));
    // Drops one key at a time from an object rebuilt on each pass, so the reported key can only be
    // the one just removed. Both are required, and neither falls back to a default.
    for (const char *missing : {"message", "count"}) {
        QJsonObject o{{"message", "ok"}, {"count", 8}};
        o.remove(missing);
        try {
            ResetSuggestionTypesResponse::fromJson(o);
            QFAIL("no error");
        } catch (const DecodeError &e) {
            QCOMPARE(e.key(), QString(missing));
        }
    }
}

QTEST_GUILESS_MAIN(RequestsTest)
#include "tst_requests.moc"
