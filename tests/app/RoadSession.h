#pragma once

// What the desktop tests of the whole program share: the development backend on the port the
// default build settings point at, the sign-in through the test browser, a person's click.
#include "../accessibility/DesktopSession.h"
#include "AnalyticsSinks.h"
#include "DevServer.h"
#include "support/TestBrowser.h"
#include "ui/env/ViewEnvironment.h"

#include <memory>

class QWidget;

namespace qw {
class MainApp;
}

namespace qw::test {

// A person's click: the pointer moved onto the widget's centre and the button pressed.
void click(QWidget *widget);
// The process of the window that has the keyboard focus.
qint64 focusedPid();
bool keychainEmpty();

class RoadSession {
public:
    devserver::AnalyticsSinks sinks;
    dev::DevServer server;
    std::shared_ptr<TestBrowser> browser;

    // The backend with the analytics sinks on its fixed port; false when the port is taken
    // (desktop tests run one at a time).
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
};

} // namespace qw::test
