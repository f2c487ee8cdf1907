/*
 * Decides which screen the session calls for and runs the flows that move it on. Accepting the
 * terms, declining them and a refused token renewal each start a coroutine that awaits a service
 * and writes the outcome to the session model. The model's signal is passed on as changed(), from
 * which the window reads the route again. After each wait the coroutines check that this object
 * still exists before they touch its members.
 */
#include "MainViewState.h"

#include "backend/AuthenticationManager.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QPointer>

namespace qw {

QW_LOGGING_CATEGORY(lcMainView, "MainView")

MainRoute routeFor(const AuthState &state, bool showProgress)
{
    switch (state.state) {
    case AuthState::Case::loggedIn: return MainRoute::dashboard;
    // The flag matters in this case alone, so raising it while logged out or logged in does not
    // change the screen.
    case AuthState::Case::acceptTerms: return showProgress ? MainRoute::termsProgress : MainRoute::terms;
    case AuthState::Case::undetermined: return MainRoute::splash;
    case AuthState::Case::loggedOut: return MainRoute::login;
    }
    return MainRoute::splash;
}

// Takes the manager by value so that it stays alive while the coroutine is suspended.
QCoro::Task<> signOutLoggingFailure(std::shared_ptr<AuthenticationManager> auth)
{
    try {
        if (auth)
            co_await auth->logout();
    } catch (const std::exception &e) {
        qCWarning(lcMainView, "Sign-out did not complete: %s", e.what());
    }
}

MainViewState::MainViewState(ViewEnvironment env, QObject *parent) : QObject(parent), m_env{std::move(env)}
{
    // The environment points at this object's own model, so screens must not use it after this
    // object is destroyed.
    m_env.mainState = &m_mainState;
    connect(&m_mainState, &MainStateModel::authStateChanged, this, &MainViewState::logSignOutReason);
    connect(&m_mainState, &MainStateModel::authStateChanged, this, &MainViewState::changed);
    connect(&SessionNotifications::shared(), &SessionNotifications::tokenRefreshFailed, this,
            &MainViewState::handleTokenRefreshFailed);
}

QString MainViewState::termsText()
{
    return readResourceText(QStringLiteral("terms_and_conditions"), QStringLiteral("md"));
}

void MainViewState::setProgress(bool value)
{
    m_showProgress = value;
    emit changed();
}

void MainViewState::acceptTerms() { runAcceptTerms(); }
void MainViewState::declineTerms() { runDeclineTerms(); }
void MainViewState::handleTokenRefreshFailed(quint64 sessionGeneration, const QString &reason)
{
    runTokenRefreshFailed(sessionGeneration, reason);
}

void MainViewState::logSignOutReason()
{
    const AuthState &state = m_mainState.authState();
    // Compares the pointers, not the texts: assigning the same error object again is announced
    // again but logged once.
    if (state.state != AuthState::Case::loggedOut || !state.error || state.error == m_loggedReason)
        return;
    m_loggedReason = state.error;
    const QString told = signedOutText(state.error);
    if (!told.isEmpty())
        qCWarning(lcMainView, "%s", qUtf8Printable(told));
}

void MainViewState::dismissAlert()
{
    m_alertPresented = false;
    emit changed();
}

void MainViewState::confirmAlert()
{
    dismissAlert();
    declineTerms();
}

QCoro::Task<> MainViewState::runAcceptTerms()
{
    QPointer<MainViewState> self(this);
    const std::shared_ptr<UserDomainService> users = m_env.users;
    const std::shared_ptr<ProfileDomainService> profiles = m_env.profiles;
    setProgress(true);
    std::optional<AuthState> next;
    try {
        if (!users || !profiles)
            throw Error(QStringLiteral("No user or profile service"));
        const User user = co_await users->currentUser();
        const Profile profile = co_await profiles->acceptTerms();
        const QString digest = sha512Hex(user.model.uuid);
        // The stored value must equal the digest of this user's uuid. A missing value, or one made
        // from another uuid, leads back to the terms without an alert.
        next = profile.model.acceptedTerms && *profile.model.acceptedTerms == digest ? AuthState::loggedIn()
                                                                                     : AuthState::acceptTerms();
    } catch (const std::exception &) {
        // Shown as the alert; the reason itself is not reported.
    }
    if (!self)
        co_return;
    // The state is written while progress is still on, so acceptance goes from the indicator
    // straight to the dashboard. Otherwise the terms would flash up in between.
    if (next)
        m_mainState.setAuthState(*next);
    else
        m_alertPresented = true;
    setProgress(false);
}

QCoro::Task<> MainViewState::runDeclineTerms()
{
    QPointer<MainViewState> self(this);
    setProgress(true);
    co_await signOutLoggingFailure(m_env.authentication);
    if (!self)
        co_return;
    // Runs even if the logout failed, as the helper only logs that. Progress drops afterwards, so
    // the terms do not reappear first.
    m_mainState.setAuthState(AuthState::loggedOut());
    setProgress(false);
}

// The reason is taken by value because the caller's reference may be gone when the coroutine
// resumes.
QCoro::Task<> MainViewState::runTokenRefreshFailed(quint64 sessionGeneration, QString reason)
{
    QPointer<MainViewState> self(this);
    const std::shared_ptr<AuthenticationManager> auth = m_env.authentication;
    // Stays true without a manager or after an exception, so the user is signed out then too. Only
    // an answer of false leaves the session as it is.
    bool ended = true;
    try {
        if (auth)
            ended = co_await auth->endRefusedSession(sessionGeneration);
    } catch (const std::exception &e) {
        qCWarning(lcMainView, "Sign-out did not complete: %s", e.what());
    }
    if (!self || !ended)
        co_return;
    m_mainState.setAuthState(AuthState::loggedOut(
        signedOutBecause(reason.isEmpty() ? QStringLiteral("your sign-in could not be renewed") : reason)));
}

} // namespace qw
