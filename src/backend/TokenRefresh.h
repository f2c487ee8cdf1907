#pragma once

#include "domain/KeychainManager.h"
#include "domain/UserAPIResponse.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qw {

// What the identity provider answers to a refresh-token grant; only these two are read.
struct RenewedTokens {
    QString accessToken;
    std::optional<QString> refreshToken;
};

// The provider's token-renewal request (OAuth 2.0 refresh-token grant).
class TokenRenewalClient {
public:
    virtual ~TokenRenewalClient() = default;
    virtual QCoro::Task<RenewedTokens> renew(QString refreshToken) = 0;
};

// Renews the signed-in user's access token.
class TokenRefreshing {
public:
    virtual ~TokenRefreshing() = default;
    virtual QCoro::Task<UserAPIResponse> refreshToken() = 0;
};

// Single-flight: callers that arrive while a renewal runs share its result. The renewed
// record is saved to the keychain before anyone is resumed, so every resumed caller reads
// the new token.
class TokenRefreshManager final : public TokenRefreshing {
public:
    using ClientFactory = std::function<std::shared_ptr<TokenRenewalClient>()>;

    TokenRefreshManager(std::shared_ptr<KeychainManager> keychain, ClientFactory clientFactory);
    ~TokenRefreshManager() override;

    QCoro::Task<UserAPIResponse> refreshToken() override;
    bool isRefreshing() const { return m_flight != nullptr; }

    // The process-wide instance; its renewal client is the identity provider's.
    static std::shared_ptr<TokenRefreshManager> shared();

private:
    struct Flight;
    QCoro::Task<UserAPIResponse> performRefresh();
    void finishRefresh(const std::shared_ptr<Flight> &flight);

    std::shared_ptr<KeychainManager> m_keychain;
    ClientFactory m_clientFactory;
    std::shared_ptr<Flight> m_flight;
    // Digest of the refresh token the provider last refused: it is not sent again, so refusals
    // that arrive after a failed renewal do not each spend a token call.
    QByteArray m_refusedRefreshToken;
};

} // namespace qw
