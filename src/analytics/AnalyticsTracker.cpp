/*
 * Holds the default tracker configuration, the stored and displayed names of the tracker types,
 * and the text forms used for numbers and log lines. The stored names can be read back into a
 * type; the displayed ones cannot.
 */
#include "AnalyticsTracker.h"

#include <QLocale>
#include <cmath>

namespace qw {

const AnalyticsConfiguration &AnalyticsConfiguration::defaults()
{
    static const AnalyticsConfiguration value{};
    return value;
}

namespace tracker_type {
QString rawValue(TrackerType type)
{
    switch (type) {
    case TrackerType::googleAnalytics: return QStringLiteral("google_analytics");
    case TrackerType::postHog: return QStringLiteral("posthog");
    case TrackerType::firebase: return QStringLiteral("firebase");
    case TrackerType::console: return QStringLiteral("console");
    }
    return {};
}

QString displayName(TrackerType type)
{
    switch (type) {
    case TrackerType::googleAnalytics: return QStringLiteral("Google Analytics");
    case TrackerType::postHog: return QStringLiteral("PostHog");
    case TrackerType::firebase: return QStringLiteral("Firebase");
    case TrackerType::console: return QStringLiteral("Console Logger");
    }
    return {};
}

QList<TrackerType> allCases()
{
    return {TrackerType::googleAnalytics, TrackerType::postHog, TrackerType::firebase, TrackerType::console};
}

std::optional<TrackerType> fromRawValue(const QString &text)
{
    // The match is exact and case-sensitive: "posthog" is found, "PostHog" is not. A new type has
    // to be added to allCases() as well, or its stored name cannot be read back.
    for (TrackerType t : allCases())
        if (rawValue(t) == text)
            return t;
    return std::nullopt;
}
} // namespace tracker_type

QString floatingText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Shortest form that reads back the same. 250 comes out as "250" and gets ".0", 0.5 already
    // has its point, and 1e+30 is left alone because an exponent marks it as floating.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString loggableKeys(const QStringList &keys) { return keys.join(QStringLiteral(", ")); }

} // namespace qw
