#pragma once

#include "SessionEnvironment.h"

#include <QCoroTask>
#include <QWidget>

namespace qw {

// Shown while the login state is undetermined: the large logo and a spinner. Each time it
// comes on screen it validates the stored sign-in and stores the result as the login state.
class SplashView : public QWidget {
    Q_OBJECT
public:
    explicit SplashView(const SessionEnvironment &env, QWidget *parent = nullptr);

    // The validation task, also run on its own by tests.
    static QCoro::Task<> validateSession(MainStateModel *mainState, std::shared_ptr<AuthenticationManager> auth);

protected:
    void showEvent(QShowEvent *event) override;

private:
    SessionEnvironment m_env;
};

} // namespace qw
