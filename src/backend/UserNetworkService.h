/*
 * Declares the sign-in side of the session: logging a user in and out, reading the user and
 * renewing credentials, along with the error these can report. The implementation takes a client
 * factory and a token refresher at construction and reaches the keychain through the container.
 * Its two static helpers turn either ID-token claims or a user-info object into the same
 * UserAPIResponse.
 */
#pragma once

#include "IdentityProvider.h"
#include "TokenRefresh.h"
#include "api/NetworkServices.h"

namespace qw {

class UserNetworkServiceError : public Error {
public:
    enum class Kind { missingUserInfo, missingSub, tokenRefreshFailed, noRefreshTokenAvailable };
    // The text is derived from the parameter and not from m_kind, because the Error base is built
    // before that member is set.
    explicit UserNetworkServiceError(Kind kind) : Error(describe(kind)), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    // Equality looks at the kind alone, which also determines the text.
    bool operator==(const UserNetworkServiceError &other) const { return m_kind == other.m_kind; }

private:
    static QString describe(Kind kind);
    Kind m_kind;
};

// The identity-provider side of the session.
class UserNetworkService : public NetworkService {
public:
    virtual QCoro::Task<UserAPIResponse> login(CancellationToken cancel = {}) = 0;
    virtual QCoro::Task<> logout() = 0;
    virtual QCoro::Task<UserAPIResponse> getUser() = 0;
    virtual QCoro::Task<UserAPIResponse> refreshCredentials() = 0;
};

class UserNetworkServiceImpl final : public UserNetworkService {
public:
    using ClientFactory = std::function<std::shared_ptr<IdentityProviderClient>()>;
    // In OpenID Connect, "openid" is what makes the provider issue an ID token, the source of the
    // claims for userFromIDToken, and "offline_access" asks for a refresh token.
    static constexpr const char *loginScope = "openid profile email offline_access";

    explicit UserNetworkServiceImpl(DependencyContainer &container = DependencyContainer::shared(),
                                    ClientFactory clientFactory = defaultClientFactory(),
                                    std::shared_ptr<TokenRefreshing> tokenRefresh = nullptr);

    QCoro::Task<UserAPIResponse> login(CancellationToken cancel = {}) override;
    QCoro::Task<> logout() override;
    QCoro::Task<UserAPIResponse> getUser() override;
    QCoro::Task<UserAPIResponse> refreshCredentials() override;

    // From verified ID-token claims; "sub" must be a string.
    static UserAPIResponse userFromIDToken(const WebCredentials &credentials);
    // The tokens arrive as separate arguments because a user-info answer carries claims only; the
    // refresh token may be absent.
    static UserAPIResponse userFromUserInfo(const QJsonObject &info, const QString &accessToken,
                                            const std::optional<QString> &refreshToken);

    // The build's provider, the system browser and the shared transport; a new client per call.
    static ClientFactory defaultClientFactory();

private:
    Inject<KeychainManager> keychainManager;
    ClientFactory m_clientFactory;
    std::shared_ptr<TokenRefreshing> m_tokenRefresh;
};

} // namespace qw
