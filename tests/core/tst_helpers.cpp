/*
 * Checks hashing, URL parsing, resource reading, error texts, identifiers, character counting and
 * build settings against expected results. Qt Test runs a slot once per row of the table filled by
 * the slot of the same name plus _data, and QFETCH reads a row's cells by column name, so names
 * and types must agree in both. Slots without such a table run once. The class holds no data, so a
 * slot can run alone or in a different order.
 */
#include "core/Constants.h"
#include "core/Error.h"
#include "core/Helpers.h"

#include <QTest>
#include <stdexcept>
#include <thread>

using namespace qw;

// Lets the pointer travel in a QVariant as a table cell. A pointer is used because an exception
// held by value as std::exception would lose its derived type, which the expected texts depend on.
Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

class HelpersTest : public QObject {
    Q_OBJECT
private slots:
    void sha512Hex_data();
    void sha512Hex();
    void toURL_data();
    void toURL();
    void resourceText_data();
    void resourceText();
    void caughtErrorDescription_data();
    void caughtErrorDescription();
    void uuidIsUpperCase();
    void graphemePrefix_data();
    void graphemePrefix();
    void constants();
    void versionFallback_data();
    void versionFallback();
};

void HelpersTest::sha512Hex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << ""
                           << "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";
    QTest::newRow("abc") << "abc"
                         << "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
}

void HelpersTest::sha512Hex()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    // The qw:: prefix is needed: inside the class the bare name finds this slot, which takes no
    // arguments, and hides the namespace function.
    QCOMPARE(qw::sha512Hex(text), hex);
    QCOMPARE(qw::sha512Hex(text).size(), 128);
}

void HelpersTest::toURL_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("https") << "https://example.org/a.png" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("bad port") << "http://host:99999999/" << false;
    QTest::newRow("space in host") << "http://exa mple.org/" << false;
}

void HelpersTest::toURL()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    if (valid) {
        QCOMPARE(qw::toURL(text).toString(), text);
    } else {
        try {
            qw::toURL(text);
            // Reached only if toURL returns. QFAIL records the failure and leaves the slot, so a
            // bad text that is accepted cannot pass unnoticed.
            QFAIL("expected MappingError");
        } catch (const MappingError &e) {
            QCOMPARE(e.description(), QStringLiteral("Failed to convert string to URL"));
        }
    }
}

void HelpersTest::resourceText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("present") << "helpers_sample" << QString::fromUtf8("Sample text — ünïcode\n");
    QTest::newRow("missing") << "no_such_resource"
                             << "n/a";
    QTest::newRow("not utf8") << "helpers_latin1"
                              << "n/a";
}

void HelpersTest::resourceText()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(readResourceText(name, QStringLiteral("txt")), expected);
}

// Own errors give their description; others the library's message, read as UTF-8.
void HelpersTest::caughtErrorDescription_data()
{
    QTest::addColumn<std::shared_ptr<std::exception>>("error");
    QTest::addColumn<QString>("expected");
    // The cell's type must be exactly the column's type, so the pointer to the derived class is
    // converted to the base pointer first.
    QTest::newRow("own error") << std::shared_ptr<std::exception>(
                                      std::make_shared<Error>(QString::fromUtf8("Gespeichert? Nein — ü")))
                               << QString::fromUtf8("Gespeichert? Nein — ü");
    QTest::newRow("own error, empty") << std::shared_ptr<std::exception>(std::make_shared<Error>(QString()))
                                      << QString();
    // The bytes c3 a9 are one letter in UTF-8; read as Latin-1 they would become two characters
    // and the row would fail.
    QTest::newRow("library error, UTF-8")
        << std::shared_ptr<std::exception>(std::make_shared<std::runtime_error>("caf\xc3\xa9 closed"))
        << QString::fromUtf8("café closed");
    QTest::newRow("bad_alloc") << std::shared_ptr<std::exception>(std::make_shared<std::bad_alloc>())
                               << QString::fromUtf8(std::bad_alloc().what());
}

void HelpersTest::caughtErrorDescription()
{
    QFETCH(std::shared_ptr<std::exception>, error);
    QFETCH(QString, expected);
    QCOMPARE(errorDescription(*error), expected);
}

void HelpersTest::uuidIsUpperCase()
{
    const QString uuid = newUuidString();
    // 32 hex digits and 4 hyphens make 36; the braces QUuid adds by default would make 38.
    QCOMPARE(uuid.size(), 36);
    QCOMPARE(uuid, uuid.toUpper());
    QVERIFY(!uuid.contains('{'));
}

void HelpersTest::graphemePrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("prefix"); // UTF-16 units of the first `count` characters
    QTest::addColumn<bool>("exceeds");     // more than `count` characters
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, 8 units
    QTest::newRow("empty") << QString() << qsizetype(3) << qsizetype(0) << false;
    QTest::newRow("shorter") << QStringLiteral("ab") << qsizetype(3) << qsizetype(2) << false;
    QTest::newRow("exactly") << QStringLiteral("abc") << qsizetype(3) << qsizetype(3) << false;
    QTest::newRow("one more") << QStringLiteral("abcd") << qsizetype(3) << qsizetype(3) << true;
    QTest::newRow("none asked") << QStringLiteral("abc") << qsizetype(0) << qsizetype(0) << true;
    // Two characters, a and the line end, take 1 + 2 = 3 units; b is a third character, so the
    // text exceeds the count.
    QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << qsizetype(2) << qsizetype(3) << true;
    QTest::newRow("CR LF at the end") << QStringLiteral("ab\r\n") << qsizetype(3) << qsizetype(4) << false;
    // Long clusters: the look goes on beyond its first window.
    QTest::newRow("families") << family.repeated(50) << qsizetype(40) << qsizetype(320) << true;
    QTest::newRow("families, all") << family.repeated(50) << qsizetype(50) << qsizetype(400) << false;
    // The letter and its 300 accents form one character of 301 units, so the prefix must not stop
    // among them; x is the second character and exceeds the count of 1.
    QTest::newRow("accents stacked on one letter")
        << QStringLiteral("e") + QString(300, QChar(0x0301)) + QStringLiteral("x") << qsizetype(1) << qsizetype(301)
        << true;
    QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('w')) << qsizetype(10000) << qsizetype(10000) << true;
}

void HelpersTest::graphemePrefix()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, prefix);
    QFETCH(bool, exceeds);
    QCOMPARE(graphemePrefixLength(text, count), prefix);
    QCOMPARE(exceedsGraphemes(text, count), exceeds);
    // Ties the yes-or-no check to the full count, so the two cannot disagree at the boundary: abc
    // with count 3 gives 3 > 3, which is false.
    QCOMPARE(exceedsGraphemes(text, count), graphemeCount(text) > count);
}

void HelpersTest::constants()
{
    QVERIFY(config::apiBaseURL().endsWith("/tussock/api/v2"));
    QVERIFY(!config::apiBaseURL().endsWith('/'));
    // Joining with one slash works because the base has none at its end; a base ending in a slash
    // would give two here.
    QCOMPARE(config::apiBaseURL() + "/" + "profiles", config::apiOrigin() + "/tussock/api/v2/profiles");
    QCOMPARE(config::databaseFileName(), QStringLiteral("QuillderwavenDB-prod.sqlite"));
    QCOMPARE(config::appDisplayName(), QStringLiteral("QuillderWaven"));
    QCOMPARE(config::apiIdentifier(), QStringLiteral("quillderwaven-prod-api"));
    QCOMPARE(config::firebaseProjectId(), QStringLiteral("quillderwaven-prod"));
    QCOMPARE(config::ga4MeasurementId().size(), 12);
    QCOMPARE(config::ga4ApiSecret().size(), 22);
    QCOMPARE(config::postHogApiKey().size(), 47);
    QCOMPARE(config::firebaseApiKey().size(), 39);
    // A default build talks to loopback only.
    for (const QString &host :
         {config::apiOrigin(), config::oidcDomain(), config::ga4Host(), config::postHogHost(), config::firebaseHost()})
        QVERIFY2(host.startsWith("http://127.0.0.1:"), qPrintable(host));

    // Each thread writes a string of its own and both are joined before the comparison, so the
    // strings need no lock even though the two appVersion calls may overlap.
    QString a, b;
    std::thread t1([&] { a = config::appVersion(); });
    std::thread t2([&] { b = config::appVersion(); });
    t1.join();
    t2.join();
    QCOMPARE(a, b);
    QCOMPARE(a, QStringLiteral("1.0.0"));
}

void HelpersTest::versionFallback_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // A value that is present comes back unchanged, outer blanks included; an empty one, as in the
    // next row, gives way to the default.
    QTest::newRow("present") << " 2.3.4-beta "
                             << " 2.3.4-beta ";
    QTest::newRow("empty") << ""
                           << "1.0.0";
}

void HelpersTest::versionFallback()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(config::versionOrDefault(value, QStringLiteral("1.0.0")), expected);
}

QTEST_GUILESS_MAIN(HelpersTest)
#include "tst_helpers.moc"
