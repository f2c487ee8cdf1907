/*
 * Models a usage event as a value that can be copied and moved between threads, along with the
 * table that describes the known kinds. Callers normally use the static factories, whose
 * signatures fix the parameters of each kind; these go through the private constructor, which
 * takes keys and types from the table. The public constructor serves callers that hold only texts.
 * There are no setters, so name, category and payload stay as built unless the whole object is
 * assigned.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qw {

// One usage event: its kind, name, category and payload. parameters() adds "event_category"
// and "timestamp" (ISO 8601 of the moment it is called) to the payload.
class AnalyticsEvent {
public:
    // The numeric values index catalogue(), so an enumerator must be inserted, moved or removed
    // together with its row there.
    enum class Kind {
        appLaunched,
        appTerminated,
        appBecameActive,
        appResignedActive,
        loginStarted,
        loginSucceeded,
        loginFailed,
        logoutStarted,
        logoutCompleted,
        tokenRefreshed,
        tokenRefreshFailed,
        accessibilityPermissionRequested,
        accessibilityPermissionGranted,
        accessibilityPermissionDenied,
        monitoringEnabled,
        monitoringDisabled,
        monitoringPaused,
        monitoringResumed,
        textFieldDetected,
        textFieldLost,
        selectedTextDetected,
        suggestionCategorySelected,
        suggestionTypeSelected,
        suggestionProcessingStarted,
        suggestionProcessingCompleted,
        suggestionProcessingFailed,
        suggestionAccepted,
        suggestionRejected,
        textInjectionStarted,
        textInjectionSucceeded,
        textInjectionFailed,
        mainWindowOpened,
        mainWindowClosed,
        overlayDisplayed,
        overlayHidden,
        actionMenuOpened,
        actionMenuClosed,
        aboutWindowOpened,
        settingsOpened,
        statusBarMenuOpened,
        subscriptionViewed,
        subscriptionPurchaseStarted,
        subscriptionPurchaseCompleted,
        subscriptionPurchaseFailed,
        subscriptionCancelled,
        teamSwitched,
        teamCreated,
        teamJoined,
        errorOccurred,
        crashDetected,
        performanceMetric,
        // Also the fallback of the public constructor when no row matches.
        custom,
    };
    // The type a factory's value has in the payload: QString, qlonglong or double.
    enum class ParamKind { text, integer, floating };
    // One payload key and the type its value is converted to.
    struct ParamEntry {
        // Not owned; the table fills it with string literals, which live as long as the program.
        const char *key;
        ParamKind kind;
    };
    // One row of the table, shared by all events of its kind and never changed after it is built.
    struct Entry {
        Kind kind;
        const char *name; // empty for custom: the payload names it
        const char *category;
        // In the order of the factory's values, which are matched to these by position.
        std::vector<ParamEntry> params;
    };

    // Every catalogued kind, in declaration order.
    static const std::vector<Entry> &catalogue();
    // Needs a kind that has a row, otherwise std::out_of_range is thrown. The reference points
    // into the static table.
    static const Entry &entry(Kind kind);

    // Builds an event from its texts; a name and category of the catalogue give that kind,
    // anything else is a custom event.
    AnalyticsEvent(QString name, QString category, QVariantMap payload = {});

    Kind kind() const { return m_kind; }
    const QString &name() const { return m_name; }
    const QString &category() const { return m_category; }
    // Only what the event was built with, without the generated fields that parameters() adds.
    const QVariantMap &payload() const { return m_payload; }
    // Builds a new map on each call. A payload entry with the key of a generated field replaces
    // it.
    QVariantMap parameters() const;

    static AnalyticsEvent appLaunched();
    static AnalyticsEvent appTerminated();
    static AnalyticsEvent appBecameActive();
    static AnalyticsEvent appResignedActive();

    static AnalyticsEvent loginStarted();
    static AnalyticsEvent loginSucceeded(const QString &provider);
    static AnalyticsEvent loginFailed(const QString &error);
    static AnalyticsEvent logoutStarted();
    static AnalyticsEvent logoutCompleted();
    static AnalyticsEvent tokenRefreshed();
    static AnalyticsEvent tokenRefreshFailed(const QString &error);

    // Accessibility and text detection.
    static AnalyticsEvent accessibilityPermissionRequested();
    static AnalyticsEvent accessibilityPermissionGranted();
    static AnalyticsEvent accessibilityPermissionDenied();
    static AnalyticsEvent monitoringEnabled();
    static AnalyticsEvent monitoringDisabled();
    static AnalyticsEvent monitoringPaused(const QString &reason);
    static AnalyticsEvent monitoringResumed();
    static AnalyticsEvent textFieldLost();
    static AnalyticsEvent textFieldDetected(const QString &application);
    // Takes the length alone; the selected text itself does not enter the event.
    static AnalyticsEvent selectedTextDetected(const QString &application, qint64 length);

    static AnalyticsEvent suggestionCategorySelected(const QString &category);
    static AnalyticsEvent suggestionTypeSelected(const QString &type, const QString &category);
    static AnalyticsEvent suggestionProcessingStarted(const QString &type);
    // In seconds, unlike the durations that AnalyticsManager::measure() reports in milliseconds.
    static AnalyticsEvent suggestionProcessingCompleted(const QString &type, double durationSeconds);
    static AnalyticsEvent suggestionProcessingFailed(const QString &type, const QString &error);
    static AnalyticsEvent suggestionAccepted(const QString &type);
    static AnalyticsEvent suggestionRejected(const QString &type);

    static AnalyticsEvent textInjectionStarted(const QString &application);
    static AnalyticsEvent textInjectionSucceeded(const QString &application, const QString &method);
    static AnalyticsEvent textInjectionFailed(const QString &application, const QString &error);

    static AnalyticsEvent mainWindowOpened();
    static AnalyticsEvent mainWindowClosed();
    static AnalyticsEvent overlayDisplayed();
    static AnalyticsEvent overlayHidden();
    static AnalyticsEvent actionMenuOpened();
    static AnalyticsEvent actionMenuClosed();
    static AnalyticsEvent aboutWindowOpened();
    static AnalyticsEvent settingsOpened();
    static AnalyticsEvent statusBarMenuOpened();

    static AnalyticsEvent subscriptionViewed();
    static AnalyticsEvent subscriptionPurchaseStarted(const QString &plan);
    static AnalyticsEvent subscriptionPurchaseCompleted(const QString &plan);
    static AnalyticsEvent subscriptionPurchaseFailed(const QString &plan, const QString &error);
    static AnalyticsEvent subscriptionCancelled();

    static AnalyticsEvent teamSwitched(const QString &teamId);
    static AnalyticsEvent teamCreated();
    static AnalyticsEvent teamJoined(const QString &teamId);

    // The domain comes first here, while AnalyticsManager::trackError() takes the description
    // first and turns its numeric code into text.
    static AnalyticsEvent errorOccurred(const QString &domain, const QString &code, const QString &message);
    static AnalyticsEvent crashDetected(const QString &reason);
    static AnalyticsEvent performanceMetric(const QString &name, double value, const QString &unit);
    // The parameters become the payload unchanged, and the category is "custom".
    static AnalyticsEvent custom(const QString &name, const QMap<QString, QString> &parameters);

private:
    // Expects one value for each parameter of the row, in the same order. It is private so that
    // only the factories have to keep this rule.
    AnalyticsEvent(Kind kind, QVariantList values);

    // Custom whenever the event did not come from, or match, a catalogue row.
    Kind m_kind;
    QString m_name;
    QString m_category;
    // Sorted by key, as QVariantMap is, so the order of the table's parameters is not kept here.
    QVariantMap m_payload;
};

} // namespace qw
