#pragma once

#include "core/Error.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <variant>

namespace qw {

class AuthError : public Error {
public:
    enum class Kind {
        missingLocalId,
        currentUserNotFound,
        missingTokenEmail,
        tokenRefreshFailed,
        noRefreshTokenAvailable,
        tokenExpired,
        unauthorizedAccess,
        loginFailed
    };
    explicit AuthError(Kind kind, std::exception_ptr cause = nullptr)
        : Error(describe(kind)), m_kind(kind), m_cause(std::move(cause))
    {}
    Kind kind() const { return m_kind; }
    // What made it fail, when another error did (the sign-in's own failure), for the page to tell.
    const std::exception_ptr &cause() const { return m_cause; }
    bool operator==(const AuthError &other) const { return m_kind == other.m_kind; }
    static QString describe(Kind kind);

private:
    Kind m_kind;
    std::exception_ptr m_cause;
};

inline size_t qHash(const AuthError &error, size_t seed = 0) { return ::qHash(static_cast<int>(error.kind()), seed); }

// The session state the main state model holds.
struct AuthState {
    enum class Case { loggedOut, loggedIn, acceptTerms, undetermined };
    Case state = Case::undetermined;
    std::shared_ptr<const Error> error; // loggedOut only: the reason to show

    static AuthState loggedOut(std::shared_ptr<const Error> reason = nullptr)
    {
        return {Case::loggedOut, std::move(reason)};
    }
    static AuthState loggedIn() { return {Case::loggedIn, nullptr}; }
    static AuthState acceptTerms() { return {Case::acceptTerms, nullptr}; }
    static AuthState undetermined() { return {Case::undetermined, nullptr}; }
};

struct AuthorizationDetails {
    QString email;
    QString uid;
};

// Process-wide notification centre for the session: the HTTP client posts, the main view listens.
class SessionNotifications : public QObject {
    Q_OBJECT
public:
    static SessionNotifications &shared();
    // Main thread; without object or user information.
    void post(const QString &name);

    // Which sign-in the stored credentials belong to: advanced whenever they are replaced or
    // cleared, so a refusal can be told apart from one of an earlier session. In memory only.
    quint64 sessionGeneration() const { return m_generation; }
    void advanceSessionGeneration() { ++m_generation; }
    // Posts "tokenRefreshFailed" for the session a refused request was sent in, with why
    // (signOutReason).
    void postTokenRefreshFailed(quint64 sessionGeneration, const QString &reason = QString());

signals:
    void posted(const QString &name);
    void tokenRefreshFailed(quint64 sessionGeneration, const QString &reason);

private:
    quint64 m_generation = 0;
};

const QString &tokenRefreshFailedNotification(); // "tokenRefreshFailed"

// Why a session ended without the user asking (a renewal refused or out of reach, the keyring),
// in words that finish "You were signed out because …": hosts and statuses, never a token.
enum class SignOutStep { renewal, check };
QString signOutReason(const std::exception &failure, SignOutStep step = SignOutStep::renewal);
// The `loggedOut` reason the login page tells: `tokenRefreshFailed`, caused by an error whose
// description is "You were signed out because <reason>. Sign in again to go on."
std::shared_ptr<const Error> signedOutBecause(const QString &reason);
// That text, when `reason` is such a reason; empty otherwise.
QString signedOutText(const std::shared_ptr<const Error> &reason);

} // namespace qw
