/*
 * Renews the access token with the stored refresh token, running one renewal at a time. The first
 * caller of refreshToken creates a Flight, runs performRefresh and saves the record; callers
 * arriving meanwhile wait on that Flight and take the same record or exception. There is no
 * locking around the shared state, so all calls must come from one thread.
 */
#include "TokenRefresh.h"

#include "AuthState.h"
#include "IdentityProvider.h"

#include <coroutine>
#include <vector>
#include <QCryptographicHash>
#include <QDateTime>

namespace qw {

// One renewal in flight; later callers suspend on it and are resumed, in arrival order,
// when it ends.
struct TokenRefreshManager::Flight {
    std::vector<std::coroutine_handle<>> waiters;
    // When the flight ends, either this or error is set, and the waiters test error first.
    std::optional<UserAPIResponse> record;
    std::exception_ptr error;

    struct Join {
        // A plain pointer is enough because the waiting coroutine holds a shared_ptr to the flight
        // in its own frame.
        Flight *flight;
        // Waiting is always needed: a flight is reachable through m_flight only until it finishes.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

namespace {
// Lets the manager recognise a refused token later without keeping its text.
QByteArray digestOf(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

TokenRefreshManager::TokenRefreshManager(std::shared_ptr<KeychainManager> keychain, ClientFactory clientFactory)
    : m_keychain(std::move(keychain)), m_clientFactory(std::move(clientFactory))
{}

TokenRefreshManager::~TokenRefreshManager() = default;

std::shared_ptr<TokenRefreshManager> TokenRefreshManager::shared()
{
    static auto instance = std::make_shared<TokenRefreshManager>(
        KeychainManagerImpl::shared(), []() -> std::shared_ptr<TokenRenewalClient> {
            // The build's identity provider; a new client for each renewal.
            return std::make_shared<IdentityProviderClient>(IdentityProviderSettings::fromBuildSettings(),
                                                            std::make_shared<DesktopBrowserLauncher>(),
                                                            HttpTransportImpl::shared());
        });
    return instance;
}

QCoro::Task<UserAPIResponse> TokenRefreshManager::refreshToken()
{
    if (m_flight) {
        // Distinct names: GCC 12 confuses same-named locals of different scopes in a coroutine.
        std::shared_ptr<Flight> joined = m_flight;
        co_await Flight::Join{joined.get()};
        if (joined->error)
            std::rethrow_exception(joined->error);
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        co_return UserAPIResponse(*joined->record);
    }
    auto flight = std::make_shared<Flight>();
    // Published before the renewal starts, because a QCoro task runs at once up to its first
    // suspension.
    m_flight = flight;
    try {
        auto renewal = performRefresh();
        UserAPIResponse record = co_await std::move(renewal);
        // Stored before anyone is resumed.
        auto saving = m_keychain->saveUserCredentials(record);
        co_await std::move(saving);
        // Set last, so a failed save counts as a failed renewal for everyone who waits.
        flight->record = record;
    } catch (...) {
        flight->error = std::current_exception();
    }
    finishRefresh(flight);
    if (flight->error)
        std::rethrow_exception(flight->error);
    co_return UserAPIResponse(*flight->record);
}

void TokenRefreshManager::finishRefresh(const std::shared_ptr<Flight> &flight)
{
    // Cleared before the waiters run, so a call made after this starts a new renewal.
    m_flight.reset();
    // Taken out of the flight first, so the loop walks a list that no resumed coroutine can
    // change. Waiters run before the caller that began the renewal gets its own result.
    const auto waiters = std::move(flight->waiters);
    flight->waiters.clear();
    for (std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

QCoro::Task<UserAPIResponse> TokenRefreshManager::performRefresh()
{
    const UserAPIResponse stored = m_keychain->loadUserCredentials();
    if (!stored.refreshToken)
        throw AuthError(AuthError::Kind::noRefreshTokenAvailable);
    std::shared_ptr<TokenRenewalClient> client = m_clientFactory ? m_clientFactory() : nullptr;
    if (!client)
        throw AuthError(AuthError::Kind::tokenRefreshFailed);
    const QString sentRefreshToken = *stored.refreshToken;
    const QByteArray sentDigest = digestOf(sentRefreshToken);
    // Until a refusal is recorded the field is empty and cannot equal a 32-byte digest. A new
    // sign-in brings a different refresh token, which passes this check.
    if (sentDigest == m_refusedRefreshToken)
        throw AuthError(AuthError::Kind::tokenRefreshFailed);
    std::optional<RenewedTokens> answer;
    try {
        answer = co_await client->renew(sentRefreshToken);
    } catch (const IdentityProviderError &e) {
        // Only a refusal by the provider marks the token. After other errors, such as a lost
        // connection, the same token may be tried again.
        if (e.kind() == IdentityProviderError::Kind::providerRefused)
            m_refusedRefreshToken = sentDigest;
        throw;
    }
    const RenewedTokens tokens = *answer;

    // Starting from the stored record keeps the id, names and creation time; only the tokens and
    // updatedAt change.
    UserAPIResponse renewed = stored;
    renewed.accessToken = tokens.accessToken;
    // The provider may answer without a new refresh token. The one just sent then stays in use;
    // dropping it would make the next renewal fail with noRefreshTokenAvailable.
    renewed.refreshToken = tokens.refreshToken ? tokens.refreshToken : std::optional<QString>(sentRefreshToken);
    renewed.updatedAt = QDateTime::currentDateTimeUtc();
    co_return renewed;
}

} // namespace qw
