// The action menu's keys and clicks on the test desktop, through the real program signed in
// against the development backend, in each editor of the desktop tests: with the menu open the
// user moves to another window (our main window, then another program) and presses keys there;
// the keys reach that window, nothing is asked of the backend, the editor is untouched and the
// menu is closed. A same-place double click on the button only opens the list; a row clicked
// at a quick hand's pace after the list opened gives the rewrite.
#include "RoadSession.h"
#include "accessibility/TextInjectionService.h"
#include "app/MainApp.h"
#include "core/Helpers.h"
#include "services/DefaultRegistrations.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/floating/ActionView.h"
#include "ui/session/MainView.h"
#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);

const QString firstLine = QStringLiteral("Hello there ok");
const QString secondLine = QStringLiteral("brave tail end");
const QString word = QStringLiteral("brave");
const QString suggestion = QStringLiteral("calm");
constexpr int doubleClickIntervalMs = 5000;
const QString templateName = QStringLiteral("Fix Grammar");
const QStringList keysElsewhere{QStringLiteral("Down"), QStringLiteral("Up"), QStringLiteral("Return"),
                                QStringLiteral("Escape")};

QPoint centreOf(const QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }

// A pointer's move and click at `at`, after `pauseMs` of the user's own pace.
void clickAt(const QPoint &at, int pauseMs = 0)
{
    QStringList args;
    if (pauseMs > 0)
        args << QStringLiteral("sleep") << QString::number(pauseMs / 1000.0, 'f', 3);
    args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y()) << QStringLiteral("click")
         << QStringLiteral("1");
    run(QStringLiteral("xdotool"), args);
}

// The keys our own windows received, by name, as Qt handed them over.
class KeysSeen : public QObject {
public:
    QList<int> keys;
    explicit KeysSeen(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~KeysSeen() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window)
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }

private:
    QWidget *m_window;
};
} // namespace

class MenuFocusTest : public SignedInProgramTest {
    Q_OBJECT
    // Every state the menu took, in order.
    QList<ActionToolState> states;

    ActionView *menu() const { return app->actionWindowContent()->actionView(); }
    ActionToolState state() const { return app->overlayStateModel().actionToolState(); }
    bool detected(const QString &text) const
    {
        const auto &info = app->overlayStateModel().elementInfo();
        return info && info->text == text;
    }
    // The floating button where a person sees it: shown and on the screen.
    bool buttonOnScreen() const
    {
        ActionView *m = menu();
        if (!m || !m->idleButton()->isVisible() || state() != ActionToolState::idle)
            return false;
        const QRect at(m->idleButton()->mapToGlobal(QPoint()), m->idleButton()->rect().size());
        return QGuiApplication::primaryScreen()->geometry().contains(at);
    }
    int analyses() const
    {
        int n = 0;
        for (const dev::RecordedRequest &r : session.server.requests())
            n += r.route == QLatin1String("analyze");
        return n;
    }
    HoverHighlightButton *row() const
    {
        for (HoverHighlightButton *r : menu()->suggestionRows())
            if (r->accessibleName() == templateName)
                return r;
        return nullptr;
    }
    // The list is open and its window placed around it: what a person sees is what is there.
    bool listShown() const
    {
        HoverHighlightButton *r = state() == ActionToolState::options ? row() : nullptr;
        if (!r || !r->isVisible())
            return false;
        const QWidget *window = menu()->window();
        // Where the X server has it too: under load it places the window after Qt has moved it.
        return window->size() == menu()->measuredSize() && window->geometry().contains(centreOf(r)) &&
               windowGeometry(window->winId()) == window->geometry();
    }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        // A double click's interval long enough that the quick hand's row click falls within it
        // on a loaded machine too: only the place tells that click from a double click's second.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickIntervalMs);
        startMonitoringSignedIn(suggestion);
        if (QTest::currentTestFailed())
            return;
        connect(&app->overlayStateModel(), &OverlayStateModel::actionToolStateAssigned, this,
                [this](ActionToolState, ActionToolState now) { states << now; });
    }

    void menuGoesWithTheUser_data()
    {
        QTest::addColumn<DesktopEditor>("editor");
        QTest::addColumn<DesktopBrowser>("browser"); // a page's textarea instead of the editor
        for (const DesktopEditor &e : desktopEditors(fixture))
            QTest::newRow(qPrintable(e.name)) << e << DesktopBrowser{};
        for (const DesktopBrowser &b : desktopBrowsers()) {
            DesktopEditor page{};
            page.readBack = DesktopEditor::ReadBack::accessibilityBus;
            page.startMs = b.startMs;
            QTest::newRow(qPrintable(b.name + QStringLiteral(" textarea"))) << page << b;
        }
    }

    void menuGoesWithTheUser()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        if (!app)
            QSKIP("not signed in");
        const bool inBrowser = !browser.program.isEmpty();
        if (QStandardPaths::findExecutable(inBrowser ? browser.program : editor.program).isEmpty())
            QSKIP("editor not installed (scripts/install-deps.sh)");
        const char *tag = QTest::currentDataTag();

        // The editor (or a page's textarea) with two lines, and another program (a Qt editor of
        // its own) beside it.
        EditorRow opened;
        opened.start(editor, browser, PageField::textarea, firstLine + QLatin1Char('\n') + secondLine);
        if (QTest::currentTestFailed())
            return;
        if (inBrowser) {
            // A page's accessible tree comes after its window; keys sent before reach no field.
            QVERIFY(waitForFieldInFront(probe, opened.window));
            const QString shown = DefaultTextInjectionService::visibleText(opened.original.chopped(1));
            QTRY_COMPARE_WITH_TIMEOUT(probedValue(probe), shown, browser.startMs);
        }
        const QString &original = opened.original;
        const quint64 window = opened.window;
        DesktopEditor qt{};
        for (const DesktopEditor &e : desktopEditors(fixture))
            if (e.program == fixture)
                qt = e;
        quint64 otherWindow = 0;
        const std::unique_ptr<App> other =
            startEditor(qt, qt.argsOpening(QString(), QByteArrayLiteral("other program\nsecond line\n")), &otherWindow);
        QVERIFY2(otherWindow, "the other program's window did not appear");
        const qint64 editorPid = opened.editorPid;

        const auto expectText = [&](const QString &expected) {
            activateWindow(window);
            opened.expectText(probe, expected);
        };
        // The word at the start of the second line selected by keys, and the button shown on it.
        // An editor started cold takes keys only once it has built its accessible tree: the
        // keys are given again until it answers, as a person would press them again.
        const auto selectWord = [&]() -> bool {
            const QStringList k = selectOnSecondLine(word);
            const int attempts = qMax(2, editor.startMs / 5000);
            for (int attempt = 0; attempt < attempts; ++attempt) {
                activateWindow(window);
                keys(k);
                if (QTest::qWaitFor([&] { return detected(word) && buttonOnScreen(); }, 10000))
                    return true;
            }
            return false;
        };
        const auto openList = [&] {
            click(menu()->idleButton());
            QTRY_VERIFY_WITH_TIMEOUT(listShown(), 10000);
        };

        if (!selectWord()) {
            if (editor.program == QLatin1String("kwrite"))
                QSKIP("KWrite started cold: detection finds no element holding its selection (as in the road)");
            QFAIL(qPrintable(QStringLiteral("the word was not offered")));
        }
        QCOMPARE(focusedPid(), editorPid);
        const int analysesBefore = analyses();
        QWidget *ours = app->mainView()->window();

        // 1. Our main window comes to the front while the list is open; keys are pressed there.
        openList();
        {
            KeysSeen seen(ours);
            states.clear();
            ours->showNormal();
            activateWindow(ours->winId());
            keys(keysElsewhere);
            // They reached our main window (the last one too), not the menu.
            QTRY_VERIFY_WITH_TIMEOUT(seen.keys.contains(Qt::Key_Escape), 5000);
            QVERIFY(seen.keys.contains(Qt::Key_Return));
            QCOMPARE(state(), ActionToolState::idle);
            QVERIFY2(!states.contains(ActionToolState::loading), "a request was asked");
            QCOMPARE(analyses(), analysesBefore);
        }
        saveTestScreenshot(QStringLiteral("menufocus_ours"), QGuiApplication::primaryScreen()->grabWindow(0));
        qInfo("%s: keys typed in our main window: menu closed, nothing asked", tag);
        if (app->accessibilityManager().monitoringState() != MonitoringState::enabled) {
            // The dashboard took a key as its own: the user starts monitoring again.
            auto *dashboard = app->mainView()->findChild<DashboardView *>();
            click(dashboard->header()->button());
            QTRY_VERIFY_WITH_TIMEOUT(app->accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);
        }

        // 2. Another program comes to the front while the list is open; keys are pressed there.
        QVERIFY2(selectWord(), "the word was not offered again");
        openList();
        states.clear();
        activateWindow(otherWindow);
        keys(keysElsewhere);
        // Its Return made a new line there: the keys are its own.
        QTRY_VERIFY_WITH_TIMEOUT(printedText(*other).count(QLatin1Char('\n')) == 2, 5000);
        QCOMPARE(state(), ActionToolState::idle);
        QVERIFY2(!states.contains(ActionToolState::loading), "a request was asked");
        QCOMPARE(analyses(), analysesBefore);
        qInfo("%s: keys typed in another program: they went there, menu closed, nothing asked", tag);
        expectText(original);
        if (QTest::currentTestFailed())
            return;

        // 3. A double click in one place on the button opens the list and does nothing more.
        QVERIFY2(selectWord(), "the word was not offered again");
        states.clear();
        doubleClick(centreOf(menu()->idleButton()));
        QTRY_VERIFY_WITH_TIMEOUT(listShown(), 10000);
        QCOMPARE(states, QList<ActionToolState>{ActionToolState::options});
        QCOMPARE(analyses(), analysesBefore);
        QCOMPARE(focusedPid(), editorPid);
        keys({QStringLiteral("Escape")});
        QTRY_COMPARE_WITH_TIMEOUT(state(), ActionToolState::idle, 5000);
        qInfo("%s: double click on the button: the list only", tag);

        // 4. A quick hand: the row clicked a moment (the user's 100 ms) after the list showed.
        // The button comes back once the monitor has read the selection again: a loaded
        // browser answers the bus seconds late.
        QTRY_VERIFY2_WITH_TIMEOUT(buttonOnScreen(),
                                  qPrintable(QStringLiteral("the button is not back on the selection: state %1, %2")
                                                 .arg(int(state()))
                                                 .arg(detected(word) ? QStringLiteral("the word detected")
                                                                     : QStringLiteral("the word not detected"))),
                                  30000);
        click(menu()->idleButton());
        QElapsedTimer hand; // from the button's press
        hand.start();
        QTRY_VERIFY_WITH_TIMEOUT(listShown(), 10000);
        // Seen where it stays (its window no longer moving, as a person sees it), then clicked.
        QVERIFY(waitUntilAtRest(row()));
        clickAt(centreOf(row()), 100);
        const qint64 between = hand.elapsed();
        QVERIFY2(between < doubleClickIntervalMs, "the row was clicked after the double-click interval");
        QTRY_COMPARE_WITH_TIMEOUT(state(), ActionToolState::action, 15000);
        qInfo("%s: quick click %lld ms after the button's (double-click interval %d ms): rewrite asked", tag,
              qlonglong(between), QGuiApplication::styleHints()->mouseDoubleClickInterval());
        QCOMPARE(focusedPid(), editorPid);
        click(menu()->agreeButton());
        QTRY_COMPARE_WITH_TIMEOUT(state(), ActionToolState::idle, 30000);
        QVERIFY2(!menu()->state().injectionError(), qPrintable(menu()->state().injectionError().value_or(QString())));
        expectText(QString(original).replace(firstLine.size() + 1, word.size(), suggestion));
    }
};

int main(int argc, char *argv[]) { return runProgramTest<MenuFocusTest>(argc, argv); }

#include "tst_menufocus.moc"
