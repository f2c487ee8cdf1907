#pragma once

#include "backend/AuthenticationManager.h"
#include "services/ProfileDomainService.h"
#include "services/UserDomainService.h"
#include "ui/env/ViewEnvironment.h"

#include <QCoroTimer>

namespace qw::test {

using namespace std::chrono_literals;

// Each call takes a few milliseconds of event loop, so flows can be seen while they run.
class FakeAuthentication final : public AuthenticationManager {
public:
    AuthState validateResult = AuthState::loggedOut();
    std::optional<AuthState> loginResult = AuthState::acceptTerms();
    bool logoutFails = false;
    bool waitForCancel = false;
    bool waitingForCancel = false; // a login is in its wait for the cancel
    std::chrono::milliseconds delay{5};
    int validations = 0, logins = 0, logouts = 0;

    QCoro::Task<AuthState> validateSession() override
    {
        ++validations;
        co_await QCoro::sleepFor(delay);
        co_return validateResult;
    }
    QCoro::Task<AuthState> login(CancellationToken cancel) override
    {
        ++logins;
        co_await QCoro::sleepFor(delay);
        while (waitForCancel && !cancel.isCancelled()) {
            waitingForCancel = true;
            co_await QCoro::sleepFor(2ms);
        }
        if (cancel.isCancelled() || !loginResult)
            throw AuthError(AuthError::Kind::loginFailed);
        co_return *loginResult;
    }
    QCoro::Task<> logout() override
    {
        ++logouts;
        // As the real one: requests of the session ended are no longer its own.
        SessionNotifications::shared().advanceSessionGeneration();
        co_await QCoro::sleepFor(delay);
        if (logoutFails)
            throw Error(QStringLiteral("The keychain is locked"));
    }
};

inline User testUser(const QString &uuid = QStringLiteral("dev|0001"))
{
    UserModel m;
    m.uuid = uuid;
    m.email = QStringLiteral("ada@example.invalid");
    m.firstName = QStringLiteral("Ada");
    m.lastName = QStringLiteral("Lovelace");
    return User(m);
}

class FakeUsers final : public UserDomainService {
public:
    std::optional<User> user = testUser();
    int reads = 0;
    QCoro::Task<User> currentUser() override
    {
        ++reads;
        co_await QCoro::sleepFor(2ms);
        if (!user)
            throw Error(QStringLiteral("Current user not found in database"));
        co_return *user;
    }
    QCoro::Task<User> fetchUser(bool) override { co_return co_await currentUser(); }
    QCoro::Task<> clearLocalData() override { co_return; }
};

class FakeProfiles final : public ProfileDomainService {
public:
    std::optional<std::optional<QString>> acceptedTerms; // outer empty: the call fails
    int accepts = 0;
    QCoro::Task<Profile> currentProfile() override { co_return Profile{}; }
    QCoro::Task<Profile> fetchProfile(bool) override { co_return Profile{}; }
    QCoro::Task<Profile> acceptTerms() override
    {
        ++accepts;
        co_await QCoro::sleepFor(2ms);
        if (!acceptedTerms)
            throw Error(QStringLiteral("Request failed"));
        Profile p;
        p.model.acceptedTerms = *acceptedTerms;
        co_return p;
    }
};

// The three fakes, handed to the screens as their environment.
struct FakeSessionServices {
    std::shared_ptr<FakeAuthentication> auth = std::make_shared<FakeAuthentication>();
    std::shared_ptr<FakeUsers> users = std::make_shared<FakeUsers>();
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>();
    ViewEnvironment env() const
    {
        ViewEnvironment e;
        e.authentication = auth;
        e.users = users;
        e.profiles = profiles;
        return e;
    }
};

} // namespace qw::test
