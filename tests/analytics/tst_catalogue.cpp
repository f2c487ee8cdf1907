/*
 * Checks the analytics catalogue from two sides: events as their factory functions build them, and
 * the static table that E::entry and E::catalogue expose. The _data slots fill tables of inputs
 * and expected results, and Qt Test runs the slot of the same name once per row. Around this
 * centre sit checks of the helper types: user properties, parameter values and their JSON form,
 * tracker names, the default configuration and number formatting. The last test drives a console
 * tracker through its calls in a fixed order and reads back the captured log. The slots share no
 * member state, so the rows and tests do not depend on one another.
 */
#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsTracker.h"
#include "analytics/AnalyticsUserProperties.h"
#include "analytics/ConsoleAnalyticsTracker.h"
#include "analytics/EventParameterValue.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

using namespace qw;
using E = AnalyticsEvent;

// Makes the type known to Qt's meta-type system, through which a QTest column stores a value and
// QFETCH gets it back by type.
Q_DECLARE_METATYPE(qw::AnalyticsEvent)
Q_DECLARE_METATYPE(std::optional<QString>)

class CatalogueTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: a slot ending in _data is not run as a test itself but fills
    // the table for its namesake. Renaming one of a pair without the other leaves the test without
    // its rows, and QFETCH then fails.
    void catalogue_data();
    void catalogue();
    void catalogueCoversEveryKind();
    void payloadValuesKeepTheirKinds();
    void customParametersOverrideGeneratedOnes();
    void timestampIsWholeSecondsUtc();
    void namedConstructorFindsTheKind();
    void emailDomain_data();
    void emailDomain();
    void userPropertiesDictionary();
    void parameterValueFromVariant_data();
    void parameterValueFromVariant();
    void parameterValueFromJson_data();
    void parameterValueFromJson();
    void parameterValueEquality();
    void trackerTypes_data();
    void trackerTypes();
    void defaultConfiguration();
    void floatingTexts_data();
    void floatingTexts();
    void consoleTracker();
};

// The words must match those of kindOf, because catalogue() compares the texts from both helpers
// with the same expected "key:kind" strings.
static QString kindText(E::ParamKind kind)
{
    switch (kind) {
    case E::ParamKind::text: return QStringLiteral("text");
    case E::ParamKind::integer: return QStringLiteral("integer");
    case E::ParamKind::floating: return QStringLiteral("floating");
    }
    // Reached only by a value that no case names. The empty text then gives "key:", which matches
    // no expected entry, so the comparison fails instead of passing unnoticed.
    return {};
}

// Looks at the type actually stored in the variant, not at what it could convert to. A plain int
// therefore comes out as "other:int" and fails against "integer", which holds whole numbers to 64
// bits.
static QString kindOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString: return QStringLiteral("text");
    case QMetaType::LongLong: return QStringLiteral("integer");
    case QMetaType::Double: return QStringLiteral("floating");
    default: return QStringLiteral("other:") + QString::fromLatin1(v.typeName());
    }
}

// The whole catalogue: every event kind with its name, category and parameter keys and kinds.
void CatalogueTest::catalogue_data()
{
    // The order and types of the columns must agree with the values streamed in the row lambda
    // below, and QFETCH finds each column by the name given here.
    QTest::addColumn<AnalyticsEvent>("event");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("params");
    // The rows check keys and kinds, not values, so one text can fill the string arguments.
    const QString t = QStringLiteral("a");
    // The event name doubles as the row's tag, so a failure names the event at once. The params
    // must be listed in ascending key order, because catalogue() collects them by walking a
    // QVariantMap, which is sorted by key.
    auto row = [](const AnalyticsEvent &e, const char *name, const char *category, QStringList params) {
        QTest::newRow(name) << e << QString::fromLatin1(name) << QString::fromLatin1(category) << params;
    };
    // Empty params mean that the event has nothing beyond event_category and timestamp, which
    // catalogue() checks separately and leaves out of the list.
    row(E::appLaunched(), "app_launched", "app_lifecycle", {});
    row(E::appTerminated(), "app_terminated", "app_lifecycle", {});
    row(E::appBecameActive(), "app_became_active", "app_lifecycle", {});
    row(E::appResignedActive(), "app_resigned_active", "app_lifecycle", {});
    row(E::loginStarted(), "login_started", "authentication", {});
    row(E::loginSucceeded(t), "login_succeeded", "authentication", {"provider:text"});
    row(E::loginFailed(t), "login_failed", "authentication", {"error:text"});
    row(E::logoutStarted(), "logout_started", "authentication", {});
    row(E::logoutCompleted(), "logout_completed", "authentication", {});
    row(E::tokenRefreshed(), "token_refreshed", "authentication", {});
    row(E::tokenRefreshFailed(t), "token_refresh_failed", "authentication", {"error:text"});
    row(E::accessibilityPermissionRequested(), "accessibility_permission_requested", "accessibility", {});
    row(E::accessibilityPermissionGranted(), "accessibility_permission_granted", "accessibility", {});
    row(E::accessibilityPermissionDenied(), "accessibility_permission_denied", "accessibility", {});
    row(E::monitoringEnabled(), "monitoring_enabled", "accessibility", {});
    row(E::monitoringDisabled(), "monitoring_disabled", "accessibility", {});
    row(E::monitoringPaused(t), "monitoring_paused", "accessibility", {"reason:text"});
    row(E::monitoringResumed(), "monitoring_resumed", "accessibility", {});
    row(E::textFieldDetected(t), "text_field_detected", "text_detection", {"application:text"});
    row(E::textFieldLost(), "text_field_lost", "text_detection", {});
    row(E::selectedTextDetected(t, 3), "selected_text_detected", "text_detection",
        {"application:text", "text_length:integer"});
    row(E::suggestionCategorySelected(t), "suggestion_category_selected", "suggestions", {"category:text"});
    row(E::suggestionTypeSelected(t, t), "suggestion_type_selected", "suggestions",
        {"category:text", "suggestion_type:text"});
    row(E::suggestionProcessingStarted(t), "suggestion_processing_started", "suggestions", {"suggestion_type:text"});
    // The argument order and the expected order differ here: the suggestion type is passed first,
    // but duration_seconds sorts before suggestion_type.
    row(E::suggestionProcessingCompleted(t, 1.5), "suggestion_processing_completed", "suggestions",
        {"duration_seconds:floating", "suggestion_type:text"});
    row(E::suggestionProcessingFailed(t, t), "suggestion_processing_failed", "suggestions",
        {"error:text", "suggestion_type:text"});
    row(E::suggestionAccepted(t), "suggestion_accepted", "suggestions", {"suggestion_type:text"});
    row(E::suggestionRejected(t), "suggestion_rejected", "suggestions", {"suggestion_type:text"});
    row(E::textInjectionStarted(t), "text_injection_started", "text_injection", {"application:text"});
    row(E::textInjectionSucceeded(t, t), "text_injection_succeeded", "text_injection",
        {"application:text", "injection_method:text"});
    row(E::textInjectionFailed(t, t), "text_injection_failed", "text_injection", {"application:text", "error:text"});
    row(E::mainWindowOpened(), "main_window_opened", "ui_interaction", {});
    row(E::mainWindowClosed(), "main_window_closed", "ui_interaction", {});
    row(E::overlayDisplayed(), "overlay_displayed", "ui_interaction", {});
    row(E::overlayHidden(), "overlay_hidden", "ui_interaction", {});
    row(E::actionMenuOpened(), "action_menu_opened", "ui_interaction", {});
    row(E::actionMenuClosed(), "action_menu_closed", "ui_interaction", {});
    row(E::aboutWindowOpened(), "about_window_opened", "ui_interaction", {});
    row(E::settingsOpened(), "settings_opened", "ui_interaction", {});
    row(E::statusBarMenuOpened(), "status_bar_menu_opened", "ui_interaction", {});
    row(E::subscriptionViewed(), "subscription_viewed", "subscription", {});
    row(E::subscriptionPurchaseStarted(t), "subscription_purchase_started", "subscription", {"plan:text"});
    row(E::subscriptionPurchaseCompleted(t), "subscription_purchase_completed", "subscription", {"plan:text"});
    row(E::subscriptionPurchaseFailed(t, t), "subscription_purchase_failed", "subscription",
        {"error:text", "plan:text"});
    row(E::subscriptionCancelled(), "subscription_cancelled", "subscription", {});
    row(E::teamSwitched(t), "team_switched", "team", {"team_id:text"});
    row(E::teamCreated(), "team_created", "team", {});
    row(E::teamJoined(t), "team_joined", "team", {"team_id:text"});
    row(E::errorOccurred(t, t, t), "error_occurred", "errors",
        {"error_code:text", "error_domain:text", "error_message:text"});
    row(E::crashDetected(t), "crash_detected", "errors", {"crash_reason:text"});
    row(E::performanceMetric(t, 2.0, t), "performance_metric", "performance",
        {"metric_name:text", "metric_unit:text", "metric_value:floating"});
    // A custom event takes its name and keys from the caller while its category stays "custom".
    // The comparison with the static table is skipped for this row.
    row(E::custom(QStringLiteral("my_event"), {{QStringLiteral("k"), QStringLiteral("v")}}), "my_event", "custom",
        {"k:text"});
}

// Checks one row twice: first the built event with its payload, then the table entry for the same
// kind. A factory function and the table that drift apart cannot both match the row.
void CatalogueTest::catalogue()
{
    QFETCH(AnalyticsEvent, event);
    QFETCH(QString, name);
    QFETCH(QString, category);
    QFETCH(QStringList, params);
    QCOMPARE(event.name(), name);
    QCOMPARE(event.category(), category);

    const QVariantMap p = event.parameters();
    QCOMPARE(p.value(QStringLiteral("event_category")).toString(), category);
    QVERIFY(p.contains(QStringLiteral("timestamp")));
    // Rebuilds the payload in the notation of the rows. For selectedTextDetected(t, 3) this gives
    // "application:text" and "text_length:integer", in that order.
    QStringList actual;
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        if (it.key() != QLatin1String("event_category") && it.key() != QLatin1String("timestamp"))
            actual << it.key() + QLatin1Char(':') + kindOf(it.value());
    QCOMPARE(actual, params);

    // The table the code is driven by says the same.
    if (event.kind() != E::Kind::custom) {
        // Custom events stay out of this branch because their name comes from the caller, so no
        // fixed table name could equal "my_event".
        const auto &row = E::entry(event.kind());
        QCOMPARE(QString::fromLatin1(row.name), name);
        QCOMPARE(QString::fromLatin1(row.category), category);
        QStringList fromTable;
        for (const auto &ps : row.params)
            fromTable << QString::fromLatin1(ps.key) + QLatin1Char(':') + kindText(ps.kind);
        // The table may list parameters in another order than the map. Sorting the joined texts
        // agrees with sorting by key for the keys used here; a key that merely extends another
        // with a digit would break this, since digits sort before the colon.
        fromTable.sort();
        QCOMPARE(fromTable, params);
    }
}

// Guards the shape of the table as a whole, which the row-by-row test cannot see. Adding a kind to
// the table means raising both counts here and adding a row to catalogue_data, which also has 52
// rows with the custom one counted.
void CatalogueTest::catalogueCoversEveryKind()
{
    const auto &table = E::catalogue();
    // The cast gives both sides the same type, which QCOMPARE expects.
    QCOMPARE(table.size(), std::size_t(52));
    QSet<QString> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // An entry's position must equal the numeric value of its kind. Swapping two entries would
        // leave the size and the set of names unchanged, but fails here.
        QCOMPARE(static_cast<std::size_t>(table[i].kind), i);
        names.insert(QString::fromLatin1(table[i].name));
    }
    // The set drops duplicates, so 52 names remain only if no two entries share one.
    QCOMPARE(names.size(), 52);
}

void CatalogueTest::payloadValuesKeepTheirKinds()
{
    // A length of zero must still be sent as an integer. The type check matters most: a missing
    // key would give an invalid variant, whose toLongLong() is also 0.
    const QVariantMap s = E::selectedTextDetected(QStringLiteral("Mousepad"), 0).parameters();
    QCOMPARE(s.value(QStringLiteral("text_length")).typeId(), QMetaType::LongLong);
    QCOMPARE(s.value(QStringLiteral("text_length")).toLongLong(), 0);
    QCOMPARE(s.value(QStringLiteral("application")).toString(), QStringLiteral("Mousepad"));

    QCOMPARE(E::suggestionProcessingCompleted(QStringLiteral("x"), 1.5)
                 .parameters()
                 .value(QStringLiteral("duration_seconds")),
             QVariant(1.5));
    // The metric is passed as the whole number 250 but must arrive as a double, so that the
    // parameter keeps one kind whatever value a caller gives.
    const QVariant metric = E::performanceMetric(QStringLiteral("m"), 250, QStringLiteral("ms"))
                                .parameters()
                                .value(QStringLiteral("metric_value"));
    QCOMPARE(metric.typeId(), QMetaType::Double);
    QCOMPARE(metric.toDouble(), 250.0);

    // An error code is text even when it looks like a number; "-1009" must not turn into an
    // integer on the way.
    const QVariant code = E::errorOccurred(QStringLiteral("d"), QStringLiteral("-1009"), QStringLiteral("m"))
                              .parameters()
                              .value(QStringLiteral("error_code"));
    QCOMPARE(code.typeId(), QMetaType::QString);
    QCOMPARE(code.toString(), QStringLiteral("-1009"));

    // The two entries are event_category and timestamp, which an event without parameters of its
    // own still carries.
    QCOMPARE(E::monitoringEnabled().parameters().size(), 2);
}

// The caller's parameters win over the generated ones when the keys collide.
void CatalogueTest::customParametersOverrideGeneratedOnes()
{
    const auto e = E::custom(QStringLiteral("c"), {{QStringLiteral("plain"), QStringLiteral("1")},
                                                   {QStringLiteral("timestamp"), QStringLiteral("mine")}});
    const QVariantMap p = e.parameters();
    // Three entries, not four: the caller's timestamp replaces the generated one, next to plain
    // and event_category.
    QCOMPARE(p.size(), 3);
    QCOMPARE(p.value(QStringLiteral("timestamp")).toString(), QStringLiteral("mine"));
    QCOMPARE(p.value(QStringLiteral("event_category")).toString(), QStringLiteral("custom"));
    QCOMPARE(p.value(QStringLiteral("plain")).toString(), QStringLiteral("1"));

    // Overriding event_category changes the payload alone; category() still answers "custom", so
    // the two may differ for such an event.
    const auto c = E::custom(QString(), {{QStringLiteral("event_category"), QStringLiteral("other")}});
    QCOMPARE(c.parameters().value(QStringLiteral("event_category")).toString(), QStringLiteral("other"));
    QCOMPARE(c.category(), QStringLiteral("custom"));
    QCOMPARE(c.name(), QString());
}

// Pins the text form of the timestamp. The pattern is anchored at both ends, so a time ending in
// "03:04:05Z" matches, while "03:04:05.123Z" and "03:04:05+00:00" do not.
void CatalogueTest::timestampIsWholeSecondsUtc()
{
    const QString ts = E::appLaunched().parameters().value(QStringLiteral("timestamp")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(ts).hasMatch(),
             qPrintable(ts));
}

// Name and category must both match a table entry for its kind to be found. A known name under
// another category gives a custom event, not an error.
void CatalogueTest::namedConstructorFindsTheKind()
{
    QCOMPARE(AnalyticsEvent(QStringLiteral("monitoring_enabled"), QStringLiteral("accessibility")).kind(),
             E::Kind::monitoringEnabled);
    QCOMPARE(AnalyticsEvent(QStringLiteral("monitoring_enabled"), QStringLiteral("custom")).kind(), E::Kind::custom);
}

void CatalogueTest::emailDomain_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("domain");
    QTest::newRow("plain") << "ann@example.org"
                           << "example.org";
    QTest::newRow("two at signs") << "a@b@c.org"
                                  << "c.org";
    QTest::newRow("ends with at") << "ann@"
                                  << "";
    QTest::newRow("no at") << "ann"
                           << "ann";
    QTest::newRow("empty") << ""
                           << "";
}

void CatalogueTest::emailDomain()
{
    QFETCH(QString, email);
    QFETCH(QString, domain);
    const auto d = AnalyticsUserProperties(std::nullopt, email).toDictionary();
    // The fallback "<absent>" keeps a missing key apart from a key that holds empty text; the row
    // "ends with at" expects the second.
    QCOMPARE(d.value(QStringLiteral("email_domain"), QStringLiteral("<absent>")), domain);
    // The full address must not appear as a value under any key. The test for an at sign is needed
    // for the row "no at", where the domain rightly equals the input.
    for (const auto &v : d)
        QVERIFY(!(v.contains(QLatin1Char('@')) && v == email));
}

void CatalogueTest::userPropertiesDictionary()
{
    // Properties that were not given leave their keys out altogether, so just the three entries
    // about the app and the device remain.
    const auto none = AnalyticsUserProperties().toDictionary();
    QCOMPARE(none.keys(), (QStringList{"app_version", "device_model", "os_version"}));
    QCOMPARE(none.value(QStringLiteral("device_model")), QStringLiteral("Linux"));
    QVERIFY(none.value(QStringLiteral("os_version")).contains(QStringLiteral("Linux")));
    QVERIFY(!none.value(QStringLiteral("app_version")).isEmpty());

    // The empty team id is given, not absent, so its key must be present, unlike in the case
    // above. The seven entries are the three from before plus user_id, email_domain,
    // subscription_tier and team_id.
    const auto all =
        AnalyticsUserProperties(QStringLiteral("u1"), QStringLiteral("a@b.c"), QStringLiteral("pro"), QString())
            .toDictionary();
    QCOMPARE(all.value(QStringLiteral("user_id")), QStringLiteral("u1"));
    QCOMPARE(all.value(QStringLiteral("subscription_tier")), QStringLiteral("pro"));
    QVERIFY(all.contains(QStringLiteral("team_id")));
    QCOMPARE(all.value(QStringLiteral("team_id")), QString());
    QCOMPARE(all.size(), 7);
}

void CatalogueTest::parameterValueFromVariant_data()
{
    QTest::addColumn<QVariant>("value");
    // Kinds travel as int, so the enum needs no meta-type registration of its own; the test casts
    // back the same way.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QJsonValue>("json");
    QTest::newRow("text") << QVariant(QStringLiteral("x")) << int(EventParameterValue::Kind::string) << QJsonValue("x");
    QTest::newRow("integer") << QVariant(qint64(42)) << int(EventParameterValue::Kind::integer) << QJsonValue(42);
    QTest::newRow("floating") << QVariant(1.5) << int(EventParameterValue::Kind::floating) << QJsonValue(1.5);
    QTest::newRow("boolean") << QVariant(true) << int(EventParameterValue::Kind::boolean) << QJsonValue(true);
    // A type with no kind of its own, here a byte array, falls back to its text instead of being
    // dropped.
    QTest::newRow("other") << QVariant(QByteArray("raw")) << int(EventParameterValue::Kind::string)
                           << QJsonValue("raw");
}

void CatalogueTest::parameterValueFromVariant()
{
    QFETCH(QVariant, value);
    QFETCH(int, kind);
    QFETCH(QJsonValue, json);
    const auto a = EventParameterValue::fromValue(value);
    QCOMPARE(int(a.kind()), kind);
    QCOMPARE(a.toJson(), json);
}

// Each value sits in a one-element array because a QJsonDocument has an array or object as its
// root. JSON has a single number type, so the rows pin how it is split: 3 becomes an integer and
// 3.5 floating. Null and objects become empty strings.
void CatalogueTest::parameterValueFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QByteArray("[null]") << int(EventParameterValue::Kind::string) << "";
    QTest::newRow("int") << QByteArray("[3]") << int(EventParameterValue::Kind::integer) << "3";
    QTest::newRow("double") << QByteArray("[3.5]") << int(EventParameterValue::Kind::floating) << "3.5";
    QTest::newRow("bool") << QByteArray("[true]") << int(EventParameterValue::Kind::boolean) << "true";
    QTest::newRow("object") << QByteArray("[{}]") << int(EventParameterValue::Kind::string) << "";
}

void CatalogueTest::parameterValueFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const auto a = EventParameterValue::fromJson(QJsonDocument::fromJson(json).array().at(0));
    QCOMPARE(int(a.kind()), kind);
    const QJsonValue back = a.toJson();
    // A string is compared directly, without the quotes that serialising would add. Other values
    // are written as a compact array and lose their brackets: 3 becomes "[3]", mid(1) leaves "3]"
    // and chopped(1) leaves "3".
    QCOMPARE(back.isString()
                 ? back.toString()
                 : QString::fromUtf8(QJsonDocument(QJsonArray{back}).toJson(QJsonDocument::Compact)).mid(1).chopped(1),
             text);
}

// Equality needs the same kind as well as the same value, so the integer 1 equals neither the
// double 1.0 nor the text "1". NaN differs from itself, as in ordinary floating-point comparison.
void CatalogueTest::parameterValueEquality()
{
    QVERIFY(EventParameterValue::fromInt(1) == EventParameterValue::fromInt(1));
    QVERIFY(!(EventParameterValue::fromInt(1) == EventParameterValue::fromDouble(1.0)));
    QVERIFY(!(EventParameterValue::fromDouble(std::nan("")) == EventParameterValue::fromDouble(std::nan(""))));
    QVERIFY(!(EventParameterValue::fromString(QStringLiteral("1")) == EventParameterValue::fromInt(1)));
    // JSON has no notation for infinity, so such a value must report that it cannot be encoded.
    QVERIFY(!EventParameterValue::fromDouble(INFINITY).isEncodable());
    QVERIFY(EventParameterValue::fromDouble(2.5).isEncodable());
}

// Raw names match exactly: a capital letter or a leading space is enough for no tracker type to be
// found.
void CatalogueTest::trackerTypes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type"); // -1: none
    QTest::newRow("console") << "console" << int(TrackerType::console);
    QTest::newRow("posthog") << "posthog" << int(TrackerType::postHog);
    QTest::newRow("google") << "google_analytics" << int(TrackerType::googleAnalytics);
    QTest::newRow("firebase") << "firebase" << int(TrackerType::firebase);
    QTest::newRow("capital") << "Console" << -1;
    QTest::newRow("space") << " console" << -1;
    QTest::newRow("empty") << "" << -1;
}

void CatalogueTest::trackerTypes()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    const auto found = tracker_type::fromRawValue(text);
    QCOMPARE(found ? int(*found) : -1, type);
    // The order of the list is part of the check. This and the display name do not depend on the
    // row, so they simply repeat for each one.
    QCOMPARE(tracker_type::allCases(), (QList<TrackerType>{TrackerType::googleAnalytics, TrackerType::postHog,
                                                           TrackerType::firebase, TrackerType::console}));
    QCOMPARE(tracker_type::displayName(TrackerType::console), QStringLiteral("Console Logger"));
}

// These are the same numbers that the configuration() helper in AnalyticsTestSupport.h uses as its
// default arguments. If one side changes alone, tests built on the helper no longer run with the
// real defaults.
void CatalogueTest::defaultConfiguration()
{
    const auto &a = AnalyticsConfiguration::defaults();
    QVERIFY(a == AnalyticsConfiguration::defaults());
    QVERIFY(a.isEnabled);
    QVERIFY(!a.isDebugMode);
    QCOMPARE(a.flushInterval, 30.0);
    QCOMPARE(a.maxBatchSize, 20);
}

// A whole number keeps its ".0", so 250.0 still reads as floating and not as an integer. Fractions
// use the short form: 0.1 gives "0.1", without the digits of its inexact binary value.
void CatalogueTest::floatingTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 250.0 << "250.0";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("one and a half") << 1.5 << "1.5";
    QTest::newRow("tenth") << 0.1 << "0.1";
}

void CatalogueTest::floatingTexts()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(floatingText(value), text);
}

void CatalogueTest::consoleTracker()
{
    // The capture has to exist before the first tracker call, or the opening lines would be
    // missed.
    test::LogCapture log;
    ConsoleAnalyticsTracker tracker;
    // Each waitFor runs the coroutine to its end before the next call starts, so the log lines
    // come in call order and can be checked by index below.
    QCoro::waitFor(tracker.initialize());
    QCoro::waitFor(tracker.flush());
    QCoro::waitFor(tracker.track(E::performanceMetric(QStringLiteral("m"), 250, QStringLiteral("ms"))));
    QCoro::waitFor(tracker.track(E::custom(QStringLiteral("c"), {{QStringLiteral("timestamp"), QStringLiteral("T")}})));
    QCoro::waitFor(tracker.setEnabled(false));
    // Tracked while disabled, so it must leave no line. The repeated setEnabled(false) after it
    // logs again and serves as a marker: its line directly follows the first "disabled" line only
    // if nothing was written in between.
    QCoro::waitFor(tracker.track(E::monitoringEnabled()));
    QCoro::waitFor(tracker.setEnabled(false));
    QCoro::waitFor(tracker.setUserProperties(AnalyticsUserProperties()));
    QCoro::waitFor(tracker.reset());

    const QStringList lines = log.linesOf(QStringLiteral("ConsoleAnalytics"));
    // Nine calls give eight lines, because the event tracked while disabled adds none. Setting
    // user properties and resetting still log in the disabled state.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], QStringLiteral("📊 Console Analytics Tracker initialized"));
    QCOMPARE(lines[1], QStringLiteral("📊 Console tracker flush (no-op)"));
    // Parameter and property names only: their values are the user's.
    QVERIFY2(lines[2].startsWith(QStringLiteral("📊 [performance] performance_metric - {")), qPrintable(lines[2]));
    QVERIFY(lines[2].contains(QStringLiteral("metric_value")));
    QVERIFY(lines[2].contains(QStringLiteral("metric_unit")));
    // Looks for the values themselves, 250 and ms. The unit is searched with its ": " prefix,
    // since those two letters alone could turn up elsewhere in the line.
    QVERIFY(!lines[2].contains(QStringLiteral("250")) && !lines[2].contains(QStringLiteral(": ms")));
    QVERIFY(lines[3].contains(QStringLiteral("timestamp")));
    QVERIFY(!lines[3].contains(QStringLiteral("timestamp: T")));
    QCOMPARE(lines[4], QStringLiteral("📊 Console tracker disabled"));
    QCOMPARE(lines[5], QStringLiteral("📊 Console tracker disabled")); // nothing for the skipped event
    QVERIFY(lines[6].startsWith(QStringLiteral("📊 User properties set: {")));
    // Two separators mean three entries, the same three that default properties give in
    // userPropertiesDictionary. If values were logged as "key: value", the count of ": " in the
    // next check would rise above one.
    QCOMPARE(lines[6].count(QStringLiteral(", ")), 2); // three entries
    QCOMPARE(lines[6].count(QStringLiteral(": ")), 1); // the prefix's only
    // Read after reset(), which must have cleared the properties set just before it.
    QVERIFY(!tracker.userProperties());
    QCOMPARE(lines[7], QStringLiteral("📊 Console Analytics Tracker reset"));
}

// Starts a QCoreApplication without any GUI part, so the test needs no display. The moc file has
// to be included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
