#pragma once

// The identity provider's side of the user as the services see it, in memory, for the tests.
#include "backend/IdentityProvider.h"
#include "backend/UserNetworkService.h"

#include <QCoroTimer>

#include <chrono>

namespace qw::test {

class FakeUserNetwork final : public UserNetworkService {
public:
    // What every call answers (a sign-in, the user read, renewed credentials).
    UserAPIResponse record;
    // Sign-ins, counted, take `loginDelay`; with `loginFails`, or with `waitForCancel` once
    // cancelled, they fail as a cancelled sign-in.
    bool loginFails = false;
    bool waitForCancel = false;
    std::chrono::milliseconds loginDelay{0};
    int logins = 0;
    // Sign-outs, counted, take `logoutDelay`, then fail while `logoutFails` is set.
    bool logoutFails = false;
    std::chrono::milliseconds logoutDelay{0};
    int logouts = 0;

    QCoro::Task<UserAPIResponse> login(CancellationToken cancel) override
    {
        ++logins;
        if (loginDelay.count() > 0)
            co_await QCoro::sleepFor(loginDelay);
        while (waitForCancel && !cancel.isCancelled())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (waitForCancel || loginFails)
            throw IdentityProviderError(IdentityProviderError::Kind::cancelled,
                                        QStringLiteral("The sign-in was cancelled"));
        co_return UserAPIResponse(record); // a copy: QCoro's Task moves a co_returned lvalue
    }
    QCoro::Task<> logout() override
    {
        ++logouts;
        if (logoutDelay.count() > 0)
            co_await QCoro::sleepFor(logoutDelay);
        if (logoutFails)
            throw UserNetworkServiceError(UserNetworkServiceError::Kind::missingUserInfo);
    }
    QCoro::Task<UserAPIResponse> getUser() override { co_return UserAPIResponse(record); }
    QCoro::Task<UserAPIResponse> refreshCredentials() override { co_return UserAPIResponse(record); }
};

} // namespace qw::test
