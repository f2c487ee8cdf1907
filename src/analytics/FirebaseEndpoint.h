#pragma once

#include "AnalyticsPoster.h"
#include "AnalyticsTracker.h"

#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <optional>

namespace qw {

// What the Firebase tracker's trace and report uploads share: the project's key and ids, the
// host, the tracker's switch and the one POST both make. Shared by the tracker and its parts,
// so an upload that outlives a call still finds it.
struct FirebaseEndpoint {
    QString apiKey;
    QString projectId;
    QString appId;
    QString installationId;
    QString host; // scheme, host and any path prefix of the endpoints
    AnalyticsConfiguration configuration;
    AnalyticsEnvironment environment;
    bool enabled = true;

    // Without a key or a host nothing is sent.
    bool isConfigured() const { return !apiKey.isEmpty() && !host.isEmpty(); }
    // Posts one JSON body; the HTTP status, or nullopt without an HTTP answer (a transport
    // failure is logged as "Failed to send <what>").
    QCoro::Task<std::optional<int>> post(QUrl url, QJsonObject payload, const char *what) const;

    static bool isSuccess(int status) { return status == 200 || status == 204; }
    static QJsonObject textObject(const QMap<QString, QString> &map);
};

} // namespace qw
