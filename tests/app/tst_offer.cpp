// On the test desktop, through the real program (signed in already, monitoring started with
// Start): what is offered. A selection whose end lies inside a user-perceived character, made
// through the accessibility interface as an assistive tool makes it, is not offered, whole ones
// are; and our own window in front takes the floating button away until the user is back in the
// application whose selection is kept.
#include "../accessibility/DesktopSession.h"
#include "../ui/SessionFakes.h"
#include "ShellTestMain.h"
#include "support/Waits.h"
#include "accessibility/TextInjectionService.h"
#include "app/MainApp.h"
#include "ui/session/MainView.h"
#include "core/Constants.h"
#include "ui/floating/ActionView.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);

// 👍🏽 is two code points, a decomposed é two: each can be cut in half by offsets.
const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
const QString decomposed = QStringLiteral("cafe\u0301");
const QString document = QStringLiteral("Hi ") + thumb + QStringLiteral(" ok ") + decomposed + QStringLiteral(" end");

constexpr int detectMs = 30000; // a selection in another program seen over the bus, at twice the load
const QString word = QStringLiteral("brave");

// A page with a textarea, a readonly textarea and a paragraph, each holding the word; its keys
// 1, 2 and 3 select the word in one of them, as a person would by mouse. Its URL.
QString writeReadOnlyPage(const QTemporaryDir &dir)
{
    const QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Read-only</title></head>"
        "<body style=\"font-size:16px\"><textarea id=\"field\" rows=\"3\" cols=\"40\">Hi brave one</textarea>"
        "<textarea id=\"ro\" rows=\"3\" cols=\"40\" readonly>Ro brave two</textarea>"
        "<p id=\"para\">Pa brave three</p><script>"
        "document.addEventListener('keydown', function (e) {"
        "  var id = {'1': 'field', '2': 'ro', '3': 'para'}[e.key];"
        "  if (!id) return;"
        "  e.preventDefault();"
        "  var el = document.getElementById(id);"
        "  if (el.tagName === 'TEXTAREA') {"
        "    el.focus(); var at = el.value.indexOf('brave'); el.setSelectionRange(at, at + 5);"
        "  } else {"
        "    document.activeElement.blur();"
        "    var t = el.firstChild, at = t.data.indexOf('brave'), r = document.createRange();"
        "    r.setStart(t, at); r.setEnd(t, at + 5);"
        "    var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);"
        "  }"
        "  document.title = 'Read-only ' + e.key;"
        "});"
        "window.onload = function () { document.getElementById('field').focus(); };</script></body></html>");
    const QString path = dir.filePath(QStringLiteral("readonly.html"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(html.toUtf8()) < 0)
        return {};
    return QUrl::fromLocalFile(path).toString();
}
} // namespace

class OfferTest : public QObject {
    Q_OBJECT
    std::unique_ptr<MainApp> app;

    std::optional<ElementInfo> published() const { return app->overlayStateModel().elementInfo(); }
    QString publishedText() const
    {
        const auto info = published();
        return info ? DefaultTextInjectionService::visibleText(info->text) : QStringLiteral("(nothing)");
    }
    // The floating button where a person sees it: shown and not parked off the screen.
    bool buttonOnScreen() const
    {
        ActionView *menu = app->actionWindowContent()->actionView();
        if (!menu || !menu->idleButton()->isVisible())
            return false;
        const QRect at(menu->idleButton()->mapToGlobal(QPoint()), menu->idleButton()->rect().size());
        return QGuiApplication::primaryScreen()->geometry().intersects(at);
    }
    // The element's text; empty when it cannot be read.
    static QString valueOf(const AXElement &element)
    {
        AXValue value;
        const QString *text =
            ax::copyAttribute(element, ax::Value, &value) == AXError::success ? valueAs<QString>(value) : nullptr;
        return text ? *text : QString();
    }
    // Sets the editor's selection through the accessibility interface, in UTF-16 units of the
    // element's text, where `part` begins (plus `shift`) for `length` units; the text selected
    // in *selected.
    bool selectThroughBus(const AXElement &element, const QString &part, qsizetype shift, qsizetype length,
                          QString *selected)
    {
        const QString text = valueOf(element);
        const qsizetype at = text.indexOf(part);
        if (at < 0)
            return false;
        *selected = DefaultTextInjectionService::visibleText(text.mid(at + shift, length));
        return ax::setAttribute(element, ax::SelectedTextRange, AXRange{at + shift, length}) == AXError::success;
    }

private slots:
    void initTestCase()
    {
        if (!desktopAvailable())
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        app = std::make_unique<MainApp>();
        auto auth = std::make_shared<FakeAuthentication>();
        auth->validateResult = AuthState::loggedIn();
        ViewEnvironment services = ViewEnvironment::withDefaultServices();
        services.authentication = auth;
        app->setServices(services);
        app->start();
        QTRY_VERIFY_WITH_TIMEOUT(app->mainWindowContent()->findChild<DashboardView *>(), 5000);
        auto *dashboard = app->mainWindowContent()->findChild<DashboardView *>();
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->header()->button()->isVisible(), 5000);
        QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Start"));
        dashboard->header()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(app->accessibilityManager().monitoringState() == MonitoringState::enabled, 5000);
    }

    // Its cancelled loops end on a posted wake-up: deliver it, or their frames outlive the test.
    void cleanupTestCase()
    {
        app.reset();
        QCoreApplication::sendPostedEvents();
    }

    void wholeCharacters_data()
    {
        QTest::addColumn<DesktopEditor>("editor");
        QTest::addColumn<DesktopBrowser>("browser");
        for (const DesktopEditor &e : desktopEditors(fixture))
            if (!e.office())
                QTest::newRow(qPrintable(e.name)) << e << DesktopBrowser{};
        for (const DesktopBrowser &b : desktopBrowsers())
            QTest::newRow(qPrintable(b.name + QStringLiteral(" textarea"))) << DesktopEditor{} << b;
    }

    void wholeCharacters()
    {
        QFETCH(DesktopEditor, editor);
        QFETCH(DesktopBrowser, browser);
        const bool inBrowser = !browser.program.isEmpty();
        const QString program = inBrowser ? browser.program : editor.program;
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("not installed (scripts/install-deps.sh)");
        QTemporaryDir dir;
        std::unique_ptr<App> running;
        quint64 window = 0;
        if (inBrowser) {
            running = startBrowser(browser, dir, writeFieldPage(dir, document, PageField::textarea), &window);
        } else {
            const QByteArray text = (document + QLatin1Char('\n')).toUtf8();
            running = startEditor(editor, editor.argsOpening(writeNote(dir, text), text), &window);
        }
        QVERIFY2(window, "its window did not appear");
        // Its accessible tree built, with a text field focused in front.
        QVERIFY(waitForFieldInFront(probe, window));

        // "Hi" selected by keys: the element holding the selection, as the monitor found it.
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
        QTRY_VERIFY2_WITH_TIMEOUT(publishedText() == QLatin1String("Hi"), qPrintable(publishedText()), detectMs);
        const AXElement element = published()->element;

        struct Step {
            const char *what;
            QString part;
            qsizetype shift, length;
            bool offered;
        };
        const Step steps[] = {
            {"the emoji without its skin tone", thumb, 0, 2, false},
            {"the whole emoji", thumb, 0, 4, true},
            {"the skin tone alone", thumb, 2, 2, false},
            {"words and the whole emoji", QStringLiteral("Hi "), 0, 7, true},
            {"words up to the emoji's half", QStringLiteral("Hi "), 0, 5, false},
            {"the word with its accent", decomposed, 0, 5, true},
            {"the e without its accent", decomposed, 0, 4, false},
            {"the word with its accent again", decomposed, 0, 5, true},
        };
        // Each selection that is not offered follows one that is: its going shows a pass saw it.
        QString last = QStringLiteral("Hi");
        // A browser's accessible text may hold characters of its own inside an emoji's sequence:
        // there only the accent's steps are taken.
        const bool emojiAsIs = valueOf(element).contains(thumb);
        for (const Step &step : steps) {
            if (!emojiAsIs && step.part != decomposed) {
                qInfo("%s: %s left out (the emoji is not as written in its text)", QTest::currentDataTag(), step.what);
                continue;
            }
            QString expected;
            if (!selectThroughBus(element, step.part, step.shift, step.length, &expected)) {
                if (editor.name.contains(QLatin1String("GTK 4")))
                    QSKIP("GTK 4 takes the first selection made through the interface, not a second one");
                QFAIL(step.what);
            }
            if (step.offered) {
                QTRY_VERIFY2_WITH_TIMEOUT(
                    publishedText() == expected,
                    qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), publishedText())), detectMs);
                QTRY_VERIFY_WITH_TIMEOUT(buttonOnScreen(), 10000);
            } else {
                // The selection of the last step goes; nothing, not the half, takes its place.
                QTRY_VERIFY2_WITH_TIMEOUT(
                    publishedText() != last,
                    qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), publishedText())), detectMs);
                QVERIFY2(!published(),
                         qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), publishedText())));
                QTRY_VERIFY_WITH_TIMEOUT(!buttonOnScreen(), 10000);
            }
            qInfo("%s: %s %s", QTest::currentDataTag(), step.what, step.offered ? "offered" : "not offered");
            last = step.offered ? expected : QStringLiteral("(nothing)");
        }
    }

    // Text the user cannot change is never offered, each time after a selection that is (its
    // going shows a pass saw it): a page's readonly textarea and a selected paragraph in each
    // browser, and the Qt fixture's text view once read-only (its text still selectable by keys).
    void readOnlyNotOffered_data()
    {
        QTest::addColumn<DesktopBrowser>("browser"); // none: the Qt fixture
        QTest::newRow("Qt fixture, read-only text view") << DesktopBrowser{};
        for (const DesktopBrowser &b : desktopBrowsers())
            QTest::newRow(qPrintable(b.name)) << b;
    }

    void readOnlyNotOffered()
    {
        QFETCH(DesktopBrowser, browser);
        const bool inBrowser = !browser.program.isEmpty();
        if (inBrowser && QStandardPaths::findExecutable(browser.program).isEmpty())
            QSKIP("not installed (scripts/install-deps.sh)");
        QTemporaryDir dir;
        std::unique_ptr<App> running;
        quint64 window = 0;
        DesktopEditor qt{};
        for (const DesktopEditor &e : desktopEditors(fixture))
            if (e.program == fixture)
                qt = e;
        if (inBrowser) {
            running = startBrowser(browser, dir, writeReadOnlyPage(dir), &window);
        } else {
            const QByteArray text("Hi brave world\nsecond line\n");
            running = startEditor(qt, qt.argsOpening(QString(), text) << QStringLiteral("--select") << word, &window);
        }
        QVERIFY2(window, "its window did not appear");
        // Its accessible tree built, with the field focused in front (read-only or not).
        QVERIFY(waitForFieldInFront(probe, window));

        const auto offered = [&](const char *what) {
            QTRY_VERIFY2_WITH_TIMEOUT(publishedText() == word,
                                      qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), publishedText())),
                                      detectMs);
            QTRY_VERIFY_WITH_TIMEOUT(buttonOnScreen(), 10000);
        };
        const auto notOffered = [&](const char *what) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                !published(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), publishedText())), detectMs);
            QTRY_VERIFY_WITH_TIMEOUT(!buttonOnScreen(), 10000);
            qInfo("%s: %s not offered", QTest::currentDataTag(), what);
        };
        if (!inBrowser) {
            offered("the editable view");
            running->process().write("read-only\n");
            QVERIFY(!running->waitForLine(QStringLiteral("read-only")).isNull());
            keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")}); // "line", by keys
            notOffered("the read-only view");
            return;
        }
        // The page's keys 1, 2 and 3 select the word in its textarea, its readonly textarea and
        // its paragraph, and the page puts the key it took in its title. A browser just started
        // on two busy cores now and then drops a key: a person presses it again.
        const auto pageTakes = [&](const QString &key) {
            const QString title = QStringLiteral("Read-only ") + key;
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (!hasKeyboard(window))
                    activateWindow(window);
                keys({key});
                if (pollUntil(
                        [&] {
                            return run(QStringLiteral("xdotool"),
                                       {QStringLiteral("getwindowname"), QString::number(window)})
                                .startsWith(title);
                        },
                        std::chrono::seconds(5), std::chrono::milliseconds(100)))
                    return true;
                qInfo("%s: the page did not take key %s, pressing it again", QTest::currentDataTag(), qPrintable(key));
            }
            return false;
        };
        QVERIFY(pageTakes(QStringLiteral("1")));
        offered("the textarea");
        QVERIFY(pageTakes(QStringLiteral("2")));
        notOffered("the readonly textarea");
        QVERIFY(pageTakes(QStringLiteral("1")));
        offered("the textarea again");
        QVERIFY(pageTakes(QStringLiteral("3")));
        notOffered("the paragraph");
    }

    // A selection kept in mousepad while the user works in our main window: the button is gone
    // from over our window, and back on the selection when the user returns to mousepad.
    void ownWindowIsNoTarget()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty())
            QSKIP("mousepad not installed (scripts/install-deps.sh)");
        const DesktopEditor mousepad = desktopEditors(fixture).first();
        QTemporaryDir dir;
        const QByteArray text("hello brave world\nsecond line\n");
        quint64 window = 0;
        const std::unique_ptr<App> editor =
            startEditor(mousepad, mousepad.argsOpening(writeNote(dir, text), text), &window);
        QVERIFY(window);
        QVERIFY(waitForFieldInFront(probe, window, QStringLiteral("hello brave world")));
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
              QStringLiteral("ctrl+shift+Left")});
        QTRY_VERIFY2_WITH_TIMEOUT(publishedText() == QLatin1String("brave"), qPrintable(publishedText()), detectMs);
        QTRY_VERIFY_WITH_TIMEOUT(buttonOnScreen(), 10000);

        // Our main window in front, over the editor.
        QWidget *ours = app->mainView()->window();
        ours->showNormal();
        activateWindow(ours->winId());
        QTRY_VERIFY_WITH_TIMEOUT(app->accessibilityManager().applicationInfo().appId == config::appId(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!buttonOnScreen(), 10000);
        QVERIFY(!published());
        saveTestScreenshot(QStringLiteral("offer_own_window"), QGuiApplication::primaryScreen()->grabWindow(0));

        // Back in the editor, its selection as it was: offered again.
        activateWindow(window);
        QTRY_VERIFY2_WITH_TIMEOUT(publishedText() == QLatin1String("brave"), qPrintable(publishedText()), detectMs);
        QTRY_VERIFY_WITH_TIMEOUT(buttonOnScreen(), 10000);
    }
};

int main(int argc, char **argv) { return runShellTest<OfferTest>(argc, argv); }

#include "tst_offer.moc"
