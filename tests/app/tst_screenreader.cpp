// The signed-in program as a screen reader started before it sees it, on the test desktop
// against the development backend: one client (tests/app/screen_reader.py, pyatspi) that keeps
// what it read, as Orca does, and learns of changes only from the program's events, stays
// connected through sign-in, the terms, every page, the sidebar folded and unfolded, the template
// editor, sign-out and a second sign-in. At each step it finds every control the window shows,
// by name and role; it switches "Text Field Monitoring" by its accessible action. Then the
// roles, states and positions it reads of the windows at scale 1 and 2.
// Pictures go to the build folder's test-screenshots/ (tests/support/Screenshots.h).
#include "RoadSession.h"
#include "ScreenReader.h"
#include "app/MainApp.h"
#include "core/Constants.h"
#include "support/ChildProcess.h"
#include "services/DefaultRegistrations.h"
#include "support/Waits.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardSidebarView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/UserInfoView.h"
#include "ui/pages/AccountView.h"
#include "ui/kit/AccountButtonStyle.h"
#include "ui/kit/Style.h"
#include "ui/session/AuthView.h"
#include "ui/session/MainView.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {

// A control a person sees in the window: its accessible name and the role a reader gives it.
struct Control {
    QString role;
    QString name;
    bool operator==(const Control &o) const { return role == o.role && name == o.name; }
};

// The part of the widget on the screen: shown, not clipped away, inside its window.
bool drawn(const QWidget *w)
{
    if (!w->isVisible() || w->visibleRegion().isEmpty())
        return false;
    const QRect inWindow(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    return inWindow.intersects(w->window()->rect());
}

// The controls drawn in `window` with a name, as a reader names their roles.
QList<Control> drawnControls(QWidget *window)
{
    QList<Control> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!drawn(w))
            continue;
        QString role;
        if (qobject_cast<kit::Switch *>(w))
            role = QStringLiteral("check box");
        else if (qobject_cast<QAbstractButton *>(w))
            role = QStringLiteral("push button");
        else if (qobject_cast<QLineEdit *>(w))
            role = QStringLiteral("text");
        else
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        if (!name.isEmpty() && !out.contains(Control{role, name}))
            out.append({role, name});
    }
    return out;
}

// The visible button of `root` named `name`.
QAbstractButton *buttonNamed(QWidget *root, const QString &name)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (drawn(b) && (b->accessibleName() == name || b->text() == name))
            return b;
    return nullptr;
}

// The reader's node of our window titled `title`.
const AxNode *windowNode(const AxNode &app, const QString &title)
{
    for (const AxNode &w : app.children)
        if (w.name == title)
            return &w;
    return nullptr;
}

// The program's windows as the reader sees them, in a process of its own at the scale the
// environment gives (QT_SCALE_FACTOR): one line per thing looked at, "seen NAME role=R
// showing=0|1 reader=X,Y,W,H drawn=X,Y,W,H", positions in the screen's pixels.
int showWindowsToTheReader(int argc, char **argv)
{
    DependencyContainer::setDefaultRegistrar(registerDefaults);
    QApplication application(argc, argv);
    ScreenReader reader;
    if (!reader.start(QCoreApplication::applicationPid()))
        return 2;
    MainApp app;
    app.start();
    auto *login = qobject_cast<AuthView *>(app.mainView() ? app.mainView()->shownScreen() : nullptr);
    if (!QTest::qWaitFor(
            [&] {
                login = qobject_cast<AuthView *>(app.mainView() ? app.mainView()->shownScreen() : nullptr);
                return login && login->loginButton()->isVisible();
            },
            20000) ||
        !waitUntilAtRest(login->window()))
        return 3;
    const qreal scale = login->window()->devicePixelRatioF();
    const auto drawnRect = [scale](const QWidget *w) {
        const QRect logical(w->mapToGlobal(QPoint(0, 0)), w->size());
        return QRect((QPointF(logical.topLeft()) * scale).toPoint(), (QSizeF(logical.size()) * scale).toSize());
    };
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    AxNode tree;
    // Settled: the reader sees the login page's button where it is.
    if (!pollUntil(
            [&] {
                return reader.tree(&tree) &&
                       !showingNodes(tree, QStringLiteral("push button"), QStringLiteral("Log me in")).isEmpty();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(300)))
        return 4;
    const auto say = [&](const QString &what, const AxNode *node, const QWidget *widget) {
        std::printf("seen %s role=%s showing=%d reader=%s drawn=%s\n", qPrintable(what),
                    qPrintable(node ? node->role : QStringLiteral("none")), node && node->showing() ? 1 : 0,
                    qPrintable(node ? text(node->extents) : QString()),
                    qPrintable(widget ? text(drawnRect(widget)) : QString()));
    };
    say(QStringLiteral("main"), windowNode(tree, config::appDisplayName()), login->window());
    const auto button = showingNodes(tree, QStringLiteral("push button"), QStringLiteral("Log me in"));
    say(QStringLiteral("button"), button.value(0), login->loginButton());
    for (const QString &floating : {QStringLiteral("Overlay Render"), QStringLiteral("Action")})
        say(QString(floating).remove(QLatin1Char(' ')), windowNode(tree, floating), nullptr);
    std::fflush(stdout);
    return 0;
}

} // namespace

class ScreenReaderTest : public SignedInProgramTest {
    Q_OBJECT

    ScreenReader reader;

    QWidget *mainWindow() const { return app->mainView() ? app->mainView()->window() : nullptr; }

    // Until the reader, as it keeps the tree, has every control drawn in `window` showing under
    // the window of that title, and `also`; a picture of the window is kept as `step`.
    void expectSeen(const QString &step, QWidget *window, const QList<Control> &also = {})
    {
        QVERIFY(window);
        QVERIFY(waitUntilAtRest(window));
        saveTestScreenshot(step, window->screen()->grabWindow(window->winId()));
        AxNode tree;
        QStringList missing;
        const QString title = window->windowTitle();
        const bool seen = pollUntil(
            [&] {
                const QList<Control> wanted = drawnControls(window) + also;
                missing.clear();
                if (!reader.tree(&tree)) {
                    missing.append(QStringLiteral("the application itself"));
                    return false;
                }
                const AxNode *win = windowNode(tree, title);
                if (!win) {
                    missing.append(QStringLiteral("the window \"%1\"").arg(title));
                    return false;
                }
                for (const Control &c : wanted) {
                    const QString said = c.role + QStringLiteral(" \"") + c.name + QLatin1Char('"');
                    if (showingNodes(*win, c.role, c.name).isEmpty() && !missing.contains(said))
                        missing.append(said);
                }
                // Nor does it keep what is gone: a reader stumbles on an object it cannot read.
                const auto gone = findNodes(*win, [](const AxNode &n) { return !n.error.isEmpty(); });
                if (!gone.isEmpty())
                    missing.append(QStringLiteral("%1 gone objects still listed").arg(gone.size()));
                return missing.isEmpty();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(500));
        if (!seen)
            qInfo("%s: the reader's tree\n%s", qPrintable(step), qPrintable(outline(tree)));
        QVERIFY2(seen, qPrintable(step + QStringLiteral(": the reader's tree does not match the window: ") +
                                  missing.join(QStringLiteral(", "))));
    }

    // Until the reader's node of `role` named `name` in the main window has `state` or not.
    bool readerState(const QString &role, const QString &name, const QString &state, bool wanted)
    {
        return pollUntil(
            [&] {
                AxNode tree;
                if (!reader.tree(&tree))
                    return false;
                const AxNode *win = windowNode(tree, mainWindow()->windowTitle());
                const auto nodes = win ? showingNodes(*win, role, name) : QList<const AxNode *>();
                return nodes.size() == 1 && nodes.first()->has(state) == wanted;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(200));
    }

    void toggleMonitoringByTheReader(bool on)
    {
        const QString name = QStringLiteral("Text Field Monitoring");
        QString why;
        QVERIFY2(reader.act(QStringLiteral("check box"), name, QStringLiteral("Toggle"), &why), qPrintable(why));
        auto *dashboard = app->mainView()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        const QString status = on ? QStringLiteral("Active") : QStringLiteral("Inactive");
        QTRY_COMPARE_WITH_TIMEOUT(dashboard->header()->statusText(), status, 10000);
        QCOMPARE(app->accessibilityManager().monitoringState(),
                 on ? MonitoringState::enabled : MonitoringState::disabled);
        QVERIFY2(readerState(QStringLiteral("check box"), name, QStringLiteral("checked"), on),
                 "the reader's switch does not say what the switch shows");
        QVERIFY2(readerState(QStringLiteral("label"), status, QStringLiteral("showing"), true),
                 "the reader does not read the header's new state");
    }

    void clickNamed(const QString &name)
    {
        QAbstractButton *button = buttonNamed(mainWindow(), name);
        QVERIFY2(button, qPrintable(name));
        click(button);
    }

private slots:
    // Roles, states and positions of the windows as the reader reads them, at scale 1 and 2.
    void windowsAtEachScale_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::newRow("scale 1") << "1";
        QTest::newRow("scale 2") << "2";
    }
    void windowsAtEachScale()
    {
        QFETCH(QString, scale);
        const ChildResult child =
            runChild(QStringLiteral("windows"), {QStringLiteral("QT_SCALE_FACTOR=") + scale}, 90000);
        QVERIFY2(child.exitCode == 0 && !child.crashed, qPrintable(child.output.right(3000)));
        QHash<QString, QHash<QString, QString>> seen;
        for (const QString &line : child.output.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("seen ")))
                continue;
            const QStringList parts = line.mid(5).split(QLatin1Char(' '));
            for (const QString &kv : parts.mid(1))
                seen[parts.first()].insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        }
        QCOMPARE(seen.value(QStringLiteral("main")).value(QStringLiteral("role")), QStringLiteral("frame"));
        QCOMPARE(seen.value(QStringLiteral("main")).value(QStringLiteral("showing")), QStringLiteral("1"));
        QCOMPARE(seen.value(QStringLiteral("button")).value(QStringLiteral("showing")), QStringLiteral("1"));
        for (const QString &floating : {QStringLiteral("OverlayRender"), QStringLiteral("Action")}) {
            QCOMPARE(seen.value(floating).value(QStringLiteral("role")), QStringLiteral("frame"));
            QCOMPARE(seen.value(floating).value(QStringLiteral("showing")), QStringLiteral("0"));
        }
        // Where the reader says the button is, in the screen's pixels, is where it is drawn. Qt 6.4
        // gives assistive tools its logical coordinates (QAccessibleWidget::rect, passed on as they
        // are by its AT-SPI bridge): at scale 2 half the drawn ones; nothing of ours can change it.
        if (scale == QLatin1String("2"))
            QEXPECT_FAIL("", "Qt 6.4's AT-SPI bridge reports logical pixels at a scale above 1", Continue);
        QCOMPARE(seen.value(QStringLiteral("button")).value(QStringLiteral("reader")),
                 seen.value(QStringLiteral("button")).value(QStringLiteral("drawn")));
    }

    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        // Before any window of the program: the reader is there from the start, as Orca is.
        QVERIFY2(reader.start(QCoreApplication::applicationPid()),
                 "the pyatspi client did not start (python3-pyatspi, scripts/install-deps.sh)");
        QVERIFY2(session.listen(), "the development backend could not listen");
    }

    void followsASessionFromSignInToSignOutAndBack()
    {
        app = std::make_unique<MainApp>();
        app->setServices(session.servicesSigningInThroughTestBrowser());
        app->start();
        QTRY_VERIFY_WITH_TIMEOUT(app->mainView() && app->mainView()->shownRoute() == MainRoute::login, 15000);
        const Control frame{QStringLiteral("frame"), config::appDisplayName()};
        expectSeen(QStringLiteral("reader-login"), mainWindow(),
                   {{QStringLiteral("push button"), QStringLiteral("Log me in")}});
        if (QTest::currentTestFailed())
            return;

        RoadSession::clickLogin(*app);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(app->mainView()->shownRoute(), MainRoute::terms);
        expectSeen(QStringLiteral("reader-terms"), mainWindow(),
                   {{QStringLiteral("push button"), QStringLiteral("Accept")}});
        if (QTest::currentTestFailed())
            return;
        RoadSession::acceptTerms(*app);
        if (QTest::currentTestFailed())
            return;

        const Control monitoring{QStringLiteral("check box"), QStringLiteral("Text Field Monitoring")};
        const Control start{QStringLiteral("push button"), QStringLiteral("Start")};
        expectSeen(QStringLiteral("reader-control-panel"), mainWindow(), {monitoring, start});
        if (QTest::currentTestFailed())
            return;
        // Our windows are frames; the floating ones, parked until a selection, are not showing.
        {
            AxNode tree;
            QVERIFY(reader.tree(&tree));
            const AxNode *main = windowNode(tree, config::appDisplayName());
            QVERIFY(main);
            QCOMPARE(main->role, frame.role);
            for (const QString &floating : {QStringLiteral("Overlay Render"), QStringLiteral("Action")}) {
                const AxNode *w = windowNode(tree, floating);
                QVERIFY2(w, qPrintable(floating));
                QCOMPARE(w->role, frame.role);
                QVERIFY2(!w->showing(), qPrintable(floating + QStringLiteral(" is parked, yet showing")));
            }
        }
        toggleMonitoringByTheReader(true);
        if (QTest::currentTestFailed())
            return;
        toggleMonitoringByTheReader(false);
        if (QTest::currentTestFailed())
            return;

        clickNamed(QStringLiteral("Suggestion history"));
        expectSeen(QStringLiteral("reader-history"), mainWindow());
        if (QTest::currentTestFailed())
            return;
        clickNamed(QStringLiteral("Settings"));
        expectSeen(QStringLiteral("reader-settings"), mainWindow(),
                   {{QStringLiteral("check box"), QStringLiteral("Simplify")}});
        if (QTest::currentTestFailed())
            return;
        {
            // Each template's switch says what it switches, not whether it is on.
            AxNode tree;
            QVERIFY(reader.tree(&tree));
            const auto switches =
                findNodes(tree, [](const AxNode &n) { return n.role == QLatin1String("check box") && n.showing(); });
            QVERIFY(!switches.isEmpty());
            for (const AxNode *s : switches) {
                QVERIFY2(!s->description.isEmpty(), qPrintable(s->name));
                QVERIFY2(!s->description.contains(QStringLiteral("Enabled")), qPrintable(s->description));
            }
        }
        // The template editor: a window of its own, then closed again.
        {
            QAbstractButton *edit = buttonNamed(mainWindow(), QStringLiteral("Edit suggestion type"));
            QVERIFY(edit);
            click(edit);
            SuggestionTypeEditorView *editor = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (editor = mainWindow()->findChild<SuggestionTypeEditorView *>()) && editor->isVisible(), 10000);
            expectSeen(QStringLiteral("reader-template-editor"), editor);
            if (QTest::currentTestFailed())
                return;
            editor->reject();
            QTRY_VERIFY_WITH_TIMEOUT(!mainWindow()->findChild<SuggestionTypeEditorView *>() || !editor->isVisible(),
                                     10000);
        }
        clickNamed(QStringLiteral("Collapse sidebar"));
        expectSeen(QStringLiteral("reader-sidebar-collapsed"), mainWindow());
        if (QTest::currentTestFailed())
            return;
        clickNamed(QStringLiteral("Expand sidebar"));
        expectSeen(QStringLiteral("reader-sidebar-expanded"), mainWindow());
        if (QTest::currentTestFailed())
            return;
        clickNamed(QStringLiteral("Control Panel"));
        expectSeen(QStringLiteral("reader-control-panel-again"), mainWindow(), {monitoring});
        if (QTest::currentTestFailed())
            return;

        // The account page through the user's badge, then Logout: the login page again.
        auto *dashboard = app->mainView()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        auto *badge = dashboard->sidebar()->findChild<UserInfoView *>();
        QVERIFY(badge && drawn(badge));
        click(badge);
        AccountView *account = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((account = app->mainView()->findChild<AccountView *>()) && account->isVisible(),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(account->logoutButton()->isVisible(), 10000);
        expectSeen(QStringLiteral("reader-account"), mainWindow());
        if (QTest::currentTestFailed())
            return;
        click(account->logoutButton());
        QTRY_COMPARE_WITH_TIMEOUT(app->mainView()->shownRoute(), MainRoute::login, 15000);
        expectSeen(QStringLiteral("reader-login-again"), mainWindow(),
                   {{QStringLiteral("push button"), QStringLiteral("Log me in")}});
        if (QTest::currentTestFailed())
            return;

        // Signed in again: the dashboard opens on the page left, the account page.
        RoadSession::signIn(*app);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT((account = app->mainView()->findChild<AccountView *>()) && account->isVisible() &&
                                     account->logoutButton()->isVisible(),
                                 15000);
        expectSeen(QStringLiteral("reader-account-second-sign-in"), mainWindow());
        if (QTest::currentTestFailed())
            return;
        clickNamed(QStringLiteral("Control Panel"));
        expectSeen(QStringLiteral("reader-control-panel-second-sign-in"), mainWindow(), {monitoring, start});
        if (QTest::currentTestFailed())
            return;
        toggleMonitoringByTheReader(true);
        if (QTest::currentTestFailed())
            return;
        toggleMonitoringByTheReader(false);
    }
};

int main(int argc, char **argv)
{
    if (childScenario() == QLatin1String("windows"))
        return showWindowsToTheReader(argc, argv);
    return runProgramTest<ScreenReaderTest>(argc, argv);
}
#include "tst_screenreader.moc"
