/*
 * Sends analytics requests over the network and turns each outcome into a response or an
 * exception. An answer with an HTTP status gives a response whatever the status, so callers judge
 * success themselves; a failure without one throws AnalyticsTransportError. The standard
 * environment hands out one poster and one settings object, both created on first use and then
 * shared.
 */
#include "AnalyticsPoster.h"

#include "FirebaseCrashReports.h"
#include "FirebaseTracker.h"
#include "GoogleAnalyticsTracker.h"
#include "PostHogTracker.h"
#include "core/Async.h"
#include "core/PrivateSettings.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace qw {

AnalyticsPosterImpl::AnalyticsPosterImpl(std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_network(std::make_unique<QNetworkAccessManager>())
{}

AnalyticsPosterImpl::~AnalyticsPosterImpl() = default;

// The request is taken by value so that it lives in the coroutine's frame: its URL is read again
// for the error text after the wait.
QCoro::Task<AnalyticsResponse> AnalyticsPosterImpl::post(AnalyticsRequest request)
{
    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    // Qt counts this limit in milliseconds and aborts the transfer when no data moves for that
    // long, which then ends in the throw below.
    req.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // Deleted later: the reply is still inside its own finished signal when this resumes.
    struct DeleteLater {
        void operator()(QObject *o) const { o->deleteLater(); }
    };
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->post(req, request.body));
    co_await reply.get();

    // The status is looked at before the error because Qt reports HTTP failures as errors too: a
    // 404 returns {true, 404} here and does not throw.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return AnalyticsResponse{true, status.toInt()};
    if (reply->error() == QNetworkReply::NoError)
        co_return AnalyticsResponse{false, 0};
    // The reply's own error text carries the full URL, query (keys) included: build ours.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    throw AnalyticsTransportError(QStringLiteral("Network error %1 (%2)")
                                      .arg(QString::fromLatin1(name ? name : "unknown"),
                                           request.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
}

std::shared_ptr<AnalyticsPoster> AnalyticsPosterImpl::shared()
{
    // Built on the first call. A QNetworkAccessManager belongs to the thread that creates it, so
    // that call has to come from the thread that will post.
    static std::shared_ptr<AnalyticsPoster> poster = std::make_shared<AnalyticsPosterImpl>();
    return poster;
}

AnalyticsEnvironment AnalyticsEnvironment::standard()
{
    // Static, so the environments returned here work on one QSettings object. The sleeper is
    // passed as a plain pointer that the environment does not own.
    static std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(programStateFilePath(), QSettings::IniFormat);
    return {AnalyticsPosterImpl::shared(), &RealSleeper::shared(), settings};
}

} // namespace qw

namespace qw {
QStringList AnalyticsEnvironment::programStateKeys()
{
    return {GoogleAnalyticsTracker::kClientIdKey, PostHogTracker::kDistinctIdKey, FirebaseTracker::kInstallationIdKey,
            FirebaseCrashReports::kLastAppStateKey, FirebaseCrashReports::kPendingCrashesKey};
}
} // namespace qw
