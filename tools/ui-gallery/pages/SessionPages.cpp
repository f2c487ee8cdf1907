// The main window's session screens: splash, login, terms and account.
#include "Gallery.h"
#include "backend/AuthenticationManager.h"
#include "backend/IdentityProvider.h"
#include "backend/NetworkError.h"
#include "core/Async.h"
#include "core/Keychain.h"
#include "support/FakeAuthentication.h"
#include "support/FakeUsers.h"
#include "ui/dashboard/DashboardContentAreaView.h"
#include "ui/kit/Palette.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/pages/AccountView.h"
#include "ui/session/AboutWindow.h"
#include "ui/session/AuthView.h"
#include "ui/session/MainViewState.h"
#include "ui/session/SplashView.h"
#include "ui/session/TermsAndConditionsView.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace qw;
using namespace std::chrono_literals;

std::exception_ptr providerOutOfReach()
{
    // Two layers, as a cause inside a failure: the outer AuthError says that the login failed and
    // carries the provider's error, with its message, as an exception pointer. Nothing is thrown
    // here.
    return std::make_exception_ptr(AuthError(
        AuthError::Kind::loginFailed,
        std::make_exception_ptr(IdentityProviderError(
            IdentityProviderError::Kind::unreachable,
            QStringLiteral("The sign-in service at login.example.org cannot be reached: Host login.example.org not "
                           "found")))));
}

// A window-sized host that owns the session state its screen reads.
template<typename Build>
std::unique_ptr<QWidget> hosted(Build build, AuthState state = AuthState::loggedOut(), QSize size = QSize(900, 600),
                                std::exception_ptr failure = nullptr)
{
    // Everything a screen needs hangs on this widget: the session state and the screen are its
    // children and go with it. The build function is a template parameter, so each page can pass a
    // lambda that returns its own view type.
    auto host = std::make_unique<QWidget>();
    host->resize(size);
    // A validation that lasts until its picture goes (the splash stays), and a sign-in that fails
    // at once, for `failure`'s reason.
    auto authentication = std::make_shared<test::FakeAuthentication>();
    authentication->delay = std::chrono::milliseconds(0);
    // The gate is opened again only by the handler for the host's destruction below. That handler
    // holds its own reference to the authentication, so the object is still there when the timer
    // fires after the host has gone.
    authentication->gate.held = true;
    // With no result stored, a login has nothing to succeed with. The failure may be null: pages
    // that pass none, such as the plain failed one, give no reason.
    authentication->loginResult.reset();
    authentication->loginFailure = failure;
    // A validation still waiting holds the service and its caller: it ends with the host, from
    // the event loop, once the host is gone.
    QObject::connect(host.get(), &QObject::destroyed,
                     [authentication] { QTimer::singleShot(0, [authentication] { authentication->gate.release(); }); });
    auto users = std::make_shared<test::FakeUsers>();
    users->user = test::testUser();
    ViewEnvironment env;
    env.authentication = authentication;
    env.users = users;
    auto *main = new MainViewState(env, host.get());
    // Set before the screen is built, so that its constructor already finds the intended state.
    main->mainState().setAuthState(state);
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the screen to the host's layout, which has no margins, lets it fill the whole host.
    layout->addWidget(build(*main, host.get()));
    return host;
}

// Carries the reason through hosted into the fake authentication, where the login started by the
// view meets it. States made this way differ only in that reason.
std::unique_ptr<QWidget> failedFor(std::exception_ptr failure)
{
    return hosted(
        [](MainViewState &m, QWidget *p) {
            auto *view = new AuthView(m.environment(), p);
            // Starts the sign-in without a click, so the failure appears by itself.
            view->state().login();
            return view;
        },
        AuthState::loggedOut(), QSize(900, 600), std::move(failure));
}

// The undetermined state means that no answer about the session exists yet, and the closed gate in
// hosted keeps one from arriving.
const gallery::Registration splash(QStringLiteral("session-splash"),
                                   {{QStringLiteral("validating"), [] {
                                         return hosted([](MainViewState &m,
                                                          QWidget *p) { return new SplashView(m.environment(), p); },
                                                       AuthState::undetermined());
                                     }}});

// The idle state uses hosted's defaults: logged out, 900 by 600, no failure. The last three states
// each give a different cause: a provider error nested in a login error, an HTTP 503 with an empty
// body, and a keychain that failed to save.
const gallery::Registration
    login(QStringLiteral("session-login"),
          {{QStringLiteral("idle"),
            [] { return hosted([](MainViewState &m, QWidget *p) { return new AuthView(m.environment(), p); }); }},
           {QStringLiteral("busy"),
            [] {
                return hosted([](MainViewState &m, QWidget *p) {
                    // The flag is set by hand because a login against this fake ends at once and
                    // would not stay busy long enough to be seen.
                    m.mainState().setBusy(true);
                    return new AuthView(m.environment(), p);
                });
            }},
           {QStringLiteral("failed"),
            [] {
                return hosted([](MainViewState &m, QWidget *p) {
                    auto *view = new AuthView(m.environment(), p);
                    view->state().login();
                    return view;
                });
            }},
           {QStringLiteral("failed-provider-out-of-reach"), [] { return failedFor(providerOutOfReach()); }},
           {QStringLiteral("failed-backend-refused"),
            [] { return failedFor(std::make_exception_ptr(NetworkError::httpError(503, QByteArray()))); }},
           {QStringLiteral("failed-no-keyring"),
            [] { return failedFor(std::make_exception_ptr(KeychainError(KeychainError::Kind::savingError))); }}});

const gallery::Registration terms(
    QStringLiteral("session-terms"),
    {{QStringLiteral("bundled"),
      [] {
          // The state object goes unused because termsText is static. This state and the next
          // differ only in height, 700 against 600, which shows how the same text fits.
          return hosted([](MainViewState &,
                           QWidget *p) { return new TermsAndConditionsView(MainViewState::termsText(), {}, {}, p); },
                        AuthState::acceptTerms(), QSize(900, 700));
      }},
     // As large as the main window opens.
     {QStringLiteral("main-window"), [] {
          return hosted([](MainViewState &,
                           QWidget *p) { return new TermsAndConditionsView(MainViewState::termsText(), {}, {}, p); },
                        AuthState::acceptTerms(), QSize(900, 600));
      }}});

const gallery::Registration
    account(QStringLiteral("session-account"),
            {{QStringLiteral("signed-in"),
              [] {
                  // Kept in a variable because the background style goes on the finished host. The
                  // 100 after the lambda fills the State member that the suggestion-type pages set
                  // from settleMs, which is 400 there by default.
                  auto host = hosted([](MainViewState &m, QWidget *p) { return new AccountView(m.environment(), p); },
                                     AuthState::loggedIn(), QSize(900, 900));
                  // Shown on the dashboard's background, as in the main window.
                  applyDashboardWindowStyle(host.get());
                  return host;
              },
              100}});

// The account screens' text-field look, which no screen places yet: empty, filled, focused.
const gallery::Registration accountTextField(
    QStringLiteral("session-account-text-field"),
    {{QStringLiteral("fields"), [] {
          auto host = std::make_unique<QWidget>();
          host->resize(360, 200);
          auto *column = new QVBoxLayout(host.get());
          column->setContentsMargins(24, 24, 24, 24);
          column->setSpacing(16);
          // One look serves both fields in the loop. It leaves out the fifth value that the tinted
          // field below sets, so that member keeps its default.
          const AccountTextFieldModifier look{kit::palette::ink(), QColor(Qt::white), kit::palette::borderGray(), 8};
          // The empty text comes first because a QLineEdit draws its placeholder only while it has
          // no text; the second field shows the same look filled.
          for (const QString &text : {QString(), QStringLiteral("ada@example.invalid")}) {
              auto *field = new QLineEdit(text, host.get());
              field->setPlaceholderText(QStringLiteral("E-mail"));
              look.apply(field);
              column->addWidget(field);
          }
          auto *tinted = new QLineEdit(QStringLiteral("Team name"), host.get());
          QColor blue(0, 122, 255);
          // A copy, so that lowering the opacity to a tenth leaves the solid blue for the other
          // two colours of the look.
          QColor fill = blue;
          fill.setAlphaF(0.1);
          AccountTextFieldModifier{blue, fill, blue, 6, 6}.apply(tinted);
          column->addWidget(tinted);
          column->addStretch(1);
          return host;
      }}});

// The About window's content at its fixed size.
const gallery::Registration about(QStringLiteral("session-about"),
                                  {{QStringLiteral("window"), [] { return std::make_unique<kit::AboutWindow>(); }}});

} // namespace
