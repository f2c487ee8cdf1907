/*
 * Shows a logo and spinner while the stored session is checked. Being shown starts a coroutine
 * that awaits the authentication manager and writes its answer to the session model, from which
 * the next screen follows.
 */
#include "SplashView.h"

#include "AuthView.h"
#include "MainStateModel.h"
#include "backend/AuthenticationManager.h"
#include "core/Logging.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Style.h"

#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qw {

QW_LOGGING_CATEGORY(lcSplashView, "SplashView")

SplashView::SplashView(const SessionEnvironment &env, QWidget *parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("SplashView"));
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(kit::defaultSpacing);
    column->addWidget(makeLargeLogo(this), 0, Qt::AlignHCenter);
    auto *spinner = new kit::Spinner(20, this);
    spinner->setAccessibleName(tr("Loading..."));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
}

void SplashView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // must not start another validation.
    if (!event->spontaneous())
        validateSession(m_env.mainState, m_env.authentication);
}

QCoro::Task<> SplashView::validateSession(MainStateModel *mainState, std::shared_ptr<AuthenticationManager> auth)
{
    // Being static, the task does not depend on the view, which may be replaced during the wait;
    // the model is checked again before the result is written.
    QPointer<MainStateModel> state(mainState);
    if (!auth)
        co_return;
    const AuthState result = co_await auth->validateSession();
    qCDebug(lcSplashView, "Session validation result: %s", qPrintable(describeAuthState(result)));
    if (state)
        state->setAuthState(result);
}

} // namespace qw
