/*
 * Keeps one screen in the window that matches the session's route. The state object announces a
 * change, refresh() compares its route with the one shown, and a different route gets a newly
 * built screen in the old one's place. The same pass opens the alert for a failed acceptance of
 * the terms. Screens receive the environment owned by the state object, so what they write to the
 * session model comes back here as the next change.
 */
#include "MainView.h"

#include "ui/kit/Spinner.h"
#include "backend/IdentityProvider.h"
#include "ui/session/AuthView.h"
#include "ui/session/SignInLinkView.h"
#include "ui/session/SplashView.h"
#include "ui/session/TermsAndConditionsView.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qw {

MainView::MainView(ViewEnvironment env, DashboardFactory makeDashboard, QWidget *parent,
                   std::chrono::milliseconds signInLinkDelay)
    : QWidget(parent), m_state(std::move(env)), m_makeDashboard(std::move(makeDashboard)),
      m_signInLinkDelay(signInLinkDelay)
{
    setObjectName(QStringLiteral("MainView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The first screen is built directly, since no change has been announced yet.
    m_route = m_state.route();
    m_screen = makeScreen(m_route);
    layout->addWidget(m_screen);
    connect(&m_state, &MainViewState::changed, this, &MainView::refresh);
}

QWidget *MainView::makeScreen(MainRoute route)
{
    const SessionEnvironment &env = m_state.environment();
    switch (route) {
    case MainRoute::splash: return new SplashView(env, this);
    case MainRoute::login: {
        auto *page = new AuthView(env, this);
        // Under the button: the address to open by hand when the browser shows nothing.
        auto *link = new SignInLinkView(PendingSignIn::shared(), m_signInLinkDelay, page);
        link->setMinimumWidth(420);
        // Relies on AuthView using a box layout: the link is appended below its failure notice.
        if (auto *column = qobject_cast<QBoxLayout *>(page->layout()))
            column->addWidget(link, 0, Qt::AlignHCenter);
        return page;
    }
    case MainRoute::terms:
        return new TermsAndConditionsView(
            MainViewState::termsText(), [this] { m_state.acceptTerms(); }, [this] { m_state.declineTerms(); }, this);
    case MainRoute::termsProgress: {
        auto *progress = new QWidget(this);
        auto *row = new QHBoxLayout(progress);
        row->setAlignment(Qt::AlignCenter);
        auto *spinner = new kit::Spinner(20, progress);
        spinner->setAccessibleName(tr("Loading..."));
        row->addWidget(spinner);
        return progress;
    }
    case MainRoute::dashboard:
        if (m_makeDashboard)
            return m_makeDashboard(env, this);
        return new QWidget(this);
    }
    return new QWidget(this);
}

void MainView::refresh()
{
    const MainRoute route = m_state.route();
    // Changes also arrive for the alert, the progress flag and repeated states. Rebuilding only on
    // a new route keeps the current screen and what it holds.
    if (route != m_route || !m_screen) {
        m_route = route;
        QWidget *next = makeScreen(route);
        if (m_screen) {
            delete layout()->replaceWidget(m_screen, next); // the old item is ours to free
            m_screen->hide();
            // The change can come from the old screen itself: its accept callback raises the
            // progress flag, which leads here while that callback is still running. Deleting at
            // once would destroy the caller.
            m_screen->deleteLater();
        } else {
            layout()->addWidget(next);
        }
        m_screen = next;
        // A child created after its parent became visible has to be shown explicitly.
        m_screen->show();
        if (route == MainRoute::terms)
            m_screen->setFocus();
    }
    // The pointer clears itself when the closed box is deleted, so further changes meanwhile open
    // no second alert and a later failure can open a new one.
    if (m_state.isAlertPresented() && !m_alert) {
        m_alert =
            new QMessageBox(QMessageBox::Warning, tr("Failed accepting terms and conditions. Please try again"),
                            tr("Failed accepting terms and conditions. Please try again"), QMessageBox::NoButton, this);
        m_alert->setTextFormat(Qt::PlainText);
        QPushButton *ok = m_alert->addButton(tr("OK"), QMessageBox::RejectRole);
        ok->setAccessibleName(ok->text());
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        // OK is the alert's only way out: it signs out and the login page follows.
        connect(m_alert, &QMessageBox::finished, this, [this] { m_state.confirmAlert(); });
        // open() returns at once, unlike exec(), so the coroutine that announced the change can go
        // on.
        m_alert->open();
    }
}

} // namespace qw
