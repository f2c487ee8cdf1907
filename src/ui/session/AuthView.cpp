/*
 * Runs the login page: the state class drives the sign-in and the widget mirrors it. A click on
 * the login button starts a coroutine that raises the shared busy flag, awaits the authentication
 * manager and then either stores the new login state in the session model or keeps a failure text.
 * The model's signals come back through changed(), and refresh() then redraws buttons, spinner and
 * notice. Because the redraw hangs on those signals, the failure fields have to be written before
 * the busy flag is switched.
 */
#include "AuthView.h"

#include "ui/kit/AccountButtonStyle.h"
#include "MainStateModel.h"
#include "backend/AuthenticationManager.h"
#include "backend/IdentityProvider.h"
#include "backend/NetworkError.h"
#include "core/Constants.h"
#include "core/Keychain.h"
#include "core/Logging.h"
#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/Spinner.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>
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
    // The height is fixed apart from the pixmap, so the layout around the logo does not move if
    // the image has another size.
    logo->setFixedHeight(100);
    logo->setAlignment(Qt::AlignCenter);
    return logo;
}

AuthViewState::AuthViewState(const SessionEnvironment &env, QObject *parent)
    : QObject(parent), m_mainState(env.mainState), m_auth(env.authentication)
{
    // Without a model nothing is connected: isBusy() stays false, noticeText() stays empty and
    // runLogin() returns at once.
    if (m_mainState) {
        connect(m_mainState, &MainStateModel::busyChanged, this, &AuthViewState::changed);
        // A new state is news again: a later sign-out's reason shows.
        connect(m_mainState, &MainStateModel::authStateChanged, this, [this] {
            m_tried = false;
            emit changed();
        });
    }
}

QString AuthViewState::noticeText() const
{
    // A failed attempt outranks the reason of an earlier sign-out. After a cancelled attempt
    // m_failed is false but m_tried is true, so neither text shows.
    if (m_failed)
        return m_failureText;
    // Once the user signs in again the earlier sign-out is no longer the news.
    if (m_tried || !m_mainState || m_mainState->authState().state != AuthState::Case::loggedOut)
        return QString();
    return signedOutText(m_mainState->authState().error);
}

bool AuthViewState::isBusy() const { return m_mainState && m_mainState->isBusy(); }

void AuthViewState::login() { runLogin(); }

void AuthViewState::cancel() { m_cancel.cancel(); }

// Nobody awaits this task, so it may resume after the page is gone. Start it only while isBusy()
// is false, since a second run would replace the m_cancel of the first; the page keeps to this by
// hiding the login button.
QCoro::Task<> AuthViewState::runLogin()
{
    // Model and page are tracked separately because either can disappear during the wait. The
    // shared pointer copy keeps the manager alive until the coroutine ends.
    QPointer<MainStateModel> mainState(m_mainState);
    QPointer<AuthViewState> self(this);
    const std::shared_ptr<AuthenticationManager> auth = m_auth;
    if (!mainState || !auth)
        co_return;
    // Each attempt gets a fresh token, otherwise one cancelled earlier would end the next attempt
    // too. cancel() acts on the member while the coroutine holds a copy, so this depends on copies
    // sharing one cancelled state.
    m_cancel = CancellationToken();
    const CancellationToken cancel = m_cancel;
    m_failed = false;
    m_tried = true;
    m_failureText.clear();
    // Raised after the old failure is cleared: the signal redraws the page at once, and it must
    // not find the last notice.
    mainState->setBusy(true);
    std::optional<AuthState> result;
    std::exception_ptr failure;
    try {
        result = co_await auth->login(cancel);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // Members may be touched only while `self` is set. A cancelled attempt without a result leaves
    // no notice, but a result that arrives despite a late cancel is still stored below.
    if (self && !result && !cancel.isCancelled()) {
        m_failed = true;
        m_failureText = describeFailure(failure);
        // The page's words in the log too: hosts and statuses only.
        qCWarning(lcAuthView, "Sign-in failed: %s", qUtf8Printable(m_failureText));
    }
    if (mainState) {
        // The result goes in while the busy flag is still up, so the login button does not come
        // back before the route has changed. Lowering the flag last also redraws the page with the
        // failure text set above.
        if (result)
            mainState->setAuthState(*result);
        mainState->setBusy(false);
    }
}

QString AuthViewState::describeFailure(const std::exception_ptr &failure)
{
    const QString again = tr("Please try again.");
    if (!failure)
        return tr("Sign-in did not complete. Please try again.");
    try {
        // Rethrowing is the way to get at the type of a stored exception; the handlers are tried
        // from top to bottom.
        std::rethrow_exception(failure);
    } catch (const AuthError &e) {
        // The wrapped cause says more than the wrapper, so it is described instead, down to the
        // innermost one. An AuthError around a NetworkError gets the network words.
        if (e.cause())
            return describeFailure(e.cause());
        // Both values go into one arg() call, so a "%2" inside the description is not taken for a
        // placeholder.
        return tr("Sign-in did not complete (%1). %2").arg(e.description(), again);
    } catch (const IdentityProviderError &e) {
        using Kind = IdentityProviderError::Kind;
        switch (e.kind()) {
        case Kind::unreachable:
            return tr("%1. Check the network connection; if the address was set in the settings file, check "
                      "[backend] oidc_domain.")
                .arg(e.description());
        case Kind::timedOut: return tr("No answer came back from the browser in time. %1").arg(again);
        case Kind::providerRefused: return tr("%1. %2").arg(e.description(), again);
        case Kind::browserUnavailable: return tr("%1. %2").arg(e.description(), again);
        // These kinds share the sentence after the switch. With no default label, the compiler can
        // warn when a new kind is added.
        case Kind::cancelled:
        case Kind::stateMismatch:
        case Kind::badResponse:
        case Kind::invalidIdToken: break;
        }
        return tr("The sign-in service's answer could not be used (%1). %2").arg(e.description(), again);
    } catch (const NetworkError &e) {
        const QString host = QUrl(config::apiOrigin()).host();
        // A status means the service was reached and refused; without one the connection itself
        // failed, which gets the advice below.
        if (const std::optional<int> status = e.statusCode()) {
            const std::optional<HTTPStatusCode> known = httpStatusCodeFrom(*status);
            // The arg() calls fill the lowest free markers in turn: name and host, then the
            // status, then phrase and advice. Status 403 with the phrase "Forbidden" reads "status
            // 403 Forbidden"; an unknown status such as 599 leaves %4 empty and reads "status
            // 599".
            return tr("The %1 service at %2 refused the sign-in (status %3%4). %5")
                .arg(config::appDisplayName(), host)
                .arg(*status)
                .arg(known ? QStringLiteral(" %1").arg(reasonPhrase(*known)) : QString(), again);
        }
        return tr("The %1 service at %2 cannot be reached (%3). Check the network connection; if the address was "
                  "set in the settings file, check [backend] api_origin.")
            .arg(config::appDisplayName(), host,
                 e.underlyingError() ? e.underlyingError()->description() : e.description());
    } catch (const KeychainError &e) {
        if (e.status() == KeychainStatus::userCanceled)
            return tr("Unlocking the keyring was dismissed, so your sign-in cannot be kept there. Sign in again "
                      "and unlock the keyring when it asks.");
        return tr("Your sign-in cannot be kept: no keyring answered (the Secret Service). Install or start a "
                  "keyring such as GNOME Keyring, KWallet or KeePassXC, then sign in again.");
    } catch (const Error &e) {
        // Has to stay below the specific handlers, or it would catch those derived from Error
        // first.
        return tr("Sign-in did not complete (%1). %2").arg(e.description(), again);
    } catch (const std::exception &) {
    }
    return tr("Sign-in did not complete. Please try again.");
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
    m_failure = kit::plainLabel(QString(), kit::font(kit::TextStyle::body), kit::palette::systemRed(), this);
    m_failure->setObjectName(QStringLiteral("signInFailure"));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignHCenter);
    // Caps the line length, so a long failure text wraps instead of widening the page.
    m_failure->setMaximumWidth(420);
    column->addWidget(m_failure, 0, Qt::AlignHCenter);

    connect(m_login, &QAbstractButton::clicked, &m_state, &AuthViewState::login);
    connect(m_cancelButton, &QAbstractButton::clicked, &m_state, &AuthViewState::cancel);
    connect(&m_state, &AuthViewState::changed, this, &AuthView::refresh);
    // No signal has been sent yet, so the first visibility of buttons, spinner and notice is set
    // by hand.
    refresh();
}

void AuthView::refresh()
{
    const bool busy = m_state.isBusy();
    // The login button and the spinner with "Cancel" exclude each other, which also prevents a
    // second sign-in by click.
    m_login->setVisible(!busy);
    m_spinner->setVisible(busy);
    m_cancelButton->setVisible(busy);
    const QString notice = m_state.noticeText();
    m_failure->setText(notice);
    m_failure->setAccessibleName(notice);
    m_failure->setVisible(!busy && !notice.isEmpty());
}

} // namespace qw
