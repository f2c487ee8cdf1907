// Every write exact whatever the user's hands do, through the real program signed in against the
// development backend on the test desktop, in each editor of the desktop tests, Kate, and a
// browser's textarea: Shift, Alt or Ctrl held over "Agree & Update" (clicked, or Return), the
// target stopped before and after Agree, a double click on a template row; each write read back
// from the editor and from another program's document, the user's clipboard back as it was and
// never in a clipboard manager's history, and one Ctrl+Z giving the original back. In a
// browser's editable block, a bold word rewritten leaves no no-break space outside the write.
#include "RoadSession.h"
#include "accessibility/TextInjectionService.h"
#include "app/MainApp.h"
#include "core/Helpers.h"
#include "platform/Coordinates.h"
#include "ui/floating/ActionView.h"

#include <QAbstractButton>
#include <QDir>
#include <QScreen>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <csignal>
#include <thread>

using namespace qw;
using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);

const QString firstLine = QStringLiteral("Hello there ok");
const QString secondLine = QStringLiteral("brave tail end");
const QString word = QStringLiteral("brave");
const QString suggestion = QStringLiteral("Brave.");
const QString templateName = QStringLiteral("Fix Grammar");
const QString userClipboard = QStringLiteral("the user's own clipboard");

QPoint centreOf(const QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }

void xdotool(const QStringList &args) { run(QStringLiteral("xdotool"), args); }

// What the user holds while acting on the answer, and how they act.
struct Hands {
    QString name;
    QString held;  // xdotool's name of the modifier held, or empty
    bool keyboard; // Return (twice: the first reaches Agree), else a click on Agree
};
QList<Hands> hands()
{
    return {{QStringLiteral("shift held, click"), QStringLiteral("shift"), false},
            {QStringLiteral("alt held, click"), QStringLiteral("alt"), false},
            {QStringLiteral("shift+Return"), QStringLiteral("shift"), true},
            {QStringLiteral("ctrl+Return"), QStringLiteral("ctrl"), true},
            {QStringLiteral("alt+Return"), QStringLiteral("alt"), true}};
}

// The user's clipboard, owned by another program (xclip stays until another owner comes).
void copyAsTheUser(const QString &text)
{
    QProcess copy;
    copy.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                      QStringLiteral("printf '%s' \"$0\" | xclip -selection "
                                                     "clipboard"),
                                      text});
    copy.waitForFinished(20000);
}
QString clipboardText()
{
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// The editors of the desktop tests, Kate, and each browser's textarea, each with every one of
// `cases` ("<application>, <case>"; "which" its index): tags start with the application's name,
// which the split into CTest tests cuts by.
void addApplicationRows(const QStringList &cases = {})
{
    QTest::addColumn<DesktopEditor>("editor");
    QTest::addColumn<DesktopBrowser>("browser"); // a page's textarea instead of the editor
    QTest::addColumn<int>("which");
    QList<DesktopEditor> editors = desktopEditors(fixture);
    editors.insert(editors.size() - 1, kateEditor()); // before the office, the longest
    const auto add = [&](const QString &application, const DesktopEditor &editor, const DesktopBrowser &browser) {
        if (cases.isEmpty())
            QTest::newRow(qPrintable(application)) << editor << browser << 0;
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(application + QStringLiteral(", ") + cases[i])) << editor << browser << i;
    };
    for (const DesktopEditor &e : std::as_const(editors))
        add(e.name, e, DesktopBrowser{});
    for (const DesktopBrowser &b : desktopBrowsers()) {
        DesktopEditor page{};
        page.readBack = DesktopEditor::ReadBack::accessibilityBus;
        page.startMs = b.startMs;
        add(b.name + QStringLiteral(" textarea"), page, b);
    }
}

QStringList handNames()
{
    QStringList out;
    for (const Hands &h : hands())
        out << h.name;
    return out;
}

// The target stopped for a while, from just before Agree or from just after it.
struct Stop {
    bool beforeAgree;
    int ms;
    QString name() const
    {
        return QStringLiteral("stopped %1 s %2 Agree").arg(ms / 1000).arg(beforeAgree ? "before" : "after");
    }
};
QList<Stop> stops() { return {{true, 3000}, {true, 6000}, {false, 3000}, {false, 6000}}; }
QStringList stopNames()
{
    QStringList out;
    for (const Stop &s : stops())
        out << s.name();
    return out;
}
} // namespace

class WritesTest : public SignedInProgramTest {
    Q_OBJECT

    QTemporaryDir m_managerHome;
    std::unique_ptr<App> m_manager;
    bool m_inBrowser = false;

    ActionView *menu() const { return app->actionWindowContent()->actionView(); }
    ActionToolState state() const { return app->overlayStateModel().actionToolState(); }
    bool detected(const QString &text) const
    {
        const auto &info = app->overlayStateModel().elementInfo();
        if (!info)
            return false;
        return m_inBrowser ? DefaultTextInjectionService::visibleText(info->text) == text : info->text == text;
    }
    int analyses() const
    {
        int n = 0;
        for (const dev::RecordedRequest &r : session.server.requests())
            n += r.route == QLatin1String("analyze");
        return n;
    }
    HoverHighlightButton *templateRow() const
    {
        for (HoverHighlightButton *r : menu()->suggestionRows())
            if (r->accessibleName() == templateName)
                return r;
        return nullptr;
    }
    // What the clipboard manager has kept, as it saves it (its history file).
    QString managerHistory() const
    {
        return readFile(m_managerHome.filePath(QStringLiteral("cache/xfce4/clipman/textsrc")));
    }

    // The application of the row with the two lines, and another program (the Qt fixture) with
    // a document of its own. Why the row is skipped, or empty (a failure is the test's).
    QString open(EditorRow &row, std::unique_ptr<App> &other, const DesktopEditor &editor,
                 const DesktopBrowser &browser, PageField field = PageField::textarea,
                 const QString &lines = firstLine + QLatin1Char('\n') + secondLine, const QString &bold = {})
    {
        m_inBrowser = !browser.program.isEmpty();
        if (!app)
            return QStringLiteral("not signed in");
        if (QStandardPaths::findExecutable(m_inBrowser ? browser.program : editor.program).isEmpty())
            return QStringLiteral("not installed (scripts/install-deps.sh)");
        if (!m_inBrowser || field == PageField::textarea) {
            DesktopEditor qt{};
            for (const DesktopEditor &e : desktopEditors(fixture))
                if (e.program == fixture)
                    qt = e;
            quint64 otherWindow = 0;
            other = startEditor(qt, qt.argsOpening(QString(), QByteArrayLiteral("other program\nsecond line\n")),
                                &otherWindow);
            [&] { QVERIFY2(otherWindow, "the other program's window did not appear"); }();
        }
        row.start(editor, browser, field, lines, bold);
        if (QTest::currentTestFailed())
            return {};
        [&] {
            QVERIFY(waitForFieldInFront(probe, row.window));
            if (m_inBrowser) {
                const QString shown = DefaultTextInjectionService::visibleText(row.original.chopped(1));
                if (field == PageField::textarea)
                    QTRY_COMPARE_WITH_TIMEOUT(probedValue(probe), shown, browser.startMs);
            }
        }();
        return {};
    }

    // `text` selected by `selectKeys` and offered; the list opened on it and the template chosen
    // by clicks; the answer shown. False on a failure (the test's), or when the selection was
    // not found (told in *skip).
    bool askFor(const EditorRow &row, const QStringList &selectKeys, const QString &text, int attempts = 3)
    {
        bool offered = false;
        for (int attempt = 0; attempt < attempts && !offered; ++attempt) {
            activateWindow(row.window);
            keys(selectKeys);
            offered = QTest::qWaitFor(
                [&] { return detected(text) && state() == ActionToolState::idle && menu()->idleButton()->isVisible(); },
                5000);
        }
        [&] { QVERIFY2(offered, "the selection was not offered"); }();
        if (!offered)
            return false;
        [&] {
            QVERIFY(waitUntilAtRest(menu()->idleButton()));
            click(menu()->idleButton());
            QTRY_VERIFY_WITH_TIMEOUT(state() == ActionToolState::options && templateRow(), 10000);
            QVERIFY(waitUntilAtRest(templateRow()));
            click(templateRow());
            QTRY_COMPARE_WITH_TIMEOUT(state(), ActionToolState::action, 15000);
            QVERIFY(waitUntilAtRest(menu()->agreeButton()));
            QCOMPARE(focusedPid(), row.editorPid);
        }();
        return !QTest::currentTestFailed();
    }

    // Until the menu has closed on the write or shows why it did not: the message, empty on
    // success.
    QString outcome()
    {
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!menu()->state().isApplying() &&
                                         (state() == ActionToolState::idle || menu()->state().injectionError()),
                                     40000);
        }();
        return menu()->state().injectionError().value_or(QString());
    }

    // The row's document reads `expected`; the other program's is as it started.
    void expectDocuments(EditorRow &row, App *other, const QString &expected)
    {
        activateWindow(row.window);
        row.expectText(probe, expected);
        if (QTest::currentTestFailed() || !other)
            return;
        QCOMPARE(printedText(*other), QString());
    }

    // The row's document reads one of `texts`: which one (a failure is the test's).
    QString oneOf(EditorRow &row, const QStringList &texts)
    {
        activateWindow(row.window);
        QString now;
        const auto read = [&] {
            switch (row.readBack) {
            case DesktopEditor::ReadBack::savedFile: keys({QStringLiteral("ctrl+s")}); return readFile(row.path);
            case DesktopEditor::ReadBack::printedText: {
                const QString printed = printedText(*row.running);
                return printed.isEmpty() ? row.original : printed;
            }
            case DesktopEditor::ReadBack::accessibilityBus:
                return row.browser ? probedValue(probe) + QLatin1Char('\n')
                                   : textOverTheBus(probe, int(row.original.count(QLatin1Char('\n'))), false);
            }
            return QString();
        };
        [&] { QTRY_VERIFY2_WITH_TIMEOUT(texts.contains(now = read()), qPrintable(now), 10000); }();
        return now;
    }

    // One Ctrl+Z in the editor gives the original back.
    void undoOnce(EditorRow &row, App *other)
    {
        activateWindow(row.window);
        keys({QStringLiteral("ctrl+z")});
        expectDocuments(row, other, row.original);
    }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        QDir().mkpath(QStringLiteral("screenshots"));
        // A clipboard manager that reads no hint and keeps every text it is given.
        if (!QStandardPaths::findExecutable(QStringLiteral("xfce4-clipman")).isEmpty()) {
            qputenv("XDG_CACHE_HOME", m_managerHome.filePath(QStringLiteral("cache")).toUtf8());
            m_manager = std::make_unique<App>(QStringLiteral("xfce4-clipman"), QStringList());
            qunsetenv("XDG_CACHE_HOME");
            // Copied again until it keeps it: it takes a moment to start watching.
            bool keeps = false;
            for (int attempt = 0; attempt < 20 && !keeps; ++attempt) {
                copyAsTheUser(QStringLiteral("seen by the manager %1").arg(attempt));
                keeps = QTest::qWaitFor([&] { return managerHistory().contains(QLatin1String("seen by the manager")); },
                                        1000);
            }
            QVERIFY2(keeps, "the clipboard manager keeps nothing");
        }
        startMonitoringSignedIn(suggestion);
    }

    // Whatever the user holds over the answer, the paste is Ctrl+V alone: the word becomes the
    // suggestion and nothing else changes (Writer's Paste Special stays shut, KWrite takes it);
    // the menu takes its keys with the modifier (Shift+Return is no line break in the editor).
    void handsOverTheAnswer_data() { addApplicationRows(handNames()); }
    void handsOverTheAnswer()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        QFETCH(int, which);
        const Hands h = hands().at(which);
        EditorRow row;
        std::unique_ptr<App> other;
        if (const QString skip = open(row, other, editor, browser); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        const QString rewritten = QString(row.original).replace(firstLine.size() + 1, word.size(), suggestion);
        copyAsTheUser(userClipboard);
        if (!askFor(row, selectOnSecondLine(word), word))
            return;
        xdotool({QStringLiteral("keydown"), h.held});
        if (h.keyboard) {
            // The first Return stands on Agree, the second chooses it.
            keys({QStringLiteral("Return")});
            QTRY_COMPARE_WITH_TIMEOUT(menu()->currentChoice(), menu()->agreeButton(), 5000);
            keys({QStringLiteral("Return")});
        } else {
            xdotool({QStringLiteral("mousemove"), QString::number(centreOf(menu()->agreeButton()).x()),
                     QString::number(centreOf(menu()->agreeButton()).y()), QStringLiteral("click"),
                     QStringLiteral("1")});
        }
        const QString said = outcome();
        // Let go of: the application saw no Alt pressed and let go alone (a menu bar of Qt 5's
        // or Firefox's would have the keyboard now, and the Ctrl+Z below would not reach the
        // text).
        xdotool({QStringLiteral("keyup"), h.held});
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(focusedPid(), row.editorPid);
        expectDocuments(row, other.get(), rewritten);
        if (QTest::currentTestFailed())
            return;
        // The user's clipboard comes back, and the manager never kept the suggestion.
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), userClipboard, 10000);
        if (m_manager)
            QVERIFY2(!managerHistory().contains(suggestion), "the clipboard manager kept the suggestion");
        undoOnce(row, other.get());
        if (QTest::currentTestFailed())
            return;
        qInfo("%s: written exactly, one Ctrl+Z takes it back", QTest::currentDataTag());
    }

    // The target stopped (SIGSTOP) for 3 s or 6 s, from just before Agree or from just after it:
    // a success is only ever a write read back; a field that did not answer is told as not
    // answering (nothing written) or as not known, never as a success nor as a changed text.
    void stoppedAroundAgree_data() { addApplicationRows(stopNames()); }
    void stoppedAroundAgree()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        QFETCH(int, which);
        const Stop stop = stops().at(which);
        EditorRow row;
        std::unique_ptr<App> other;
        if (const QString skip = open(row, other, editor, browser); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        const QString rewritten = QString(row.original).replace(firstLine.size() + 1, word.size(), suggestion);
        const qint64 target = row.editorPid;
        copyAsTheUser(userClipboard);
        if (!askFor(row, selectOnSecondLine(word), word))
            return;
        // The user's stop of the application, and its end, from outside the program's thread
        // (which a call to the stopped application holds for as long as the call waits).
        std::thread resume;
        const auto stopFor = [&] {
            ::kill(pid_t(target), SIGSTOP);
            resume = std::thread([target, ms = stop.ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ::kill(pid_t(target), SIGCONT);
            });
        };
        if (stop.beforeAgree)
            stopFor();
        click(menu()->agreeButton());
        if (!stop.beforeAgree)
            stopFor();
        const QString said = outcome();
        resume.join();
        qInfo("%s: %s", QTest::currentDataTag(),
              said.isEmpty() ? "told written" : qPrintable(QStringLiteral("told \"%1\"").arg(said)));
        QVERIFY2(said != InjectionRefused::selectionChanged().description(),
                 "an unanswered read told as a changed text");
        menu()->state().closeAndReset();
        // Once it runs again: the rewrite where told written; where told not written, the text
        // as it was; where not known, either.
        QStringList allowed{rewritten};
        if (!said.isEmpty())
            allowed = {row.original, rewritten};
        const QString now = oneOf(row, allowed);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!(now == rewritten && said == InjectionRefused::notAnswering().description()),
                 "told not written, and written");
        QCOMPARE(printedText(*other), QString());
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), userClipboard, 30000);
        if (now == rewritten)
            undoOnce(row, other.get());
    }

    // A double click on a template row is one choice: one request, its answer shown (the
    // second click, landing on the spinner or outside the smaller window, cancels nothing and
    // reaches nothing under the window).
    void doubleClickOnARow_data() { addApplicationRows(); }
    void doubleClickOnARow()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        EditorRow row;
        std::unique_ptr<App> other;
        if (const QString skip = open(row, other, editor, browser); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        bool offered = false;
        for (int attempt = 0; attempt < 3 && !offered; ++attempt) {
            activateWindow(row.window);
            keys(selectOnSecondLine(word));
            offered = QTest::qWaitFor([&] { return detected(word) && menu()->idleButton()->isVisible(); }, 5000);
        }
        QVERIFY2(offered, "the selection was not offered");
        QVERIFY(waitUntilAtRest(menu()->idleButton()));
        click(menu()->idleButton());
        QTRY_VERIFY_WITH_TIMEOUT(state() == ActionToolState::options && templateRow(), 10000);
        QVERIFY(waitUntilAtRest(templateRow()));
        const int before = analyses();
        doubleClick(centreOf(templateRow()));
        QTRY_COMPARE_WITH_TIMEOUT(state(), ActionToolState::action, 15000);
        QCOMPARE(analyses(), before + 1);
        QVERIFY2(!menu()->state().injectionError(), "an error shown");
        // The answer stays until the user acts on it.
        QVERIFY(!QTest::qWaitFor([&] { return state() != ActionToolState::action; }, 2000));
        click(menu()->keepButton());
        QTRY_COMPARE_WITH_TIMEOUT(state(), ActionToolState::idle, 10000);
        QCOMPARE(analyses(), before + 1);
        // Nothing under the smaller window had the click: the field keeps the keyboard (no
        // toolbar, font box or address bar took it) and reads as it was.
        QCOMPARE(focusedPid(), row.editorPid);
        expectDocuments(row, other.get(), row.original);
    }

    // A bold word of a browser's editable block, between two spaces: rewritten with no
    // no-break space left outside the write (Chromium: none at all; Firefox writes the space
    // pasted at the bold word's end as one, inside the write, as it does a space the user
    // types there), told as written at once, and one Ctrl+Z takes it back.
    void boldWordInABlock_data()
    {
        QTest::addColumn<DesktopBrowser>("browser");
        for (const DesktopBrowser &b : desktopBrowsers())
            QTest::newRow(qPrintable(b.name + QStringLiteral(" editable block, a bold word"))) << b;
    }
    void boldWordInABlock()
    {
        QFETCH(DesktopBrowser, browser);
        DesktopEditor page{};
        page.readBack = DesktopEditor::ReadBack::accessibilityBus;
        page.startMs = browser.startMs;
        EditorRow row;
        std::unique_ptr<App> other;
        const QString line = QStringLiteral("Say brave new world");
        if (const QString skip =
                open(row, other, page, browser, PageField::editableBlock, firstLine + QLatin1Char('\n') + line, word);
            !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        QStringList select{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home")};
        for (int i = 0; i < 4; ++i)
            select << QStringLiteral("Right");
        for (int i = 0; i < word.size(); ++i)
            select << QStringLiteral("shift+Right");
        if (!askFor(row, select, word, 5))
            return;
        click(menu()->agreeButton());
        const QString said = outcome();
        QVERIFY2(said.isEmpty(), qPrintable(said));
        // The field's own text, as the browser holds it (no reading as a person would).
        const QString written = QString(line).replace(word, suggestion);
        const auto raw = [&] {
            const QList<QJsonValue> lines = jsonLines(run(probe, {QStringLiteral("--value")}));
            return lines.isEmpty() ? QString() : lines.last().toObject().value(QStringLiteral("value")).toString();
        };
        QString now;
        QTRY_VERIFY_WITH_TIMEOUT((now = raw()).contains(suggestion), 10000);
        const QString secondNow = now.section(QLatin1Char('\n'), 1, 1);
        if (browser.chromium)
            QCOMPARE(secondNow, written);
        else
            QVERIFY2(secondNow == written || secondNow == QString(written).replace(suggestion + QLatin1Char(' '),
                                                                                   suggestion + QChar(0x00A0)),
                     qPrintable(secondNow));
        // It stays (a write found inexact would be taken back after the landing wait).
        QVERIFY(!QTest::qWaitFor([&] { return !raw().contains(suggestion); }, 4000));
        keys({QStringLiteral("ctrl+z")});
        QTRY_COMPARE_WITH_TIMEOUT(DefaultTextInjectionService::visibleText(raw()), firstLine + QLatin1Char('\n') + line,
                                  10000);
    }

    // Every other way the program writes, one Ctrl+Z apart: the accessibility interface alone
    // (no keys) where the toolkit makes one undo step of it, and nothing written where it
    // would make two.
    void accessibleWriteInOneStep_data() { addApplicationRows(); }
    void accessibleWriteInOneStep()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        EditorRow row;
        std::unique_ptr<App> other;
        if (const QString skip = open(row, other, editor, browser); !skip.isEmpty())
            QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed())
            return;
        const QString rewritten = QString(row.original).replace(firstLine.size() + 1, word.size(), suggestion);
        bool selected = false;
        for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
            activateWindow(row.window);
            keys(selectOnSecondLine(word));
            selected = QTest::qWaitFor([&] { return detected(word); }, 5000);
        }
        QVERIFY2(selected, "the selection was not seen");
        const QList<QJsonValue> lines =
            jsonLines(run(probe, {QStringLiteral("--inject"), suggestion, QStringLiteral("--no-keys")}, 60000));
        bool injected = false;
        QString error;
        for (const QJsonValue &l : lines) {
            if (l.toObject().contains(QStringLiteral("target"))) {
                // The probe writes over the selection it found itself: the word.
                const QJsonObject target = l.toObject().value(QStringLiteral("target")).toObject();
                QVERIFY2(target.value(QStringLiteral("isSelectedText")).toBool() &&
                             target.value(QStringLiteral("text")).toString() == word,
                         qPrintable(QJsonDocument(target).toJson(QJsonDocument::Compact)));
            }
            if (l.toObject().contains(QStringLiteral("injected"))) {
                injected = l.toObject().value(QStringLiteral("injected")).toBool();
                error = l.toObject().value(QStringLiteral("error")).toString();
            }
        }
        qInfo("%s: %s", QTest::currentDataTag(),
              injected ? "written through the interface" : qPrintable(QStringLiteral("not written: ") + error));
        expectDocuments(row, other.get(), injected ? rewritten : row.original);
        if (QTest::currentTestFailed() || !injected)
            return;
        undoOnce(row, other.get());
    }
};

int main(int argc, char *argv[]) { return runProgramTest<WritesTest>(argc, argv); }

#include "tst_writes.moc"
