#pragma once

#include "FirebaseEndpoint.h"

#include <QDateTime>
#include <QMap>

#include <chrono>
#include <memory>
#include <optional>

namespace qw {

// The Firebase tracker's performance side: named traces while they run, and each finished
// trace or metric sent at once to Firebase Performance as one POST. No queue, no batching.
class FirebaseTraces {
public:
    struct PerformanceTrace {
        QString name;
        QDateTime startTime;                         // wall clock, sent as "start_time"
        std::chrono::milliseconds monotonicStart{0}; // measures the duration
        QMap<QString, QString> attributes;
        QMap<QString, qint64> counters;
    };

    explicit FirebaseTraces(std::shared_ptr<FirebaseEndpoint> endpoint);

    void startTrace(const QString &name, QMap<QString, QString> attributes = {});
    // The upload runs as a task of its own.
    void stopTrace(const QString &name, std::optional<double> durationSeconds = std::nullopt,
                   std::optional<QString> error = std::nullopt);
    void incrementCounter(const QString &traceName, const QString &counter, qint64 amount);
    void setTraceAttribute(const QString &traceName, const QString &attribute, const QString &value);
    QCoro::Task<> recordMetric(QString name, double value, QString unit);
    QCoro::Task<> flushTraces();
    // Running traces are dropped, not sent.
    void clear() { m_activeTraces.clear(); }

    const QMap<QString, PerformanceTrace> &activeTraces() const { return m_activeTraces; }

    // Seconds a metric's value stands for, by its unit; nullopt for units that are not times.
    static std::optional<double> metricSeconds(double value, const QString &unit);

private:
    static QCoro::Task<> sendTrace(std::shared_ptr<FirebaseEndpoint> endpoint, PerformanceTrace trace,
                                   double durationSeconds);
    static QCoro::Task<> sendPerformanceData(std::shared_ptr<FirebaseEndpoint> endpoint, QJsonObject payload,
                                             QString traceName);
    std::chrono::milliseconds monotonicNow() const;

    std::shared_ptr<FirebaseEndpoint> m_endpoint;
    QMap<QString, PerformanceTrace> m_activeTraces;
};

} // namespace qw
