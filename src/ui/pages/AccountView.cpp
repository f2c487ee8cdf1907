/*
 * Builds the dashboard's account page and fills it from the signed-in user's record. The first
 * time the application shows the page, a coroutine fetches the user and copies the values into the
 * state object, whose changed signal makes the widget write them to its labels and portrait. The
 * Logout button runs a second coroutine that sets a loading flag, waits for the sign-out and moves
 * the main state to logged out. Either coroutine can outlive the page, so both test guarded
 * pointers after waiting, before they touch a member.
 */
#include "AccountView.h"

#include "ui/kit/AccountButtonStyle.h"
#include "ui/session/MainStateModel.h"
#include "ui/session/MainViewState.h"
#include "core/Constants.h"
#include "core/Logging.h"
#include "ui/session/AboutWindow.h"
#include "ui/kit/RoundPortrait.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qw {

QW_LOGGING_CATEGORY(lcAccountView, "AccountView")

AccountViewState::AccountViewState(const SessionEnvironment &env, QObject *parent) : QObject(parent), m_env(env) {}

// The returned task is dropped on purpose: a QCoro task starts running at once and goes on without
// being awaited, so the caller comes back at the first wait.
void AccountViewState::load() { runLoad(); }
void AccountViewState::logout() { runLogout(); }

// A failed fetch leaves the former values, "n/a" at the start, and emits nothing, so the page
// stays as it was.
QCoro::Task<> AccountViewState::runLoad()
{
    // Taken before the first wait, because a QPointer turns null when its object is destroyed,
    // while a plain `this` would dangle.
    QPointer<AccountViewState> self(this);
    // A copy of its own keeps the service alive through the wait, even when m_env goes with this
    // object.
    const std::shared_ptr<UserDomainService> users = m_env.users;
    std::optional<User> user;
    try {
        // Thrown so that having no service takes the same path as a failed fetch: one log line,
        // and `user` stays empty.
        if (!users)
            throw Error(QStringLiteral("No user service"));
        user = co_await users->currentUser();
    } catch (const std::exception &e) {
        // Uses no member, since this object may already be gone here.
        qCDebug(lcAccountView, "Error fetching user details %s", e.what());
    }
    if (!self || !user)
        co_return;
    m_lastName = user->model.lastName;
    m_firstName = user->model.firstName;
    m_photo = user->model.photoURL;
    m_email = user->model.email;
    emit changed();
}

QCoro::Task<> AccountViewState::runLogout()
{
    QPointer<AccountViewState> self(this);
    // The main state has a guard of its own, held in a local, because m_env cannot be read once
    // this object is destroyed.
    QPointer<MainStateModel> mainState(m_env.mainState);
    m_isLoading = true;
    emit changed();
    co_await signOutLoggingFailure(m_env.authentication);
    // Comes before the test of `self`: the application has to reach the logged-out state even if
    // the page went away during the wait. The test after it also covers a page that is destroyed
    // because of this very change.
    if (mainState)
        mainState->setAuthState(AuthState::loggedOut());
    if (!self)
        co_return;
    // Brings the button back for a page that outlived the sign-out.
    m_isLoading = false;
    emit changed();
}

namespace {
// A value or a note: shown verbatim, wrapping, selectable for copying.
QLabel *plain(const QString &text, QWidget *parent)
{
    QLabel *label = kit::plainLabel(text, kit::font(kit::TextStyle::body), kit::palette::label(), parent, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

AccountView::AccountView(const SessionEnvironment &env, QWidget *parent) : QWidget(parent), m_state(env)
{
    setObjectName(QStringLiteral("AccountView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 32);
    column->setSpacing(kit::sectionSpacing);
    outer->addWidget(kit::verticalScrollArea(page, this));

    // "Account"
    auto *account = new QWidget;
    auto *accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(0, 0, 0, 0);
    accountColumn->setSpacing(kit::sectionSpacing);
    m_portrait = new kit::RoundPortrait(account, 1);
    m_portrait->setObjectName(QStringLiteral("accountPortrait"));
    m_portrait->setAccessibleName(tr("Portrait"));
    m_portrait->setFixedSize(80, 80);
    accountColumn->addWidget(m_portrait, 0, Qt::AlignLeft);
    auto *names = new QHBoxLayout;
    names->setSpacing(kit::noSpacing);
    // The pairs carry the addresses of the member pointers, so that the loop can create a label
    // and store it in its member: the first pass sets m_firstName, the second m_lastName.
    for (auto [labelText, value] :
         {std::pair{QStringLiteral("First name"), &m_firstName}, std::pair{QStringLiteral("Last name"), &m_lastName}}) {
        auto *block = new QVBoxLayout;
        block->setSpacing(kit::defaultSpacing);
        block->addWidget(kit::plainLabel(labelText, kit::fonts::medium14(), kit::palette::bodyText(), account, true));
        *value = plain(QString(), account);
        block->addWidget(*value);
        // Equal stretch gives the two names equal shares of the row.
        names->addLayout(block, 1);
    }
    accountColumn->addLayout(names);
    auto *emailBlock = new QVBoxLayout;
    emailBlock->setSpacing(kit::defaultSpacing);
    emailBlock->addWidget(
        kit::plainLabel(tr("Email"), kit::fonts::regular16(), kit::palette::bodyText(), account, true));
    m_email = plain(QString(), account);
    emailBlock->addWidget(m_email);
    emailBlock->addWidget(plain(tr("To change your email, please contact ") + config::supportEmail(), account));
    accountColumn->addLayout(emailBlock);
    column->addWidget(new RoundBox(QStringLiteral("Account"), account, page));

    // "Logout"
    auto *logout = new QWidget;
    auto *logoutRow = new QHBoxLayout(logout);
    logoutRow->setContentsMargins(0, 0, 0, 0);
    m_logout = new AccountButton(tr("Logout"), AccountButtonStyle::outlined(), logout);
    logoutRow->addWidget(m_logout, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto *spinner = new kit::Spinner(20, logout);
    spinner->setAccessibleName(tr("Signing out"));
    // Kept as a plain QWidget, as refresh only switches its visibility.
    m_spinner = spinner;
    logoutRow->addWidget(spinner, 1, Qt::AlignCenter);
    column->addWidget(new RoundBox(QStringLiteral("Logout"), logout, page));

    // "Delete account"
    auto *remove = new QWidget;
    auto *removeColumn = new QVBoxLayout(remove);
    removeColumn->setContentsMargins(0, 0, 0, 0);
    removeColumn->addWidget(plain(tr("To delete your account, please contact ") + config::supportEmail(), remove));
    column->addWidget(new RoundBox(QStringLiteral("Delete account"), remove, page));

    // "About": the product and build, reachable without a tray.
    auto *about = new QWidget;
    auto *aboutRow = new QHBoxLayout(about);
    aboutRow->setContentsMargins(0, 0, 0, 0);
    m_about = new AccountButton(tr("About QuillderWaven"), AccountButtonStyle::outlined(), about);
    aboutRow->addWidget(m_about, 0, Qt::AlignLeft);
    column->addWidget(new RoundBox(tr("About"), about, page));
    column->addStretch(1);

    connect(m_logout, &QAbstractButton::clicked, &m_state, &AccountViewState::logout);
    connect(m_about, &QAbstractButton::clicked, this, [] { kit::AboutWindow::showNew(); });
    connect(&m_state, &AccountViewState::changed, this, &AccountView::refresh);
    // Runs last because it writes to the labels, the portrait, the button and the spinner without
    // null tests. It shows the "n/a" values and hides the spinner before anything is loaded.
    refresh();
}

void AccountView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and do not count as opening the page. The flag is set before the load and stays
    // set, so later shows fetch nothing.
    if (!m_loaded && !event->spontaneous()) {
        m_loaded = true;
        m_state.load();
    }
}

void AccountView::refresh()
{
    // The accessible name follows the text, so a screen reader reads the value on display.
    for (auto [label, text] : {std::pair{m_firstName, m_state.firstName()}, std::pair{m_lastName, m_state.lastName()},
                               std::pair{m_email, m_state.email()}}) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    m_portrait->setUrl(m_state.photo());
    // Button and spinner swap places on one flag. While a sign-out runs the button is hidden, so a
    // second one cannot be started by clicking it.
    m_logout->setVisible(!m_state.isLoading());
    m_spinner->setVisible(m_state.isLoading());
}

} // namespace qw
