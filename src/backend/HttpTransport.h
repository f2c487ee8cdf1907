#pragma once

#include "HttpRequest.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace qw {

// The head of what came back: an HTTP answer carries its status; anything else is no HTTP
// response.
struct HttpReplyHead {
    std::optional<int> statusCode; // present for an HTTP response
    QList<std::pair<QByteArray, QByteArray>> headers;
};

struct HttpReply {
    QByteArray body;
    HttpReplyHead head;
};

// Sends one request over HTTP. Fails with TransportError when the exchange fails below HTTP.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpReply> send(HttpRequest request) = 0;
};

// QNetworkAccessManager on the calling (main) thread. Redirects are followed only within the
// same origin, so credentials never travel to another host.
// A body cut short (closed or stalled before its Content-Length) and a body over the limit
// fail with TransportError. Beside the request's time-out between bytes, the whole exchange has
// `overallLimit`: an answer that trickles in ends as a time-out too. A cancelled request's
// exchange is closed at once.
class HttpTransportImpl final : public HttpTransport {
public:
    static constexpr qint64 maximumBodySize = 8 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultOverallLimit{120'000};

    explicit HttpTransportImpl(std::chrono::milliseconds overallLimit = defaultOverallLimit);
    ~HttpTransportImpl() override;
    // Throws TransportError: "The request timed out", "The request was cancelled", ...
    QCoro::Task<HttpReply> send(HttpRequest request) override;

    static std::shared_ptr<HttpTransportImpl> shared();
    static QString timedOutText();  // "The request timed out."
    static QString cancelledText(); // "The request was cancelled."

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::chrono::milliseconds m_overallLimit;
};

} // namespace qw
