#pragma once

#include "HttpRequest.h"

#include <QCoroTask>

#include <memory>

class QNetworkAccessManager;

namespace qw {

// What came back: an HTTP answer carries its status; anything else is no HTTP response.
struct URLResponse {
    std::optional<int> statusCode;   // present for an HTTP response
    QList<std::pair<QByteArray, QByteArray>> headers;
};

struct SessionResult {
    QByteArray data;
    URLResponse response;
};

// Hands one request to the URL-loading layer. Fails with TransportError when the exchange
// fails below HTTP.
class URLSessionProtocol {
public:
    virtual ~URLSessionProtocol() = default;
    virtual QCoro::Task<SessionResult> data(HttpRequest request) = 0;
};

// QNetworkAccessManager on the calling (main) thread. Redirects are followed only within the
// same origin, so credentials never travel to another host.
// A body cut short (closed or stalled before its Content-Length) and a body over the limit
// fail with TransportError.
class QtNetworkSession final : public URLSessionProtocol {
public:
    static constexpr qint64 maximumBodySize = 8 * 1024 * 1024;

    QtNetworkSession();
    ~QtNetworkSession() override;
    QCoro::Task<SessionResult> data(HttpRequest request) override;

    static std::shared_ptr<QtNetworkSession> shared();

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace qw
