#pragma once

#include "AuthState.h"
#include "TokenRefresh.h"
#include "UserNetworkService.h"
#include "api/NetworkServices.h"
#include "domain/Profile.h"
#include "domain/User.h"
#include "domain/UserPreferences.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>

namespace qw {

// What the authentication manager needs of the local store; the store layer adapts its
// persistence manager to it.
class AuthenticationStore {
public:
    virtual ~AuthenticationStore() = default;
    virtual QCoro::Task<> saveProfile(Profile profile) = 0; // upsert by uuid
    virtual QCoro::Task<bool> hasUser(QString uuid) = 0;    // false for "no such record"
    virtual QCoro::Task<UserPreferences> createPreferences(UserPreferences preferences) = 0;
    // A preferences record no stored user links to: kept across a rebuild of the store, or
    // carried over from a damaged one. The latest one when there are several.
    virtual QCoro::Task<std::optional<UserPreferences>> unlinkedPreferences() = 0;
    virtual QCoro::Task<> createUser(User user) = 0;
    virtual QCoro::Task<> clearAll() = 0;
};

// Runs whole operations one after another on the main thread: a later one waits for the
// running one to end instead of slipping in between its steps.
class OperationQueue {
public:
    // Held for the whole operation once `enter()` has been awaited; leaving lets the next one in.
    class Turn {
    public:
        explicit Turn(OperationQueue *queue) : m_queue(queue) {}
        Turn(Turn &&other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
        Turn(const Turn &) = delete;
        ~Turn();

    private:
        OperationQueue *m_queue;
    };
    struct Wait {
        OperationQueue *queue;
        bool await_ready() const noexcept { return !queue->m_busy; }
        void await_suspend(std::coroutine_handle<> h) { queue->m_waiting.push_back(h); }
        void await_resume() noexcept { queue->m_busy = true; }
    };
    Wait enter() { return Wait{this}; }
    bool busy() const { return m_busy; }

private:
    void leave();
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

class AuthenticationManager {
public:
    virtual ~AuthenticationManager() = default;
    virtual QCoro::Task<AuthState> validateSession() = 0;
    virtual QCoro::Task<AuthState> login(CancellationToken cancel = {}) = 0;
    virtual QCoro::Task<> logout() = 0;
    // The forced sign-out after a refused token: signs out only while the stored sign-in is
    // still the one of `sessionGeneration` (SessionNotifications), so a refusal of a request
    // sent before a later sign-in leaves that sign-in alone. Returns whether it signed out.
    virtual QCoro::Task<bool> endRefusedSession(quint64 sessionGeneration);
};

class AuthenticationManagerImpl final : public AuthenticationManager {
public:
    explicit AuthenticationManagerImpl(DependencyContainer &container = DependencyContainer::shared(),
                                       std::shared_ptr<TokenRefreshing> tokenRefresh = nullptr);

    QCoro::Task<AuthState> validateSession() override;
    QCoro::Task<AuthState> login(CancellationToken cancel = {}) override;
    // A logout asked for while one is running or waiting does nothing more.
    // Throws when the keychain items could not be deleted (after the rest has been cleared).
    QCoro::Task<> logout() override;
    QCoro::Task<bool> endRefusedSession(quint64 sessionGeneration) override;

    static std::shared_ptr<AuthenticationManagerImpl> shared();

private:
    QCoro::Task<AuthState> resolveAuthState();
    QCoro::Task<> ensureLocalUser();
    QCoro::Task<> createLocalUser(UserAPIResponse credentials);
    // Every step runs; the keychain's failure, if any, is returned for the caller to raise.
    struct Cleared {
        std::exception_ptr keychainFailure;
    };
    QCoro::Task<Cleared> clearLocalData();
    QCoro::Task<> signOut();

    Inject<KeychainManager> keychainManager;
    Inject<AuthenticationStore> persistenceManager;
    Inject<UserNetworkService> userNetworkService;
    Inject<ProfileNetworkService> profileNetworkService;
    std::shared_ptr<TokenRefreshing> m_tokenRefresh;
    OperationQueue m_queue;
    bool m_logoutPending = false;
};

} // namespace qw
