/*
 * Sends one JSON body as an authenticated POST through the environment's poster and reduces the
 * outcome to an HTTP status or nullopt, so callers need no handling for exceptions derived from
 * std::exception.
 */
#include "FirebaseEndpoint.h"

#include "core/Logging.h"

#include <QJsonDocument>

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcFirebase, "Firebase")
} // namespace

QJsonObject FirebaseEndpoint::textObject(const QMap<QString, QString> &map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The coroutine owns url and payload, but what is a bare pointer read after the await, so it must
// outlive the upload, as a string literal does.
QCoro::Task<std::optional<int>> FirebaseEndpoint::post(QUrl url, QJsonObject payload, const char *what) const
{
    AnalyticsRequest request{url,
                             {{"Content-Type", "application/json"}, {"X-Goog-Api-Key", apiKey.toUtf8()}},
                             QJsonDocument(payload).toJson(QJsonDocument::Compact)};
    AnalyticsResponse response;
    try {
        response = co_await environment.poster->post(std::move(request));
    } catch (const std::exception &error) {
        qCDebug(lcFirebase, "Failed to send %s: %s", what, error.what());
        co_return std::nullopt;
    }
    if (!response.isHttp)
        co_return std::nullopt;
    co_return response.statusCode;
}

} // namespace qw
