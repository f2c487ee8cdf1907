#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace qw {

// One catalogue entry: name, category and payload. parameters() adds "event_category" and
// "timestamp" (ISO 8601 of the moment it is called) to the payload.
class AnalyticsEvent {
public:
    AnalyticsEvent(QString name, QString category, QVariantMap payload = {});

    const QString &name() const { return m_name; }
    const QString &category() const { return m_category; }
    const QVariantMap &payload() const { return m_payload; }
    QVariantMap parameters() const;

    // Accessibility and text detection.
    static AnalyticsEvent accessibilityPermissionRequested();
    static AnalyticsEvent accessibilityPermissionGranted();
    static AnalyticsEvent accessibilityPermissionDenied();
    static AnalyticsEvent monitoringEnabled();
    static AnalyticsEvent monitoringDisabled();
    static AnalyticsEvent textFieldLost();
    static AnalyticsEvent textFieldDetected(const QString &application);
    static AnalyticsEvent selectedTextDetected(const QString &application, qint64 length);

private:
    QString m_name;
    QString m_category;
    QVariantMap m_payload;
};

} // namespace qw
