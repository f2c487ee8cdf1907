#include "TokenRefresh.h"

#include "AuthState.h"

#include <QCoroSignal>
#include <QDateTime>

namespace qw {

// One renewal in flight; waiters suspend on `finished`.
struct TokenRefreshManager::Flight : QObject {
    Q_OBJECT
public:
    int waiters = 0;
    std::optional<UserAPIResponse> record;
    std::exception_ptr error;
signals:
    void finished();
};

namespace {
TokenRefreshManager::ClientFactory &sharedFactory()
{
    static TokenRefreshManager::ClientFactory factory;
    return factory;
}
} // namespace

TokenRefreshManager::TokenRefreshManager(std::shared_ptr<KeychainManager> keychain, ClientFactory clientFactory)
    : m_keychain(std::move(keychain)), m_clientFactory(std::move(clientFactory))
{
}

TokenRefreshManager::~TokenRefreshManager() = default;

void TokenRefreshManager::setSharedClientFactory(ClientFactory factory)
{
    sharedFactory() = std::move(factory);
}

std::shared_ptr<TokenRefreshManager> TokenRefreshManager::shared()
{
    static auto instance = std::make_shared<TokenRefreshManager>(
        KeychainManagerImpl::shared(), [] { return sharedFactory() ? sharedFactory()() : nullptr; });
    return instance;
}

int TokenRefreshManager::pendingCount() const
{
    return m_flight ? m_flight->waiters : 0;
}

QCoro::Task<UserAPIResponse> TokenRefreshManager::refreshToken()
{
    if (m_flight) {
        std::shared_ptr<Flight> flight = m_flight;
        ++flight->waiters;
        co_await qCoro(flight.get(), &Flight::finished);
        if (flight->error)
            std::rethrow_exception(flight->error);
        co_return *flight->record;
    }
    auto flight = std::make_shared<Flight>();
    m_flight = flight;
    try {
        UserAPIResponse record = co_await performRefresh();
        // Stored before anyone is resumed.
        m_keychain->saveUserCredentials(record);
        flight->record = record;
    } catch (...) {
        flight->error = std::current_exception();
    }
    finishRefresh(flight);
    if (flight->error)
        std::rethrow_exception(flight->error);
    co_return *flight->record;
}

void TokenRefreshManager::finishRefresh(const std::shared_ptr<Flight> &flight)
{
    // Cleared before the waiters run, so a call made after this starts a new renewal.
    m_flight.reset();
    emit flight->finished();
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
    const RenewedTokens tokens = co_await client->renew(sentRefreshToken);

    UserAPIResponse renewed = stored;
    renewed.accessToken = tokens.accessToken;
    renewed.refreshToken = tokens.refreshToken ? tokens.refreshToken : std::optional<QString>(sentRefreshToken);
    renewed.updatedAt = QDateTime::currentDateTimeUtc();
    co_return renewed;
}

} // namespace qw

#include "TokenRefresh.moc"
