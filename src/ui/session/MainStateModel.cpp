/*
 * Turns a login state into the short text that the splash screen writes to its debug log after
 * validating the session.
 */
#include "MainStateModel.h"

namespace qw {

QString describeAuthState(const AuthState &state)
{
    switch (state.state) {
    case AuthState::Case::loggedIn: return QStringLiteral("loggedIn");
    case AuthState::Case::acceptTerms: return QStringLiteral("acceptTerms");
    case AuthState::Case::undetermined: return QStringLiteral("undetermined");
    case AuthState::Case::loggedOut:
        return QStringLiteral("loggedOut(%1)").arg(state.error ? state.error->description() : QStringLiteral("nil"));
    }
    // Reached only for a value outside the listed cases.
    return QString();
}

} // namespace qw
