#pragma once

#include "AnalyticsPoster.h"
#include "AnalyticsTracker.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>

#include <chrono>
#include <functional>
#include <memory>

namespace qw {

// Firebase: performance traces for suggestion requests and text injection, metrics, and
// error and crash reports. Keeps no event queue; ten kinds of event mean something here.
// Create it with std::make_shared: finished traces upload from tasks that share it.
class FirebaseTracker final : public AnalyticsTracker, public std::enable_shared_from_this<FirebaseTracker> {
public:
    static inline const QString kInstallationIdKey = QStringLiteral("firebase_installation_id");
    static inline const QString kLastAppStateKey = QStringLiteral("firebase_last_app_state");
    static inline const QString kPendingCrashesKey = QStringLiteral("firebase_pending_crashes");
    // Crash records kept while they cannot be sent; the oldest go first.
    static constexpr qsizetype kMaxPendingCrashes = 100;

    struct PerformanceTrace {
        QString name;
        QDateTime startTime;                         // wall clock, sent as "start_time"
        std::chrono::milliseconds monotonicStart{0}; // measures the duration
        QMap<QString, QString> attributes;
        QMap<QString, qint64> counters;
    };

    struct AppState {
        QString appVersion;
        QString buildNumber;
        QString osVersion;
        quint64 memoryUsage = 0;
        quint64 diskUsage = 0; // free bytes of the home file system
    };

    struct CrashReport {
        QDateTime timestamp;
        QString reason;
        QString stackTrace;
        QMap<QString, QString> userInfo;
        AppState appState;
    };

    // host: scheme, host and any path prefix of the performance and report endpoints.
    FirebaseTracker(QString apiKey, QString projectId, QString appId, AnalyticsConfiguration configuration,
                    AnalyticsEnvironment environment, QString host);
    static std::shared_ptr<FirebaseTracker>
    createDefault(AnalyticsConfiguration configuration = AnalyticsConfiguration::defaults(),
                  AnalyticsEnvironment environment = AnalyticsEnvironment::standard());

    QString identifier() const override { return m_identifier; }
    bool isEnabled() const override { return m_enabled; }
    // Without a key or a host nothing is sent.
    bool isConfigured() const { return !m_apiKey.isEmpty() && !m_host.isEmpty(); }
    QCoro::Task<> initialize() override;
    QCoro::Task<> track(AnalyticsEvent event) override;
    QCoro::Task<> setUserProperties(AnalyticsUserProperties properties) override;
    QCoro::Task<> reset() override;
    QCoro::Task<> flush() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    // Traces and metrics.
    void startTrace(const QString &name, QMap<QString, QString> attributes = {});
    void stopTrace(const QString &name, std::optional<double> durationSeconds = std::nullopt,
                   std::optional<QString> error = std::nullopt);
    void incrementCounter(const QString &traceName, const QString &counter, qint64 amount);
    void setTraceAttribute(const QString &traceName, const QString &attribute, const QString &value);
    QCoro::Task<> recordMetric(QString name, double value, QString unit);
    QCoro::Task<> flushTraces();

    // Times an operation as a trace of the given name; a failure is noted on the trace as
    // "error" and passed on unchanged.
    template<typename T>
    QCoro::Task<T> measure(QString name, std::function<QCoro::Task<T>()> operation)
    {
        auto self = shared_from_this();
        startTrace(name);
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                stopTrace(name);
                co_return;
            } else {
                T value = co_await operation();
                stopTrace(name);
                co_return value;
            }
        } catch (const std::exception &error) {
            stopTrace(name, std::nullopt, QString::fromUtf8(error.what()));
            throw;
        }
    }
    template<typename F>
    auto measureNow(const QString &name, F &&operation) -> decltype(operation())
    {
        startTrace(name);
        try {
            if constexpr (std::is_void_v<decltype(operation())>) {
                operation();
                stopTrace(name);
            } else {
                auto value = operation();
                stopTrace(name);
                return value;
            }
        } catch (const std::exception &error) {
            stopTrace(name, std::nullopt, QString::fromUtf8(error.what()));
            throw;
        }
    }

    // Errors and crashes.
    void setupCrashReporting();
    QCoro::Task<> recordCrash(QString reason);
    QCoro::Task<> recordError(QString domain, QString code, QString message);
    QCoro::Task<> sendPendingCrashes();
    AppState currentAppState() const;

    const QString &installationId() const { return m_installationId; }
    const QMap<QString, PerformanceTrace> &activeTraces() const { return m_activeTraces; }
    const std::optional<AnalyticsUserProperties> &userProperties() const { return m_userProperties; }

    // Seconds a metric's value stands for, by its unit; nullopt for units that are not times.
    static std::optional<double> metricSeconds(double value, const QString &unit);

private:
    QCoro::Task<> sendTrace(PerformanceTrace trace, double durationSeconds);
    QCoro::Task<> sendPerformanceData(QJsonObject payload, QString traceName);
    QCoro::Task<bool> sendCrashReport(CrashReport report);
    // The crash and error reports' common body.
    QJsonObject reportPayload(const CrashReport &report) const;
    QCoro::Task<bool> sendToCrashlytics(QJsonObject payload, bool isCrash);
    // Posts one JSON body; the HTTP status, or nullopt without an HTTP answer (a transport
    // failure is logged as "Failed to send <what>").
    QCoro::Task<std::optional<int>> post(QUrl url, QJsonObject payload, const char *what);
    QVariantMap storePendingCrash(const CrashReport &report);
    void removePendingCrashes(const QVariantList &handled);
    static QCoro::Task<> uploadStoppedTrace(std::shared_ptr<FirebaseTracker> self, PerformanceTrace trace,
                                            double durationSeconds);
    std::chrono::milliseconds monotonicNow() const;

    QString m_identifier;
    bool m_enabled;
    QString m_apiKey;
    QString m_projectId;
    QString m_appId;
    QString m_installationId;
    std::optional<AnalyticsUserProperties> m_userProperties;
    QMap<QString, PerformanceTrace> m_activeTraces;
    AnalyticsConfiguration m_configuration;
    AnalyticsEnvironment m_environment;
    QString m_host;
};

// Text of the calling thread's stack, one frame per line, innermost first.
QString callStackText();

} // namespace qw
