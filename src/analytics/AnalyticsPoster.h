#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QSettings;

namespace qw {

class Sleeper;

struct AnalyticsRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct AnalyticsResponse {
    bool isHttp = true;
    int statusCode = 0;
};

// A POST that did not get an answer (no connection, time-out, cancellation). The text names
// the failure and the URL without its query, so it can be logged.
class AnalyticsTransportError : public Error {
public:
    using Error::Error;
};

// The one way analytics reaches the network. Throws AnalyticsTransportError.
class AnalyticsPoster {
public:
    virtual ~AnalyticsPoster() = default;
    virtual QCoro::Task<AnalyticsResponse> post(AnalyticsRequest request) = 0;
};

class AnalyticsPosterImpl final : public AnalyticsPoster {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{60'000};

    explicit AnalyticsPosterImpl(std::chrono::milliseconds timeout = kRequestTimeout);
    ~AnalyticsPosterImpl() override;
    QCoro::Task<AnalyticsResponse> post(AnalyticsRequest request) override;

    // Process-wide poster of the running system (main thread).
    static std::shared_ptr<AnalyticsPoster> shared();

private:
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// What a tracker needs from its surroundings: the network, a clock for its timers and the
// persistent preferences.
struct AnalyticsEnvironment {
    std::shared_ptr<AnalyticsPoster> poster;
    Sleeper *sleeper = nullptr;
    std::shared_ptr<QSettings> settings;

    // The running system's: shared poster, real sleeper, the program's state file.
    static AnalyticsEnvironment standard();
    // The keys the trackers keep in that file (identifiers, the last run's state, pending
    // reports); earlier builds kept them in the user's settings file.
    static QStringList programStateKeys();
};

} // namespace qw
