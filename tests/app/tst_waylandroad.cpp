// The road in a Wayland session (GNOME Shell with the program's extension, KWin) through the real
// program signed in against the development backend, driven through the compositor's own input:
// in native editors of each toolkit a word typed and selected, the published frame against the
// highlight drawn on a screenshot, the floating button there, a template chosen and "Agree &
// Update" pressed, the text read back over the accessibility bus and undone; the view scrolled
// and the window moved, followed; an XWayland editor beside them; KWrite, which takes no
// accessible write, refused plainly; GNOME Shell with the extension switched off.
#include "../accessibility/WaylandSession.h"
#include "RoadSession.h"
#include "support/Screenshots.h"
#include "support/Waits.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/TextInjectionService.h"
#include "app/MainApp.h"
#include "app/ActionWindowContent.h"
#include "platform/Coordinates.h"
#include "platform/Platform.h"
#include "ui/dashboard/DashboardContentHeaderView.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/floating/ActionView.h"
#include "ui/session/MainView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);
const QString typed = QStringLiteral("alpha beta gamma");
const QString word = QStringLiteral("gamma");
constexpr int wordStart = 11;
// What the backend answers for "Fix Grammar": accented letters, written through the bus.
const QString suggestion = QStringLiteral("calm \u00e9t\u00e9");
// The frame's margin around the selection (TextFieldDetector's padding).
constexpr int framePadding = 4;
// How far each edge of the published selection may stand from the drawn highlight.
constexpr int nearEnough = 4;
// How far around the published selection its highlight is looked for after a move.
constexpr int searchMargin = 60;
// The screen without GNOME Shell's top bar, whose clock changes by itself.
const QRect compared(0, 40, 1280, 1024 - 40);

// The selection on the screen (top-left, pixels) that a published frame stands for.
QRect selectionOnScreen(const ElementInfo &info)
{
    const double h = QGuiApplication::primaryScreen()->geometry().height();
    return coords::windowGeometryForFrame(info.frame, h)
        .adjusted(framePadding, framePadding, -framePadding, -framePadding);
}

bool near(const QRect &a, const QRect &b)
{
    return std::abs(a.left() - b.left()) <= nearEnough && std::abs(a.top() - b.top()) <= nearEnough &&
           std::abs(a.right() - b.right()) <= nearEnough && std::abs(a.bottom() - b.bottom()) <= nearEnough;
}

// Where the selection's highlight is drawn: the pixels that changed to the colour most of the
// changed ones took (the highlight's fill), among colours that changed in the shape of a line of
// text, so that a scroll bar fading in or out (a few pixels wide, tall) is left out.
QRect highlightDrawn(const QImage &before, const QImage &after, const QPoint &origin)
{
    if (before.size() != after.size())
        return {};
    struct Changed {
        int count = 0;
        QRect box;
    };
    QHash<QRgb, Changed> colours;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                Changed &c = colours[after.pixel(x, y)];
                ++c.count;
                c.box |= QRect(x, y, 1, 1);
            }
    constexpr int narrowest = 8; // pixels: a scroll bar is narrower, a selected word wider
    constexpr int tallest = 60;  // a line of text is lower
    QRect box;
    int most = 0;
    for (const Changed &c : std::as_const(colours))
        if (c.count > most && c.box.width() >= narrowest && c.box.height() <= tallest) {
            most = c.count;
            box = c.box;
        }
    return box.translated(origin);
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// GNOME Shell's Extensions interface, as its Extensions application calls it.
bool callShellExtensions(const QString &method, const QString &uuid)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell.Extensions"), method);
    call.setArguments({uuid});
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

const QString extensionUuid = QStringLiteral("window-origins-shell43@quillderwaven.org");
} // namespace

class WaylandRoadTest : public SignedInProgramTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!waylandSession() || !desktopAvailable())
            QSKIP("needs a Wayland test desktop (scripts/test-desktop.sh --session gnome|kde)");
        qInfo("session: %s", qPrintable(sessionName(sessionKind())));
        // mousepad ended with unsaved text would ask at its next start whether to restore it.
        run(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.xfce.mousepad.preferences.file"),
                                          QStringLiteral("session-restore"), QStringLiteral("never")});
        startMonitoringSignedIn(suggestion);
        if (QTest::currentTestFailed())
            return;
        // The compositor tells where native windows are: nothing is missing.
        QTRY_COMPARE_WITH_TIMEOUT(app->accessibilityManager().windowOriginStatus(), WindowOriginStatus::available,
                                  15000);
        saveControlPanel(QStringLiteral("places_told"));
    }

    void nativeRoad_data()
    {
        QTest::addColumn<NativeEditor>("editor");
        for (const NativeEditor &e : nativeEditors(fixture))
            if (e.toolkit != QLatin1String("Qt 5")) // KWrite takes no accessible write: kwriteRefusedPlainly
                QTest::newRow(qPrintable(e.editor.name)) << e;
    }

    // Typed, selected, placed, rewritten through the bus, read back, undone.
    void nativeRoad()
    {
        QFETCH(NativeEditor, editor);
        if (!app)
            QSKIP("not signed in");
        QTemporaryDir dir;
        std::unique_ptr<App> running;
        const qint64 pid = startTyped(editor, dir, &running);
        if (QTest::currentTestFailed())
            return;
        const QString original = axFocusedText(pid)->text;
        const QRect drawn = selectAndMeasure(pid);
        if (QTest::currentTestFailed())
            return;
        expectPublishedAt(drawn);
        if (QTest::currentTestFailed())
            return;
        grabScreen(QStringLiteral("wayland_%1_%2_button").arg(sessionTag(), rowName()));

        chooseAndAgree(pid, word);
        if (QTest::currentTestFailed())
            return;
        const QString rewritten = QString(original).replace(wordStart, word.size(), suggestion);
        QCOMPARE(waitForText(pid, rewritten), rewritten);

        // The accessibility write is a removal and an insertion for the editor: two edits, two
        // undo steps, each of them inside the selection the suggestion was made for.
        keys({QStringLiteral("ctrl+z")});
        const QString removed = QString(original).remove(wordStart, word.size());
        QCOMPARE(waitForText(pid, removed), removed);
        keys({QStringLiteral("ctrl+z")});
        QCOMPARE(waitForText(pid, original), original);
    }

    void nativeWindowFollowed_data() { nativeRoad_data(); }

    // A word selected in a longer document: the wheel scrolls the view, then the compositor
    // moves the window (tiled to the left half by its own key); the published frame follows
    // the highlight each time, and the floating button with it.
    void nativeWindowFollowed()
    {
        QFETCH(NativeEditor, editor);
        if (!app)
            QSKIP("not signed in");
        // A little longer than the view: however far a notch of the wheel scrolls (GTK 3 under
        // KWin takes one as a long smooth scroll), the tenth line stays in view.
        QString document;
        for (int line = 1; line <= 26; ++line)
            document += QStringLiteral("row %1 of the text\n").arg(line);
        QTemporaryDir dir;
        const QString file = writeNote(dir, document.toUtf8());
        QVERIFY(!file.isEmpty());
        auto running = startNativeEditor(editor, editor.editor.argsOpening(file, document.toUtf8()));
        const qint64 pid = running->pid();
        QVERIFY2(waitForFocusedText(pid, QStringLiteral("row 26")), "the editor never had its document focused");
        // The last word of the tenth line.
        QStringList toTenth{QStringLiteral("ctrl+Home")};
        for (int i = 0; i < 9; ++i)
            toTenth << QStringLiteral("Down");
        toTenth << QStringLiteral("End");
        QRect drawn = selectAndMeasure(pid, toTenth, QStringLiteral("text"));
        if (QTest::currentTestFailed())
            return;
        expectPublishedAt(drawn);
        if (QTest::currentTestFailed())
            return;

        // Scrolled: the selection stays, the view moves under the pointer.
        const QRect beforeScroll = selectionOnScreen(*app->overlayStateModel().elementInfo());
        input::scroll(drawn.center() - QPoint(80, 0), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(app->overlayStateModel().elementInfo() &&
                                      selectionOnScreen(*app->overlayStateModel().elementInfo()).top() <
                                          beforeScroll.top() - 10,
                                  "the published frame did not follow the scrolled view", 15000);
        QRect followed = selectionOnScreen(*app->overlayStateModel().elementInfo());
        drawn = drawnAgain(pid);
        QVERIFY2(near(followed, drawn), qPrintable(describe(followed) + QStringLiteral(" / ") + describe(drawn)));
        expectPublishedAt(drawn);
        if (QTest::currentTestFailed())
            return;

        // Moved by the compositor: tiled to the left half of the screen.
        const QRect beforeMove = selectionOnScreen(*app->overlayStateModel().elementInfo());
        keys({QStringLiteral("super+Left")});
        QTRY_VERIFY2_WITH_TIMEOUT(
            app->overlayStateModel().elementInfo() &&
                std::abs(selectionOnScreen(*app->overlayStateModel().elementInfo()).left() - beforeMove.left()) > 40,
            "the published frame did not follow the moved window", 15000);
        QCOMPARE(axActivePid(), pid);
        followed = selectionOnScreen(*app->overlayStateModel().elementInfo());
        drawn = drawnAgain(pid);
        QVERIFY2(near(followed, drawn), qPrintable(describe(followed) + QStringLiteral(" / ") + describe(drawn)));
        expectPublishedAt(drawn);
        grabScreen(QStringLiteral("wayland_%1_%2_moved").arg(sessionTag(), rowName()));
    }

    // An XWayland editor in the same session: found through its X window, written as on X11
    // (one undo step).
    void xwaylandEditorStillWorks()
    {
        if (!app)
            QSKIP("not signed in");
        const NativeEditor mousepad = nativeEditorOf(fixture, QStringLiteral("GTK 3"));
        QVERIFY(!mousepad.editor.program.isEmpty());
        QTemporaryDir dir;
        const QString file = writeNote(dir, QByteArray());
        quint64 window = 0;
        auto running = startXWaylandEditor(mousepad, mousepad.editor.argsOpening(file, QByteArray()), &window);
        QVERIFY2(window, "no X window of mousepad on XWayland");
        const qint64 pid = running->pid();
        QVERIFY(waitForFocusedText(pid));
        input::type(typed);
        QCOMPARE(waitForText(pid, typed), typed);
        const QRect drawn = selectAndMeasure(pid);
        if (QTest::currentTestFailed())
            return;
        expectPublishedAt(drawn);
        if (QTest::currentTestFailed())
            return;
        chooseAndAgree(pid, word);
        if (QTest::currentTestFailed())
            return;
        const QString rewritten = QString(typed).replace(wordStart, word.size(), suggestion);
        QCOMPARE(waitForText(pid, rewritten), rewritten);
        keys({QStringLiteral("ctrl+z")});
        QCOMPARE(waitForText(pid, typed), typed);
    }

    // KWrite under qtwayland5 offers no editable text over the bus: where no key reaches a
    // native window either, "Agree & Update" writes nothing and says so in plain words. Where the
    // desktop's RemoteDesktop portal takes keys (both test desktops) it is pasted instead:
    // app_waylandpaste.
    void kwriteRefusedPlainly()
    {
        if (!app)
            QSKIP("not signed in");
        if (Platform::shared().keys && Platform::shared().keys->reachesNativeClients())
            QSKIP("keys reach native windows through the portal here: KWrite is pasted (app_waylandpaste)");
        const NativeEditor kwrite = nativeEditorOf(fixture, QStringLiteral("Qt 5"));
        if (kwrite.editor.program.isEmpty() || QStandardPaths::findExecutable(kwrite.editor.program).isEmpty())
            QSKIP("KWrite not installed (scripts/install-deps.sh)");
        QTemporaryDir dir;
        std::unique_ptr<App> running;
        const qint64 pid = startTyped(kwrite, dir, &running);
        if (QTest::currentTestFailed())
            return;
        const QString original = axFocusedText(pid)->text;
        keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
        QVERIFY(waitForSelection(pid, word));
        if (!QTest::qWaitFor([&] { return detected(word); }, 15000))
            QSKIP("KWrite's selection is not detected in this session (its extents are unusable)");
        ActionView *menu = chooseTemplate(pid, word);
        if (!menu)
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::action, 10000);
        click(menu->agreeButton());
        QTRY_VERIFY_WITH_TIMEOUT(!menu->state().isApplying() && menu->state().injectionError(), 10000);
        QCOMPARE(*menu->state().injectionError(), InjectionRefused::noAccessibleWrite().description());
        grabScreen(QStringLiteral("wayland_%1_kwrite_refused").arg(sessionTag()));
        menu->state().closeAndReset();
        QCOMPARE(waitForText(pid, original), original);
    }

    // GNOME Shell with the extension switched off (as in its Extensions application): monitoring
    // says which application is not watched and what is missing, nothing is placed; Enable
    // Extension on the control panel switches it on again and the selection is placed.
    void gnomeWithoutTheExtension()
    {
        if (sessionKind() != SessionKind::gnome)
            QSKIP("GNOME Shell only");
        if (!app)
            QSKIP("not signed in");
        QTemporaryDir dir;
        std::unique_ptr<App> running;
        const NativeEditor mousepad = nativeEditorOf(fixture, QStringLiteral("GTK 3"));
        const qint64 pid = startTyped(mousepad, dir, &running);
        if (QTest::currentTestFailed())
            return;
        const QRect drawn = selectAndMeasure(pid);
        if (QTest::currentTestFailed())
            return;
        expectPublishedAt(drawn);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(callShellExtensions(QStringLiteral("DisableExtension"), extensionUuid));
        AccessibilityManagerImpl &monitor = app->accessibilityManager();
        QTRY_COMPARE_WITH_TIMEOUT(monitor.windowOriginStatus(), WindowOriginStatus::gnomeExtensionDisabled, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.monitoringState(), MonitoringState::frontNotVisible, 10000);
        // Nothing placed at a guess, the application named.
        QTRY_VERIFY_WITH_TIMEOUT(!app->overlayStateModel().elementInfo(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(buttonParked(), 10000);
        auto *dashboard = app->mainView()->findChild<DashboardView *>();
        QVERIFY(dashboard);
        QCOMPARE(dashboard->header()->statusText(), QStringLiteral("Not watching Mousepad"));
        QCOMPARE(dashboard->header()->buttonText(), QStringLiteral("Stop"));
        QVERIFY(dashboard->header()->limitNote()->text().contains(QLatin1String("is switched off")));
        auto *panel = app->mainView()->findChild<ControlPanelView *>();
        QVERIFY(panel);
        QVERIFY(!panel->windowOriginNote()->isHidden());
        QVERIFY(panel->monitoringSwitch()->isChecked());
        QVERIFY(!panel->enableExtensionButton()->isHidden());
        saveControlPanel(QStringLiteral("extension_off"));

        // The user's Enable Extension, on the main window brought to the front by the switcher.
        QWidget *main = panel->window();
        keys({QStringLiteral("alt+Tab")});
        QTRY_VERIFY_WITH_TIMEOUT(main->isActiveWindow(), 10000);
        grabScreen(QStringLiteral("wayland_gnome_extension_off"));
        click(panel->enableExtensionButton());
        QTRY_COMPARE_WITH_TIMEOUT(monitor.windowOriginStatus(), WindowOriginStatus::available, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->windowOriginNote()->isHidden(), 5000);
        // Back in the editor, the word selected again: placed where it is drawn (the window has
        // not moved).
        keys({QStringLiteral("alt+Tab")});
        QTRY_COMPARE_WITH_TIMEOUT(axActivePid(), pid, 10000);
        keys({QStringLiteral("End"), QStringLiteral("ctrl+shift+Left")});
        QVERIFY(waitForSelection(pid, word));
        QTRY_VERIFY_WITH_TIMEOUT(detected(word), 15000);
        QCOMPARE(monitor.monitoringState(), MonitoringState::enabled);
        expectPublishedAt(drawn);
    }

private:
    static QString sessionTag()
    {
        return sessionKind() == SessionKind::gnome ? QStringLiteral("gnome") : QStringLiteral("kde");
    }

    // The floating button away from the screen (the program parks it there while it shows nothing).
    bool buttonParked() const
    {
        QWidget *button = app->actionWindowContent()->window();
        return !windowGeometry(button->winId()).intersects(QGuiApplication::primaryScreen()->geometry());
    }

    bool detected(const QString &text) const
    {
        const auto &info = app->overlayStateModel().elementInfo();
        return info && info->text == text;
    }

    // The editor started natively on an empty note, `typed` typed into it through the session.
    qint64 startTyped(const NativeEditor &editor, const QTemporaryDir &dir, std::unique_ptr<App> *running)
    {
        const QString file = writeNote(dir, QByteArray());
        [&] { QVERIFY(!file.isEmpty()); }();
        *running = startNativeEditor(editor, editor.editor.argsOpening(file, QByteArray()));
        const qint64 pid = (*running)->pid();
        [&] {
            QVERIFY2(waitForFocusedText(pid), "the editor never had a focused text field");
            QCOMPARE(axActivePid(), pid);
            input::type(typed);
            std::optional<AxText> text;
            QVERIFY2(pollUntil(
                         [&] {
                             text = axFocusedText(pid);
                             return text && text->text.trimmed() == typed;
                         },
                         15s, 200ms),
                     qPrintable(text ? text->text : QStringLiteral("(no text)")));
        }();
        return pid;
    }

    // The last word selected by keys and detected; where its highlight is drawn, measured while
    // monitoring is off (the floating button, 50 pixels square at the selection, hides it).
    // `toEnd` puts the caret at the end of the word `selected`.
    QRect selectAndMeasure(qint64 pid, const QStringList &toEnd = {QStringLiteral("ctrl+End")},
                           const QString &selected = word)
    {
        QRect drawn;
        [&] {
            AccessibilityManagerImpl &monitor = app->accessibilityManager();
            monitor.disableMonitoring();
            QTRY_VERIFY_WITH_TIMEOUT(buttonParked(), 10000);
            keys(toEnd);
            const QImage before = settledGrab(compared);
            keys({QStringLiteral("ctrl+shift+Left")});
            QVERIFY(waitForSelection(pid, selected));
            drawn = highlightDrawn(before, settledGrab(compared, before), compared.topLeft());
            QVERIFY2(!drawn.isEmpty(), "no highlight drawn");
            // Switched on with the word selected: found there.
            monitor.enableMonitoring();
            QTRY_VERIFY2_WITH_TIMEOUT(detected(selected), qPrintable(detectedText()), 15000);
        }();
        return drawn;
    }

    // The highlight of the selection now: the picture with it against the one without it (End),
    // monitoring off meanwhile; then the selection made again the same way and found again.
    // Looked for around the published place only: a window just moved may still redraw elsewhere
    // (a scroll bar fading).
    QRect drawnAgain(qint64 pid)
    {
        const QString selected = app->overlayStateModel().elementInfo()->text;
        const QRect around = selectionOnScreen(*app->overlayStateModel().elementInfo())
                                 .adjusted(-searchMargin, -searchMargin, searchMargin, searchMargin)
                                 .intersected(compared);
        AccessibilityManagerImpl &monitor = app->accessibilityManager();
        QRect drawn;
        [&] {
            monitor.disableMonitoring();
            QTRY_VERIFY_WITH_TIMEOUT(buttonParked(), 10000);
            const QImage with = settledGrab(around);
            keys({QStringLiteral("End")});
            const QImage without = settledGrab(around, with);
            keys({QStringLiteral("ctrl+shift+Left")});
            QVERIFY(waitForSelection(pid, selected));
            drawn = highlightDrawn(without, with, around.topLeft());
            monitor.enableMonitoring();
            QTRY_VERIFY_WITH_TIMEOUT(detected(selected), 15000);
        }();
        return drawn;
    }

    // The published selection within a few pixels of the highlight, the floating button at its
    // frame's lower left corner.
    void expectPublishedAt(const QRect &drawn)
    {
        // What the screen showed, for a failure below.
        grabScreen(QStringLiteral("wayland_%1_%2_%3_measured")
                       .arg(sessionTag(), QString::fromLatin1(QTest::currentTestFunction()), rowName()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            app->overlayStateModel().elementInfo() &&
                near(selectionOnScreen(*app->overlayStateModel().elementInfo()), drawn),
            qPrintable(QStringLiteral("published %1, drawn %2")
                           .arg(app->overlayStateModel().elementInfo()
                                    ? describe(selectionOnScreen(*app->overlayStateModel().elementInfo()))
                                    : QStringLiteral("nothing"),
                                describe(drawn))),
            10000);
        const double h = QGuiApplication::primaryScreen()->geometry().height();
        const QRect frame = coords::windowGeometryForFrame(app->overlayStateModel().elementInfo()->frame, h);
        QWidget *button = app->actionWindowContent()->window();
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(button->winId()), QRect(frame.left(), frame.bottom() + 1 - 50, 50, 50),
                                  10000);
        qInfo("published %s, drawn %s",
              qPrintable(describe(selectionOnScreen(*app->overlayStateModel().elementInfo()))),
              qPrintable(describe(drawn)));
    }

    QString detectedText() const
    {
        const auto &info = app->overlayStateModel().elementInfo();
        return QStringLiteral("detected: %1").arg(info ? info->text : QStringLiteral("nothing"));
    }

    // The floating button clicked through the session, "Fix Grammar" chosen; the editor keeps
    // the active window throughout. The menu, or null on a failure.
    ActionView *chooseTemplate(qint64 pid, const QString &text)
    {
        ActionView *menu = app->actionWindowContent()->actionView();
        [&] {
            QVERIFY(menu);
            QVERIFY(detected(text));
            click(menu->idleButton());
            QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 5000);
            QTRY_VERIFY(!menu->suggestionRows().isEmpty());
            QVERIFY(waitUntilAtRest(menu->suggestionRows().first()));
            QCOMPARE(axActivePid(), pid);
            HoverHighlightButton *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (HoverHighlightButton *r : menu->suggestionRows())
                        if (r->accessibleName() == QLatin1String("Fix Grammar"))
                            row = r;
                    return row != nullptr;
                }(),
                10000);
            click(row);
        }();
        return QTest::currentTestFailed() ? nullptr : menu;
    }

    void chooseAndAgree(qint64 pid, const QString &text)
    {
        ActionView *menu = chooseTemplate(pid, text);
        if (!menu)
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::action, 10000);
        QCOMPARE(axActivePid(), pid);
        click(menu->agreeButton());
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::idle, 10000);
        QVERIFY2(!menu->state().injectionError(), qPrintable(menu->state().injectionError().value_or(QString())));
        QCOMPARE(axActivePid(), pid);
    }

    void grabScreen(const QString &name) { saveTestScreenshot(name, screenshot()); }

    // The dashboard of the real main window, its header and control panel, as it stands (drawn
    // by the program itself: the window may be behind the editor).
    void saveControlPanel(const QString &state)
    {
        if (auto *dashboard = app->mainView()->findChild<DashboardView *>())
            saveTestScreenshot(QStringLiteral("wayland_%1_control_panel_%2").arg(sessionTag(), state),
                               dashboard->grab());
    }
};

int main(int argc, char *argv[]) { return runProgramTest<WaylandRoadTest>(argc, argv); }

#include "tst_waylandroad.moc"
