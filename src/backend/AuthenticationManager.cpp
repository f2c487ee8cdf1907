#include "AuthenticationManager.h"

#include "IdentityProvider.h"
#include "core/Async.h"
#include "core/Constants.h"
#include "core/Error.h"
#include "core/Helpers.h"
#include "core/Keychain.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcAuthenticationManager, "AuthenticationManager")

namespace qw {

QCoro::Task<bool> AuthenticationManager::endRefusedSession(quint64 sessionGeneration)
{
    if (sessionGeneration != SessionNotifications::shared().sessionGeneration())
        co_return false;
    co_await logout();
    co_return true;
}

OperationQueue::Turn::~Turn()
{
    if (m_queue)
        m_queue->leave();
}

void OperationQueue::leave()
{
    m_busy = false;
    if (!m_waiting.empty()) {
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        next.resume();
    }
}

AuthenticationManagerImpl::AuthenticationManagerImpl(DependencyContainer &container,
                                                     std::shared_ptr<TokenRefreshing> tokenRefresh)
    : keychainManager(container), persistenceManager(container), userNetworkService(container),
      profileNetworkService(container), m_tokenRefresh(std::move(tokenRefresh))
{}

std::shared_ptr<AuthenticationManagerImpl> AuthenticationManagerImpl::shared()
{
    static auto instance = std::make_shared<AuthenticationManagerImpl>();
    return instance;
}

QCoro::Task<AuthState> AuthenticationManagerImpl::validateSession()
{
    co_await m_queue.enter();
    OperationQueue::Turn turn(&m_queue);
    // Both items into memory: the one wait on the Secret Service at start (an unlock prompt may
    // be open meanwhile). A dismissed prompt leaves no record, which is a sign-out.
    auto loading = keychainManager->load();
    co_await std::move(loading);
    // The program quitting meanwhile ends the validation: nothing is asked of the backend, and
    // a refresh cut off by the exit does not sign the user out.
    if (programEnd().isCancelled())
        co_return AuthState::loggedOut();
    std::optional<UserAPIResponse> stored;
    try {
        stored = keychainManager->loadUserCredentials();
    } catch (const std::exception &) {
        // An unreadable record counts as none.
    }
    if (!stored || !stored->refreshToken) {
        qCDebug(lcAuthenticationManager, "No stored credentials — session invalid");
        co_return AuthState::loggedOut();
    }

    bool renewed = false;
    QString reason; // why the session ends, for the login page
    try {
        const std::shared_ptr<TokenRefreshing> refresh =
            m_tokenRefresh ? m_tokenRefresh : TokenRefreshManager::shared();
        const UserAPIResponse record = co_await refresh->refreshToken();
        auto saving = keychainManager->saveUserCredentials(record);
        co_await std::move(saving);
        renewed = true;
    } catch (const std::exception &e) {
        qCDebug(lcAuthenticationManager, "Token refresh failed: %s", qPrintable(errorDescription(e)));
        reason = signOutReason(e);
    }
    if (programEnd().isCancelled())
        co_return AuthState::loggedOut();
    if (!renewed) {
        co_await clearLocalData();
        co_return AuthState::loggedOut(signedOutBecause(reason));
    }
    qCDebug(lcAuthenticationManager, "Token refreshed successfully during session validation");

    std::optional<AuthState> state;
    try {
        co_await ensureLocalUser();
        state = co_await resolveAuthState();
    } catch (const std::exception &e) {
        qCDebug(lcAuthenticationManager, "Local data verification failed: %s", qPrintable(errorDescription(e)));
        reason = signOutReason(e, SignOutStep::check);
    }
    if (!state) {
        co_await clearLocalData();
        co_return AuthState::loggedOut(signedOutBecause(reason));
    }
    co_return *state;
}

QCoro::Task<AuthState> AuthenticationManagerImpl::login(CancellationToken cancel)
{
    co_await m_queue.enter();
    OperationQueue::Turn turn(&m_queue);
    const Cleared cleared = co_await clearLocalData();
    // A dismissed unlock prompt is the user's answer: no browser, no second prompt to keep the
    // sign-in; the page says so.
    if (cleared.keychainFailure) {
        try {
            std::rethrow_exception(cleared.keychainFailure);
        } catch (const KeychainError &e) {
            if (e.dismissed())
                throw;
        } catch (...) {
        }
    }
    std::optional<UserAPIResponse> record;
    std::exception_ptr failure;
    try {
        record = co_await userNetworkService->login(cancel);
    } catch (const std::exception &e) {
        qCDebug(lcAuthenticationManager, "Auth0 login failed: %s", qPrintable(errorDescription(e)));
        failure = std::current_exception();
    }
    if (!record)
        throw AuthError(AuthError::Kind::loginFailed, failure);
    SessionNotifications::shared().advanceSessionGeneration();
    // The browser's page waits for the outcome: "Signed in" only once the sign-in is kept.
    std::optional<AuthState> state;
    try {
        auto saving = keychainManager->saveUserCredentials(*record);
        co_await std::move(saving);
        auto generating = keychainManager->generateEncryptionKey();
        co_await std::move(generating);
        qCDebug(lcAuthenticationManager, "Credentials and encryption key saved");
        co_await createLocalUser(*record);
        state = co_await resolveAuthState();
    } catch (const KeychainError &e) {
        BrowserAnswer::shared().notKept(
            e.dismissed() ? QStringLiteral("Unlocking the keyring was dismissed, so %1 could not keep your sign-in. "
                                           "Close this tab and sign in again in %1, unlocking the keyring when it "
                                           "asks.")
                                .arg(config::appDisplayName())
                          : QStringLiteral("%1 could not keep your sign-in: no keyring answered. Start a keyring "
                                           "(GNOME Keyring, KWallet or KeePassXC), then sign in again in %1.")
                                .arg(config::appDisplayName()));
        throw;
    } catch (...) {
        BrowserAnswer::shared().notKept(
            QStringLiteral("%1 could not finish the sign-in. Close this tab; the %1 window says what went wrong.")
                .arg(config::appDisplayName()));
        throw;
    }
    BrowserAnswer::shared().signedIn();
    co_return *state;
}

QCoro::Task<> AuthenticationManagerImpl::logout()
{
    if (m_logoutPending)
        co_return; // one is already running or waiting
    m_logoutPending = true;
    co_await m_queue.enter();
    OperationQueue::Turn turn(&m_queue);
    co_await signOut();
}

QCoro::Task<bool> AuthenticationManagerImpl::endRefusedSession(quint64 sessionGeneration)
{
    co_await m_queue.enter();
    OperationQueue::Turn turn(&m_queue);
    // Checked in turn: a sign-in that ran before this one got its turn has its own session.
    if (sessionGeneration != SessionNotifications::shared().sessionGeneration()) {
        qCDebug(lcAuthenticationManager, "Token refusal of an earlier session ignored");
        co_return false;
    }
    m_logoutPending = true;
    co_await signOut();
    co_return true;
}

QCoro::Task<> AuthenticationManagerImpl::signOut()
{
    try {
        co_await userNetworkService->logout();
    } catch (const std::exception &e) {
        // The provider's session may outlive this; local data goes regardless.
        qCWarning(lcAuthenticationManager, "Ending the provider's session failed: %s", qPrintable(errorDescription(e)));
    }
    const Cleared cleared = co_await clearLocalData();
    const std::exception_ptr keychainFailure = cleared.keychainFailure;
    m_logoutPending = false;
    if (keychainFailure)
        std::rethrow_exception(keychainFailure);
}

QCoro::Task<AuthState> AuthenticationManagerImpl::resolveAuthState()
{
    const UserAPIResponse record = keychainManager->loadUserCredentials();
    const ProfileAPIResponse wire = co_await profileNetworkService->getProfile();
    const Profile profile = wire.toDomain();
    co_await persistenceManager->saveProfile(profile);
    const QString termsToken = sha512Hex(record.id);
    if (profile.model.acceptedTerms && *profile.model.acceptedTerms == termsToken)
        co_return AuthState::loggedIn();
    co_return AuthState::acceptTerms();
}

QCoro::Task<> AuthenticationManagerImpl::ensureLocalUser()
{
    const UserAPIResponse record = keychainManager->loadUserCredentials();
    const bool exists = co_await persistenceManager->hasUser(record.id);
    if (!exists)
        co_await createLocalUser(record);
}

QCoro::Task<> AuthenticationManagerImpl::createLocalUser(UserAPIResponse credentials)
{
    const ProfileAPIResponse wire = co_await profileNetworkService->getProfile();
    const Profile profile = wire.toDomain();
    co_await persistenceManager->saveProfile(profile);
    // The store clears everything at sign-in, so a preferences record nobody links to is this
    // machine's own, kept when the store was laid out anew: linked again, not replaced.
    auto finding = persistenceManager->unlinkedPreferences();
    std::optional<UserPreferences> preferences = co_await std::move(finding);
    if (!preferences) {
        // Named values, not temporaries, across co_await: GCC 12 mishandles temporary arguments there.
        UserPreferences fresh(UserPreferencesModel{newUuidString(), std::nullopt});
        auto creating = persistenceManager->createPreferences(fresh);
        preferences = co_await std::move(creating);
    } else {
        qCInfo(lcAuthenticationManager, "The kept preferences are linked to the local user");
    }
    const User user = credentials.toDomain(profile.model.uuid, preferences->model.uuid);
    auto storing = persistenceManager->createUser(user);
    co_await std::move(storing);
    // The address itself is personal data: the log says only whether there is one.
    qCDebug(lcAuthenticationManager, "Local user created for %s", credentials.email ? "<private>" : "unknown");
}

QCoro::Task<AuthenticationManagerImpl::Cleared> AuthenticationManagerImpl::clearLocalData()
{
    // Whatever is left behind, requests of the session being cleared are no longer its own.
    SessionNotifications::shared().advanceSessionGeneration();
    std::exception_ptr keychainFailure;
    bool dismissed = false;
    try {
        auto deleting = keychainManager->deleteUserCredentials();
        co_await std::move(deleting);
    } catch (const KeychainError &e) {
        qCWarning(lcAuthenticationManager, "Deleting the stored credentials failed: %s",
                  qPrintable(errorDescription(e)));
        keychainFailure = std::current_exception();
        dismissed = e.dismissed();
    } catch (const std::exception &e) {
        qCWarning(lcAuthenticationManager, "Deleting the stored credentials failed: %s",
                  qPrintable(errorDescription(e)));
        keychainFailure = std::current_exception();
    }
    // The user's answer to the unlock prompt stands for this action: asking again would open a
    // second prompt for the same click.
    if (!dismissed) {
        try {
            auto deletingKey = keychainManager->deleteEncryptionKey();
            co_await std::move(deletingKey);
        } catch (const std::exception &e) {
            qCWarning(lcAuthenticationManager, "Deleting the encryption key failed: %s",
                      qPrintable(errorDescription(e)));
            if (!keychainFailure)
                keychainFailure = std::current_exception();
        }
    }
    try {
        co_await persistenceManager->clearAll();
    } catch (const std::exception &e) {
        qCWarning(lcAuthenticationManager, "Emptying the local store failed: %s", qPrintable(errorDescription(e)));
    }
    co_return Cleared{keychainFailure};
}

} // namespace qw
