#pragma once

#include "HttpRequest.h"
#include "HttpTransport.h"
#include "NetworkError.h"
#include "ResponseDecoding.h"
#include "TokenRefresh.h"

#include <QCoroTask>

#include <memory>

namespace qw {

// The HTTP client of the backend REST service.
class NetworkManager {
public:
    virtual ~NetworkManager() = default;
    // Sends once; the body of a 2xx answer, NetworkError for anything else.
    virtual QCoro::Task<QByteArray> send(HttpRequest request) = 0;
    // `send`, renewing the access token once and repeating once after a 401 or 403.
    virtual QCoro::Task<QByteArray> sendWithTokenRefresh(HttpRequest request) = 0;
};

class NetworkManagerImpl final : public NetworkManager {
public:
    NetworkManagerImpl(std::shared_ptr<HttpTransport> transport, std::shared_ptr<KeychainManager> keychain,
                       std::shared_ptr<TokenRefreshing> tokenRefresh);

    QCoro::Task<QByteArray> send(HttpRequest request) override;
    QCoro::Task<QByteArray> sendWithTokenRefresh(HttpRequest request) override;

    static void postTokenRefreshFailed(quint64 sessionGeneration, const QString &reason);
    void logResponse(const QString &requestId, int statusCode, const QByteArray &body) const;

    static std::shared_ptr<NetworkManagerImpl> shared();

private:
    QCoro::Task<QByteArray> renewAndRepeat(HttpRequest request, NetworkError refusal, quint64 sessionGeneration);

    std::shared_ptr<HttpTransport> m_transport;
    std::shared_ptr<KeychainManager> m_keychain;
    std::shared_ptr<TokenRefreshing> m_tokenRefresh;
};

} // namespace qw
