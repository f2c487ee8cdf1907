#pragma once

#include "ui/session/MainViewState.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

#include <QMessageBox>

namespace qw {

// The main window's root: shows exactly one screen for the session's state (splash, login,
// a progress indicator while the terms are being accepted or declined, the terms, the
// dashboard), a new one each time the route changes, and the alert of a failed acceptance.
class MainView : public QWidget {
    Q_OBJECT
public:
    using DashboardFactory = std::function<QWidget *(const SessionEnvironment &env, QWidget *parent)>;

    // `signInLinkDelay`: how long the login page waits for the browser before it offers the
    // sign-in address to open by hand.
    MainView(ViewEnvironment env, DashboardFactory makeDashboard, QWidget *parent = nullptr,
             std::chrono::milliseconds signInLinkDelay = std::chrono::seconds(5));

    MainViewState &state() { return m_state; }
    MainRoute shownRoute() const { return m_route; }
    QWidget *shownScreen() const { return m_screen; }
    QMessageBox *alert() const { return m_alert; }

private:
    void refresh();
    QWidget *makeScreen(MainRoute route);

    MainViewState m_state;
    DashboardFactory m_makeDashboard;
    std::chrono::milliseconds m_signInLinkDelay;
    MainRoute m_route = MainRoute::splash;
    QWidget *m_screen = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace qw
