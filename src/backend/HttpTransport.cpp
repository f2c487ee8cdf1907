#include "HttpTransport.h"

#include "NetworkError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstring>

namespace qw {

HttpTransportImpl::HttpTransportImpl(std::chrono::milliseconds overallLimit)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_overallLimit(overallLimit)
{}

QString HttpTransportImpl::timedOutText() { return QStringLiteral("The request timed out."); }
QString HttpTransportImpl::cancelledText() { return QStringLiteral("The request was cancelled."); }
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
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

// A request body that can be read once: Qt re-sends a request whose connection closed before
// the answer, and it cannot do so with this body, so that exchange fails instead. For requests
// that are not idempotent (an analysis, a sign-in code): the backend may have acted on the first.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes, QObject *parent) : QIODevice(parent), m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, qint64(m_bytes.size()) - m_read);
        if (n <= 0)
            return m_read >= m_bytes.size() ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

bool isIdempotent(const QByteArray &verb)
{
    return verb == "GET" || verb == "HEAD" || verb == "PUT" || verb == "DELETE" || verb == "OPTIONS";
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
    // The request lives in this coroutine's frame: its token with it.
    const std::optional<CancellationToken> &cancel = request.cancellation();
    if (cancel && cancel->isCancelled())
        throw TransportError(cancelledText(), static_cast<int>(QNetworkReply::OperationCanceledError));
    QNetworkRequest qreq(request.url().value_or(QUrl()));
    qreq.setTransferTimeout(request.timeoutSeconds() * 1000);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : request.headerFields())
        qreq.setRawHeader(name.toUtf8(), value.toUtf8());
    const QByteArray verb = request.method().value_or(QStringLiteral("GET")).toUtf8();

    QNetworkReply *sent = nullptr;
    if (!isIdempotent(verb.toUpper())) {
        auto *body = new OneShotBody(request.body().value_or(QByteArray()), nullptr);
        qreq.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        qreq.setHeader(QNetworkRequest::ContentLengthHeader, body->bytesAvailable());
        sent = m_manager->sendCustomRequest(qreq, verb, body);
        body->setParent(sent);
    } else {
        sent = request.body() ? m_manager->sendCustomRequest(qreq, verb, *request.body())
                              : m_manager->sendCustomRequest(qreq, verb);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(sent, [](QNetworkReply *r) { r->deleteLater(); });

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
    // Ended by us: the whole exchange took too long, or nobody wants its answer any more.
    enum class Ended { no, overall, cancelled };
    auto ended = std::make_shared<Ended>(Ended::no);
    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, raw, [raw, ended] {
        *ended = Ended::overall;
        raw->abort();
    });
    overall.start(m_overallLimit);
    // Aborted from the event loop, not inside whoever cancels: the reply's end resumes this
    // coroutine and its callers.
    const int cancelId = cancel ? cancel->onCancel([raw, ended] {
        if (*ended == Ended::no)
            *ended = Ended::cancelled;
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    })
                                : 0;
    co_await raw;
    overall.stop();
    if (cancel)
        cancel->removeCallback(cancelId);
    QObject::disconnect(onMeta);
    QObject::disconnect(onRead);
    take();
    if (*ended == Ended::cancelled)
        throw TransportError(cancelledText(), static_cast<int>(QNetworkReply::OperationCanceledError));
    // Past the whole exchange's bound, or past the time-out between bytes (Qt aborts the reply
    // then, as cancelled).
    if (*ended == Ended::overall || (!tooLarge && reply->error() == QNetworkReply::OperationCanceledError) ||
        reply->error() == QNetworkReply::TimeoutError)
        throw TransportError(timedOutText(), static_cast<int>(QNetworkReply::TimeoutError));
    if (tooLarge)
        throw TransportError(QStringLiteral("The response is larger than 8 MiB"),
                             static_cast<int>(QNetworkReply::OperationCanceledError));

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
