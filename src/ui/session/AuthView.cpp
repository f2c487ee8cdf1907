#include "AuthView.h"

#include "ui/kit/AccountButtonStyle.h"
#include "MainStateModel.h"
#include "backend/AuthenticationManager.h"
#include "core/Logging.h"
#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/Spinner.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qw {

QW_LOGGING_CATEGORY(lcAuthView, "AuthView")

QWidget *makeLargeLogo(QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("largeLogo"));
    logo->setAccessibleName(QStringLiteral("QuillderWaven"));
    const QPixmap pixmap = kit::image(QStringLiteral("large_logo"), QSizeF(400, 100), logo->devicePixelRatioF());
    logo->setPixmap(pixmap);
    logo->setFixedHeight(100);
    logo->setAlignment(Qt::AlignCenter);
    return logo;
}

AuthViewState::AuthViewState(const SessionEnvironment &env, QObject *parent)
    : QObject(parent), m_mainState(env.mainState), m_auth(env.authentication)
{
    if (m_mainState)
        connect(m_mainState, &MainStateModel::busyChanged, this, &AuthViewState::changed);
}

bool AuthViewState::isBusy() const { return m_mainState && m_mainState->isBusy(); }

void AuthViewState::login() { runLogin(); }

void AuthViewState::cancel() { m_cancel.cancel(); }

QCoro::Task<> AuthViewState::runLogin()
{
    QPointer<MainStateModel> mainState(m_mainState);
    QPointer<AuthViewState> self(this);
    const std::shared_ptr<AuthenticationManager> auth = m_auth;
    if (!mainState || !auth)
        co_return;
    m_cancel = CancellationToken();
    const CancellationToken cancel = m_cancel;
    m_failed = false;
    mainState->setBusy(true);
    std::optional<AuthState> result;
    try {
        result = co_await auth->login(cancel);
    } catch (const std::exception &e) {
        qCDebug(lcAuthView, "Login failed: %s", e.what());
    }
    if (self && !result && !cancel.isCancelled())
        m_failed = true;
    if (mainState) {
        if (result)
            mainState->setAuthState(*result);
        mainState->setBusy(false);
    }
}

AuthView::AuthView(const SessionEnvironment &env, QWidget *parent) : QWidget(parent), m_state(env)
{
    setObjectName(QStringLiteral("AuthView"));
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(kit::defaultSpacing);
    column->addWidget(makeLargeLogo(this), 0, Qt::AlignHCenter);

    m_login = new AccountButton(tr("Log me in"), AccountButtonStyle::outlined(), this);
    column->addWidget(m_login, 0, Qt::AlignHCenter);
    m_spinner = new kit::Spinner(20, this);
    m_spinner->setAccessibleName(tr("Signing in"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_cancelButton = new AccountButton(tr("Cancel"), AccountButtonStyle::outlined(), this);
    column->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    m_failure = kit::plainLabel(tr("Sign-in did not complete. Please try again."), kit::font(kit::TextStyle::body),
                                kit::palette::systemRed(), this);
    column->addWidget(m_failure, 0, Qt::AlignHCenter);

    connect(m_login, &QAbstractButton::clicked, &m_state, &AuthViewState::login);
    connect(m_cancelButton, &QAbstractButton::clicked, &m_state, &AuthViewState::cancel);
    connect(&m_state, &AuthViewState::changed, this, &AuthView::refresh);
    refresh();
}

void AuthView::refresh()
{
    const bool busy = m_state.isBusy();
    m_login->setVisible(!busy);
    m_spinner->setVisible(busy);
    m_cancelButton->setVisible(busy);
    m_failure->setVisible(!busy && m_state.hasFailed());
}

} // namespace qw
