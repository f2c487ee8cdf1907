// The session's screens offscreen: the main view's routing and flows, the splash, login,
// terms and account pages, the About window, over fake services.
#include "SessionFakes.h"
#include "core/Helpers.h"
#include "support/LogCapture.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/WindowLook.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/pages/AccountView.h"
#include "ui/session/AboutWindow.h"
#include "ui/session/AuthView.h"
#include "ui/session/MainViewState.h"
#include "ui/session/SplashView.h"
#include "ui/session/TermsAndConditionsView.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>

using namespace qw;
using namespace qw::test;

// Lets a MainRoute travel through QVariant, which test table columns and QFETCH rely on. The macro
// must stand outside any namespace and before the first use of the type. AuthState::Case is not
// declared this way, so the tables carry it as int and the tests cast it back.
Q_DECLARE_METATYPE(qw::MainRoute)

namespace {
using Fixture = FakeSessionServices;

// A signed-out state that carries a reason. Tests use it to tell whether a step keeps the error,
// drops it or wrongly routes by it.
AuthState errorState()
{
    return AuthState::loggedOut(std::make_shared<AuthError>(AuthError::Kind::tokenRefreshFailed));
}
} // namespace

// Each slot builds its own objects, so little carries over between tests; the exception is
// SessionNotifications::shared(), whose session generation lives on through the whole run. Where a
// fixture is used it is declared before the main state and the pages, so it is destroyed after
// them. Work started by a call finishes in the event loop: plain QCOMPARE lines right after a call
// check what changes at once, QTRY lines wait for the rest.
class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void routing_data();
    void routing();
    void validationRoutes_data();
    void validationRoutes();
    void acceptTerms_data();
    void acceptTerms();
    void alertOkSignsOut();
    void decline_data();
    void decline();
    void forcedSignOut();
    void forcedSignOutIsTold();
    void forcedSignOutOfAnEarlierSessionIsIgnored();
    void login_data();
    void login();
    void loginCancelled();
    void loginPageWhileBusy();
    void termsShownVerbatim();
    void termsKeys();
    void accountPage();
    void accountLogout_data();
    void accountLogout();
    void accountButtonAndRoundBox();
    void accountTextField_data();
    void accountTextField();
    void aboutVersion_data();
    void aboutVersion();
    void aboutFitsItsWindow();
    void aboutClosesOnEscape();
};

// The progress flag matters in one state only, acceptTerms, where it swaps the terms page for the
// progress page. The rows that set it while logged out or logged in show that it is ignored there.
void SessionTest::routing_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<MainRoute>("route");
    using C = AuthState::Case;
    QTest::newRow("undetermined") << int(C::undetermined) << false << MainRoute::splash;
    QTest::newRow("logged out") << int(C::loggedOut) << false << MainRoute::login;
    QTest::newRow("logged out, progress ignored") << int(C::loggedOut) << true << MainRoute::login;
    QTest::newRow("terms") << int(C::acceptTerms) << false << MainRoute::terms;
    QTest::newRow("terms in progress") << int(C::acceptTerms) << true << MainRoute::termsProgress;
    QTest::newRow("logged in") << int(C::loggedIn) << true << MainRoute::dashboard;
}

void SessionTest::routing()
{
    QFETCH(int, state);
    QFETCH(bool, progress);
    QFETCH(MainRoute, route);
    // routeFor is a plain function of the state and the flag, so no services or main view are
    // needed here.
    QCOMPARE(routeFor(AuthState{AuthState::Case(state), nullptr}, progress), route);
    // The error carried by loggedOut changes nothing.
    if (AuthState::Case(state) == AuthState::Case::loggedOut)
        QCOMPARE(routeFor(errorState(), progress), route);
}

// The logged column is the exact text of the state in the log, where a signed-out state without an
// error reads loggedOut(nil).
void SessionTest::validationRoutes_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<MainRoute>("route");
    QTest::addColumn<QString>("logged");
    using C = AuthState::Case;
    // What the manager's validation gives for a valid session with or without the terms,
    // and for none, an expired one or a refused refresh (all loggedOut without error).
    QTest::newRow("valid, terms accepted") << int(C::loggedIn) << MainRoute::dashboard << QStringLiteral("loggedIn");
    QTest::newRow("valid, terms not accepted")
        << int(C::acceptTerms) << MainRoute::terms << QStringLiteral("acceptTerms");
    QTest::newRow("none, expired or refresh refused")
        << int(C::loggedOut) << MainRoute::login << QStringLiteral("loggedOut(nil)");
}

void SessionTest::validationRoutes()
{
    QFETCH(int, result);
    QFETCH(MainRoute, route);
    QFETCH(QString, logged);
    Fixture f;
    f.auth->validateResult = AuthState{AuthState::Case(result), nullptr};
    MainViewState main(f.env());
    // Building the main state alone does not validate anything; the route stays on the splash
    // until the splash view is there to ask.
    QCOMPARE(main.route(), MainRoute::splash);
    // The capture must exist before the splash view, or the result could be logged unseen.
    LogCapture log;
    SplashView splash(main.environment());
    splash.show();
    QTRY_COMPARE(main.route(), route);
    // Showing the splash must lead to a single validation, not one for each show or route change.
    QCOMPARE(f.auth->validations, 1);
    QVERIFY(log.contains("Session validation result: " + logged));
}

// Separates two kinds of failure. When the call fails or there is no user, an alert appears. When
// the call succeeds but the marker returned is not the expected digest, the terms page simply
// comes back without an alert. Without a user the backend must not be called at all, hence 0
// accepts in the last row.
void SessionTest::acceptTerms_data()
{
    QTest::addColumn<bool>("userKnown");
    QTest::addColumn<int>("answer"); // 0 call fails, 1 absent, 2 empty, 3 digest, 4 upper-case digest
    QTest::addColumn<MainRoute>("route");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<int>("accepts");
    QTest::newRow("digest matches") << true << 3 << MainRoute::dashboard << false << 1;
    QTest::newRow("upper-case digest") << true << 4 << MainRoute::terms << false << 1;
    QTest::newRow("empty marker") << true << 2 << MainRoute::terms << false << 1;
    QTest::newRow("absent marker") << true << 1 << MainRoute::terms << false << 1;
    QTest::newRow("backend refuses") << true << 0 << MainRoute::terms << true << 1;
    QTest::newRow("no current user") << false << 3 << MainRoute::terms << true << 0;
}

void SessionTest::acceptTerms()
{
    QFETCH(bool, userKnown);
    QFETCH(int, answer);
    QFETCH(MainRoute, route);
    QFETCH(bool, alert);
    QFETCH(int, accepts);
    Fixture f;
    if (!userKnown)
        f.users->user.reset();
    // The marker must equal this hexadecimal digest of the user's uuid exactly, including case,
    // which the upper-case row shows.
    const QString digest = sha512Hex(testUser().model.uuid);
    // Two layers of optional are set here. reset() empties the outer one, which means the call
    // fails. Assigning an empty std::optional<QString> fills the outer one with an absent marker,
    // so the call succeeds without a value. The type is spelled out so that the two cases stay
    // distinct.
    switch (answer) {
    case 0: f.profiles->acceptedTerms.reset(); break;
    case 1: f.profiles->acceptedTerms = std::optional<QString>(); break;
    case 2: f.profiles->acceptedTerms = std::optional<QString>(QString()); break;
    case 3: f.profiles->acceptedTerms = std::optional<QString>(digest); break;
    case 4: f.profiles->acceptedTerms = std::optional<QString>(digest.toUpper()); break;
    }
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::acceptTerms());
    main.acceptTerms();
    // The progress page must show as soon as acceptTerms returns, before any answer has arrived.
    QCOMPARE(main.route(), MainRoute::termsProgress);
    // Waits for the flag and not for a route, because the final route differs between rows and may
    // be the terms page the test started from.
    QTRY_VERIFY(!main.shouldShowProgressView());
    QCOMPARE(main.route(), route);
    QCOMPARE(main.isAlertPresented(), alert);
    QCOMPARE(f.profiles->accepts, accepts);
    // Not even a failed acceptance signs the user out by itself; that happens only once the alert
    // is confirmed.
    QCOMPARE(f.auth->logouts, 0);
}

void SessionTest::alertOkSignsOut()
{
    Fixture f;
    // Without a current user the acceptance fails, which is the shortest way to bring up the
    // alert.
    f.users->user.reset();
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::acceptTerms());
    main.acceptTerms();
    QTRY_VERIFY(main.isAlertPresented());
    main.confirmAlert();
    // The alert closes at once, while the sign-out it starts is still to be waited for.
    QVERIFY(!main.isAlertPresented());
    QTRY_COMPARE(main.route(), MainRoute::login);
    QCOMPARE(f.auth->logouts, 1);
    // A sign-out the user confirmed leaves no error behind, unlike a forced one.
    QVERIFY(!main.mainState().authState().error);
}

void SessionTest::decline_data()
{
    QTest::addColumn<bool>("logoutFails");
    QTest::newRow("signed out") << false;
    QTest::newRow("sign-out fails") << true;
}

// Both rows must end on the login page without an error in the state: a failing sign-out must not
// trap the user on the terms page. The progress flag is up in between and has to be cleared in
// either case.
void SessionTest::decline()
{
    QFETCH(bool, logoutFails);
    Fixture f;
    f.auth->logoutFails = logoutFails;
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::acceptTerms());
    LogCapture log;
    main.declineTerms();
    QVERIFY(main.shouldShowProgressView());
    QTRY_COMPARE(main.route(), MainRoute::login);
    QVERIFY(!main.shouldShowProgressView());
    QVERIFY(!main.mainState().authState().error);
    QCOMPARE(f.auth->logouts, 1);
    // A failed step is not swallowed: it is logged as a warning, and the login page follows.
    QCOMPARE(log.contains("Sign-out did not complete: The keychain is locked"), logoutFails);
}

void SessionTest::forcedSignOut()
{
    Fixture f;
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::loggedIn());
    auto &notifications = SessionNotifications::shared();
    // The post names the session that the refused request belonged to. Here it is the current one,
    // so it is acted upon.
    notifications.postTokenRefreshFailed(notifications.sessionGeneration());
    QTRY_COMPARE(main.route(), MainRoute::login);
    QCOMPARE(f.auth->logouts, 1);
    // The state holds its error through a base type, so the cast is needed to read the kind, and
    // it gives null if some other error was stored.
    const auto error = std::dynamic_pointer_cast<const AuthError>(main.mainState().authState().error);
    QVERIFY(error);
    QCOMPARE(error->kind(), AuthError::Kind::tokenRefreshFailed);
    QVERIFY(!main.shouldShowProgressView());
}

// The reason of a sign-out nobody asked for: on the login page and once in the log, until the
// user signs in again.
void SessionTest::forcedSignOutIsTold()
{
    Fixture f;
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::loggedIn());
    // The page is built while the user is still signed in, so it must pick up the reason when the
    // state changes and not just at construction.
    AuthView page(main.environment());
    test::LogCapture log;
    auto &notifications = SessionNotifications::shared();
    // Read once and used for both posts, as several requests of the same session would do.
    const quint64 session = notifications.sessionGeneration();
    const QString reason = QStringLiteral("the sign-in service refused to renew your sign-in (400, invalid_grant)");
    const QString told =
        QStringLiteral("You were signed out because ") + reason + QStringLiteral(". Sign in again to go on.");
    notifications.postTokenRefreshFailed(session, reason);
    // Several requests refused at once: one sign-out, told once.
    notifications.postTokenRefreshFailed(session, reason);
    QTRY_COMPARE(main.route(), MainRoute::login);
    // The page itself is never shown, so isVisible() would be false whatever the label does.
    // isVisibleTo asks whether the label would be visible if the page were.
    QTRY_VERIFY(page.failureLabel()->isVisibleTo(&page));
    QCOMPARE(page.failureLabel()->text(), told);
    // The accessible name follows the text, so a screen reader gets the same explanation.
    QCOMPARE(page.failureLabel()->accessibleName(), told);
    QCOMPARE(log.linesOf("MainView").filter(told).size(), 1);
    QCOMPARE(f.auth->logouts, 1);
    // Signing in again: the earlier reason is no longer the news.
    page.state().login();
    // The new sign-in has to finish first; until then the result is not settled.
    QTRY_VERIFY(!page.state().isBusy());
    // The test does not set the outcome of this sign-in, so the label is looked at only if the
    // user is still signed out.
    if (main.mainState().authState().state == AuthState::Case::loggedOut)
        QVERIFY(page.failureLabel()->text() != told);
    // Still one line in total: the new sign-in must not write the old reason to the log again.
    QCOMPARE(log.linesOf("MainView").filter(told).size(), 1);
}

void SessionTest::forcedSignOutOfAnEarlierSessionIsIgnored()
{
    Fixture f;
    MainViewState main(f.env());
    auto &notifications = SessionNotifications::shared();
    // This is the number a request sent before the new sign-in would carry. Once the generation
    // advances it no longer matches, so a late refusal cannot end the newer session.
    const quint64 before = notifications.sessionGeneration();
    // A sign-in finished after the refused request was sent.
    notifications.advanceSessionGeneration();
    main.mainState().setAuthState(AuthState::loggedIn());
    notifications.postTokenRefreshFailed(before);
    QCOMPARE(main.route(), MainRoute::dashboard);
    // The current session's own refusal after it marks the end: only that one signs out.
    notifications.postTokenRefreshFailed(notifications.sessionGeneration());
    QTRY_COMPARE(main.route(), MainRoute::login);
    QCOMPARE(f.auth->logouts, 1);
}

// In the failing row the expected state is loggedOut because that is where the test starts: a
// failed sign-in leaves the state as it was.
void SessionTest::login_data()
{
    QTest::addColumn<int>("result"); // -1: the sign-in fails
    QTest::addColumn<int>("expected");
    using C = AuthState::Case;
    QTest::newRow("terms to accept") << int(C::acceptTerms) << int(C::acceptTerms);
    QTest::newRow("signed in") << int(C::loggedIn) << int(C::loggedIn);
    QTest::newRow("fails") << -1 << int(C::loggedOut);
}

void SessionTest::login()
{
    QFETCH(int, result);
    QFETCH(int, expected);
    Fixture f;
    // An empty optional tells the fake to fail; otherwise it holds the state the sign-in ends in.
    f.auth->loginResult = result < 0 ? std::nullopt : std::optional(AuthState{AuthState::Case(result), nullptr});
    MainViewState main(f.env());
    // Starts with an error in place, so that the failing row can check that the error is still
    // there afterwards.
    main.mainState().setAuthState(errorState());
    AuthView page(main.environment());
    page.show();
    QVERIFY(page.loginButton()->isVisible());
    QCOMPARE(page.loginButton()->accessibleName(), QStringLiteral("Log me in"));
    LogCapture log;
    page.loginButton()->click();
    // Busy is set within the click itself, so a second click cannot start another sign-in. The two
    // buttons trade places at the same moment.
    QVERIFY(main.mainState().isBusy());
    QVERIFY(!page.loginButton()->isVisible());
    QVERIFY(page.cancelButton()->isVisible());
    QTRY_VERIFY(!main.mainState().isBusy());
    QCOMPARE(int(main.mainState().authState().state), expected);
    QCOMPARE(f.auth->logins, 1);
    // The page is held by the test and not replaced by the route, so the login button returns
    // after success as well as after failure.
    QVERIFY(page.loginButton()->isVisible());
    QCOMPARE(page.failureLabel()->isVisible(), result < 0);
    // The page's words, in the log too.
    QCOMPARE(log.linesOf("AuthView"),
             result < 0 ? QStringList{"Sign-in failed: " + page.failureLabel()->text()} : QStringList());
    if (result < 0)
        QCOMPARE(page.failureLabel()->text(),
                 QStringLiteral("Sign-in did not complete (Login failed). Please try again."));
    if (result < 0) // the state it had, error and all
        QVERIFY(main.mainState().authState().error);
}

void SessionTest::loginCancelled()
{
    Fixture f;
    // Makes the fake hold the sign-in open until it is cancelled, so the busy state lasts long
    // enough to be acted on.
    f.auth->waitForCancel = true;
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::loggedOut());
    AuthView page(main.environment());
    page.show();
    page.loginButton()->click();
    // Cancelling before the fake has started waiting would test something else, so the click on
    // Cancel comes only once the sign-in is under way.
    QTRY_VERIFY(f.auth->waitingForCancel);
    QVERIFY(main.mainState().isBusy());
    page.cancelButton()->click();
    QTRY_VERIFY(!main.mainState().isBusy());
    QCOMPARE(main.route(), MainRoute::login);
    QVERIFY(!page.failureLabel()->isVisible()); // the user's own choice is no failure
}

void SessionTest::loginPageWhileBusy()
{
    Fixture f;
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::loggedOut());
    // Busy is set before the page exists, so no change will be announced to it. The page has to
    // read the flag when it is built, or it would offer a second login.
    main.mainState().setBusy(true);
    AuthView page(main.environment());
    page.show();
    QVERIFY(!page.loginButton()->isVisible());
    QVERIFY(page.cancelButton()->isVisible());
}

void SessionTest::termsShownVerbatim()
{
    // Holds Markdown, a link and an HTML tag. All of them must stay as characters, because the
    // terms are shown exactly as received.
    const QString text = QStringLiteral("# Heading\n**bold** and [link](http://x.invalid)\n<b>tag</b>");
    TermsAndConditionsView view(text, {}, {});
    view.show();
    QCOMPARE(view.termsLabel()->text(), text);
    QCOMPARE(view.termsLabel()->textFormat(), Qt::PlainText);
    QVERIFY(view.termsLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(view.width() >= TermsAndConditionsView::minimumWidth);
    QVERIFY(view.height() >= TermsAndConditionsView::minimumHeight);
    // The scroll area may fall up to two pixels short of the minimum.
    QVERIFY(view.termsArea()->height() >= TermsAndConditionsView::minimumTermsHeight - 2);
}

void SessionTest::termsKeys()
{
    int accepted = 0, declined = 0;
    // Empty terms are enough here: the keys and buttons work without any text.
    TermsAndConditionsView view(
        QString(), [&] { ++accepted; }, [&] { ++declined; });
    view.show();
    // Key shortcuts and hasFocus() below depend on the window being active, so the test waits for
    // that first.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(accepted, 1);
    QTest::keyClick(&view, Qt::Key_Escape);
    QCOMPARE(declined, 1);
    view.acceptButton()->click();
    // The view does not lock itself after the first answer. Return plus two clicks make 3, and
    // both buttons stay enabled.
    view.acceptButton()->click();
    QCOMPARE(accepted, 3);
    QVERIFY(view.acceptButton()->isEnabled() && view.declineButton()->isEnabled());

    // The focus is drawn on each button; Space presses the focused one, and Return is the
    // screen's default action, Accept, wherever the focus is (Decline too).
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(view.declineButton()), static_cast<QAbstractButton *>(view.acceptButton())}) {
        // Decline takes the first turn, so by Accept's turn the focus sits on Decline and this
        // picture of Accept is taken without a focus ring.
        const QImage unfocused = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        QVERIFY2(focused != unfocused, qPrintable(button->text()));
        int ring = 0;
        const QColor accent = kit::palette::accent();
        // Looks for the ring along pixel row 1. A pixel counts when its three channel differences
        // from the accent colour add up to less than 90, for example 20 + 30 + 30 = 80. More than
        // half of the row must match, which leaves room for the corners.
        for (int x = 0; x < focused.width(); ++x) {
            const QColor c = focused.pixelColor(x, 1);
            ring +=
                qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 90;
        }
        QVERIFY2(ring > focused.width() / 2, qPrintable(button->text()));
        const int acceptedBefore = accepted, declinedBefore = declined;
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(declined, declinedBefore);
        QCOMPARE(accepted, acceptedBefore + 1);
        // The keypad's Enter is a key of its own in Qt, separate from Return, so it is checked
        // separately.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(accepted, acceptedBefore + 2);
        const bool isDecline = button == view.declineButton();
        QTest::keyClick(button, Qt::Key_Space);
        // On Decline, Space adds one decline and accepted stays at the two from Return and Enter.
        // On Accept, Space makes it three and declined does not move.
        QCOMPARE(declined, declinedBefore + (isDecline ? 1 : 0));
        QCOMPARE(accepted, acceptedBefore + (isDecline ? 2 : 3));
    }
}

void SessionTest::accountPage()
{
    Fixture f;
    UserModel m = testUser().model;
    m.lastName = QString(); // shown exactly as stored
    m.firstName = QStringLiteral("<b>Ada</b>");
    f.users->user = User(m);
    MainViewState main(f.env());
    AccountView page(main.environment());
    // Until the user has been loaded the labels hold a placeholder. An empty last name is a loaded
    // value and replaces it, so it must show as empty and not as n/a.
    QCOMPARE(page.firstNameLabel()->text(), QStringLiteral("n/a"));
    QCOMPARE(page.emailLabel()->text(), QStringLiteral("n/a"));
    page.show();
    // Only the e-mail is waited for. The names are then read without waiting, so they must be
    // filled in no later than the e-mail.
    QTRY_COMPARE(page.emailLabel()->text(), m.email);
    QCOMPARE(page.firstNameLabel()->text(), m.firstName);
    QCOMPARE(page.firstNameLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(page.lastNameLabel()->text(), QString());
    QCOMPARE(page.aboutButton()->accessibleName(), QStringLiteral("About QuillderWaven"));

    f.users->user.reset();
    // Starts after the first page has loaded, so the single line expected below comes from the
    // failing page.
    LogCapture log;
    AccountView failing(main.environment());
    failing.show();
    // A failed load is logged once and leaves the placeholders alone. Waiting for the line also
    // makes sure the attempt is over before the label is read.
    QTRY_COMPARE(log.linesOf("AccountView").size(), 1);
    QVERIFY(log.linesOf("AccountView")[0].startsWith("Error fetching user details "));
    QCOMPARE(failing.firstNameLabel()->text(), QStringLiteral("n/a"));
}

void SessionTest::accountLogout_data()
{
    QTest::addColumn<bool>("logoutFails");
    QTest::newRow("signed out") << false;
    QTest::newRow("sign-out fails") << true;
}

// Leads to the login page whether or not the sign-out succeeds, as declining the terms does.
void SessionTest::accountLogout()
{
    QFETCH(bool, logoutFails);
    Fixture f;
    f.auth->logoutFails = logoutFails;
    MainViewState main(f.env());
    main.mainState().setAuthState(AuthState::loggedIn());
    AccountView page(main.environment());
    page.show();
    page.logoutButton()->click();
    QVERIFY(page.state().isLoading());
    // The button is hidden while the request runs, so a second click cannot start another
    // sign-out.
    QVERIFY(!page.logoutButton()->isVisible());
    QTRY_COMPARE(main.route(), MainRoute::login);
    QVERIFY(!main.mainState().authState().error);
    QCOMPARE(f.auth->logouts, 1);
    // Waited for separately, as the page may finish its own work a little after the route has
    // changed.
    QTRY_VERIFY(!page.state().isLoading());
}

void SessionTest::accountButtonAndRoundBox()
{
    AccountButton plain(QStringLiteral("Logout"), AccountButtonStyle::outlined());
    AccountButton withImage(QStringLiteral("Logout"), AccountButtonStyle::outlined(QStringLiteral("image-x-generic")));
    QVERIFY(withImage.sizeHint().width() > plain.sizeHint().width());
    // The height follows the font plus a fixed 17 pixels: a font height of 16 gives 33.
    QCOMPARE(plain.sizeHint().height(), plain.fontMetrics().height() + 17);
    plain.setEnabled(false);
    // Compares a disabled button with a fresh enabled one: the look must be identical, with no
    // greying out.
    QCOMPARE(plain.grab().toImage(),
             AccountButton(QStringLiteral("Logout"), AccountButtonStyle::outlined()).grab().toImage());

    RoundBox narrow(QStringLiteral("A"), new QLabel(QStringLiteral("x")));
    RoundBox wide(QStringLiteral("A"), new QLabel(QString(200, QLatin1Char('x'))));
    QVERIFY(wide.sizeHint().width() > narrow.sizeHint().width());
    // The box is given its preferred size before it is shown, so the panel's left edge depends on
    // the margin alone and not on spare room.
    narrow.resize(narrow.sizeHint());
    narrow.show();
    QCOMPARE(narrow.panel()->geometry().left(), RoundBox::outerMargin);
    QCOMPARE(narrow.titleLabel()->textFormat(), Qt::PlainText);
}

void SessionTest::accountTextField_data()
{
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("padding");
    QTest::newRow("radius 8, default padding") << qreal(8) << qreal(10);
    QTest::newRow("radius 6, padding 4") << qreal(6) << qreal(4);
}

// The account screens' text-field look: padded on all sides, filled, rounded, outlined at one
// pixel in the border colour, the text in the foreground colour; no frame of the desktop's.
void SessionTest::accountTextField()
{
    QFETCH(qreal, radius);
    QFETCH(qreal, padding);
    const QColor ink(0x0F, 0x11, 0x15), fill(0xF0, 0xF4, 0xFF), border(0xC0, 0x20, 0x20);
    const AccountTextFieldModifier look{ink, fill, border, radius, padding};
    // A default-constructed look has the padding that the first row passes explicitly.
    QCOMPARE(AccountTextFieldModifier{}.padding, 10);
    QWidget host;
    // The white host is what shows through at the field's cut corners, which the corner check
    // relies on.
    kit::applyBackground(&host, QColor(Qt::white));
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *field = new QLineEdit(QStringLiteral("Wg"), &host);
    look.apply(field);
    layout->addWidget(field);
    host.resize(240, 80);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Tall enough for the text and the padding above and below it.
    QVERIFY(field->height() >= field->fontMetrics().height() + 2 * int(padding));
    // The host is grabbed, not the field, so the picture includes what lies behind the corners.
    // The field's geometry is relative to the host and can be used directly as picture
    // coordinates.
    const QImage shot = host.grab().toImage();
    const QRect r = field->geometry();
    // Allows a summed channel difference below 30 to absorb smoothing. The test colours lie much
    // further apart: ink and border differ by 177 + 15 + 11 = 203.
    auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 30;
    };
    QVERIFY(near(shot.pixelColor(r.center().x(), r.top()), border));   // outline, top
    QVERIFY(near(shot.pixelColor(r.left(), r.center().y()), border));  // outline, left
    // Taken near the right end and three rows down, away from both the short text and the outline.
    QVERIFY(near(shot.pixelColor(r.right() - 20, r.top() + 3), fill)); // fill inside it
    QVERIFY(near(shot.pixelColor(r.left(), r.top()), Qt::white));      // the corner is cut
    // The text is drawn in the foreground colour, inset by the padding.
    int inked = 0, inkedInPadding = 0;
    // Scans the left part of the field inside the outline, where the text starts. With padding 10
    // the field begins at x 10, so ink at x 11 to 19 would count as lying in the padding. The top
    // edge is given one pixel of tolerance.
    for (int y = r.top() + 1; y < r.bottom(); ++y)
        for (int x = r.left() + 1; x < r.left() + 60; ++x)
            if (near(shot.pixelColor(x, y), ink)) {
                ++inked;
                inkedInPadding += x < r.left() + int(padding) || y < r.top() + int(padding) - 1;
            }
    // Guards the next check: with no text drawn at all, zero ink in the padding would prove
    // nothing.
    QVERIFY(inked > 5);
    QCOMPARE(inkedInPadding, 0);
}

// The About window's version line comes from the bundle's two entries, with its own
// fallbacks ("1.0", not the constants' "1.0.0").
void SessionTest::aboutVersion_data()
{
    // The entries fall back independently of each other: a missing version becomes 1.0 and a
    // missing build becomes 1, so one present entry is still shown beside the other's default.
    QTest::addColumn<QString>("shortVersion");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("shown");
    QTest::newRow("neither entry") << QString() << QString() << QStringLiteral("1.0 (1)");
    QTest::newRow("both") << QStringLiteral("2.4") << QStringLiteral("57") << QStringLiteral("2.4 (57)");
    QTest::newRow("build only") << QString() << QStringLiteral("57") << QStringLiteral("1.0 (57)");
    QTest::newRow("version only") << QStringLiteral("2.4") << QString() << QStringLiteral("2.4 (1)");
}

void SessionTest::aboutVersion()
{
    QFETCH(QString, shortVersion);
    QFETCH(QString, build);
    QFETCH(QString, shown);
    QCOMPARE(kit::AboutWindow::versionString(shortVersion, build), shown);
}

// Every text fits the fixed 400 x 400 content and the logo keeps its whole 80 x 80 frame.
void SessionTest::aboutFitsItsWindow()
{
    kit::AboutWindow about;
    about.show();
    // Label sizes are final only after the layout has run, so the window has to be exposed before
    // anything is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.size(), QSize(kit::AboutWindow::contentSide, kit::AboutWindow::contentSide));
    QCOMPARE(about.logo()->size(), QSize(kit::AboutWindow::logoSide, kit::AboutWindow::logoSide));
    // Labels without text, such as one that holds only a picture, have no wrapped lines to measure
    // and are passed over.
    for (const QLabel *label : about.findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        // heightForWidth gives the height the wrapped text needs at the label's actual width; a
        // smaller label would cut off its last line.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        // A label may sit inside another widget, so its corner is translated into the window's
        // coordinates before the comparison.
        QVERIFY2(about.rect().contains(QRect(label->mapTo(&about, QPoint(0, 0)), label->size())),
                 qPrintable(label->text()));
    }
}

void SessionTest::aboutClosesOnEscape()
{
    // The QPointer turns null when the window is destroyed, so the test can watch for the deletion
    // without touching a dead object.
    QPointer<kit::AboutWindow> about = kit::AboutWindow::showNew();
    // The Escape key has to reach an active window to close it.
    QVERIFY(QTest::qWaitForWindowActive(about));
    QTest::keyClick(about, Qt::Key_Escape);
    QTRY_VERIFY(!about); // closed, and deleted with it
}

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
