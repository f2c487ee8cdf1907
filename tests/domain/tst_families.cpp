/*
 * Checks that domain values survive conversion to their stored form and back, with the encrypted
 * columns unreadable in between. The template roundTrip does the shared work: it converts a value
 * twice, compares both records, reads one back through the schema and then tries update. The rows
 * of roundTrips feed it one family at a time, while the other tests cover defaults, linked rows, a
 * missing key and column order. The tests share one keychain, which initTestCase provides with an
 * encryption key before any conversion runs; the test that deletes the key generates one again
 * before it ends.
 */
#include "domain/LLM.h"
#include "support/AwaitTask.h"
#include "domain/Profile.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionGroup.h"
#include "domain/SuggestionType.h"
#include "domain/Team.h"
#include "domain/Tenant.h"
#include "domain/UserPreferences.h"
#include "core/Helpers.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "core/StringEncryption.h"

#include <QTest>

#include <functional>

using namespace qw;

namespace {
// The 123 milliseconds matter: a conversion that cut times to whole seconds would fail the model
// comparison in roundTrip.
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);
const QDateTime t1(QDate(2024, 6, 1), QTime(8, 0, 0), Qt::UTC);

User sampleUser(const QString &uuid)
{
    return User(UserModel{uuid, "ada@example.org", "Ada", "Lovelace", QUrl("https://example.org/a%20b.png"), "P1",
                          std::nullopt, t0, t1});
}
Subscription sampleSubscription(const QString &uuid)
{
    return Subscription(SubscriptionModel{uuid, "Plan", "bronze", "ORG-PLAIN-1", t0, t1});
}
Organisation sampleOrganisation()
{
    // Two subscriptions make compareConversions walk a list of linked records. The tenant text is
    // expected unencrypted in the tenantUID column.
    return Organisation(OrganisationModel{"O1", "Org", std::nullopt,
                                          QList<Subscription>{sampleSubscription("S1"), sampleSubscription("S2")},
                                          "TENANT-PLAIN-1", t0, t1});
}

// Every encrypted text of a record (and of its linked records) is cipher text that opens to
// the same plain text as the other conversion's, yet differs from it; plain values are equal.
void compareConversions(const StoredRecord &a, const StoredRecord &b)
{
    // A failing macro only returns from the current call, so a failure in a linked record does not
    // stop the loops further up; roundTrip asks currentTestFailed afterwards.
    QCOMPARE(a.values.size(), a.table->columns.size());
    for (int i = 0; i < a.values.size(); ++i) {
        const ColumnDef &c = a.table->columns.at(i);
        const QVariant x = a.values.at(i), y = b.values.at(i);
        // A null in an encrypted column has no cipher text to open, so it takes the other branch
        // and must equal its counterpart.
        if (c.storage == Storage::Encrypted && !x.isNull()) {
            const QString plain = decryptThrowing(x.toString());
            // Encrypting the same text twice must give different results, so equal texts cannot be
            // matched by their stored form.
            QVERIFY2(x.toString() != y.toString(), qPrintable(c.name));
            QCOMPARE(decryptThrowing(y.toString()), plain);
            QVERIFY2(x.toString() != plain, qPrintable(c.name));
        } else {
            QVERIFY2(x == y, qPrintable(c.name));
        }
    }
    QCOMPARE(a.links.size(), b.links.size());
    for (size_t l = 0; l < a.links.size(); ++l) {
        QCOMPARE(a.links[l].size(), b.links[l].size());
        for (size_t k = 0; k < a.links[l].size(); ++k)
            compareConversions(a.links[l][k], b.links[l][k]);
    }
}

template<Domain T>
void roundTrip(const T &value, const QVariantMap &plainColumns)
{
    using P = typename T::PersistentModel;
    const auto &schema = P::schema();
    // Two separate conversions make the encryption run twice on the same value. This record is not
    // const because it gets an identifier further down.
    StoredRecord first = schema.toRecord(value.toPersistentModel());
    const StoredRecord second = schema.toRecord(value.toPersistentModel());
    compareConversions(first, second);
    if (QTest::currentTestFailed())
        return;
    for (auto it = plainColumns.begin(); it != plainColumns.end(); ++it) {
        // A name that the table lacks gives a negative index, which is caught before at() uses it.
        const int i = schema.table().columnIndex(it.key());
        QVERIFY2(i >= 0, qPrintable(it.key()));
        QCOMPARE(schema.table().columns.at(i).storage, Storage::Plain);
        QCOMPARE(first.values.at(i), it.value());
    }
    // Back through the column table, as the store gives it back with its identifier.
    first.id = PersistentIdentifier{schema.table().name, 7};
    const T back = T::fromPersistentModel(schema.fromRecord(first));
    QVERIFY(back.model == value.model);
    QVERIFY(back.identifier.has_value());
    QCOMPARE(back.identifier->persistentIdentifier.rowId, qint64(7));
    // The models are equal but the whole values are not, because back carries an identifier and
    // value was built without one. The id still matches, as it does not depend on the identifier.
    QVERIFY(!(back == value));
    QCOMPARE(back.id(), value.id());

    // update copies everything but the key fields (the preferences also copy ik).
    P target = value.toPersistentModel();
    target.pk = "target-pk";
    target.ik = "target-ik";
    // Built with defaults and not from value, so a column that update skips can be told by its old
    // content.
    P source;
    source.pk = "source-pk";
    source.ik = "source-ik";
    target.update(source);
    QCOMPARE(target.pk, std::optional<QString>("target-pk"));
    const bool copiesIk = std::is_same_v<T, UserPreferences>;
    QCOMPARE(target.ik, std::optional<QString>(copiesIk ? "source-ik" : "target-ik"));
    // Plain equality is enough even for encrypted columns, because update passes on the stored
    // text as it is and does not encrypt it again.
    StoredRecord updated = schema.toRecord(target), fresh = schema.toRecord(source);
    for (int i = 0; i < updated.values.size(); ++i)
        if (schema.table().columns.at(i).onUpdate == OnUpdate::Copied)
            QVERIFY2(updated.values.at(i) == fresh.values.at(i), qPrintable(schema.table().columns.at(i).name));
}
} // namespace

using RoundTripCheck = std::function<void()>;
// Lets the std::function type serve as a test data column, declared by addColumn and read by
// QFETCH.
Q_DECLARE_METATYPE(RoundTripCheck)

class FamiliesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The backend has to be installed before the key is generated, so that the key ends up in
        // it.
        KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    }
    void roundTrips_data();
    void roundTrips();
    void newStoredObjects();
    void nestedConversionsBuildNewRows();
    void storedFormsFollowTheirValues();
    void writingWithoutKeyFails();
    void columnTablesAreComplete();
};

void FamiliesTest::roundTrips_data()
{
    // Each row carries its own check, so a row cannot exist without one.
    QTest::addColumn<RoundTripCheck>("check");
    // The checks run after this function has returned, so the lambdas that need this local copy it
    // with [=]; a reference would dangle. The constants t0 and t1 live at namespace scope and need
    // no capture.
    const QVariant when = QVariant::fromValue(t0);
    QTest::newRow("Suggestion") << RoundTripCheck([=] {
        roundTrip(Suggestion(SuggestionModel{"S1", "orig text", "suggested text", "simplify", "Mousepad", t0}),
                  {{"createdAt", when}});
    });
    QTest::newRow("SuggestionType") << RoundTripCheck([=] {
        // No icon is given, and its column is expected to hold an empty string; the absent update
        // time is expected as a null value instead.
        roundTrip(SuggestionType(SuggestionTypeModel{"T1", "simplify", "Simplify", "Make it simple", "Writing Clarity",
                                                     "Simplify: {{TEXT}}", "G1", true, false, 4, t0, std::nullopt}),
                  {{"isDefault", true},
                   {"isEnabled", false},
                   {"sortOrder", qint64(4)},
                   {"createdAt", when},
                   {"updatedAt", QVariant()},
                   {"icon", QString()}});
    });
    QTest::newRow("SuggestionGroup") << RoundTripCheck([=] {
        roundTrip(SuggestionGroup(SuggestionGroupModel{"G1", "History", "All of it", "TM1", 42, t0}),
                  {{"suggestionCount", qint64(42)}, {"createdAt", when}});
    });
    QTest::newRow("SuggestionTypeGroup") << RoundTripCheck([] {
        roundTrip(SuggestionTypeGroup(SuggestionTypeGroupModel{"G2", "Types", "desc", "TM1", 3, t0}),
                  {{"suggestionCount", qint64(3)}});
    });
    // With an empty map no plain column is checked by value, but the encryption, the way back and
    // update are still tested.
    QTest::newRow("LLM") << RoundTripCheck([] { roundTrip(LLM(LLMModel{"gpt", "GPT", "gpt"}), {}); });
    QTest::newRow("User") << RoundTripCheck([=] {
        roundTrip(sampleUser("auth0|1"), {{"createdAt", when}, {"modifiedAt", QVariant::fromValue(t1)}});
    });
    QTest::newRow("Profile") << RoundTripCheck([] {
        // The model is given a hash of the user text, yet the userId column is expected to be an
        // empty string.
        roundTrip(Profile(ProfileModel{"P1", sha512Hex("auth0|1"), t1, "TN", "O1", "S1", "G1", "TG", "TM"}),
                  {{"userId", QString()}, {"acceptedTermsDate", QVariant::fromValue(t1)}});
    });
    QTest::newRow("UserPreferences") << RoundTripCheck([] {
        // Three states of the list have to stay distinct: filled, empty and absent, the last
        // stored as a null value. The ik column holds the hash of the uuid.
        roundTrip(UserPreferences(UserPreferencesModel{"PREF-1", QStringList{"simplify", "formal"}}),
                  {{"uuid", "PREF-1"},
                   {"enabledSuggestionTypes", QStringList{"simplify", "formal"}},
                   {"ik", sha512Hex("PREF-1")}});
        roundTrip(UserPreferences(UserPreferencesModel{"PREF-2", QStringList{}}),
                  {{"enabledSuggestionTypes", QStringList{}}});
        roundTrip(UserPreferences(UserPreferencesModel{"PREF-3", std::nullopt}),
                  {{"enabledSuggestionTypes", QVariant()}});
    });
    QTest::newRow("Tenant") << RoundTripCheck([] {
        // Goes two levels down: the tenant links to an organisation, which links to two
        // subscriptions, so compareConversions calls itself at both levels.
        roundTrip(Tenant(TenantModel{"TN", "Tenant", "desc", std::nullopt, QList<Organisation>{sampleOrganisation()},
                                     t0, t1}),
                  {{"createdAt", QVariant::fromValue(t0)}});
    });
    QTest::newRow("Organisation") << RoundTripCheck([] {
        roundTrip(sampleOrganisation(), {{"tenantUID", "TENANT-PLAIN-1"}});
    });
    QTest::newRow("Subscription") << RoundTripCheck([] {
        roundTrip(sampleSubscription("S1"), {{"organisationUID", "ORG-PLAIN-1"}, {"iconUrl", QVariant()}});
    });
    QTest::newRow("Team") << RoundTripCheck([] {
        // Combines a single linked record with a list of two, so both kinds of link are converted.
        // The model passes no channel count, and the column is expected to be 0.
        roundTrip(Team(TeamModel{"TM", "Team", "desc", sampleSubscription("S9"),
                                 QList<User>{sampleUser("auth0|1"), sampleUser("auth0|2")}, "active", t0, t1}),
                  {{"channelCount", qint64(0)}});
    });
}

void FamiliesTest::roundTrips()
{
    QFETCH(RoundTripCheck, check);
    QVERIFY(check);
    check();
}

void FamiliesTest::newStoredObjects()
{
    // Read before and after the objects are built, so creation times filled in by default must lie
    // between the two.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const SuggestionTypePersistentModel type;
    QVERIFY(type.uuid.isEmpty() && type.icon.isEmpty() && !type.isDefault && type.isEnabled && type.sortOrder == 0);
    QVERIFY(!type.pk && !type.ik && !type.createdAt && !type.updatedAt);
    const UserPersistentModel user;
    QCOMPARE(user.firstName, QStringLiteral("n/a"));
    QCOMPARE(user.lastName, QStringLiteral("n/a"));
    QVERIFY(!user.photoURL && !user.profileId && !user.preferenceId && !user.pk && !user.ik);
    const SuggestionPersistentModel suggestion;
    const TeamPersistentModel team;
    const QDateTime after = QDateTime::currentDateTimeUtc();
    for (const QDateTime &d : {suggestion.createdAt, user.createdAt, user.modifiedAt, team.createdAt})
        QVERIFY(d >= before && d <= after);
    QVERIFY(!team.subscription && team.members.empty() && team.channelCount == 0);
    const SubscriptionPersistentModel subscription;
    QVERIFY(subscription.organisationUID.isEmpty() && !subscription.cancelAtPeriodEnd && !subscription.stripeStatus);
}

void FamiliesTest::nestedConversionsBuildNewRows()
{
    Team team(TeamModel{"TM", "Team", std::nullopt, std::nullopt, std::nullopt, "deleted", t0, t1});
    Team back = Team::fromPersistentModel(team.toPersistentModel());
    QCOMPARE(back.model.members, std::optional<QList<User>>(QList<User>{})); // absent becomes empty
    QVERIFY(!back.model.subscription);
    QVERIFY(!back.model.description);

    // update takes the source's linked rows themselves; an empty source clears them.
    team.model.subscription = sampleSubscription("S1");
    team.model.members = QList<User>{sampleUser("auth0|1")};
    // The target starts with one subscription and one member, so the empty source has something to
    // clear.
    TeamPersistentModel target = team.toPersistentModel();
    const TeamPersistentModel source =
        Team(TeamModel{"TM", "Team", std::nullopt, std::nullopt, std::nullopt, "active", t0, t1}).toPersistentModel();
    target.update(source);
    QVERIFY(!target.subscription);
    QVERIFY(target.members.empty());

    Organisation org = sampleOrganisation();
    // Organisations follow the rule for teams: a list absent before the conversion comes back
    // empty.
    org.model.subscriptions.reset();
    QCOMPARE(Organisation::fromPersistentModel(org.toPersistentModel()).model.subscriptions,
             std::optional<QList<Subscription>>(QList<Subscription>{}));
}

void FamiliesTest::storedFormsFollowTheirValues()
{
    // Texts the stored forms keep under other names come back into their fields.
    const SuggestionGroupPersistentModel group =
        SuggestionGroup(SuggestionGroupModel{"G", "t", "the description", "tm", 1, t0}).toPersistentModel();
    // The persistent fields already hold cipher text, so they are decrypted before the comparison.
    QCOMPARE(decryptThrowing(group.suggestionDescription), QStringLiteral("the description"));
    const SuggestionTypePersistentModel type =
        SuggestionType(SuggestionTypeModel{"T", "k", "n", "the description", "c", "p", "g", false, true, 0, {}, {}})
            .toPersistentModel();
    QCOMPARE(decryptThrowing(type.descriptionText), QStringLiteral("the description"));
    QVERIFY(type.icon.isEmpty());
    // Preferences: ik follows the exact uuid text.
    const auto upper = UserPreferences(UserPreferencesModel{"ABC", std::nullopt}).toPersistentModel();
    const auto lower = UserPreferences(UserPreferencesModel{"abc", std::nullopt}).toPersistentModel();
    QCOMPARE(upper.ik, std::optional<QString>(sha512Hex("ABC")));
    // The hash is taken without folding case, so ABC and abc give different ik values.
    QVERIFY(upper.ik != lower.ik);
    QVERIFY(!upper.pk);
    // If an absent list equalled an empty one, roundTrip could not notice a conversion that mixes
    // them up.
    QVERIFY(!(UserPreferencesModel{"u", std::nullopt} == UserPreferencesModel{"u", QStringList{}}));
    // An empty optional text is stored (encrypted) and reads back empty, not absent.
    Tenant tenant(TenantModel{"TN", "n", QString(), std::nullopt, std::nullopt, t0, t1});
    const Tenant back = Tenant::fromPersistentModel(tenant.toPersistentModel());
    QCOMPARE(back.model.description, std::optional<QString>(QString()));
    QVERIFY(!back.model.customerId);
}

void FamiliesTest::writingWithoutKeyFails()
{
    // Slots run in the order they are declared, so the key removed here has to be generated again
    // before the next test.
    qw::test::awaitTask(KeychainStore::shared().deleteEncryptionKey());
    const Suggestion s(SuggestionModel{"S1", "secret text", "x", "k", "a", t0});
    // Building the Suggestion needs no key, but the conversion does, because it encrypts the
    // texts. It has to throw and not store them as plain text.
    QVERIFY_THROWS_EXCEPTION(Error, s.toPersistentModel());
    // The preferences store nothing encrypted and need no key.
    QCOMPARE(UserPreferences(UserPreferencesModel{"P", std::nullopt}).toPersistentModel().uuid, QStringLiteral("P"));
    qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
    QVERIFY(!s.toPersistentModel().originalText.contains("secret"));
}

void FamiliesTest::columnTablesAreComplete()
{
    // The stored classes describe their fields in this order to the store.
    auto names = [](const TableDef &t) {
        // Columns come first and links after them, so subscription and members stand at the end of
        // the list expected for teams.
        QStringList out;
        for (const ColumnDef &c : t.columns)
            out << c.name;
        for (const LinkDef &l : t.links)
            out << l.name;
        return out;
    };
    QCOMPARE(names(SuggestionTypePersistentModel::schema().table()),
             QStringList({"pk", "ik", "uuid", "typeKey", "name", "descriptionText", "category", "promptTemplate",
                          "suggestionTypeGroupId", "icon", "isDefault", "isEnabled", "sortOrder", "createdAt",
                          "updatedAt"}));
    QCOMPARE(names(UserPersistentModel::schema().table()),
             QStringList({"uuid", "pk", "ik", "email", "firstName", "lastName", "photoURL", "profileId", "preferenceId",
                          "createdAt", "modifiedAt"}));
    QCOMPARE(names(TeamPersistentModel::schema().table()),
             QStringList({"uuid", "pk", "ik", "name", "details", "channelCount", "status", "createdAt", "modifiedAt",
                          "subscription", "members"}));
    // These sizes count columns without links, so a table that gains a column needs its number
    // changed here.
    QCOMPARE(SubscriptionPersistentModel::schema().table().columns.size(), 17); // teams: the team link's other end
    QCOMPARE(ProfilePersistentModel::schema().table().columns.size(), 12);
    QCOMPARE(UserPreferencesPersistentModel::schema().table().columns.size(), 4);
}

QTEST_GUILESS_MAIN(FamiliesTest)
#include "tst_families.moc"
