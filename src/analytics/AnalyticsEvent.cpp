/*
 * Builds usage events from one table that gives the name, category and typed parameters of each
 * kind. The static factory functions hand their arguments by position to the private constructor,
 * which finds the row of the kind, pairs each value with the row's key and converts it to the
 * declared type. The public constructor works the other way and finds the kind from a name and
 * category. parameters() then merges the stored payload with two generated fields. Rows are found
 * by enumerator value, so the table must keep the order of Kind.
 */
#include "AnalyticsEvent.h"

#include <QMetaType>

namespace qw {

namespace {
using K = AnalyticsEvent::Kind;
using P = AnalyticsEvent::ParamKind;
constexpr P text = P::text;

// The position of a row is its lookup key: loginSucceeded has enumerator value 5 and must be the
// sixth row. A kind added to the enum needs its row at the same place here, or each kind behind it
// resolves to a neighbour's name.
std::vector<AnalyticsEvent::Entry> buildCatalogue()
{
    // The parameters of a row are listed in the order in which the factory function passes its
    // values. Only that position links the two, since the keys often differ from the C++ parameter
    // names, as with "suggestion_type" and type.
    return {
        {K::appLaunched, "app_launched", "app_lifecycle", {}},
        {K::appTerminated, "app_terminated", "app_lifecycle", {}},
        {K::appBecameActive, "app_became_active", "app_lifecycle", {}},
        {K::appResignedActive, "app_resigned_active", "app_lifecycle", {}},

        {K::loginStarted, "login_started", "authentication", {}},
        {K::loginSucceeded, "login_succeeded", "authentication", {{"provider", text}}},
        {K::loginFailed, "login_failed", "authentication", {{"error", text}}},
        {K::logoutStarted, "logout_started", "authentication", {}},
        {K::logoutCompleted, "logout_completed", "authentication", {}},
        {K::tokenRefreshed, "token_refreshed", "authentication", {}},
        {K::tokenRefreshFailed, "token_refresh_failed", "authentication", {{"error", text}}},

        {K::accessibilityPermissionRequested, "accessibility_permission_requested", "accessibility", {}},
        {K::accessibilityPermissionGranted, "accessibility_permission_granted", "accessibility", {}},
        {K::accessibilityPermissionDenied, "accessibility_permission_denied", "accessibility", {}},
        {K::monitoringEnabled, "monitoring_enabled", "accessibility", {}},
        {K::monitoringDisabled, "monitoring_disabled", "accessibility", {}},
        {K::monitoringPaused, "monitoring_paused", "accessibility", {{"reason", text}}},
        {K::monitoringResumed, "monitoring_resumed", "accessibility", {}},

        {K::textFieldDetected, "text_field_detected", "text_detection", {{"application", text}}},
        {K::textFieldLost, "text_field_lost", "text_detection", {}},
        {K::selectedTextDetected,
         "selected_text_detected",
         "text_detection",
         {{"application", text}, {"text_length", P::integer}}},

        {K::suggestionCategorySelected, "suggestion_category_selected", "suggestions", {{"category", text}}},
        {K::suggestionTypeSelected,
         "suggestion_type_selected",
         "suggestions",
         {{"suggestion_type", text}, {"category", text}}},
        {K::suggestionProcessingStarted, "suggestion_processing_started", "suggestions", {{"suggestion_type", text}}},
        {K::suggestionProcessingCompleted,
         "suggestion_processing_completed",
         "suggestions",
         {{"suggestion_type", text}, {"duration_seconds", P::floating}}},
        {K::suggestionProcessingFailed,
         "suggestion_processing_failed",
         "suggestions",
         {{"suggestion_type", text}, {"error", text}}},
        {K::suggestionAccepted, "suggestion_accepted", "suggestions", {{"suggestion_type", text}}},
        {K::suggestionRejected, "suggestion_rejected", "suggestions", {{"suggestion_type", text}}},

        {K::textInjectionStarted, "text_injection_started", "text_injection", {{"application", text}}},
        {K::textInjectionSucceeded,
         "text_injection_succeeded",
         "text_injection",
         {{"application", text}, {"injection_method", text}}},
        {K::textInjectionFailed, "text_injection_failed", "text_injection", {{"application", text}, {"error", text}}},

        {K::mainWindowOpened, "main_window_opened", "ui_interaction", {}},
        {K::mainWindowClosed, "main_window_closed", "ui_interaction", {}},
        {K::overlayDisplayed, "overlay_displayed", "ui_interaction", {}},
        {K::overlayHidden, "overlay_hidden", "ui_interaction", {}},
        {K::actionMenuOpened, "action_menu_opened", "ui_interaction", {}},
        {K::actionMenuClosed, "action_menu_closed", "ui_interaction", {}},
        {K::aboutWindowOpened, "about_window_opened", "ui_interaction", {}},
        {K::settingsOpened, "settings_opened", "ui_interaction", {}},
        {K::statusBarMenuOpened, "status_bar_menu_opened", "ui_interaction", {}},

        {K::subscriptionViewed, "subscription_viewed", "subscription", {}},
        {K::subscriptionPurchaseStarted, "subscription_purchase_started", "subscription", {{"plan", text}}},
        {K::subscriptionPurchaseCompleted, "subscription_purchase_completed", "subscription", {{"plan", text}}},
        {K::subscriptionPurchaseFailed,
         "subscription_purchase_failed",
         "subscription",
         {{"plan", text}, {"error", text}}},
        {K::subscriptionCancelled, "subscription_cancelled", "subscription", {}},

        {K::teamSwitched, "team_switched", "team", {{"team_id", text}}},
        {K::teamCreated, "team_created", "team", {}},
        {K::teamJoined, "team_joined", "team", {{"team_id", text}}},

        {K::errorOccurred,
         "error_occurred",
         "errors",
         {{"error_domain", text}, {"error_code", text}, {"error_message", text}}},
        {K::crashDetected, "crash_detected", "errors", {{"crash_reason", text}}},
        {K::performanceMetric,
         "performance_metric",
         "performance",
         {{"metric_name", text}, {"metric_value", P::floating}, {"metric_unit", text}}},
        {K::custom, "", "custom", {}},
    };
}

// Gives a payload value the type that the table declares, whatever the caller passed. Text "12"
// for an integer parameter becomes the number 12, and text that is no number becomes 0, as
// QVariant's conversions do.
QVariant typed(const QVariant &value, P kind)
{
    // There is no default branch, so compilers can warn here when ParamKind gains an enumerator.
    switch (kind) {
    case P::text: return value.toString();
    case P::integer: return value.toLongLong();
    case P::floating: return value.toDouble();
    }
    // Reached only by a value outside the enumerators, which passes through unconverted.
    return value;
}
} // namespace

const std::vector<AnalyticsEvent::Entry> &AnalyticsEvent::catalogue()
{
    // Built on the first call and then kept. The language runs this initialisation once even when
    // several threads arrive together, and the table is const afterwards, so references to its
    // rows stay valid.
    static const std::vector<Entry> table = buildCatalogue();
    return table;
}

// Direct index by enumerator value. A kind beyond the last row makes at() throw std::out_of_range,
// but a row in the wrong place is returned without any sign of it.
const AnalyticsEvent::Entry &AnalyticsEvent::entry(Kind kind) { return catalogue().at(static_cast<std::size_t>(kind)); }

// Starts as a custom event and changes only the kind when the texts match a row. The payload is
// kept as given: it is neither converted nor compared with the parameters of the row.
AnalyticsEvent::AnalyticsEvent(QString name, QString category, QVariantMap payload)
    : m_kind(Kind::custom), m_name(std::move(name)), m_category(std::move(category)), m_payload(std::move(payload))
{
    // The comparison uses the members because the arguments have already been moved from.
    for (const auto &s : catalogue()) {
        // Both texts must match exactly. "login_failed" with "authentication" gives loginFailed,
        // while the same name with another category stays custom and keeps both texts.
        if (s.kind != Kind::custom && m_name == QLatin1String(s.name) && m_category == QLatin1String(s.category)) {
            m_kind = s.kind;
            break;
        }
    }
}

// Fills the payload by position: selectedTextDetected with the values "Editor" and 12 yields
// application = "Editor" and text_length = 12. The row for custom has no parameters, so that kind
// starts with an empty payload.
AnalyticsEvent::AnalyticsEvent(Kind kind, QVariantList values) : m_kind(kind)
{
    const Entry &s = entry(kind);
    m_name = QString::fromLatin1(s.name);
    m_category = QString::fromLatin1(s.category);
    // Checked in debug builds only. Otherwise the loop below stops at the shorter of the two
    // lists, so a missing value leaves its key out and a surplus one is dropped.
    Q_ASSERT(values.size() == static_cast<qsizetype>(s.params.size()));
    for (std::size_t i = 0; i < s.params.size() && i < static_cast<std::size_t>(values.size()); ++i)
        m_payload.insert(QString::fromLatin1(s.params[i].key), typed(values.at(i), s.params[i].kind));
}

QVariantMap AnalyticsEvent::parameters() const
{
    QVariantMap p;
    p.insert(QStringLiteral("event_category"), m_category);
    // UTC in whole seconds, read from the clock on each call, so two calls for the same event can
    // return different times.
    p.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // Payload entries come last so that a custom event's own "timestamp" or
    // "event_category" wins over the generated ones.
    for (auto it = m_payload.cbegin(); it != m_payload.cend(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// The macros' arguments name functions and parameters, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QW_EVENT0(fn)                                                                                                  \
    AnalyticsEvent AnalyticsEvent::fn() { return AnalyticsEvent(Kind::fn, {}); }
// The argument is stored under the key of the table row, not under the name given here: the reason
// of crashDetected ends up as "crash_reason".
#define QW_EVENT1(fn, a)                                                                                               \
    AnalyticsEvent AnalyticsEvent::fn(const QString &a) { return AnalyticsEvent(Kind::fn, {a}); }
// The order of a and b must be that of the row. Both are strings, so the compiler would not notice
// a swap.
#define QW_EVENT2(fn, a, b)                                                                                            \
    AnalyticsEvent AnalyticsEvent::fn(const QString &a, const QString &b) { return AnalyticsEvent(Kind::fn, {a, b}); }
// NOLINTEND(bugprone-macro-parentheses)

QW_EVENT0(appLaunched)
QW_EVENT0(appTerminated)
QW_EVENT0(appBecameActive)
QW_EVENT0(appResignedActive)
QW_EVENT0(loginStarted)
QW_EVENT1(loginSucceeded, provider)
QW_EVENT1(loginFailed, error)
QW_EVENT0(logoutStarted)
QW_EVENT0(logoutCompleted)
QW_EVENT0(tokenRefreshed)
QW_EVENT1(tokenRefreshFailed, error)
QW_EVENT0(accessibilityPermissionRequested)
QW_EVENT0(accessibilityPermissionGranted)
QW_EVENT0(accessibilityPermissionDenied)
QW_EVENT0(monitoringEnabled)
QW_EVENT0(monitoringDisabled)
QW_EVENT1(monitoringPaused, reason)
QW_EVENT0(monitoringResumed)
QW_EVENT0(textFieldLost)
QW_EVENT1(textFieldDetected, application)
QW_EVENT1(suggestionCategorySelected, category)
QW_EVENT2(suggestionTypeSelected, type, category)
QW_EVENT1(suggestionProcessingStarted, type)
QW_EVENT2(suggestionProcessingFailed, type, error)
QW_EVENT1(suggestionAccepted, type)
QW_EVENT1(suggestionRejected, type)
QW_EVENT1(textInjectionStarted, application)
QW_EVENT2(textInjectionSucceeded, application, method)
QW_EVENT2(textInjectionFailed, application, error)
QW_EVENT0(mainWindowOpened)
QW_EVENT0(mainWindowClosed)
QW_EVENT0(overlayDisplayed)
QW_EVENT0(overlayHidden)
QW_EVENT0(actionMenuOpened)
QW_EVENT0(actionMenuClosed)
QW_EVENT0(aboutWindowOpened)
QW_EVENT0(settingsOpened)
QW_EVENT0(statusBarMenuOpened)
QW_EVENT0(subscriptionViewed)
QW_EVENT1(subscriptionPurchaseStarted, plan)
QW_EVENT1(subscriptionPurchaseCompleted, plan)
QW_EVENT2(subscriptionPurchaseFailed, plan, error)
QW_EVENT0(subscriptionCancelled)
QW_EVENT1(teamSwitched, teamId)
QW_EVENT0(teamCreated)
QW_EVENT1(teamJoined, teamId)
QW_EVENT1(crashDetected, reason)
#undef QW_EVENT0
#undef QW_EVENT1
#undef QW_EVENT2

AnalyticsEvent AnalyticsEvent::selectedTextDetected(const QString &application, qint64 length)
{
    // Written out because the length is a number, which the macros with their string parameters
    // cannot take.
    return AnalyticsEvent(Kind::selectedTextDetected, {application, length});
}

AnalyticsEvent AnalyticsEvent::suggestionProcessingCompleted(const QString &type, double durationSeconds)
{
    return AnalyticsEvent(Kind::suggestionProcessingCompleted, {type, durationSeconds});
}

AnalyticsEvent AnalyticsEvent::errorOccurred(const QString &domain, const QString &code, const QString &message)
{
    // The code travels as text, so domains with codes that are not numbers fit too.
    return AnalyticsEvent(Kind::errorOccurred, {domain, code, message});
}

AnalyticsEvent AnalyticsEvent::performanceMetric(const QString &name, double value, const QString &unit)
{
    // The values become metric_name, metric_value and metric_unit, in this order.
    return AnalyticsEvent(Kind::performanceMetric, {name, value, unit});
}

// Makes an event outside the catalogue. No lookup takes place, so the kind stays custom even when
// the name equals a catalogued one.
AnalyticsEvent AnalyticsEvent::custom(const QString &name, const QMap<QString, QString> &parameters)
{
    QVariantMap payload;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        payload.insert(it.key(), it.value());
    // The private constructor supplies the category "custom" from the table. The row's name is
    // empty and its payload has no entries, so both are replaced below.
    AnalyticsEvent event(Kind::custom, {});
    event.m_name = name;
    event.m_payload = std::move(payload);
    return event;
}

} // namespace qw
