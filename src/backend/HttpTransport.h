#pragma once

#include "HttpRequest.h"

#include <QCoroTask>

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
// fail with TransportError.
class HttpTransportImpl final : public HttpTransport {
public:
    static constexpr qint64 maximumBodySize = 8 * 1024 * 1024;

    HttpTransportImpl();
    ~HttpTransportImpl() override;
    QCoro::Task<HttpReply> send(HttpRequest request) override;

    static std::shared_ptr<HttpTransportImpl> shared();

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace qw
