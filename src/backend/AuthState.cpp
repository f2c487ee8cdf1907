/*
 * Turns failures of a session into words for the user and passes them on. `signOutReason` picks a
 * clause by the type of the exception, `signedOutBecause` sets it in a full sentence carried as
 * the cause of an `AuthError`, and `signedOutText` takes that sentence out again.
 * `SessionNotifications` sends such a reason by signal, with the generation it belongs to.
 */
#include "AuthState.h"

#include "IdentityProvider.h"
#include "NetworkError.h"
#include "core/Constants.h"
#include "core/Keychain.h"

#include <QUrl>

namespace qw {

QString AuthError::describe(Kind kind)
{
    switch (kind) {
    case Kind::missingLocalId: return QStringLiteral("Local user ID is missing");
    case Kind::currentUserNotFound: return QStringLiteral("Current user not found in database");
    case Kind::missingTokenEmail: return QStringLiteral("Email not found in authentication token");
    case Kind::tokenRefreshFailed: return QStringLiteral("Failed to refresh authentication token");
    case Kind::noRefreshTokenAvailable: return QStringLiteral("No refresh token available for authentication renewal");
    case Kind::tokenExpired: return QStringLiteral("Authentication token has expired");
    case Kind::unauthorizedAccess: return QStringLiteral("Unauthorized access - authentication required");
    case Kind::loginFailed: return QStringLiteral("Login failed");
    }
    // Reached only by a value outside the enum. Without a default label, a compiler can warn when
    // a new kind lacks its text.
    return QString();
}

SessionNotifications &SessionNotifications::shared()
{
    static SessionNotifications *instance = new SessionNotifications; // lives as long as the process
    return *instance;
}

void SessionNotifications::post(const QString &name) { emit posted(name); }

void SessionNotifications::postTokenRefreshFailed(quint64 sessionGeneration, const QString &reason)
{
    // Directly connected listeners of `posted` have run before those of `tokenRefreshFailed` are
    // called.
    emit posted(tokenRefreshFailedNotification());
    emit tokenRefreshFailed(sessionGeneration, reason);
}

const QString &tokenRefreshFailedNotification()
{
    static const QString name = QStringLiteral("tokenRefreshFailed");
    return name;
}

namespace {
// "The identity provider refused the request (400, invalid_grant)" -> "400, invalid_grant".
QString inParentheses(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    // From the first "(" to the last ")", so inner pairs stay whole: "a (b (c))" gives "b (c)".
    // Text without such a pair comes back unchanged.
    return open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : text;
}

QString statusText(int status)
{
    const std::optional<HTTPStatusCode> known = httpStatusCodeFrom(status);
    return known ? QStringLiteral("%1 %2").arg(status).arg(reasonPhrase(*known)) : QString::number(status);
}
} // namespace

QString signOutReason(const std::exception &failure, SignOutStep step)
{
    // A cast that doesn't fit gives null and falls through to the next type. The plain `Error`
    // test has to stay last, since it would also take every `AuthError`.
    if (const auto *e = dynamic_cast<const IdentityProviderError *>(&failure)) {
        if (e->kind() == IdentityProviderError::Kind::providerRefused)
            return QStringLiteral("the sign-in service refused to renew your sign-in (%1)")
                .arg(inParentheses(e->description()));
        return QStringLiteral("the sign-in service's answer to renewing your sign-in could not be used (%1)")
            .arg(e->description());
    }
    if (const auto *e = dynamic_cast<const NetworkError *>(&failure)) {
        // Used only when there is no status; the underlying error's words are preferred.
        const QString why = e->underlyingError() ? e->underlyingError()->description() : e->description();
        // With a status the service did answer, so `step` plays no part here.
        if (const std::optional<int> status = e->statusCode()) {
            if (e->isAuthenticationError())
                return QStringLiteral("the %1 service refused your sign-in (status %2)")
                    .arg(config::appDisplayName(), statusText(*status));
            return QStringLiteral("the %1 service answered with status %2 when your sign-in was checked")
                .arg(config::appDisplayName(), statusText(*status));
        }
        // Without an answer, `step` decides which host is named: the API's for a check, the
        // identity provider's for a renewal.
        if (step == SignOutStep::check)
            return QStringLiteral("the %1 service at %2 could not be reached to check your sign-in (%3)")
                .arg(config::appDisplayName(), QUrl(config::apiOrigin()).host(), why);
        return QStringLiteral("the sign-in service at %1 could not be reached to renew your sign-in (%2)")
            .arg(QUrl(config::oidcDomain()).host(), why);
    }
    if (const auto *e = dynamic_cast<const AuthError *>(&failure)) {
        if (e->kind() == AuthError::Kind::noRefreshTokenAvailable)
            return QStringLiteral("no renewal was stored with your sign-in");
        return QStringLiteral("the sign-in service had refused to renew your sign-in");
    }
    if (const auto *e = dynamic_cast<const KeychainError *>(&failure)) {
        if (e->status() == KeychainStatus::userCanceled)
            return QStringLiteral("unlocking the keyring was dismissed, and your sign-in is kept there");
        return QStringLiteral("your sign-in could not be read from or kept in the keyring");
    }
    if (const auto *e = dynamic_cast<const Error *>(&failure))
        return e->description();
    // Exceptions from outside the `Error` family get this general clause; their own text isn't
    // shown.
    return QStringLiteral("your sign-in could not be renewed");
}

std::shared_ptr<const Error> signedOutBecause(const QString &reason)
{
    // `reason` has to be a clause without a final full stop: "no renewal was stored with your
    // sign-in" gives "You were signed out because no renewal was stored with your sign-in. Sign in
    // again to go on."
    const auto cause = std::make_exception_ptr(
        Error(QStringLiteral("You were signed out because %1. Sign in again to go on.").arg(reason)));
    return std::make_shared<AuthError>(AuthError::Kind::tokenRefreshFailed, cause);
}

QString signedOutText(const std::shared_ptr<const Error> &reason)
{
    const auto *error = dynamic_cast<const AuthError *>(reason.get());
    // A null `reason` ends here too, as its cast gives null. The cause is tested because
    // rethrowing a null pointer is undefined.
    if (!error || error->kind() != AuthError::Kind::tokenRefreshFailed || !error->cause())
        return QString();
    try {
        // An exception pointer can be read only by throwing it again; both handlers keep the throw
        // inside this function.
        std::rethrow_exception(error->cause());
    } catch (const Error &e) {
        return e.description();
    } catch (...) {
    }
    return QString();
}

} // namespace qw
