#pragma once

#include "AnalyticsUserProperties.h"
#include "FirebaseEndpoint.h"

#include <QDateTime>
#include <QMap>
#include <QVariantList>

#include <memory>
#include <optional>

namespace qw {

// The Firebase tracker's crash and error side: error reports sent at once, crash reports kept
// in the settings until they get through, and the last app state written at start-up.
class FirebaseCrashReports {
public:
    static inline const QString kLastAppStateKey = QStringLiteral("firebase_last_app_state");
    static inline const QString kPendingCrashesKey = QStringLiteral("firebase_pending_crashes");
    // Crash records kept while they cannot be sent; the oldest go first.
    static constexpr qsizetype kMaxPendingCrashes = 100;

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

    explicit FirebaseCrashReports(std::shared_ptr<FirebaseEndpoint> endpoint);

    void setupCrashReporting();
    // `user`: the tracker's user properties, whose id (and for a crash the tier) go into the report.
    QCoro::Task<> recordCrash(QString reason, std::optional<AnalyticsUserProperties> user);
    QCoro::Task<> recordError(QString domain, QString code, QString message,
                              std::optional<AnalyticsUserProperties> user);
    QCoro::Task<> sendPendingCrashes();
    static AppState currentAppState();

private:
    QCoro::Task<bool> sendCrashReport(CrashReport report);
    // The crash and error reports' common body.
    QJsonObject reportPayload(const CrashReport &report) const;
    QCoro::Task<bool> sendToCrashlytics(QJsonObject payload, bool isCrash);
    QVariantMap storePendingCrash(const CrashReport &report);
    void removePendingCrashes(const QVariantList &handled);

    std::shared_ptr<FirebaseEndpoint> m_endpoint;
};

// Text of the calling thread's stack, one frame per line, innermost first.
QString callStackText();

} // namespace qw
