// The ID token is checked before anything in it is used: signature, issuer, audience, nonce and
// the time claims, against the development provider's keys.
#include "DevServer.h"
#include "backend/IdTokenVerifier.h"
#include "backend/IdentityProvider.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace qw;

namespace {
// Encodes one token part the way a JWT carries it: URL alphabet, no = padding. The output can hold
// no dot, so a replaced part never changes how the token splits.
QByteArray b64(const QByteArray &b)
{
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
} // namespace

class IdTokenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<dev::DevServer> server;
    // Written by idTokenTimeClaims_data and read by idTokenTimeClaims. QtTest builds the table
    // before running its rows, so keeping that second here makes offsets such as now + 60 exact
    // however late a row runs.
    qint64 claimsNow = 0; // the clock of the time-claims table

private slots:
    // QtTest calls this before each table row, so a row signs and verifies with a server of its
    // own. The _data functions run earlier, when that server does not exist yet, so they must not
    // use it.
    void init()
    {
        server = std::make_unique<dev::DevServer>();
        QVERIFY(server->listen());
    }

    void idTokenChecks_data();
    void idTokenChecks();
    void idTokenTimeClaims_data();
    void idTokenTimeClaims();
};

void IdTokenTest::idTokenChecks_data()
{
    // Selects the single deviation a row makes. 1 to 4 and 8 change claims before signing, 5 to 7
    // swap a part after signing, 9 discards the token, and 0 leaves it as signed.
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("valid") << 0 << "";
    QTest::newRow("other issuer") << 1 << "Invalid ID token: issuer";
    QTest::newRow("other audience") << 2 << "Invalid ID token: audience";
    QTest::newRow("expired") << 3 << "Invalid ID token: expired";
    QTest::newRow("wrong nonce") << 4 << "Invalid ID token: nonce";
    QTest::newRow("payload altered") << 5 << "Invalid ID token: signature not verified";
    QTest::newRow("alg none") << 6 << "Invalid ID token: algorithm not accepted";
    QTest::newRow("alg HS256") << 7 << "Invalid ID token: algorithm not accepted";
    QTest::newRow("audience list") << 8 << "";
    QTest::newRow("not a JWT") << 9 << "Invalid ID token: not a JWT";
}

void IdTokenTest::idTokenChecks()
{
    QFETCH(int, change);
    QFETCH(QString, error);
    // Read once and used both for the claims and for verify(), so a second ticking over between
    // the two cannot affect the result.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString iss = server->oidcDomain() + "/";
    // Changes made here are covered by the signature, so it still holds and only the named claim
    // can cause the rejection. In row 8 the audience is a list, accepted because one of its
    // entries is the expected client.
    QJsonObject claims{{"iss", change == 1 ? "https://evil/" : iss},
                       {"aud", change == 2   ? QJsonValue("other-client")
                               : change == 8 ? QJsonValue(QJsonArray{"x", "quillderwaven-desktop"})
                                             : QJsonValue("quillderwaven-desktop")},
                       {"exp", change == 3 ? now - 3600 : now + 600},
                       {"iat", now - 5},
                       {"nonce", change == 4 ? "other" : "n-1"},
                       {"sub", "devserver|0001"}};
    QString token = QString::fromLatin1(server->signJwt(claims));
    QStringList parts = token.split('.');
    // The new payload is well formed and its time, issuer, audience and nonce are still good. Only
    // the signature, made over the old payload, gives the change away.
    if (change == 5) {
        claims["sub"] = "devserver|admin";
        parts[1] = QString::fromLatin1(b64(QJsonDocument(claims).toJson(QJsonDocument::Compact)));
    }
    // Only the header is swapped here and for HS256, so the old signature no longer fits either.
    // The expected message names the algorithm, which pins that this check reports first.
    if (change == 6)
        parts[0] = QString::fromLatin1(b64(R"({"alg":"none","typ":"JWT"})"));
    if (change == 7)
        parts[0] = QString::fromLatin1(b64(R"({"alg":"HS256","typ":"JWT"})"));
    token = change == 9 ? QString("abc") : parts.join('.');
    try {
        const QJsonObject verified =
            IdTokenVerifier::verify(token, server->jwks(), iss, "quillderwaven-desktop", "n-1", now);
        // Reached only when verify() did not throw. A row that expects an error fails here, and a
        // row that expects acceptance fails in the catch, where its empty text cannot match the
        // description.
        QVERIFY2(error.isEmpty(), "accepted");
        QCOMPARE(verified.value("sub").toString(), QString("devserver|0001"));
    } catch (const IdentityProviderError &e) {
        QCOMPARE(e.description(), error);
    }
}

// Time claims of a validly signed token are checked as numbers before any conversion; the
// issue time must be there and not ahead of the clock by more than the skew (60 s).
void IdTokenTest::idTokenTimeClaims_data()
{
    // Kept as a double because JSON numbers are doubles in Qt, and the table needs fractions such
    // as now + 60.5. Present-day seconds plus a half are represented exactly.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    claimsNow = qint64(now);
    const double year = 365.0 * 86400;
    QTest::addColumn<QJsonObject>("times");   // over "exp" now + 600 and "iat" now
    QTest::addColumn<QStringList>("dropped"); // claims left out
    QTest::addColumn<QString>("error");       // empty: accepted
    QTest::newRow("all valid") << QJsonObject{{"exp", now + 600}, {"iat", now}, {"nbf", now}} << QStringList{} << "";
    QTest::newRow("fractional exp") << QJsonObject{{"exp", now + 600.75}} << QStringList{} << "";
    QTest::newRow("nbf within leeway") << QJsonObject{{"nbf", now + 30}} << QStringList{} << "";
    // A missing exp is reported as expired, while a missing iat has a message of its own further
    // down.
    QTest::newRow("no exp") << QJsonObject{} << QStringList{"exp"} << "Invalid ID token: expired";
    QTest::newRow("exp past by more than the skew")
        << QJsonObject{{"exp", now - 60.5}} << QStringList{} << "Invalid ID token: expired";
    // Far outside the 64-bit range, where converting a double to an integer is undefined in C++.
    // The value has to be refused while it is still a double.
    QTest::newRow("huge exp") << QJsonObject{{"exp", 1e300}} << QStringList{}
                              << "Invalid ID token: exp is not a valid time";
    QTest::newRow("exp past 9999") << QJsonObject{{"exp", 253402300800.0}} << QStringList{}
                                   << "Invalid ID token: exp is not a valid time";
    QTest::newRow("negative exp") << QJsonObject{{"exp", -1e300}} << QStringList{}
                                  << "Invalid ID token: exp is not a valid time";
    QTest::newRow("exp as text") << QJsonObject{{"exp", QString::number(now + 600)}} << QStringList{}
                                 << "Invalid ID token: exp is not a valid time";
    QTest::newRow("exp null") << QJsonObject{{"exp", QJsonValue::Null}} << QStringList{}
                              << "Invalid ID token: exp is not a valid time";
    // A negative time would satisfy a plain "not before now" comparison, so only the range check
    // can reject this row.
    QTest::newRow("huge nbf") << QJsonObject{{"nbf", -1e300}} << QStringList{}
                              << "Invalid ID token: nbf is not a valid time";
    // exp moves to two hours ahead so that it stays later than nbf, leaving nbf as the only reason
    // to refuse.
    QTest::newRow("nbf in the future") << QJsonObject{{"exp", now + 7200}, {"nbf", now + 3600}} << QStringList{}
                                       << "Invalid ID token: not yet valid";

    QTest::newRow("no iat") << QJsonObject{} << QStringList{"iat"} << "Invalid ID token: iat missing";
    QTest::newRow("iat a year ahead") << QJsonObject{{"exp", now + year + 600}, {"iat", now + year}} << QStringList{}
                                      << "Invalid ID token: issued in the future";
    QTest::newRow("iat an hour ahead") << QJsonObject{{"iat", now + 3600}} << QStringList{}
                                       << "Invalid ID token: issued in the future";
    // Cutting the fraction off would turn now + 60.5 into now + 60, which the next row accepts.
    // The comparison therefore has to see the fraction.
    QTest::newRow("iat just past the skew")
        << QJsonObject{{"iat", now + 60.5}} << QStringList{} << "Invalid ID token: issued in the future";
    QTest::newRow("iat at the skew") << QJsonObject{{"iat", now + 60}} << QStringList{} << "";
    QTest::newRow("fractional iat") << QJsonObject{{"iat", now - 0.25}} << QStringList{} << "";
    QTest::newRow("iat a month past") << QJsonObject{{"iat", now - 30 * 86400}} << QStringList{} << "";
    // Zero is the lowest time accepted and there is no limit on age; -1 below is already out of
    // range.
    QTest::newRow("iat at the epoch") << QJsonObject{{"iat", 0}} << QStringList{} << "";
    QTest::newRow("huge iat") << QJsonObject{{"iat", 1e300}} << QStringList{}
                              << "Invalid ID token: iat is not a valid time";
    QTest::newRow("iat past 9999") << QJsonObject{{"iat", 253402300800.0}} << QStringList{}
                                   << "Invalid ID token: iat is not a valid time";
    QTest::newRow("negative iat") << QJsonObject{{"iat", -1}} << QStringList{}
                                  << "Invalid ID token: iat is not a valid time";
    QTest::newRow("iat as text") << QJsonObject{{"iat", QString::number(now)}} << QStringList{}
                                 << "Invalid ID token: iat is not a valid time";
    QTest::newRow("iat null") << QJsonObject{{"iat", QJsonValue::Null}} << QStringList{}
                              << "Invalid ID token: iat is not a valid time";
    QTest::newRow("iat true") << QJsonObject{{"iat", true}} << QStringList{}
                              << "Invalid ID token: iat is not a valid time";
    QTest::newRow("iat as object") << QJsonObject{{"iat", QJsonObject{}}} << QStringList{}
                                   << "Invalid ID token: iat is not a valid time";
    QTest::newRow("iat as list") << QJsonObject{{"iat", QJsonArray{now}}} << QStringList{}
                                 << "Invalid ID token: iat is not a valid time";
}

void IdTokenTest::idTokenTimeClaims()
{
    QFETCH(QJsonObject, times);
    QFETCH(QStringList, dropped);
    QFETCH(QString, error);
    const QString iss = server->oidcDomain() + "/";
    QJsonObject claims{{"iss", iss},
                       {"aud", "quillderwaven-desktop"},
                       {"nonce", "n-1"},
                       {"sub", "devserver|0001"},
                       {"exp", double(claimsNow + 600)},
                       {"iat", double(claimsNow)}};
    // insert() replaces a default of the same name, so a row states only what differs. Removal
    // comes afterwards and wins over both the defaults and the row's own values.
    for (auto it = times.begin(); it != times.end(); ++it)
        claims.insert(it.key(), it.value());
    for (const QString &name : dropped)
        claims.remove(name);
    const QString token = QString::fromLatin1(server->signJwt(claims));
    try {
        // Takes the table's clock, not the current time; otherwise the rows half a second either
        // side of a limit would depend on how fast the test runs.
        IdTokenVerifier::verify(token, server->jwks(), iss, "quillderwaven-desktop", "n-1", claimsNow);
        QVERIFY2(error.isEmpty(), "accepted");
    } catch (const IdentityProviderError &e) {
        QCOMPARE(e.description(), error);
    }
}

QTEST_GUILESS_MAIN(IdTokenTest)
#include "tst_idtoken.moc"
