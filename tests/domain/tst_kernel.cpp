/*
 * Checks the shared pieces that decoding relies on: date texts, integers, the Response envelope,
 * model identifiers and the default id. Most tests are table-driven, with a _data slot listing
 * inputs next to the expected value or error key. The envelope tests begin with a valid object and
 * change it, so a rejected row has to name the offending key in its DecodeError. Suggestions serve
 * as the content and as the sample for the id.
 */
#include "domain/Json.h"
#include "domain/ModelIdentifier.h"
#include "domain/Response.h"
#include "domain/Suggestion.h"

#include <QJsonDocument>
#include <QTest>

using namespace qw;

namespace {
// Carries milliseconds because the network form must keep the fraction, while formatIsoSeconds
// must drop it.
const QDateTime kInstant(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);

QJsonObject suggestionObject()
{
    return QJsonObject{{"id", "S1"},
                       {"original_text", "o"},
                       {"suggested_text", "s"},
                       {"suggestion_type", "k"},
                       {"application", "a"},
                       {"created_at", "2024-05-01T10:20:30.123000Z"}};
}
QJsonObject envelope() { return QJsonObject{{"content", suggestionObject()}, {"status_code", 200}, {"success", true}}; }
} // namespace

class KernelTest : public QObject {
    Q_OBJECT
private slots:
    void dateForms_data();
    void dateForms();
    void networkDateWritesSixDigits();
    void integers_data();
    void integers();
    void envelopeAccepts_data();
    void envelopeAccepts();
    void envelopeRejects_data();
    void envelopeRejects();
    void modelIdentifier();
    void defaultId();
};

// One table over every date form the families use.
void KernelTest::dateForms_data()
{
    QTest::addColumn<int>("form"); // 0 network (fraction required), 1 whole seconds
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid = rejected

    const QDateTime whole(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    QTest::newRow("network six digits Z") << 0 << "2024-05-01T10:20:30.123000Z" << kInstant;
    QTest::newRow("network three digits") << 0 << "2024-05-01T10:20:30.123Z" << kInstant;
    // 12:20:30 two hours ahead of UTC is 10:20:30 UTC; in the next row 09:20:30 one hour behind
    // gives the same instant.
    QTest::newRow("network offset") << 0 << "2024-05-01T12:20:30.123000+02:00" << kInstant;
    QTest::newRow("network negative offset") << 0 << "2024-05-01T09:20:30.123-01:00" << kInstant;
    // More than three digits are accepted although QDateTime holds only milliseconds, so
    // .123456789 ends up as 123.
    QTest::newRow("network nine digits") << 0 << "2024-05-01T10:20:30.123456789Z" << kInstant;
    QTest::newRow("network no fraction") << 0 << "2024-05-01T10:20:30Z" << QDateTime();
    QTest::newRow("network date only") << 0 << "2024-05-01" << QDateTime();
    QTest::newRow("network no zone") << 0 << "2024-05-01T10:20:30.123000" << QDateTime();
    QTest::newRow("network blank for T") << 0 << "2024-05-01 10:20:30.123Z" << QDateTime();
    QTest::newRow("network bad month") << 0 << "2024-13-01T10:20:30.123Z" << QDateTime();
    QTest::newRow("network offset without colon") << 0 << "2024-05-01T10:20:30.123+0200" << QDateTime();
    // The year uses digits outside ASCII, which a Unicode-aware digit check would let through.
    QTest::newRow("network arabic digits") << 0 << QString::fromUtf8("٢٠٢٤-05-01T10:20:30.123Z") << QDateTime();
    QTest::newRow("seconds Z") << 1 << "2024-05-01T10:20:30Z" << whole;
    QTest::newRow("seconds offset") << 1 << "2024-05-01T12:20:30+02:00" << whole;
    QTest::newRow("seconds with fraction") << 1 << "2024-05-01T10:20:30.123Z" << QDateTime();
    QTest::newRow("seconds empty") << 1 << "" << QDateTime();
    QTest::newRow("seconds lower-case t") << 1 << "2024-05-01t10:20:30Z" << QDateTime();
    QTest::newRow("seconds offset hour 24") << 1 << "2024-05-01T10:20:30+24:00" << QDateTime();
    QTest::newRow("seconds leap second") << 1 << "2024-05-01T10:20:60Z" << QDateTime();
}

void KernelTest::dateForms()
{
    QFETCH(int, form);
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto parsed = form == 0 ? parseNetworkDate(text) : parseIsoSeconds(text);
    // An invalid expected date doubles as the mark for a text that must be rejected.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
    // The suggestion-type form follows the network rule; tenancy dates fall back to now.
    if (form == 0)
        QCOMPARE(parseIsoFractional(text).has_value(), expected.isValid());
    else if (expected.isValid())
        QVERIFY(!parseIsoFractional(text));
    // For a rejected text the fallback returns the current time, so the result must lie between
    // clock readings taken before and after the call.
    if (form == 1 && !expected.isValid()) {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QDateTime now = parseIsoSecondsOrNow(text);
        QVERIFY(now >= before && now <= QDateTime::currentDateTimeUtc());
    }
}

void KernelTest::networkDateWritesSixDigits()
{
    // 123 milliseconds are padded to 123000, since the network form writes six fraction digits;
    // reading that back gives the same instant.
    QCOMPARE(formatNetworkDate(kInstant), QStringLiteral("2024-05-01T10:20:30.123000Z"));
    QCOMPARE(*parseNetworkDate(formatNetworkDate(kInstant)), kInstant);
    QCOMPARE(formatIsoSeconds(kInstant), QStringLiteral("2024-05-01T10:20:30Z"));
}

void KernelTest::integers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("integer") << QByteArray(R"({"n": 3})") << true << qint64(3);
    QTest::newRow("negative") << QByteArray(R"({"n": -7})") << true << qint64(-7);
    // This is 2 to the power of 53 plus 1, which a double cannot hold; a detour through double
    // would give 9007199254740992.
    QTest::newRow("large") << QByteArray(R"({"n": 9007199254740993})") << true << qint64(9007199254740993LL);
    // A fraction of zero still counts as an integer, while 3.5 in the next row does not.
    QTest::newRow("integral double") << QByteArray(R"({"n": 3.0})") << true << qint64(3);
    QTest::newRow("fraction") << QByteArray(R"({"n": 3.5})") << false << qint64(0);
    // Far above the 64-bit maximum of about 9.2e18, so it has to be refused and not cast.
    QTest::newRow("too large") << QByteArray(R"({"n": 1e30})") << false << qint64(0);
    QTest::newRow("string") << QByteArray(R"({"n": "3"})") << false << qint64(0);
    QTest::newRow("bool") << QByteArray(R"({"n": true})") << false << qint64(0);
    QTest::newRow("null") << QByteArray(R"({"n": null})") << false << qint64(0);
    QTest::newRow("missing") << QByteArray(R"({})") << false << qint64(0);
}

void KernelTest::integers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    try {
        QCOMPARE(json::requireInt64(json::parseObject(json), QStringLiteral("n")), value);
        // Getting here means decoding succeeded, which is wrong for a row marked not ok; the catch
        // branch checks the reverse and the key.
        QVERIFY(ok);
    } catch (const DecodeError &e) {
        QVERIFY2(!ok, qPrintable(e.description()));
        QCOMPARE(e.key(), QStringLiteral("n"));
    }
}

void KernelTest::envelopeAccepts_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("hasMessage");
    QJsonObject b = envelope();
    // The row stores a copy of b, so the changes made below do not reach it.
    QTest::newRow("minimal") << b << false;
    b.insert("message", QJsonValue::Null);
    b.insert("error", QJsonValue::Null);
    QTest::newRow("null message and error") << b << false;
    b = envelope();
    b.insert("success", false);
    b.insert("status_code", 500);
    b.insert("message", "m");
    b.insert("error", "went wrong");
    b.insert("extra", QJsonArray{1, 2});
    // A false success flag and a status of 500 do not stop decoding: content, message and error
    // all come through.
    QTest::newRow("success false still yields content") << b << true;
}

void KernelTest::envelopeAccepts()
{
    QFETCH(QJsonObject, body);
    QFETCH(bool, hasMessage);
    const auto r = Response<SuggestionAPIResponse>::fromBytes(QJsonDocument(body).toJson());
    QCOMPARE(r.content.uuid, std::optional<QString>(QStringLiteral("S1")));
    QCOMPARE(r.content.createdAt, kInstant);
    // One flag is enough for both texts, as the rows set message and error together; null counts
    // as absent.
    QCOMPARE(r.message.has_value(), hasMessage);
    QCOMPARE(r.error.has_value(), hasMessage);
}

void KernelTest::envelopeRejects_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("key");
    // Returns a valid envelope with one key replaced, or removed when the value is undefined,
    // which keeps a missing key apart from a null one.
    auto with = [](const char *key, const QJsonValue &v) {
        QJsonObject b = envelope();
        if (v.isUndefined())
            b.remove(key);
        else
            b.insert(key, v);
        return b;
    };
    QTest::newRow("no success") << with("success", QJsonValue::Undefined) << "success";
    QTest::newRow("success as string") << with("success", "true") << "success";
    QTest::newRow("status_code as string") << with("status_code", "200") << "status_code";
    QTest::newRow("status_code null") << with("status_code", QJsonValue::Null) << "status_code";
    QTest::newRow("status_code fraction") << with("status_code", 200.5) << "status_code";
    QTest::newRow("message number") << with("message", 1) << "message";
    QTest::newRow("error object") << with("error", QJsonObject{}) << "error";
    // Content stays required even when success is false and an error text explains the failure;
    // the DecodeError then names content.
    QJsonObject failed = with("content", QJsonValue::Null);
    failed.insert("success", false);
    failed.insert("error", "explains why");
    QTest::newRow("content null with success false") << failed << "content";
    failed.remove("content");
    QTest::newRow("content missing with success false") << failed << "content";
    QTest::newRow("content not an object") << with("content", 5) << "content";
    QJsonObject badContent = suggestionObject();
    badContent.remove("application");
    // An error inside the content carries its path, with the outer key before the dot.
    QTest::newRow("content key named") << with("content", badContent) << "content.application";
}

void KernelTest::envelopeRejects()
{
    QFETCH(QJsonObject, body);
    QFETCH(QString, key);
    try {
        Response<SuggestionAPIResponse>::fromJson(body);
        QFAIL("decoding must fail");
    } catch (const DecodeError &e) {
        QCOMPARE(e.key(), key);
    }
}

void KernelTest::modelIdentifier()
{
    const ModelIdentifier a(PersistentIdentifier{"SuggestionPersistentModel", 4});
    const ModelIdentifier b(PersistentIdentifier{"SuggestionPersistentModel", 4});
    // Has the same row number as the other two but another table name, so equality must look at
    // both.
    const ModelIdentifier c(PersistentIdentifier{"SuggestionTypePersistentModel", 4});
    QVERIFY(a == b);
    QVERIFY(!(a == c));
    QCOMPARE(a.id(), b.id());
    QVERIFY(QRegularExpression("^identifier_SuggestionPersistentModel_-?\\d+$").match(a.id()).hasMatch());
    QVERIFY(ModelIdentifier::fromJson(a.toJson()) == a);
    try {
        ModelIdentifier::fromJson(QJsonObject{});
        QFAIL("must fail");
    } catch (const DecodeError &e) {
        QCOMPARE(e.key(), QStringLiteral("persistentIdentifier"));
    }
}

void KernelTest::defaultId()
{
    const auto wire = SuggestionAPIResponse::fromJson(suggestionObject()).toDomain();
    QVERIFY(!wire.identifier);
    // The length of a 512-bit hash in hex, at four bits per character: 512 / 4 = 128.
    QCOMPARE(wire.id().size(), 128);
    QCOMPARE(wire.id(), wire.id().toLower());
    // The id comes from the model and ignores the identifier, so a stored value keeps the id it
    // had on arrival. Equality does look at the identifier.
    Suggestion stored(wire.model, ModelIdentifier(PersistentIdentifier{"SuggestionPersistentModel", 1}));
    QCOMPARE(stored.id(), wire.id());
    QVERIFY(!(stored == wire));
    QVERIFY(Suggestion(wire.model) == wire);
    Suggestion empty(SuggestionModel{});
    QCOMPARE(empty.id().size(), 128);
}

// The test class is defined in this .cpp, so its moc output is included at the end. The guiless
// main runs the tests with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(KernelTest)
#include "tst_kernel.moc"
