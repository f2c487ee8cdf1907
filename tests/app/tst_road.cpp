// The whole road on the test desktop against the development backend, driven as a user would
// (X input through xdotool): the login page's button through the test browser, the terms
// accepted, Start on the dashboard; then, in each editor started cold after that (the desktop
// tests' editors, and a textarea and an editable block in each browser), a word selected, the
// floating button, a template, the rewrite accepted (and, where the row says, a second one
// kept), read back from the editor's saved file, from what it printed or over the
// accessibility bus.
#include "support/Waits.h"
#include "RoadSession.h"
#include "accessibility/TextInjectionService.h"
#include "app/MainApp.h"
#include "ui/session/MainView.h"
#include "core/Helpers.h"
#include "services/DefaultRegistrations.h"
#include "ui/floating/ActionView.h"
#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);

// The document every editor starts with, and what the backend answers for "Fix Grammar":
// accented letters, a dash and an emoji, before the selection and in the suggestion; the word
// stands before the selection too, and only the selected one may change.
const QString firstLine = QStringLiteral("Gr\u00fc\u00dfe \u2014 \U0001F600 brave ok");
const QString secondLine = QStringLiteral("brave tail \U0001F600 \u00e9");
const QString word = QStringLiteral("brave");
const QString suggestion = QStringLiteral("Gr\u00fc\u00dfe\u2014\U0001F600 calm");

using ReadBack = DesktopEditor::ReadBack;
} // namespace

class RoadTest : public SignedInProgramTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        startMonitoringSignedIn(suggestion);
    }

    void road_data()
    {
        QTest::addColumn<DesktopEditor>("editor");
        QTest::addColumn<DesktopBrowser>("browser"); // a page's field instead of the editor
        QTest::addColumn<int>("field");              // PageField
        QTest::addColumn<bool>("alsoKeep");          // a second rewrite, kept with "Keep Original"
        for (const DesktopEditor &e : desktopEditors(fixture))
            QTest::newRow(qPrintable(e.name)) << e << DesktopBrowser{} << 0 << true;
        DesktopEditor page{};
        page.readBack = ReadBack::accessibilityBus;
        for (const DesktopBrowser &b : desktopBrowsers()) {
            QTest::newRow(qPrintable(b.name + QStringLiteral(" textarea")))
                << page << b << int(PageField::textarea) << true;
            QTest::newRow(qPrintable(b.name + QStringLiteral(" editable block")))
                << page << b << int(PageField::editableBlock) << true;
        }
    }

    void road()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        QFETCH(int, field);
        QFETCH(bool, alsoKeep);
        inBrowser = !browser.program.isEmpty();
        const QString program = inBrowser ? browser.program : editor.program;
        if (!app)
            QSKIP("not signed in");
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("editor not installed (scripts/install-deps.sh)");
        EditorRow row;
        open(row, editor, browser, PageField(field));
        if (QTest::currentTestFailed())
            return;
        const QString &original = row.original;
        const qint64 editorPid = row.editorPid;
        auto expectText = [&](const QString &expected) { row.expectText(probe, expected); };

        // What the clipboard held before: a text and an image.
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral("clipboard from before"));
        mime->setData(QStringLiteral("image/png"), redSquarePng());
        QGuiApplication::clipboard()->setMimeData(mime);

        QCOMPARE(focusedPid(), editorPid);
        keys(selectOnSecondLine(word));
        if (!QTest::qWaitFor([&] { return detected(word); }, 10000) && program == QLatin1String("kwrite"))
            QSKIP("KWrite started cold: detection finds no element holding its selection (ax-probe gives null "
                  "too, also after focus leaves and returns; two of its elements are FOCUSED and the first, a "
                  "filler, has no selection); being mended in the AT-SPI layer");
        chooseAndFinish(editorPid, word, QStringLiteral("Fix Grammar"), true);
        if (QTest::currentTestFailed())
            return;
        const QString rewritten = QString(original).replace(firstLine.size() + 1, word.size(), suggestion);
        expectText(rewritten);
        if (QTest::currentTestFailed())
            return;

        // The clipboard's earlier text and image are both back.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("clipboard from before"), 5000);
        const QMimeData *now = QGuiApplication::clipboard()->mimeData();
        QVERIFY2(now->formats().contains(QStringLiteral("image/png")),
                 qPrintable(now->formats().join(QLatin1Char(','))));
        QImage back;
        QVERIFY(back.loadFromData(now->data(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(back.pixelColor(2, 2), QColor(Qt::red));

        if (!alsoKeep)
            return;
        // The same place again holds the accepted rewrite; "Keep Original" leaves it as it is.
        chooseAndFinish(editorPid, suggestion, QStringLiteral("Bullet Points"), false);
        if (QTest::currentTestFailed())
            return;
        expectText(rewritten);
    }

    // While the answer is held back by the backend, the user types over the selection or moves
    // it; "Agree & Update", pressed twice, writes nothing, says so in the menu, and the field
    // holds exactly what the user left.
    void writeOnlyWhereSelected_data()
    {
        QTest::addColumn<DesktopEditor>("editor");
        QTest::addColumn<DesktopBrowser>("browser");
        QTest::addColumn<bool>("typed"); // else: the selection moved
        for (const bool typed : {true, false}) {
            const char *how = typed ? "typed over" : "selection moved";
            for (const DesktopEditor &e : desktopEditors(fixture))
                QTest::addRow("%s, %s", qPrintable(e.name), how) << e << DesktopBrowser{} << typed;
            DesktopEditor page{};
            page.readBack = ReadBack::accessibilityBus;
            for (const DesktopBrowser &b : desktopBrowsers())
                QTest::addRow("%s textarea, %s", qPrintable(b.name), how) << page << b << typed;
        }
    }

    void writeOnlyWhereSelected()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        QFETCH(bool, typed);
        EditorRow row;
        if (const QString skip = openWithWordSelected(row, editor, browser); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;

        // The answer comes only after the user has acted.
        session.server.failRoute(QStringLiteral("analyze"),
                                 dev::RouteFailure{0, std::chrono::milliseconds(4000), false, 1});
        ActionView *menu = chooseTemplate(row.editorPid, word, QStringLiteral("Fix Grammar"));
        if (!menu)
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::loading, 3000);
        QString expected = row.original;
        if (typed) {
            keys({QStringLiteral("z"), QStringLiteral("z")});
            expected.replace(firstLine.size() + 1, word.size(), QStringLiteral("zz"));
        } else {
            // The last word of the same line, selected instead.
            keys({QStringLiteral("End"), QStringLiteral("shift+Left")});
        }
        // The target's own events end the request at once, and the answer held back by the
        // backend is never shown when it comes.
        QTRY_VERIFY_WITH_TIMEOUT(app->overlayStateModel().actionToolState() != ActionToolState::loading, 3000);
        QVERIFY(!QTest::qWaitFor([&] { return app->overlayStateModel().actionToolState() == ActionToolState::action; },
                                 6000));
        // Accepting twice all the same writes nothing.
        for (int press = 1; press <= 2; ++press) {
            menu->state().applySuggestion();
            QTRY_VERIFY_WITH_TIMEOUT(!menu->state().isApplying(), 30000);
        }
        QCOMPARE(focusedPid(), row.editorPid);
        menu->state().closeAndReset();
        row.expectText(probe, expected);
    }

    // After "Agree & Update", one Ctrl+Z in the editor gives the original text back.
    void undoInOneStep_data()
    {
        QTest::addColumn<DesktopEditor>("editor");
        QTest::addColumn<DesktopBrowser>("browser");
        for (const DesktopEditor &e : desktopEditors(fixture))
            QTest::newRow(qPrintable(e.name)) << e << DesktopBrowser{};
        DesktopEditor page{};
        page.readBack = ReadBack::accessibilityBus;
        for (const DesktopBrowser &b : desktopBrowsers())
            QTest::newRow(qPrintable(b.name + QStringLiteral(" textarea"))) << page << b;
    }

    void undoInOneStep()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        EditorRow row;
        if (const QString skip = openWithWordSelected(row, editor, browser); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        chooseAndFinish(row.editorPid, word, QStringLiteral("Fix Grammar"), true);
        if (QTest::currentTestFailed())
            return;
        row.expectText(probe, QString(row.original).replace(firstLine.size() + 1, word.size(), suggestion));
        if (QTest::currentTestFailed())
            return;
        keys({QStringLiteral("ctrl+z")});
        row.expectText(probe, row.original);
    }

    // While the answer is shown, the selection moves with no event the monitor could trust (the
    // Qt fixture selects another word quietly): "Agree & Update" reads the field again, writes
    // nothing, and the menu says why.
    void refusalShown()
    {
        DesktopEditor editor{};
        for (const DesktopEditor &e : desktopEditors(fixture))
            if (e.program == fixture)
                editor = e;
        QCOMPARE(editor.program, fixture);
        EditorRow row;
        if (const QString skip = openWithWordSelected(row, editor, DesktopBrowser{}); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        ActionView *menu = chooseTemplate(row.editorPid, word, QStringLiteral("Fix Grammar"));
        if (!menu)
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::action, 10000);
        row.running->process().write("quiet ok\n");
        QVERIFY(!row.running->waitForLine(QStringLiteral("quietly")).isEmpty());
        click(menu->agreeButton());
        QTRY_VERIFY_WITH_TIMEOUT(!menu->state().isApplying() && menu->state().injectionError(), 10000);
        QCOMPARE(*menu->state().injectionError(), InjectionRefused::selectionChanged().description());
        QCOMPARE(app->overlayStateModel().actionToolState(), ActionToolState::action);
        saveTestScreenshot(QStringLiteral("road_refusal"), settledGrab(QGuiApplication::primaryScreen()->geometry()));
        QCOMPARE(focusedPid(), row.editorPid);
        menu->state().closeAndReset();
        row.expectText(probe, row.original);
    }

    // The menu by keyboard alone in mousepad: the word selected with keys, the menu opened with
    // the desktop-wide shortcut, the template reached with Down and chosen with Return, the
    // rewrite accepted with Return; the keyboard focus never leaves the editor.
    void keyboardRoad()
    {
        if (!app)
            QSKIP("not signed in");
        const DesktopEditor editor = desktopEditors(fixture).first();
        QCOMPARE(editor.program, QStringLiteral("mousepad"));
        if (QStandardPaths::findExecutable(editor.program).isEmpty())
            QSKIP("editor not installed (scripts/install-deps.sh)");
        inBrowser = false;
        const QString original = firstLine + QLatin1Char('\n') + secondLine + QLatin1Char('\n');
        QTemporaryDir rowDir;
        const QString path = writeNote(rowDir, original.toUtf8());
        QVERIFY(!path.isEmpty());
        quint64 window = 0;
        std::unique_ptr<App> running = startEditor(editor, editor.argsOpening(path, original.toUtf8()), &window);
        QVERIFY2(window, "the editor's window did not appear");
        const qint64 editorPid = windowPid(window);
        QVERIFY(waitForFieldInFront(probe, window, firstLine));
        QCOMPARE(focusedPid(), editorPid);

        keys(selectOnSecondLine(word));
        QTRY_VERIFY_WITH_TIMEOUT(detected(word), 10000);
        ActionView *menu = app->actionWindowContent()->actionView();
        QVERIFY(menu);
        QVERIFY(waitUntilAtRest(menu->idleButton())); // the button beside the selection
        keys({QStringLiteral("ctrl+alt+space")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->suggestionRows().isEmpty(), 10000);
        QVERIFY(waitUntilAtRest(menu->suggestionRows().first())); // placed and grown
        QCOMPARE(focusedPid(), editorPid);
        // Opened by keys, the list stands on its first row.
        QTRY_COMPARE_WITH_TIMEOUT(menu->currentChoice(), static_cast<QAbstractButton *>(menu->suggestionRows().first()),
                                  3000);
        const QString wanted = QStringLiteral("Fix Grammar");
        for (int i = 0; i < menu->suggestionRows().size() && menu->currentChoice()->accessibleName() != wanted; ++i) {
            QAbstractButton *before = menu->currentChoice();
            keys({QStringLiteral("Down")});
            QTRY_VERIFY_WITH_TIMEOUT(menu->currentChoice() != before, 3000);
        }
        QCOMPARE(menu->currentChoice()->accessibleName(), wanted);
        saveTestScreenshot(QStringLiteral("keyboard_road_options"),
                           settledGrab(QGuiApplication::primaryScreen()->geometry()));
        keys({QStringLiteral("Return")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::action, 10000);
        QTRY_COMPARE(menu->currentChoice(), menu->agreeButton());
        saveTestScreenshot(QStringLiteral("keyboard_road_result"),
                           settledGrab(QGuiApplication::primaryScreen()->geometry()));
        QCOMPARE(focusedPid(), editorPid);
        const QString clipboardBefore = QGuiApplication::clipboard()->text();
        keys({QStringLiteral("Return")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::idle, 30000);
        QVERIFY2(!menu->state().injectionError(), qPrintable(menu->state().injectionError().value_or(QString())));
        // The clipboard is given back after the paste.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), clipboardBefore, 30000);
        QCOMPARE(focusedPid(), editorPid);

        // Read back from the saved file: only the selected word changed.
        keys({QStringLiteral("ctrl+s")});
        const QString rewritten = QString(original).replace(firstLine.size() + 1, word.size(), suggestion);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), rewritten, 5000);

        // Escape on a fresh list closes it, and the menu's keys go back to the editor: Down
        // moves mousepad's caret again (the selection collapses, the button leaves).
        keys(selectOnSecondLine(suggestion));
        QTRY_VERIFY_WITH_TIMEOUT(detected(suggestion), 10000);
        QVERIFY(waitUntilAtRest(menu->idleButton()));
        keys({QStringLiteral("ctrl+alt+space")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 3000);
        keys({QStringLiteral("Escape")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::idle, 3000);
        keys({QStringLiteral("Down")});
        QTRY_VERIFY_WITH_TIMEOUT(!app->overlayStateModel().elementInfo(), 10000);
        keys({QStringLiteral("ctrl+s")});
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), rewritten, 5000);
    }

private:
    // Started after monitoring is on: the selection must be found without focus leaving the
    // editor and coming back.
    void open(EditorRow &row, const DesktopEditor &editor, const DesktopBrowser &browser, PageField field)
    {
        row.start(editor, browser, field, firstLine + QLatin1Char('\n') + secondLine);
        if (QTest::currentTestFailed())
            return;
        // Its accessible tree built, with a text field focused in front.
        QVERIFY(waitForFieldInFront(probe, row.window));
        // On a loaded machine a page's accessible tree comes well after its window, and keys sent
        // before reach no field: wait until the bus shows the textarea's text.
        if (row.browser && field == PageField::textarea) {
            const QString shown = DefaultTextInjectionService::visibleText(row.original.chopped(1));
            QTRY_COMPARE_WITH_TIMEOUT(probedValue(probe), shown, browser.startMs);
        }
    }

    // The row's editor, or a browser's textarea, opened and the word on its second line selected
    // by keys and detected. Why the row is skipped, or empty (a failure is the test's).
    QString openWithWordSelected(EditorRow &row, const DesktopEditor &editor, const DesktopBrowser &browser)
    {
        inBrowser = !browser.program.isEmpty();
        const QString program = inBrowser ? browser.program : editor.program;
        if (!app)
            return QStringLiteral("not signed in");
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("editor not installed (scripts/install-deps.sh)");
        open(row, editor, browser, PageField::textarea);
        if (QTest::currentTestFailed())
            return {};
        [&] {
            QCOMPARE(focusedPid(), row.editorPid);
            keys(selectOnSecondLine(word));
        }();
        if (QTest::currentTestFailed())
            return {};
        if (!QTest::qWaitFor([&] { return detected(word); }, 10000) && program == QLatin1String("kwrite"))
            return QStringLiteral("KWrite started cold: detection finds no element holding its selection (as in road)");
        [&] { QVERIFY2(detected(word), qPrintable(detectedText())); }();
        return {};
    }

    QString detectedText() const
    {
        const auto &info = app->overlayStateModel().elementInfo();
        return QStringLiteral("detected: %1").arg(info ? info->text : QStringLiteral("nothing"));
    }

    // A browser's accessible text has a U+FEFF after an emoji: its selection is compared as read.
    bool detected(const QString &text)
    {
        const auto &info = app->overlayStateModel().elementInfo();
        if (!info)
            return false;
        return inBrowser ? DefaultTextInjectionService::visibleText(info->text) == text : info->text == text;
    }
    bool inBrowser = false;

    // Selects `text` at the start of the second line, opens the menu on it and chooses the
    // template; the keyboard focus stays in the editor. The menu, or null on a failure.
    ActionView *chooseTemplate(qint64 editorPid, const QString &text, const QString &templateName)
    {
        [&] {
            QCOMPARE(focusedPid(), editorPid);
            keys(selectOnSecondLine(text));
            QTRY_VERIFY2_WITH_TIMEOUT(detected(text),
                                      qPrintable(QStringLiteral("detected: %1")
                                                     .arg(app->overlayStateModel().elementInfo()
                                                              ? app->overlayStateModel().elementInfo()->text
                                                              : QStringLiteral("nothing"))),
                                      10000);
        }();
        if (QTest::currentTestFailed())
            return nullptr;
        ActionView *menu = app->actionWindowContent()->actionView();
        [&] {
            QVERIFY(menu);
            click(menu->idleButton());
            QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 3000);
            QTRY_VERIFY(!menu->suggestionRows().isEmpty());
            QVERIFY(waitUntilAtRest(menu->suggestionRows().first())); // placed and grown
            QCOMPARE(focusedPid(), editorPid);

            HoverHighlightButton *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (HoverHighlightButton *r : menu->suggestionRows())
                        if (r->accessibleName() == templateName)
                            row = r;
                    return row != nullptr;
                }(),
                10000);
            saveTestScreenshot(QStringLiteral("road_options_%1").arg(rowName()),
                               QGuiApplication::primaryScreen()->grabWindow(0));
            click(row);
        }();
        return QTest::currentTestFailed() ? nullptr : menu;
    }

    // The same, then the answer accepted or kept.
    void chooseAndFinish(qint64 editorPid, const QString &text, const QString &templateName, bool accept)
    {
        ActionView *menu = chooseTemplate(editorPid, text, templateName);
        if (!menu)
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::action, 10000);
        QCOMPARE(focusedPid(), editorPid);

        const QString clipboardBefore = QGuiApplication::clipboard()->text();
        click(accept ? menu->agreeButton() : menu->keepButton());
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::idle, 30000);
        QVERIFY2(!menu->state().injectionError(), qPrintable(menu->state().injectionError().value_or(QString())));
        // The clipboard is given back after the paste.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), clipboardBefore, 30000);
        QCOMPARE(focusedPid(), editorPid);
    }
};

int main(int argc, char *argv[]) { return runProgramTest<RoadTest>(argc, argv); }

#include "tst_road.moc"
