#include "domain/Json.h"
#include "domain/LLM.h"
#include "domain/Profile.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionGroup.h"
#include "domain/SuggestionType.h"
#include "domain/Team.h"
#include "domain/Tenant.h"
#include "domain/UserPreferences.h"
#include "core/Helpers.h"

#include <QTest>
#include <functional>

using namespace qw;

namespace {
// One family's wire form: a complete object, its optional keys, and a decoder that
// reports which optional keys came out present.
struct WireForm {
    // Holds the optional keys as well as the required ones. The rejection rows are made from the
    // keys found here, so a key left out of this object is never tested.
    QJsonObject full;
    // The order must be the one in which the decoder below lists its keys, because
    // completeAndExtraKeys compares the two lists as they are.
    QStringList optionalKeys;
    // Lets a DecodeError pass through to the test. Families without optional keys return an empty
    // list and are decoded only to see whether that throws.
    std::function<QStringList(const QJsonObject &)> decodePresentOptionals;
};

// Keeps the names whose flag is true, in the order given. For example, description true and
// customer_id false gives a list with just "description".
QStringList present(std::initializer_list<std::pair<const char *, bool>> fields)
{
    QStringList out;
    for (const auto &[key, has] : fields)
        if (has)
            out << key;
    return out;
}

// The table is built on first use and then shared read-only. Since the map is const, looking up a
// name it lacks doesn't add an entry but returns an empty WireForm, whose decoder can't be called.
// A new family needs only an entry here to get its rows in the three table-driven tests.
const QMap<QString, WireForm> &forms()
{
    static const QMap<QString, WireForm> f = [] {
        QMap<QString, WireForm> m;
        // The creation date has six digits after the seconds. suggestionIds uses them to show that
        // only milliseconds survive.
        m["Suggestion"] = {{{"id", "S1"},
                            {"original_text", "o"},
                            {"suggested_text", "s"},
                            {"suggestion_type", "k"},
                            {"application", "a"},
                            {"created_at", "2024-05-01T10:20:30.123456Z"}},
                           {"id"},
                           [](const QJsonObject &o) {
                               auto r = SuggestionAPIResponse::fromJson(o);
                               return present({{"id", bool(r.uuid)}});
                           }};
        // The two flags have different values so that mixing them up would show in
        // suggestionTypeMapping. The order number is what brings in the "not integral" row for
        // this family.
        m["SuggestionType"] = {{{"id", "T1"},
                                {"type_key", "simplify"},
                                {"name", "Simplify"},
                                {"description", "d"},
                                {"category", "Writing Clarity"},
                                {"prompt_template", "Simplify {{TEXT}}"},
                                {"suggestion_type_group_id", "G1"},
                                {"icon", "i"},
                                {"is_default", true},
                                {"is_enabled", false},
                                {"sort_order", 3},
                                {"created_at", "2024-05-01T10:20:30.123Z"},
                                {"updated_at", "2024-05-02T10:20:30.5Z"}},
                               {"updated_at"},
                               [](const QJsonObject &o) {
                                   auto r = SuggestionTypeAPIResponse::fromJson(o);
                                   return present({{"updated_at", bool(r.updatedAt)}});
                               }};
        // Both group families decode this one object, which groupTwinsAgree relies on. The offset
        // of one hour makes the conversion to UTC visible.
        const QJsonObject group{
            {"id", "G1"},      {"title", "t"},           {"description", "d"},
            {"team_id", "TM"}, {"suggestion_count", 12}, {"created_at", "2024-05-01T10:20:30.123456+01:00"}};
        m["SuggestionGroup"] = {group, {"id"}, [](const QJsonObject &o) {
                                    auto r = SuggestionGroupAPIResponse::fromJson(o);
                                    return present({{"id", bool(r.uuid)}});
                                }};
        m["SuggestionTypeGroup"] = {group, {"id"}, [](const QJsonObject &o) {
                                        auto r = SuggestionTypeGroupAPIResponse::fromJson(o);
                                        return present({{"id", bool(r.uuid)}});
                                    }};
        m["LLM"] = {{{"type", "gpt"}, {"name", "GPT"}}, {}, [](const QJsonObject &o) {
                        LLMAPIResponse::fromJson(o);
                        return QStringList();
                    }};
        // Each default id has a value of its own, so that a value read from the wrong key would be
        // noticed in profileMapping.
        m["Profile"] = {{{"id", "P1"},
                         {"default_tenant_id", "t"},
                         {"default_organisation_id", "o"},
                         {"default_subscription_id", "s"},
                         {"default_suggestion_group_id", "g"},
                         {"default_suggestion_type_group_id", "tg"},
                         {"default_team_id", "tm"},
                         {"accepted_terms", "x"},
                         {"accepted_date", "2024-05-01T10:20:30Z"}},
                        {"accepted_terms", "accepted_date"},
                        [](const QJsonObject &o) {
                            auto r = ProfileAPIResponse::fromJson(o);
                            return present({{"accepted_terms", bool(r.acceptedTerms)},
                                            {"accepted_date", bool(r.acceptedTermsDate)}});
                        }};
        // Creation and update differ by one second, here and in the three families that follow.
        // tenancyDates needs this to tell whether each date came from its own key.
        m["Tenant"] = {{{"id", "TN"},
                        {"name", "n"},
                        {"description", "d"},
                        {"customer_id", "c"},
                        {"created_at", "2024-05-01T10:20:30Z"},
                        {"updated_at", "2024-05-01T10:20:31Z"}},
                       {"description", "customer_id"},
                       [](const QJsonObject &o) {
                           auto r = TenantAPIResponse::fromJson(o);
                           return present({{"description", bool(r.description)}, {"customer_id", bool(r.customerId)}});
                       }};
        m["Organisation"] = {{{"id", "O1"},
                              {"name", "n"},
                              {"description", "d"},
                              {"subscription_count", 3},
                              {"tenant_id", "TN"},
                              {"created_at", "2024-05-01T10:20:30Z"},
                              {"updated_at", "2024-05-01T10:20:31Z"}},
                             {"description"},
                             [](const QJsonObject &o) {
                                 auto r = OrganisationAPIResponse::fromJson(o);
                                 return present({{"description", bool(r.description)}});
                             }};
        m["Subscription"] = {{{"id", "SB"},
                              {"name", "n"},
                              {"tier", "tin"},
                              {"organisation_id", "O1"},
                              {"created_at", "2024-05-01T10:20:30Z"},
                              {"updated_at", "2024-05-01T10:20:31Z"}},
                             {},
                             [](const QJsonObject &o) {
                                 SubscriptionAPIResponse::fromJson(o);
                                 return QStringList();
                             }};
        m["Team"] = {{{"id", "TM"},
                      {"name", "n"},
                      {"description", "d"},
                      {"subscription_id", "SB"},
                      {"team_status", "active"},
                      {"created_at", "2024-05-01T10:20:30Z"},
                      {"updated_at", "2024-05-01T10:20:31Z"}},
                     {"description"},
                     [](const QJsonObject &o) {
                         auto r = TeamAPIResponse::fromJson(o);
                         return present({{"description", bool(r.description)}});
                     }};
        // Request bodies decode with the same rules.
        m["UserAPIRequest"] = {
            {{"email", "e"}, {"first_name", "f"}, {"last_name", "l"}, {"photo_url", "https://x/p.png"}},
            {"first_name", "last_name", "photo_url"},
            [](const QJsonObject &o) {
                auto r = UserAPIRequest::fromJson(o);
                return present({{"first_name", bool(r.firstName)},
                                {"last_name", bool(r.lastName)},
                                {"photo_url", bool(r.photoUrl)}});
            }};
        m["TenantAPIRequest"] = {
            {{"name", "n"}, {"description", "d"}, {"customer_id", "c"}},
            {"description", "customer_id"},
            [](const QJsonObject &o) {
                auto r = TenantAPIRequest::fromJson(o);
                return present({{"description", bool(r.description)}, {"customer_id", bool(r.customerId)}});
            }};
        m["OrganisationAPIRequest"] = {
            {{"name", "n"}, {"description", "d"}}, {"description"}, [](const QJsonObject &o) {
                auto r = OrganisationAPIRequest::fromJson(o);
                return present({{"description", bool(r.description)}});
            }};
        m["SubscriptionAPIRequest"] = {{{"name", "n"}, {"tier", "t"}}, {}, [](const QJsonObject &o) {
                                           SubscriptionAPIRequest::fromJson(o);
                                           return QStringList();
                                       }};
        m["TeamAPIRequest"] = {{{"name", "n"}, {"description", "d"}}, {"description"}, [](const QJsonObject &o) {
                                   auto r = TeamAPIRequest::fromJson(o);
                                   return present({{"description", bool(r.description)}});
                               }};
        return m;
    }();
    return f;
}
} // namespace

class WireTest : public QObject {
    Q_OBJECT
private slots:
    void rejects_data();
    void rejects();
    void optionalAbsent_data();
    void optionalAbsent();
    void completeAndExtraKeys_data();
    void completeAndExtraKeys();

    void suggestionIds();
    void groupTwinsAgree();
    void suggestionTypeMapping_data();
    void suggestionTypeMapping();
    void llmMapping();
    void profileMapping_data();
    void profileMapping();
    void tenancyDates_data();
    void tenancyDates();
    void credentialToUser();
    void requestBodiesOmitAbsentKeys();
    void enumerations();
};

// Goes through each key of each family and breaks only that one. A required string gives three
// rows: wrong type, missing and null. A required number gets a fourth for a fraction, and an
// optional key gets no rows for being missing or null. The LLM family, with two required strings,
// thus adds six rows.
void WireTest::rejects_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<QString>("key");
    for (auto it = forms().begin(); it != forms().end(); ++it) {
        const WireForm &form = it.value();
        for (auto k = form.full.begin(); k != form.full.end(); ++k) {
            const QString key = k.key();
            // Picks a value that is sure to have another type: the number 42 for strings, and the
            // string "1" for numbers and booleans. It also shows that "1" is not converted to a
            // number or to true.
            const QJsonValue wrong = k->isString() ? QJsonValue(42) : QJsonValue(QStringLiteral("1"));
            QJsonObject o = form.full;
            o.insert(key, wrong);
            // Comes before the check for optional keys on purpose. An optional key may be absent,
            // but if it is there with the wrong type, decoding has to fail rather than treat it as
            // absent.
            QTest::addRow("%s %s wrong type", qPrintable(it.key()), qPrintable(key)) << it.key() << o << key;
            if (k->isDouble()) {
                // 3.5 is a proper JSON number but not a count, so it must be refused and not
                // rounded.
                o.insert(key, 3.5);
                QTest::addRow("%s %s not integral", qPrintable(it.key()), qPrintable(key)) << it.key() << o << key;
            }
            if (form.optionalKeys.contains(key))
                continue;
            // Starts again from the complete object, since the copy still carries the wrong value
            // from above.
            o = form.full;
            o.remove(key);
            QTest::addRow("%s %s missing", qPrintable(it.key()), qPrintable(key)) << it.key() << o << key;
            o.insert(key, QJsonValue::Null);
            QTest::addRow("%s %s null", qPrintable(it.key()), qPrintable(key)) << it.key() << o << key;
        }
    }
    // Date rules the decoder itself enforces.
    QJsonObject s = forms()["Suggestion"].full;
    // A Suggestion needs the fraction, so a date in whole seconds is refused during decoding.
    // Other families, such as Tenant, take the same text.
    s.insert("created_at", "2024-05-01T10:20:30Z");
    QTest::newRow("Suggestion created_at without fraction") << "Suggestion" << s << "created_at";
    QJsonObject g = forms()["SuggestionGroup"].full;
    // For the two group families a date without a time is refused by the decoder. In
    // SuggestionType the same text decodes and only leaves the date absent, as
    // suggestionTypeMapping shows.
    g.insert("created_at", "2024-05-01");
    QTest::newRow("SuggestionGroup created_at date only") << "SuggestionGroup" << g << "created_at";
    QTest::newRow("SuggestionTypeGroup created_at date only") << "SuggestionTypeGroup" << g << "created_at";
}

// Decoding must throw, and the error must name the key that was broken. As each row has just one
// bad key, the order in which a decoder looks at its keys makes no difference to the result.
void WireTest::rejects()
{
    QFETCH(QString, family);
    QFETCH(QJsonObject, object);
    QFETCH(QString, key);
    try {
        forms()[family].decodePresentOptionals(object);
        QFAIL("decoding must fail");
    } catch (const DecodeError &e) {
        QCOMPARE(e.key(), key);
    }
}

// A missing key and an explicit null are separate rows because both have to be read as absent.
// Families without optional keys add no rows.
void WireTest::optionalAbsent_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("asNull");
    for (auto it = forms().begin(); it != forms().end(); ++it)
        for (const QString &key : it->optionalKeys) {
            QTest::addRow("%s %s missing", qPrintable(it.key()), qPrintable(key)) << it.key() << key << false;
            QTest::addRow("%s %s null", qPrintable(it.key()), qPrintable(key)) << it.key() << key << true;
        }
}

void WireTest::optionalAbsent()
{
    QFETCH(QString, family);
    QFETCH(QString, key);
    QFETCH(bool, asNull);
    QJsonObject o = forms()[family].full;
    if (asNull)
        o.insert(key, QJsonValue::Null);
    else
        o.remove(key);
    const QStringList presentKeys = forms()[family].decodePresentOptionals(o);
    QVERIFY(!presentKeys.contains(key));
    // The other optional keys must not be lost along with the one taken out. For Tenant without
    // its description, one of two keys remains.
    QCOMPARE(presentKeys.size(), forms()[family].optionalKeys.size() - 1);
}

void WireTest::completeAndExtraKeys_data()
{
    QTest::addColumn<QString>("family");
    for (auto it = forms().begin(); it != forms().end(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

// Decodes the complete object twice, the second time with two keys that no family knows. Both
// results must list the optional keys in full, so unknown keys are ignored instead of being
// rejected or mistaken for known ones.
void WireTest::completeAndExtraKeys()
{
    QFETCH(QString, family);
    QJsonObject o = forms()[family].full;
    QCOMPARE(forms()[family].decodePresentOptionals(o), forms()[family].optionalKeys);
    o.insert("unknown_key", QJsonArray{1, "two"});
    // In families with an "id", a lookup that ignored case could take this number for it and fail
    // on the type. Elsewhere it is one more unknown key.
    o.insert("ID", 5); // keys match exactly
    QCOMPARE(forms()[family].decodePresentOptionals(o), forms()[family].optionalKeys);
}

void WireTest::suggestionIds()
{
    const auto withId = SuggestionAPIResponse::fromJson(forms()["Suggestion"].full);
    QCOMPARE(withId.toDomain().model.uuid, QStringLiteral("S1"));
    // The domain id is the SHA-512 hash of the uuid in hex, not the uuid itself. SuggestionType
    // differs in this, where id() returns the uuid unchanged.
    QCOMPARE(withId.toDomain().id(), sha512Hex("S1"));
    QVERIFY(withId.toDomain() == withId.toDomain());
    // The wire value ends in .123456. The digits beyond milliseconds are cut off, which gives
    // .123.
    QCOMPARE(withId.toDomain().model.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC));

    QJsonObject o = forms()["Suggestion"].full;
    o.remove("id");
    const auto withoutId = SuggestionAPIResponse::fromJson(o);
    const Suggestion a = withoutId.toDomain(), b = withoutId.toDomain();
    // Anchored at both ends and limited to upper-case digits, so a uuid in lower case or in braces
    // doesn't match.
    const QRegularExpression upperUuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    QVERIFY(upperUuid.match(a.model.uuid).hasMatch());
    QVERIFY(a.model.uuid != b.model.uuid);
    QVERIFY(a.id() != b.id());

    QJsonObject g = forms()["SuggestionGroup"].full;
    g.remove("id");
    QVERIFY(upperUuid.match(SuggestionGroupAPIResponse::fromJson(g).toDomain().model.uuid).hasMatch());
    QVERIFY(upperUuid.match(SuggestionTypeGroupAPIResponse::fromJson(g).toDomain().model.uuid).hasMatch());
}

// The two group types are decoded by separate code, and this holds them to the same result for the
// same object. Two values are also compared with constants, so that both sides being wrong in the
// same way would still be noticed there.
void WireTest::groupTwinsAgree()
{
    const QJsonObject o = forms()["SuggestionGroup"].full;
    const auto g = SuggestionGroupAPIResponse::fromJson(o).toDomain().model;
    const auto t = SuggestionTypeGroupAPIResponse::fromJson(o).toDomain().model;
    QCOMPARE(g.uuid, t.uuid);
    QCOMPARE(g.title, t.title);
    QCOMPARE(g.description, t.description);
    QCOMPARE(g.teamId, t.teamId);
    QCOMPARE(g.suggestionCount, qint64(12));
    QCOMPARE(g.suggestionCount, t.suggestionCount);
    // 10:20:30.123456 at an offset of +01:00 is 09:20:30.123 in UTC: one hour is taken off and the
    // last three digits are dropped.
    QCOMPARE(g.createdAt, QDateTime(QDate(2024, 5, 1), QTime(9, 20, 30, 123), Qt::UTC));
    QCOMPARE(g.createdAt, t.createdAt);
}

// In this family a date string that doesn't parse is no decoding error; the date is just absent
// from the domain object. Accepted are texts with a "T", a fraction and a zone. Each date is
// judged by itself, as the last row shows: the creation date is absent while the update date is
// kept.
void WireTest::suggestionTypeMapping_data()
{
    QTest::addColumn<QJsonValue>("createdAt");
    QTest::addColumn<QJsonValue>("updatedAt");
    QTest::addColumn<QDateTime>("expectedCreated"); // invalid = absent
    QTest::addColumn<QDateTime>("expectedUpdated");
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);
    QTest::newRow("fraction Z") << QJsonValue("2024-05-01T10:20:30.123Z") << QJsonValue("2024-05-01T10:20:30.123Z")
                                << at << at;
    // 12:20:30.123 at +02:00 is the same moment as 10:20:30.123 UTC. The update date is JSON null
    // here, which decodes as absent.
    QTest::newRow("offset") << QJsonValue("2024-05-01T12:20:30.123+02:00") << QJsonValue::fromVariant({}) << at
                            << QDateTime();
    QTest::newRow("no fraction") << QJsonValue("2024-05-01T10:20:30Z") << QJsonValue("x") << QDateTime() << QDateTime();
    // A JSON object can't hold an undefined value, so in this column it stands for "no such key".
    // The test removes updated_at when it finds it.
    QTest::newRow("blank for T") << QJsonValue("2024-05-01 10:20:30.123Z") << QJsonValue(QJsonValue::Undefined)
                                 << QDateTime() << QDateTime();
    QTest::newRow("date alone") << QJsonValue("2024-05-01") << QJsonValue("2024-05-01T10:20:30.123Z") << QDateTime()
                                << at;
}

void WireTest::suggestionTypeMapping()
{
    QFETCH(QJsonValue, createdAt);
    QFETCH(QJsonValue, updatedAt);
    QFETCH(QDateTime, expectedCreated);
    QFETCH(QDateTime, expectedUpdated);
    QJsonObject o = forms()["SuggestionType"].full;
    o.insert("created_at", createdAt);
    if (updatedAt.isUndefined())
        o.remove("updated_at");
    else
        o.insert("updated_at", updatedAt);
    const SuggestionType t = SuggestionTypeAPIResponse::fromJson(o).toDomain();
    // The row gives an invalid QDateTime where no date is expected, and value_or() turns an empty
    // optional into the same, so one comparison serves both cases.
    QCOMPARE(t.model.createdAt.value_or(QDateTime()), expectedCreated);
    QCOMPARE(t.model.updatedAt.value_or(QDateTime()), expectedUpdated);
    QCOMPARE(t.id(), QStringLiteral("T1")); // the uuid itself
    QCOMPARE(t.model.typeKey, QStringLiteral("simplify"));
    QCOMPARE(t.model.category, QStringLiteral("Writing Clarity"));
    QCOMPARE(t.model.suggestionTypeGroupId, QStringLiteral("G1"));
    QCOMPARE(t.model.isDefault, true);
    QCOMPARE(t.model.isEnabled, false);
    QCOMPARE(t.model.sortOrder, qint64(3));
    QCOMPARE(t.displayName(), QStringLiteral("Simplify"));
    QCOMPARE(t.displayDescription(), QStringLiteral("d"));
    QCOMPARE(SuggestionType::textPlaceholder(), QStringLiteral("{{TEXT}}"));
}

// The type fills the first and the last member of the model, and the id is the hash of the type
// alone. Two entries with the same type and different names therefore share an id while their
// models are unequal. Comparing ids is not enough to notice a new name.
void WireTest::llmMapping()
{
    const LLM a = LLMAPIResponse::fromJson(QJsonObject{{"type", "T"}, {"name", "N"}}).toDomain();
    QVERIFY(a.model == (LLMModel{"T", "N", "T"}));
    QCOMPARE(a.id(), sha512Hex("T"));
    const LLM b = LLMAPIResponse::fromJson(QJsonObject{{"type", "T"}, {"name", "M"}}).toDomain();
    QCOMPARE(a.id(), b.id());
    QVERIFY(!(a.model == b.model));
}

// The accepted date is strict the other way round from the dates of SuggestionType: whole seconds
// parse, while a fraction leaves the date absent. The offset row gives the same moment as the
// first one, since 12:20:30 at +02:00 is 10:20:30 UTC.
void WireTest::profileMapping_data()
{
    QTest::addColumn<QString>("acceptedDate");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    QTest::newRow("Z") << "2024-05-01T10:20:30Z" << at;
    QTest::newRow("offset") << "2024-05-01T12:20:30+02:00" << at;
    QTest::newRow("fraction") << "2024-05-01T10:20:30.5Z" << QDateTime();
    QTest::newRow("date only") << "2024-05-01" << QDateTime();
}

void WireTest::profileMapping()
{
    QFETCH(QString, acceptedDate);
    QFETCH(QDateTime, expected);
    QJsonObject o = forms()["Profile"].full;
    o.insert("accepted_date", acceptedDate);
    // accepted_terms doesn't hold a yes or no but the SHA-512 hex of the accepting user's id.
    // hasAcceptedTerms() has to be asked with that id, and another user's id gives false.
    o.insert("accepted_terms", sha512Hex("auth0|user"));
    const Profile p = ProfileAPIResponse::fromJson(o).toDomain();
    QCOMPARE(p.model.acceptedTermsDate.value_or(QDateTime()), expected);
    QVERIFY(!p.identifier);
    QCOMPARE(p.model.defaultTeamId, QStringLiteral("tm"));
    QCOMPARE(p.model.defaultSuggestionTypeGroupId, QStringLiteral("tg"));
    QVERIFY(p.hasAcceptedTerms("auth0|user"));
    QVERIFY(!p.hasAcceptedTerms("someone else"));
    // The hash is compared with regard to case: the same digits in upper case don't count as
    // acceptance. A missing value, tested next, doesn't either.
    o.insert("accepted_terms", sha512Hex("auth0|user").toUpper());
    QVERIFY(!ProfileAPIResponse::fromJson(o).toDomain().hasAcceptedTerms("auth0|user"));
    o.remove("accepted_terms");
    QVERIFY(!ProfileAPIResponse::fromJson(o).toDomain().hasAcceptedTerms("auth0|user"));
}

// Where parses is false the object still decodes, but the creation date is replaced by the current
// time. Even an empty string is handled in this way rather than rejected.
void WireTest::tenancyDates_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<bool>("parses");
    QTest::newRow("whole seconds") << "2024-05-01T10:20:30Z" << true;
    QTest::newRow("offset") << "2024-05-01T12:20:30+02:00" << true;
    QTest::newRow("fraction") << "2024-05-01T10:20:30.123Z" << false;
    QTest::newRow("no zone") << "2024-05-01T10:20:30" << false;
    QTest::newRow("empty") << "" << false;
}

void WireTest::tenancyDates()
{
    QFETCH(QString, createdAt);
    QFETCH(bool, parses);
    const QDateTime sent(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    const QDateTime updated(QDate(2024, 5, 1), QTime(10, 20, 31), Qt::UTC);
    // Read before the conversions, as its counterpart is read after them. A replaced date can't be
    // predicted exactly, but it has to lie between the two.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Changes only the creation date. updated_at stays valid at 10:20:31, so the test can see that
    // one bad date doesn't affect the other.
    auto patch = [&](const char *family) {
        QJsonObject o = forms()[family].full;
        o.insert("created_at", createdAt);
        return o;
    };
    // Each family is decoded and converted here, between the two clock readings. Moving a
    // conversion out of that span would make the check of the replaced date fail.
    const QList<std::pair<QDateTime, QDateTime>> mapped = {
        {TenantAPIResponse::fromJson(patch("Tenant")).toDomain().model.createdAt,
         TenantAPIResponse::fromJson(patch("Tenant")).toDomain().model.modifiedAt},
        {OrganisationAPIResponse::fromJson(patch("Organisation")).toDomain().model.createdAt,
         OrganisationAPIResponse::fromJson(patch("Organisation")).toDomain().model.modifiedAt},
        {SubscriptionAPIResponse::fromJson(patch("Subscription")).toDomain().model.createdAt,
         SubscriptionAPIResponse::fromJson(patch("Subscription")).toDomain().model.modifiedAt},
        {TeamAPIResponse::fromJson(patch("Team")).toDomain().model.createdAt,
         TeamAPIResponse::fromJson(patch("Team")).toDomain().model.modifiedAt},
    };
    const QDateTime after = QDateTime::currentDateTimeUtc();
    for (const auto &[created, modified] : mapped) {
        if (parses)
            QCOMPARE(created, sent);
        else
            QVERIFY(created >= before && created <= after);
        QCOMPARE(modified, updated); // each date falls back on its own
    }
    const Team team = TeamAPIResponse::fromJson(patch("Team")).toDomain();
    // The response carries no related objects, so these must be unset and not empty. An empty list
    // would say that the team has no members, which the response doesn't tell.
    QVERIFY(!team.model.subscription && !team.model.members && !team.identifier);
    QCOMPARE(team.model.status, QStringLiteral("active"));
    const Organisation org = OrganisationAPIResponse::fromJson(patch("Organisation")).toDomain();
    QVERIFY(!org.model.subscriptions);
    QCOMPARE(org.model.tenantUID, std::optional<QString>("TN"));
    QVERIFY(!TenantAPIResponse::fromJson(patch("Tenant")).toDomain().model.organisations);
}

void WireTest::credentialToUser()
{
    // The fields are filled by position, so reordering the members of UserAPIResponse changes what
    // this object means, possibly without an error from the compiler.
    UserAPIResponse r{"auth0|u",
                      "Ada",
                      "L",
                      std::nullopt,
                      "at",
                      std::nullopt,
                      QStringLiteral("not a url ::"),
                      QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
                      QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC)};
    const User u = r.toDomain();
    QCOMPARE(u.model.uuid, QStringLiteral("auth0|u"));
    // A missing email becomes an empty string, as the domain field is not optional. The photo text
    // that isn't a URL is dropped instead, and the conversion still succeeds.
    QCOMPARE(u.model.email, QString());
    QVERIFY(!u.model.photoURL && !u.model.profileId && !u.model.preferenceId && !u.identifier);
    QCOMPARE(u.model.modifiedAt, r.updatedAt);
    r.photoURL = QStringLiteral("https://example.org/p.png");
    // Profile and preference ids are not part of the credentials. They reach the user only through
    // these two arguments and stay unset when the arguments are left out, as above.
    const User v = r.toDomain(QStringLiteral("P"), QStringLiteral("PR"));
    QCOMPARE(v.model.photoURL, std::optional<QUrl>(QUrl("https://example.org/p.png")));
    QCOMPARE(v.model.profileId, std::optional<QString>("P"));
    QCOMPARE(v.model.preferenceId, std::optional<QString>("PR"));
    // The way back to the API: the email that was missing is now sent as an empty string, because
    // the key is required in the request, while the names and the photo come from the domain
    // object.
    QCOMPARE(
        UserAPIRequest(v).toJson(),
        (QJsonObject{
            {"email", ""}, {"first_name", "Ada"}, {"last_name", "L"}, {"photo_url", "https://example.org/p.png"}}));
}

// An optional field that is unset has to leave its key out of the body altogether; a null in its
// place would fail the comparison. Required keys are written in each case. TeamAPIRequest is
// encoded with and without its description to show both sides.
void WireTest::requestBodiesOmitAbsentKeys()
{
    UserAPIRequest user;
    user.email = "e";
    QCOMPARE(user.toJson(), (QJsonObject{{"email", "e"}}));
    TenantAPIRequest tenant;
    tenant.name = "n";
    QCOMPARE(tenant.toJson(), (QJsonObject{{"name", "n"}}));
    QCOMPARE(OrganisationAPIRequest("n", std::nullopt).toJson(), (QJsonObject{{"name", "n"}}));
    QCOMPARE(TeamAPIRequest("n", std::nullopt).toJson(), (QJsonObject{{"name", "n"}}));
    QCOMPARE(TeamAPIRequest("n", "d").toJson(), (QJsonObject{{"name", "n"}, {"description", "d"}}));
    QCOMPARE(SubscriptionAPIRequest("n", "tin").toJson(), (QJsonObject{{"name", "n"}, {"tier", "tin"}}));
}

// Raw values are matched with regard to case, and a text that doesn't match gives an empty
// optional, not a default. The display name "Top" is thus not a raw value: reading it back gives
// nothing, so it is the raw value that has to be stored or sent.
void WireTest::enumerations()
{
    QCOMPARE(teamStatusFromRawValue("deleted"), std::optional(TeamStatus::deleted));
    QVERIFY(!teamStatusFromRawValue("Active"));
    QCOMPARE(allTeamStatuses(), (QList<TeamStatus>{TeamStatus::active, TeamStatus::archived, TeamStatus::deleted}));
    QCOMPARE(subscriptionTierFromRawValue("tin"), std::optional(SubscriptionTier::tin));
    QVERIFY(!subscriptionTierFromRawValue("Tin"));
    QCOMPARE(panelPositionFromRawValue("top"), std::optional(PanelPosition::top));
    QVERIFY(!panelPositionFromRawValue("Top"));
    QCOMPARE(displayName(PanelPosition::top), QStringLiteral("Top"));
}

// Creates a QCoreApplication and no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(WireTest)
#include "tst_wire.moc"
