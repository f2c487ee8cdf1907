#pragma once

// The session's authentication in memory, for the tests and the gallery.
#include "backend/AuthenticationManager.h"
#include "support/CallGate.h"

#include <QCoroTimer>

#include <chrono>
#include <exception>
#include <optional>

namespace qw::test {

// Each call takes `delay` of event loop (a few milliseconds by default), so that flows can be
// seen while they run; validations wait at `gate` while it is held.
class FakeAuthentication final : public AuthenticationManager {
public:
    AuthState validateResult = AuthState::loggedOut();
    std::optional<AuthState> loginResult = AuthState::acceptTerms(); // none: the sign-in fails
    std::exception_ptr loginFailure; // what a failed sign-in throws; none: AuthError loginFailed
    bool logoutFails = false;
    bool waitForCancel = false;
    bool waitingForCancel = false; // a login is in its wait for the cancel
    std::chrono::milliseconds delay{5};
    CallGate gate;
    int validations = 0, logins = 0, logouts = 0;

    QCoro::Task<AuthState> validateSession() override
    {
        ++validations;
        co_await gate.pass();
        co_await pause();
        co_return AuthState(validateResult); // a copy: QCoro's Task moves a co_returned lvalue
    }
    QCoro::Task<AuthState> login(CancellationToken cancel) override
    {
        ++logins;
        co_await pause();
        while (waitForCancel && !cancel.isCancelled()) {
            waitingForCancel = true;
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        if (cancel.isCancelled() || !loginResult) {
            if (loginFailure)
                std::rethrow_exception(loginFailure);
            throw AuthError(AuthError::Kind::loginFailed);
        }
        co_return AuthState(*loginResult);
    }
    QCoro::Task<> logout() override
    {
        ++logouts;
        // As the real one: requests of the session ended are no longer its own.
        SessionNotifications::shared().advanceSessionGeneration();
        co_await pause();
        if (logoutFails)
            throw Error(QStringLiteral("The keychain is locked"));
    }

private:
    QCoro::Task<> pause()
    {
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
    }
};

} // namespace qw::test
