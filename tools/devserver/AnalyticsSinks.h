#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrlQuery>

class QHttpServer;

namespace qw::devserver {

// Stand-ins for the analytics services: they answer like the services do and record every
// request, for tests and for a person to look at ("GET /analytics/received").
class AnalyticsSinks {
public:
    enum class Sink { ga4, postHogBatch, postHogIdentify, firebasePerformance, firebaseCrashes, firebaseErrors };

    struct Received {
        Sink sink;
        QString path;
        QUrlQuery query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QJsonDocument json; // null when the body is not JSON
        QByteArray header(const QByteArray &name) const;
    };

    // Path prefixes of the three hosts ("/ga4", "/posthog", "/firebase" by default).
    struct Prefixes {
        QString ga4;
        QString postHog;
        QString firebase;
        static Prefixes fromBuildSettings();
    };

    explicit AnalyticsSinks(Prefixes prefixes = Prefixes::fromBuildSettings());

    // The sinks must outlive the server's use of these routes.
    void registerRoutes(QHttpServer &server);

    QList<Received> received() const;
    QList<Received> received(Sink sink) const;
    void clear();
    // The status a sink answers with; by default the services' success codes.
    void setStatus(Sink sink, int status);
    // What was received, keys and secrets masked.
    QJsonArray receivedAsJson() const;

    static QString sinkName(Sink sink);

private:
    int record(Sink sink, const QString &path, const QUrlQuery &query,
               const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body);

    Prefixes m_prefixes;
    mutable QMutex m_mutex;
    QList<Received> m_received;
    QMap<Sink, int> m_status;
};

} // namespace qw::devserver
