#include "AuthState.h"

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
    return QString();
}

SessionNotifications &SessionNotifications::shared()
{
    static SessionNotifications *instance = new SessionNotifications; // lives as long as the process
    return *instance;
}

void SessionNotifications::post(const QString &name) { emit posted(name); }

void SessionNotifications::postTokenRefreshFailed(quint64 sessionGeneration)
{
    emit posted(tokenRefreshFailedNotification());
    emit tokenRefreshFailed(sessionGeneration);
}

const QString &tokenRefreshFailedNotification()
{
    static const QString name = QStringLiteral("tokenRefreshFailed");
    return name;
}

} // namespace qw
