#include "HttpTransport.h"

#include "NetworkError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qw {

HttpTransportImpl::HttpTransportImpl() : m_manager(std::make_unique<QNetworkAccessManager>()) {}
HttpTransportImpl::~HttpTransportImpl() = default;

std::shared_ptr<HttpTransportImpl> HttpTransportImpl::shared()
{
    static auto instance = std::make_shared<HttpTransportImpl>();
    return instance;
}

namespace {
// Failures of the connection or the transfer itself, which can strike after the status line.
// A refused redirect is not among them: its answer stands as it came.
bool failedBelowHttp(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return false;
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
           || error == QNetworkReply::ProtocolFailure;
}

std::optional<qint64> declaredLength(const QNetworkReply &reply)
{
    bool ok = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? std::optional<qint64>(length) : std::nullopt;
}
} // namespace

QCoro::Task<HttpReply> HttpTransportImpl::send(HttpRequest request)
{
    QNetworkRequest qreq(request.url().value_or(QUrl()));
    qreq.setTransferTimeout(request.timeoutSeconds() * 1000);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : request.headerFields())
        qreq.setRawHeader(name.toUtf8(), value.toUtf8());
    const QByteArray verb = request.method().value_or(QStringLiteral("GET")).toUtf8();

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        request.body() ? m_manager->sendCustomRequest(qreq, verb, *request.body())
                       : m_manager->sendCustomRequest(qreq, verb),
        [](QNetworkReply *r) { r->deleteLater(); });

    // The body is taken as it arrives (after decompression), so an oversized one is stopped
    // early instead of being buffered whole.
    QByteArray body;
    bool tooLarge = false;
    QNetworkReply *raw = reply.get();
    const auto take = [raw, &body, &tooLarge, limit = maximumBodySize] {
        // An aborted reply (over the limit, or past its transfer time-out) is closed: nothing
        // more to read.
        if (tooLarge || !raw->isOpen())
            return;
        const std::optional<qint64> declared = declaredLength(*raw);
        if ((declared && *declared > limit) || body.size() + raw->bytesAvailable() > limit) {
            tooLarge = true;
            raw->abort();
            return;
        }
        body += raw->readAll();
    };
    const QMetaObject::Connection onMeta = QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, take);
    const QMetaObject::Connection onRead = QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
    co_await raw;
    QObject::disconnect(onMeta);
    QObject::disconnect(onRead);
    take();
    if (tooLarge)
        throw TransportError(QStringLiteral("The response is larger than 8 MiB"), static_cast<int>(QNetworkReply::OperationCanceledError));

    // A connection that closed or stalled mid-body is a failed exchange, whatever status came first.
    if (failedBelowHttp(reply->error()))
        throw TransportError(reply->errorString(), static_cast<int>(reply->error()));
    const std::optional<qint64> declared = declaredLength(*reply);
    if (declared && !reply->hasRawHeader("Content-Encoding") && body.size() < *declared)
        throw TransportError(QStringLiteral("The response ended after %1 of %2 bytes").arg(body.size()).arg(*declared),
                             static_cast<int>(QNetworkReply::RemoteHostClosedError));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpReply result;
    result.body = body;
    if (status.isValid()) {
        // An HTTP answer, whatever the reply's error says about its status.
        result.head.statusCode = status.toInt();
        result.head.headers = reply->rawHeaderPairs();
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->errorString(), static_cast<int>(reply->error()));
    co_return result;
}

} // namespace qw
