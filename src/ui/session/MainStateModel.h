#pragma once

#include "backend/AuthState.h"

#include <QObject>
#include <QString>

namespace qw {

// The main window's session: the login state the routing follows and the login page's busy
// flag. Owned by the main view, handed to every screen; main thread only. Every assignment is
// announced, also when the value does not change.
class MainStateModel : public QObject {
    Q_OBJECT
public:
    explicit MainStateModel(QObject *parent = nullptr) : QObject(parent) {}

    bool isBusy() const { return m_isBusy; }
    const AuthState &authState() const { return m_authState; }

    void setBusy(bool busy)
    {
        m_isBusy = busy;
        emit busyChanged(busy);
    }
    void setAuthState(AuthState state)
    {
        m_authState = std::move(state);
        emit authStateChanged();
    }

signals:
    void busyChanged(bool busy);
    void authStateChanged();

private:
    bool m_isBusy = false;
    AuthState m_authState = AuthState::undetermined();
};

// The state's case name; `loggedOut` with its error or "nil" in parentheses.
QString describeAuthState(const AuthState &state);

} // namespace qw
