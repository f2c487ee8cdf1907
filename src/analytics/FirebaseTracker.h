#pragma once

#include "AnalyticsTracker.h"
#include "FirebaseCrashReports.h"
#include "FirebaseEndpoint.h"
#include "FirebaseTraces.h"

#include <functional>
#include <memory>

namespace qw {

// Firebase: routes the ten kinds of event that mean something here to performance traces
// and metrics (FirebaseTraces) and to error and crash reports (FirebaseCrashReports). Keeps no
// event queue. Create it with std::make_shared: a call keeps it alive across its uploads.
class FirebaseTracker final : public AnalyticsTracker, public std::enable_shared_from_this<FirebaseTracker> {
public:
    static inline const QString kInstallationIdKey = QStringLiteral("firebase_installation_id");
    static inline const QString kLastAppStateKey = FirebaseCrashReports::kLastAppStateKey;
    static inline const QString kPendingCrashesKey = FirebaseCrashReports::kPendingCrashesKey;

    using PerformanceTrace = FirebaseTraces::PerformanceTrace;

    // host: scheme, host and any path prefix of the performance and report endpoints.
    FirebaseTracker(QString apiKey, QString projectId, QString appId, AnalyticsConfiguration configuration,
                    AnalyticsEnvironment environment, QString host);
    static std::shared_ptr<FirebaseTracker>
    createDefault(AnalyticsConfiguration configuration = AnalyticsConfiguration::defaults(),
                  AnalyticsEnvironment environment = AnalyticsEnvironment::standard());

    QString identifier() const override { return m_identifier; }
    bool isEnabled() const override { return m_endpoint->enabled; }
    // Without a key or a host nothing is sent.
    bool isConfigured() const { return m_endpoint->isConfigured(); }
    QCoro::Task<> initialize() override;
    QCoro::Task<> track(AnalyticsEvent event) override;
    QCoro::Task<> setUserProperties(AnalyticsUserProperties properties) override;
    QCoro::Task<> reset() override;
    QCoro::Task<> flush() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    // Traces and metrics.
    void startTrace(const QString &name, QMap<QString, QString> attributes = {})
    {
        m_traces.startTrace(name, std::move(attributes));
    }
    void stopTrace(const QString &name, std::optional<double> durationSeconds = std::nullopt,
                   std::optional<QString> error = std::nullopt)
    {
        m_traces.stopTrace(name, durationSeconds, std::move(error));
    }
    void incrementCounter(const QString &traceName, const QString &counter, qint64 amount)
    {
        m_traces.incrementCounter(traceName, counter, amount);
    }
    void setTraceAttribute(const QString &traceName, const QString &attribute, const QString &value)
    {
        m_traces.setTraceAttribute(traceName, attribute, value);
    }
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
    void setupCrashReporting() { m_reports.setupCrashReporting(); }
    QCoro::Task<> recordCrash(QString reason);
    QCoro::Task<> recordError(QString domain, QString code, QString message);
    QCoro::Task<> sendPendingCrashes();

    const QString &installationId() const { return m_endpoint->installationId; }
    const QMap<QString, PerformanceTrace> &activeTraces() const { return m_traces.activeTraces(); }
    const std::optional<AnalyticsUserProperties> &userProperties() const { return m_userProperties; }

private:
    QString m_identifier;
    std::shared_ptr<FirebaseEndpoint> m_endpoint;
    std::optional<AnalyticsUserProperties> m_userProperties;
    FirebaseTraces m_traces;
    FirebaseCrashReports m_reports;
};

} // namespace qw
