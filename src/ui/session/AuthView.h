#pragma once

#include "core/Async.h"
#include "SessionEnvironment.h"

#include <QCoroTask>
#include <QObject>
#include <QWidget>

#include <exception>

class QLabel;

namespace qw {

class AccountButton;
class MainStateModel;

namespace kit {
class Spinner;
}

// The login page's logic: one sign-in at a time through the authentication manager, with
// the shared busy flag raised while it runs. A failed sign-in leaves the login state alone
// and is remembered (for the page's notice) until the next attempt; a cancelled one is not.
class AuthViewState : public QObject {
    Q_OBJECT
public:
    explicit AuthViewState(const SessionEnvironment &env, QObject *parent = nullptr);

    void login();
    // Gives up waiting for the browser.
    void cancel();
    bool hasFailed() const { return m_failed; }
    // What failed and where, in the user's words (hosts and statuses; never a token or a code).
    const QString &failureText() const { return m_failureText; }
    // What the page tells under its button: the last attempt's failure, else why the session
    // ended without the user asking ("You were signed out because …"); empty when nothing is.
    QString noticeText() const;
    bool isBusy() const;

    // The words for a failed sign-in: the sign-in service out of reach at its address, the
    // backend's refusal with its status, no keyring; never only "try again".
    static QString describeFailure(const std::exception_ptr &failure);

signals:
    void changed();

private:
    QCoro::Task<> runLogin();

    MainStateModel *m_mainState;
    std::shared_ptr<AuthenticationManager> m_auth;
    CancellationToken m_cancel;
    bool m_failed = false;
    bool m_tried = false;
    QString m_failureText;
};

// The page shown while nobody is signed in: the large logo and "Log me in"; while a sign-in
// runs a spinner and "Cancel" in its place; after a failure a short notice under the button.
class AuthView : public QWidget {
    Q_OBJECT
public:
    explicit AuthView(const SessionEnvironment &env, QWidget *parent = nullptr);

    AuthViewState &state() { return m_state; }
    AccountButton *loginButton() const { return m_login; }
    AccountButton *cancelButton() const { return m_cancelButton; }
    QLabel *failureLabel() const { return m_failure; }

private:
    void refresh();

    AuthViewState m_state;
    AccountButton *m_login = nullptr;
    AccountButton *m_cancelButton = nullptr;
    kit::Spinner *m_spinner = nullptr;
    QLabel *m_failure = nullptr;
};

// The "large_logo" image, 100 points high, as the splash and login pages show it.
QWidget *makeLargeLogo(QWidget *parent);

} // namespace qw
