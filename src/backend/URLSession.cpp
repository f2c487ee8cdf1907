/*
 * Sends one request through Qt's network manager and waits for the reply without blocking the
 * event loop. The outcome depends on whether the reply carries an HTTP status.
 */
#include "URLSession.h"

#include "NetworkError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qw {

QtNetworkSession::QtNetworkSession() : m_manager(std::make_unique<QNetworkAccessManager>()) {}
// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the full type to delete it.
QtNetworkSession::~QtNetworkSession() = default;

std::shared_ptr<QtNetworkSession> QtNetworkSession::shared()
{
    static auto instance = std::make_shared<QtNetworkSession>();
    return instance;
}

QCoro::Task<SessionResult> QtNetworkSession::data(URLRequest request)
{
    QNetworkRequest qreq(request.url().value_or(QUrl()));
    // Qt takes milliseconds, so 60 becomes 60000. The limit applies to a stretch with no bytes
    // moving, not to the whole exchange.
    qreq.setTransferTimeout(request.timeoutSeconds() * 1000);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : request.headerFields())
        qreq.setRawHeader(name.toUtf8(), value.toUtf8());
    const QByteArray verb = request.method().value_or(QStringLiteral("GET")).toUtf8();

    // The coroutine can resume from inside the reply's own finished signal, where deleting it
    // directly is not allowed; deleteLater waits for the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        request.body() ? m_manager->sendCustomRequest(qreq, verb, *request.body())
                       : m_manager->sendCustomRequest(qreq, verb),
        [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();

    // Qt also sets an error for answers such as 404, so the status is looked at first; otherwise a
    // 401 would surface as a TransportError.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    SessionResult result;
    if (status.isValid()) {
        // An HTTP answer, whatever the reply's error says about its status.
        result.response.statusCode = status.toInt();
        result.response.headers = reply->rawHeaderPairs();
        result.data = reply->readAll();
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->errorString(), static_cast<int>(reply->error()));
    // Reached when there is neither a status nor an error, as with a local file URL; statusCode
    // then stays unset.
    result.data = reply->readAll();
    co_return result;
}

} // namespace qw
