#pragma once

// What the desktop tests of the whole program share: the development backend on a free port,
// the sign-in through the test browser, a person's click.
#include "../accessibility/DesktopSession.h"
#include "AnalyticsSinks.h"
#include "DevServer.h"
#include "support/TestBrowser.h"
#include "core/Constants.h"
#include "ui/env/ViewEnvironment.h"

#include <QVariantHash>

#include <memory>
#include <optional>

class QWidget;

namespace qw {
class MainApp;
}

namespace qw::test {

// Until the widget is shown and at rest: its window exposed, placed where the window manager
// put it and laid out (its place on the screen, as the X server and Qt see it, has stopped
// changing).
bool waitUntilAtRest(QWidget *widget);
// A person's click: the pointer moved onto the widget's centre, once it is at rest there, and
// the button pressed.
void click(QWidget *widget);
// The process of the window that has the keyboard focus.
qint64 focusedPid();
bool keychainEmpty();

class RoadSession {
public:
    devserver::AnalyticsSinks sinks;
    dev::DevServer server;
    std::shared_ptr<TestBrowser> browser;

    RoadSession() = default;
    RoadSession(const RoadSession &) = delete;
    RoadSession &operator=(const RoadSession &) = delete;
    ~RoadSession();

    // The backend with the analytics sinks on a free port, so that desktop tests can run side by
    // side; this process and the programs it starts (through the desktop's settings file) are
    // pointed at it until the session ends. False when nothing could listen.
    bool listen();
    // The provider's sign-in page opens in the test browser, which approves at once; the
    // services the screens get, with an authentication manager going through it.
    ViewEnvironment servicesSigningInThroughTestBrowser();

    // The login page's button: the terms or the dashboard show, the credentials are kept.
    static void clickLogin(MainApp &app);
    // The terms' Accept: the dashboard shows.
    static void acceptTerms(MainApp &app);
    // Both, the terms only when asked for (until the backend has recorded them once).
    static void signIn(MainApp &app);
    // The dashboard's "Start": the monitor is on.
    static void startMonitoring(MainApp &app);

private:
    struct Pointed {
        config::Endpoints before;
        QVariantHash settingsBefore;
    };
    std::optional<Pointed> m_pointed;
};

} // namespace qw::test
