#include "AnalyticsEvent.h"

namespace qw {

AnalyticsEvent::AnalyticsEvent(QString name, QString category, QVariantMap payload)
    : m_name(std::move(name)), m_category(std::move(category)), m_payload(std::move(payload)) {}

QVariantMap AnalyticsEvent::parameters() const
{
    QVariantMap p = m_payload;
    p.insert(QStringLiteral("event_category"), m_category);
    p.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return p;
}

#define QW_EVENT(fn, name, category) \
    AnalyticsEvent AnalyticsEvent::fn() { return AnalyticsEvent(QStringLiteral(name), QStringLiteral(category)); }

QW_EVENT(accessibilityPermissionRequested, "accessibility_permission_requested", "accessibility")
QW_EVENT(accessibilityPermissionGranted, "accessibility_permission_granted", "accessibility")
QW_EVENT(accessibilityPermissionDenied, "accessibility_permission_denied", "accessibility")
QW_EVENT(monitoringEnabled, "monitoring_enabled", "accessibility")
QW_EVENT(monitoringDisabled, "monitoring_disabled", "accessibility")
QW_EVENT(textFieldLost, "text_field_lost", "text_detection")
#undef QW_EVENT

AnalyticsEvent AnalyticsEvent::textFieldDetected(const QString &application)
{
    return AnalyticsEvent(QStringLiteral("text_field_detected"), QStringLiteral("text_detection"),
                          {{QStringLiteral("application"), application}});
}

AnalyticsEvent AnalyticsEvent::selectedTextDetected(const QString &application, qint64 length)
{
    return AnalyticsEvent(QStringLiteral("selected_text_detected"), QStringLiteral("text_detection"),
                          {{QStringLiteral("application"), application},
                           {QStringLiteral("text_length"), length}});
}

} // namespace qw
