#pragma once

#include "MainStateModel.h"
#include "SessionEnvironment.h"

#include <QCoroTask>
#include <QObject>

namespace qw {

// What the main window shows for a login state (the progress flag only counts while the
// terms are to be accepted).
enum class MainRoute { splash, login, termsProgress, terms, dashboard };
MainRoute routeFor(const AuthState &state, bool showProgress);

// The main view's logic without its widgets: it owns the session's MainStateModel and runs
// the flows that change it from the main window (accepting and declining the terms, the
// forced sign-out after a refused token). Each flow is a task nobody waits for; it writes
// its result when it ends and does nothing once this object is gone.
class MainViewState : public QObject {
    Q_OBJECT
public:
    // `env` gives the authentication manager and the user and profile services; environment()
    // adds this object's own model as `mainState`.
    explicit MainViewState(ViewEnvironment env, QObject *parent = nullptr);

    MainStateModel &mainState() { return m_mainState; }
    // The environment handed to every routed screen.
    const SessionEnvironment &environment() const { return m_env; }

    MainRoute route() const { return routeFor(m_mainState.authState(), m_showProgress); }
    bool shouldShowProgressView() const { return m_showProgress; }
    bool isAlertPresented() const { return m_alertPresented; }
    // The bundled terms, read anew each time they are shown; "n/a" when missing.
    static QString termsText();

    void acceptTerms();
    void declineTerms();
    // The alert's "OK": dismisses it and declines.
    void confirmAlert();
    void dismissAlert();
    // A refused renewal (SessionNotifications): signs out and tells why on the login page.
    void handleTokenRefreshFailed(quint64 sessionGeneration, const QString &reason);

signals:
    void changed(); // route, progress or alert

private:
    QCoro::Task<> runAcceptTerms();
    QCoro::Task<> runDeclineTerms();
    QCoro::Task<> runTokenRefreshFailed(quint64 sessionGeneration, QString reason);
    void setProgress(bool value);
    // The reason of a sign-out the user did not ask for, once in the log as the page says it.
    void logSignOutReason();

    MainStateModel m_mainState;
    SessionEnvironment m_env;
    bool m_showProgress = false;
    bool m_alertPresented = false;
    std::shared_ptr<const Error> m_loggedReason;
};

// Signs out through `auth`; a failed step is logged as a warning and the sign-out counts as
// done all the same (the login page follows).
QCoro::Task<> signOutLoggingFailure(std::shared_ptr<AuthenticationManager> auth);

} // namespace qw
