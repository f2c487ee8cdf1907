// Through the real program on the test desktop, signed in against the development backend: while
// the answer is shown the user opens another document (or tab) of the same application and
// types there; "Agree & Update", pressed twice, writes nothing into that document, leaves the
// target as it was or writes it exactly, and never reports a failure that invites another press.
#include "RoadSession.h"
#include "accessibility/FocusedElementLookup.h"
#include "accessibility/TextInjectionService.h"
#include "app/MainApp.h"
#include "core/Helpers.h"
#include "services/DefaultRegistrations.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/floating/ActionView.h"
#include "ui/session/MainView.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);

const QString firstLine = QStringLiteral("Gr\u00fc\u00dfe \u2014 brave ok");
const QString secondLine = QStringLiteral("brave tail \u00e9");
const QString word = QStringLiteral("brave");
const QString suggestion = QStringLiteral("calm");
// What the user types into the other document.
const QString typedThere = QStringLiteral("typed elsewhere");

// A field's whole text, asked of its application over the bus.
QString textOf(const AXElement &element)
{
    AXValue v;
    if (ax::copyAttribute(element, ax::Value, &v) != AXError::success || !valueAs<QString>(v))
        return QStringLiteral("(unreadable)");
    return DefaultTextInjectionService::visibleText(*valueAs<QString>(v));
}
} // namespace

class ElsewhereTest : public SignedInProgramTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        startSignedIn(suggestion);
        if (QTest::currentTestFailed())
            return;
        auto *dashboard = app->mainView()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->header()->button()->isVisible(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (app->accessibilityManager().monitoringState() != MonitoringState::enabled)
                    click(dashboard->header()->button());
                return app->accessibilityManager().monitoringState() == MonitoringState::enabled;
            }(),
            10000);
    }

    void anotherDocumentInFront_data()
    {
        QTest::addColumn<DesktopEditor>("editor");
        QTest::addColumn<DesktopBrowser>("browser");
        QTest::addColumn<QString>("newDocument"); // the keys that open it
        for (const DesktopEditor &e : desktopEditors(fixture))
            if (e.program != fixture) // one document only
                QTest::newRow(qPrintable(e.name)) << e << DesktopBrowser{} << QStringLiteral("ctrl+n");
        for (const DesktopBrowser &b : desktopBrowsers())
            QTest::newRow(qPrintable(b.name + QStringLiteral(" textarea, new tab")))
                << DesktopEditor{} << b << QStringLiteral("ctrl+t");
    }

    void anotherDocumentInFront()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        QFETCH(QString, newDocument);
        const bool inBrowser = !browser.program.isEmpty();
        const QString program = inBrowser ? browser.program : editor.program;
        if (!app)
            QSKIP("not signed in");
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("editor not installed (scripts/install-deps.sh)");

        EditorRow opened;
        opened.start(editor, browser, PageField::textarea, firstLine + QLatin1Char('\n') + secondLine);
        if (QTest::currentTestFailed())
            return;
        const quint64 window = opened.window;
        const qint64 pid = opened.editorPid;
        activateWindow(window);
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), pid, 10000);
        // Keys go to the field only once the application has built its accessible tree.
        QTRY_VERIFY_WITH_TIMEOUT(!probedValue(probe).isEmpty(), inBrowser ? browser.startMs : editor.startMs);

        // The word selected, the template chosen, the answer shown.
        const auto detected = [&] {
            const auto &info = app->overlayStateModel().elementInfo();
            return info && DefaultTextInjectionService::visibleText(info->text) == word;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!detected())
                    keys(selectOnSecondLine(word));
                return detected();
            }(),
            20000);
        const ElementInfo target = *app->overlayStateModel().elementInfo();
        const QString before = textOf(target.element);
        ActionView *menu = app->actionWindowContent()->actionView();
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->idleButton()->isVisible(), 10000);
        click(menu->idleButton());
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 5000);
        HoverHighlightButton *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (HoverHighlightButton *r : menu->suggestionRows())
                    if (r->accessibleName() == QLatin1String("Fix Grammar") && r->isVisible())
                        row = r;
                return row != nullptr;
            }(),
            10000);
        // A click too soon after the one that opened the list counts as its double click: the
        // person clicks again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (app->overlayStateModel().actionToolState() == ActionToolState::options)
                    click(row);
                return app->overlayStateModel().actionToolState() != ActionToolState::options;
            }(),
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::action, 10000);

        // Another document of the same application (in a browser: a new tab, its address bar),
        // typed into; its field kept to read it back wherever the focus is then.
        keys({newDocument});
        // The focus in another field (once it takes keys); else, where none shows on the bus
        // (gnome-text-editor's new window), another window in front.
        const int startMs = inBrowser ? browser.startMs : editor.startMs;
        const bool otherField = QTest::qWaitFor(
            [&] {
                const AXElement now = FocusedElementLookup().getFocusedElement();
                return now && !ax::isSameElement(now, target.element);
            },
            startMs / 2);
        if (!otherField)
            QTRY_VERIFY_WITH_TIMEOUT(
                run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toULongLong() != window,
                startMs);
        run(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), typedThere});
        // Its field, else (gnome-text-editor's new window shows no focused field on the bus) the
        // window, whose title is the draft's first line.
        AXElement other;
        quint64 otherWindow = 0;
        const auto titleOf = [](quint64 w) {
            return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(w)}).trimmed();
        };
        const bool typed = QTest::qWaitFor(
            [&] {
                other = FocusedElementLookup().getFocusedElement();
                if (other && textOf(other).contains(typedThere))
                    return true;
                other = {};
                const quint64 active =
                    run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toULongLong();
                if (active != window && titleOf(active).contains(typedThere))
                    otherWindow = active;
                return otherWindow != 0;
            },
            20000);
        const auto otherText = [&] { return other ? textOf(other) : titleOf(otherWindow); };
        const QString typedAsRead = typed ? otherText() : QString();
        // Where neither its field nor its window shows what was typed over the bus, only the
        // target and the menu are checked (a picture of the screen is kept for a person).

        // "Agree & Update", twice.
        QString told;
        for (int press = 1; press <= 2; ++press) {
            if (menu->state().state() != ActionToolState::action)
                break;
            menu->state().applySuggestion();
            QTRY_VERIFY_WITH_TIMEOUT(!menu->state().isApplying(), 20000);
            told = menu->state().injectionError().value_or(QString());
            // Written, or nothing replaced and the menu says so: never a bare failure (Chromium
            // keeps the field of the tab behind focused: no key may go to the new tab then).
            QVERIFY2(told.isEmpty() || told == InjectionRefused::keyboardElsewhere().description() ||
                         told == InjectionRefused::notExact().description() ||
                         told == InjectionRefused::selectionChanged().description(),
                     qPrintable(told));
        }
        if (typed)
            QCOMPARE(otherText(), typedAsRead);
        const QString after = textOf(target.element);
        // The selection's place in the field's text (a paragraph of its own in LibreOffice).
        const qsizetype at = target.selectionRange ? target.selectionRange->location : firstLine.size() + 1;
        const QString rewritten = QString(before).replace(at, word.size(), suggestion);
        QVERIFY2(after == before || after == rewritten, qPrintable(after));
        qInfo("outcome: %s", after == rewritten ? "target written" : told.isEmpty() ? "nothing" : "refused");
        if (!typed) {
            saveTestScreenshot(QStringLiteral("elsewhere_%1").arg(rowName()),
                               QGuiApplication::primaryScreen()->grabWindow(0));
            QSKIP("the other document's text cannot be read back over the bus here (LibreOffice's new "
                  "document, Chromium's address bar): the target and the menu were checked");
        }
    }
};

int main(int argc, char *argv[]) { return runProgramTest<ElsewhereTest>(argc, argv); }

#include "tst_elsewhere.moc"
