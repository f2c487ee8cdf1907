/*
 * Checks how a UserAPIResponse is decoded from JSON and encoded back, and which date texts
 * parseIsoSeconds accepts. The decoding tests start from one complete object, change a single key
 * and look at the result or at the key named by the DecodeError. Encoding is tested from a
 * hand-filled struct whose output is read back as JSON. Where a test has a partner slot ending in
 * _data, Qt Test runs it once per row of that table.
 */
#include "domain/UserAPIResponse.h"
#include "domain/Json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace qw;

namespace {
QJsonObject fullObject()
{
    // Holds the required and the optional keys with valid values, so when a test alters one key,
    // that key is the cause of a failure.
    return QJsonObject{{"id", "u1"},
                       {"firstName", "Ada"},
                       {"lastName", "L"},
                       {"email", "a@b.c"},
                       {"photoURL", "https://x/y.png"},
                       {"accessToken", "at"},
                       {"refreshToken", "rt"},
                       {"created_at", "2024-01-02T03:04:05Z"},
                       {"updated_at", "2024-01-02T03:04:06Z"}};
}
QByteArray bytes(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
} // namespace

class CredentialsTest : public QObject {
    Q_OBJECT
private slots:
    void requiredKeys_data();
    void requiredKeys();
    void optionalKeys_data();
    void optionalKeys();
    void encodingOmitsAbsentKeys();
    void extraKeysIgnored();
    void dates_data();
    void dates();
};

void CredentialsTest::requiredKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("how"); // 0 removed, 1 null, 2 wrong type
    // Six keys in three states give 18 rows. The optional keys are left out, since for them
    // missing and null are accepted.
    for (const char *key : {"id", "firstName", "lastName", "accessToken", "created_at", "updated_at"}) {
        QTest::addRow("%s missing", key) << key << 0;
        QTest::addRow("%s null", key) << key << 1;
        QTest::addRow("%s number", key) << key << 2;
    }
}

void CredentialsTest::requiredKeys()
{
    QFETCH(QString, key);
    QFETCH(int, how);
    QJsonObject o = fullObject();
    if (how == 0)
        o.remove(key);
    else if (how == 1)
        o.insert(key, QJsonValue::Null);
    else
        o.insert(key, 42);
    // If decoding returns normally, QFAIL marks the row failed and leaves the function; otherwise
    // the error must name the altered key.
    try {
        UserAPIResponse::fromJson(bytes(o));
        QFAIL("decoding must fail");
    } catch (const DecodeError &e) {
        QCOMPARE(e.key(), key);
    }
}

void CredentialsTest::optionalKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("asNull");
    for (const char *key : {"email", "photoURL", "refreshToken"}) {
        QTest::addRow("%s missing", key) << key << false;
        QTest::addRow("%s null", key) << key << true;
    }
}

void CredentialsTest::optionalKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, asNull);
    QJsonObject o = fullObject();
    if (asNull)
        o.insert(key, QJsonValue::Null);
    else
        o.remove(key);
    const auto r = UserAPIResponse::fromJson(bytes(o));
    // The row names its key as text, so the matching member is picked here. Anything but the first
    // two falls to refreshToken, so a new optional key needs its own branch.
    const std::optional<QString> value = key == "email" ? r.email : key == "photoURL" ? r.photoURL : r.refreshToken;
    QVERIFY(!value.has_value());
    QCOMPARE(r.accessToken, QStringLiteral("at"));
}

void CredentialsTest::encodingOmitsAbsentKeys()
{
    UserAPIResponse r;
    r.id = "u";
    r.firstName = "f";
    r.lastName = "l";
    r.accessToken = "t";
    r.createdAt = r.updatedAt = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    const QJsonObject o = QJsonDocument::fromJson(r.toJson()).object();
    // Unset optionals must not appear even as null, which leaves the six required keys.
    QCOMPARE(o.keys().size(), 6);
    QVERIFY(!o.contains("email") && !o.contains("photoURL") && !o.contains("refreshToken"));
    QCOMPARE(o.value("created_at").toString(), QStringLiteral("2024-01-01T00:00:00Z"));
    QVERIFY(!r.toJson().contains('\n'));
}

void CredentialsTest::extraKeysIgnored()
{
    QJsonObject o = fullObject();
    o.insert("unexpected", QJsonArray{1, 2});
    QCOMPARE(UserAPIResponse::fromJson(bytes(o)).id, QStringLiteral("u1"));
}

void CredentialsTest::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime base(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QTest::newRow("utc") << "2024-01-02T03:04:05Z" << true << base;
    QTest::newRow("positive offset") << "2024-01-02T05:04:05+02:00" << true << base;
    // 22:04:05 on 1 January, five hours behind UTC, is 03:04:05 on 2 January, so the date has to
    // roll over too.
    QTest::newRow("negative offset") << "2024-01-01T22:04:05-05:00" << true << base;
    QTest::newRow("fraction") << "2024-01-02T03:04:05.123Z" << false << QDateTime();
    QTest::newRow("no zone") << "2024-01-02T03:04:05" << false << QDateTime();
    QTest::newRow("space separator") << "2024-01-02 03:04:05Z" << false << QDateTime();
    QTest::newRow("bad month") << "2024-13-02T03:04:05Z" << false << QDateTime();
    QTest::newRow("empty") << "" << false << QDateTime();
}

void CredentialsTest::dates()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QDateTime, expected);
    const auto parsed = parseIsoSeconds(text);
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(*parsed, expected);
}

QTEST_GUILESS_MAIN(CredentialsTest)
#include "tst_credentials.moc"
