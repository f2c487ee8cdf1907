/*
 * Signs the user in and out and fetches the profile through the identity provider, mapping its
 * JSON to a UserAPIResponse. Each of these operations asks the client factory for a client, then
 * awaits one call on it. login and getUser only return the record, so storing it is up to the
 * caller. refreshCredentials takes another path and hands the work to the token refresher, which
 * the renewal on a refused request can share.
 */
#include "UserNetworkService.h"

#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcUserNetworkService, "UserNetworkServiceImpl")

namespace qw {

QString UserNetworkServiceError::describe(Kind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added.
    switch (kind) {
    case Kind::missingUserInfo: return QStringLiteral("missingUserInfo");
    case Kind::missingSub: return QStringLiteral("missingSub");
    case Kind::tokenRefreshFailed: return QStringLiteral("tokenRefreshFailed");
    case Kind::noRefreshTokenAvailable: return QStringLiteral("noRefreshTokenAvailable");
    }
    return QString();
}

// The lambda builds a new client, with freshly read settings, on each call; the HTTP transport is
// the shared one.
UserNetworkServiceImpl::ClientFactory UserNetworkServiceImpl::defaultClientFactory()
{
    return [] {
        return std::make_shared<IdentityProviderClient>(IdentityProviderSettings::fromBuildSettings(),
                                                        std::make_shared<DesktopBrowserLauncher>(),
                                                        HttpTransportImpl::shared());
    };
}

UserNetworkServiceImpl::UserNetworkServiceImpl(DependencyContainer &container, ClientFactory clientFactory,
                                               std::shared_ptr<TokenRefreshing> tokenRefresh)
    : keychainManager(container), m_clientFactory(std::move(clientFactory)), m_tokenRefresh(std::move(tokenRefresh))
{}

namespace {
// A claim that is missing, null or not a string counts as absent. An empty string is present, so
// the "n/a" fallback does not replace it.
std::optional<QString> claimString(const QJsonObject &claims, const char *name)
{
    const QJsonValue v = claims.value(QLatin1String(name));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
} // namespace

UserAPIResponse UserNetworkServiceImpl::userFromIDToken(const WebCredentials &credentials)
{
    const QJsonObject &claims = credentials.idTokenClaims;
    UserAPIResponse r;
    r.email = claimString(claims, "email");
    const auto sub = claimString(claims, "sub");
    // The subject becomes the user's id, so a token without one cannot produce a record.
    if (!sub)
        throw UserNetworkServiceError(UserNetworkServiceError::Kind::missingSub);
    r.id = *sub;
    // Names fall back to "n/a", while a missing email or picture stays unset.
    r.firstName = claimString(claims, "given_name").value_or(QStringLiteral("n/a"));
    r.lastName = claimString(claims, "family_name").value_or(QStringLiteral("n/a"));
    r.photoURL = claimString(claims, "picture");
    r.accessToken = credentials.accessToken;
    r.refreshToken = credentials.refreshToken;
    // The time of this sign-in on the local clock, not the date the account was made; the claims
    // are not consulted for it.
    r.createdAt = QDateTime::currentDateTimeUtc();
    r.updatedAt = QDateTime::currentDateTimeUtc();
    return r;
}

// The profile answer is not read for tokens, so the caller passes in the ones to keep in the
// record.
UserAPIResponse UserNetworkServiceImpl::userFromUserInfo(const QJsonObject &info, const QString &accessToken,
                                                         const std::optional<QString> &refreshToken)
{
    UserAPIResponse r;
    r.id = info.value(QStringLiteral("sub")).toString();
    r.firstName = claimString(info, "given_name").value_or(QStringLiteral("n/a"));
    r.lastName = claimString(info, "family_name").value_or(QStringLiteral("n/a"));
    r.email = claimString(info, "email");
    r.accessToken = accessToken;
    r.refreshToken = refreshToken;
    r.photoURL = claimString(info, "picture");
    // Both times are set anew on each fetch, unlike a token renewal, which keeps the stored
    // createdAt.
    r.createdAt = QDateTime::currentDateTimeUtc();
    r.updatedAt = QDateTime::currentDateTimeUtc();
    return r;
}

// The cancel token is passed on to the client; an exception from the client reaches the caller
// unchanged.
QCoro::Task<UserAPIResponse> UserNetworkServiceImpl::login(CancellationToken cancel)
{
    const std::shared_ptr<IdentityProviderClient> client = m_clientFactory();
    const WebCredentials credentials =
        co_await client->login(config::apiIdentifier(), QString::fromLatin1(loginScope), cancel);
    co_return userFromIDToken(credentials);
}

// Clears the provider session only; the keychain is not touched here, so removing stored
// credentials is a separate step.
QCoro::Task<> UserNetworkServiceImpl::logout()
{
    const std::shared_ptr<IdentityProviderClient> client = m_clientFactory();
    bool failed = false;
    try {
        co_await client->clearSession(false);
    } catch (const Error &e) {
        qCDebug(lcUserNetworkService, "Session error while clearing: %s", qPrintable(e.description()));
        failed = true;
    }
    if (failed)
        throw UserNetworkServiceError(UserNetworkServiceError::Kind::missingUserInfo);
    qCDebug(lcUserNetworkService, "Session cleared successfully");
}

// Uses the stored access token as it is and does not renew it, so an expired one shows up as the
// client's error.
QCoro::Task<UserAPIResponse> UserNetworkServiceImpl::getUser()
{
    const UserAPIResponse stored = keychainManager->loadUserCredentials();
    const std::shared_ptr<IdentityProviderClient> client = m_clientFactory();
    const QJsonObject info = co_await client->userInfo(stored.accessToken);
    co_return userFromUserInfo(info, stored.accessToken, stored.refreshToken);
}

QCoro::Task<UserAPIResponse> UserNetworkServiceImpl::refreshCredentials()
{
    // An injected refresher wins. The fallback is the process-wide manager, so a call made during
    // a running renewal joins it instead of spending the refresh token twice.
    const std::shared_ptr<TokenRefreshing> refresh = m_tokenRefresh ? m_tokenRefresh : TokenRefreshManager::shared();
    co_return co_await refresh->refreshToken();
}

} // namespace qw
