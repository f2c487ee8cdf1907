// The paste into a native Wayland application that takes no accessible write (KWrite under
// qtwayland5), through the real program signed in against the development backend, in GNOME
// Shell and in KWin, driven through the compositor's own input: the keys go through the
// desktop's RemoteDesktop portal, whose dialog GNOME shows (answered here as a person would, by
// clicking it) and KDE does not; the clipboard the paste goes through is the seat's (data control
// under KWin). The user's clipboard, a text and an image another application copied, is the same
// afterwards; the rewrite is exact and one undo step; a dismissed dialog writes nothing and says
// so; with another window in front no key goes out. The menu opens by the desktop's shortcut:
// KDE's GlobalShortcuts portal, and on GNOME 43 a custom keyboard shortcut the control panel adds
// on the user's click, which runs the program's command.
#include "../accessibility/WaylandSession.h"
#include "RoadSession.h"
#include "support/AwaitTask.h"
#include "support/Waits.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/TextInjectionService.h"
#include "app/MainApp.h"
#include "app/SingleInstance.h"
#include "app/ActionWindowContent.h"
#include "platform/shortcut/DesktopShortcut.h"
#include "platform/shortcut/KeyGrabs.h"
#include "ui/pages/ControlPanelView.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/HoverHighlightButton.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusArgument>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);
const QString owner = QStringLiteral(QW_CLIPBOARD_OWNER);
const QString typed = QStringLiteral("alpha beta gamma");
const QString word = QStringLiteral("gamma");
constexpr int wordStart = 11;
// What the backend answers for "Fix Grammar".
const QString suggestion = QStringLiteral("calm \u00e9t\u00e9");
const QString userText = QStringLiteral("copied by the user \u2014 Gr\u00fc\u00dfe");

const QString mediaKeysSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString customList = QStringLiteral("custom-keybindings");

QString gsettingsGet(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), QStringList{QStringLiteral("get")} + args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool gsettingsSet(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), QStringList{QStringLiteral("set")} + args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The focused window's frame, as the program's GNOME Shell extension reports it.
QRect focusedFrame()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins"),
                                                       QStringLiteral("/org/quillderwaven/QuillderWaven/WindowOrigins"),
                                                       QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins"),
                                                       QStringLiteral("GetActiveWindow"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 4)
        return {};
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(reply.arguments().at(3));
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}
} // namespace

class WaylandPasteTest : public SignedInProgramTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!waylandSession() || !desktopAvailable())
            QSKIP("needs a Wayland test desktop (scripts/test-desktop.sh --session gnome|kde)");
        m_kwrite = nativeEditorOf(fixture, QStringLiteral("Qt 5"));
        if (m_kwrite.editor.program.isEmpty() || QStandardPaths::findExecutable(m_kwrite.editor.program).isEmpty())
            QSKIP("KWrite not installed (scripts/install-deps.sh)");
        QDir().mkpath(QStringLiteral("screenshots"));
        startMonitoringSignedIn(suggestion);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(app->accessibilityManager().windowOriginStatus(), WindowOriginStatus::available,
                                  15000);
    }

    // GNOME asks at the session's start: "Cancel" in its dialog writes nothing, and the menu
    // says why. (KDE grants without a dialog.)
    void dismissedDialogWritesNothing()
    {
        if (sessionKind() != SessionKind::gnome)
            QSKIP("only GNOME asks");
        if (!app)
            QSKIP("not signed in");
        QTemporaryDir dir;
        std::unique_ptr<App> kwrite;
        const qint64 pid = startTyped(dir, &kwrite);
        if (QTest::currentTestFailed())
            return;
        ActionView *menu = selectAndAgree(pid);
        if (!menu)
            return;
        // Our window says why before the desktop asks.
        QTRY_VERIFY_WITH_TIMEOUT(menu->state().applyNotice(), 10000);
        QCOMPARE(*menu->state().applyNotice(), InjectionRefused::keysAskedNotice());
        const qint64 dialog = answerDialog(QStringLiteral("Cancel"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(dialog > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->state().isApplying() && menu->state().injectionError(), 20000);
        QCOMPARE(*menu->state().injectionError(), InjectionRefused::keysRefused().description());
        QVERIFY(!menu->state().applyNotice());
        grabScreen(QStringLiteral("wayland_gnome_paste_dismissed"));
        menu->state().closeAndReset();
        QCOMPARE(waitForText(pid, typed), typed);
        expectUserClipboard();
    }

    // The rewrite pasted exactly, one undo step; the user's clipboard as it was.
    void kwriteRewrittenThroughThePaste()
    {
        if (!app)
            QSKIP("not signed in");
        QTemporaryDir dir;
        std::unique_ptr<App> kwrite;
        const qint64 pid = startTyped(dir, &kwrite);
        if (QTest::currentTestFailed())
            return;
        ActionView *menu = selectAndAgree(pid);
        if (!menu)
            return;
        if (sessionKind() == SessionKind::gnome && !m_granted) {
            QTRY_VERIFY_WITH_TIMEOUT(menu->state().applyNotice(), 10000);
            grabScreen(QStringLiteral("wayland_gnome_paste_asked"));
            answerDialog(QStringLiteral("Share"));
            if (QTest::currentTestFailed())
                return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!menu->state().isApplying(), 30000);
        QVERIFY2(!menu->state().injectionError(), qPrintable(menu->state().injectionError().value_or(QString())));
        m_granted = true;
        const QString rewritten = QString(typed).replace(wordStart, word.size(), suggestion);
        QCOMPARE(waitForText(pid, rewritten), rewritten);
        grabScreen(QStringLiteral("wayland_%1_paste_written").arg(sessionName(sessionKind())));
        // The paste is one edit of the editor's.
        input::keys({QStringLiteral("ctrl+z")});
        QCOMPARE(waitForText(pid, typed), typed);
        expectUserClipboard();
    }

    // With another window in front, the paste's keys would go there: none is sent.
    void noKeyWhileAnotherWindowIsInFront()
    {
        if (!app)
            QSKIP("not signed in");
        if (!m_granted)
            QSKIP("the paste was never allowed in this run");
        QTemporaryDir dir;
        std::unique_ptr<App> kwrite;
        const qint64 pid = startTyped(dir, &kwrite);
        if (QTest::currentTestFailed())
            return;
        input::keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
        QVERIFY(waitForSelection(pid, word));
        QTRY_VERIFY_WITH_TIMEOUT(detected(word), 15000);
        const ElementInfo info = *app->overlayStateModel().elementInfo();
        // Another editor comes in front, empty.
        const NativeEditor mousepad = nativeEditorOf(fixture, QStringLiteral("GTK 3"));
        const QString note = writeNote(dir, QByteArray());
        auto other = startNativeEditor(mousepad, mousepad.editor.argsOpening(note, QByteArray()));
        const qint64 otherPid = other->pid();
        QVERIFY(waitForFocusedText(otherPid));
        QTRY_COMPARE_WITH_TIMEOUT(axActivePid(), otherPid, 10000);
        DefaultTextInjectionService service;
        bool refused = false;
        QString description;
        try {
            awaitTask(service.injectText(suggestion, info), 30000);
        } catch (const AccessibilityError &error) {
            refused = true;
            description = error.description();
        }
        QVERIFY(refused);
        QCOMPARE(description, InjectionRefused::keyboardElsewhere().description());
        // Nothing arrived anywhere.
        const std::optional<AxText> front = axFocusedText(otherPid);
        QVERIFY(front);
        QCOMPARE(front->text, QString());
        other.reset();
        QTRY_COMPARE_WITH_TIMEOUT(axActivePid(), pid, 10000);
        QCOMPARE(waitForText(pid, typed), typed);
        expectUserClipboard();
    }

    // Once the desktop gives keys without asking, a GTK field, whose accessible replacement is
    // two undo steps, is pasted over: exact, one Ctrl+Z gives the text back, no dialog.
    void gtkFieldInOneUndoStepOnceKeysAllowed()
    {
        if (!app)
            QSKIP("not signed in");
        if (!m_granted)
            QSKIP("the paste was never allowed in this run");
        const NativeEditor mousepad = nativeEditorOf(fixture, QStringLiteral("GTK 3"));
        if (mousepad.editor.program.isEmpty() || QStandardPaths::findExecutable(mousepad.editor.program).isEmpty())
            QSKIP("mousepad not installed (scripts/install-deps.sh)");
        QTemporaryDir dir;
        std::unique_ptr<App> editor;
        const qint64 pid = startTyped(dir, &editor, &mousepad);
        if (QTest::currentTestFailed())
            return;
        ActionView *menu = selectAndAgree(pid);
        if (!menu)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!menu->state().isApplying(), 30000);
        QVERIFY2(!menu->state().injectionError(), qPrintable(menu->state().injectionError().value_or(QString())));
        QVERIFY(!menu->state().applyNotice());
        const QString rewritten = QString(typed).replace(wordStart, word.size(), suggestion);
        QCOMPARE(waitForText(pid, rewritten), rewritten);
        input::keys({QStringLiteral("ctrl+z")});
        QCOMPARE(waitForText(pid, typed), typed);
        expectUserClipboard();
    }

    // KDE serves the GlobalShortcuts portal: the shortcut opens the menu over a native
    // selection, the menu's keys are the menu's while it is open (the editor's selection stays),
    // and the editor's own again once it is closed.
    void shortcutAndMenuKeysOverNativeSelection()
    {
        if (sessionKind() != SessionKind::kde)
            QSKIP("GNOME 43 serves no GlobalShortcuts portal");
        if (!app)
            QSKIP("not signed in");
        QTemporaryDir dir;
        std::unique_ptr<App> kwrite;
        const qint64 pid = startTyped(dir, &kwrite);
        if (QTest::currentTestFailed())
            return;
        input::keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
        QVERIFY(waitForSelection(pid, word));
        QTRY_VERIFY_WITH_TIMEOUT(detected(word), 15000);
        ActionView *menu = app->actionWindowContent()->actionView();
        QVERIFY(menu);
        // The shortcut is the desktop's once its session is made: pressed until the menu opens.
        QVERIFY(pollUntil(
            [&] {
                input::keys({QStringLiteral("ctrl+alt+space")});
                return app->overlayStateModel().actionToolState() == ActionToolState::options;
            },
            15s, 1s));
        QCOMPARE(axActivePid(), pid);
        menuKeysUntilClosed(menu, pid, QStringLiteral("wayland_kde_menu_by_shortcut"));
    }

    // GNOME 43 serves no GlobalShortcuts portal: the desktop's own shortcut runs the command,
    // which asks the running program, through its single instance, for the menu.
    void commandOpensTheMenuOnGnome()
    {
        if (sessionKind() != SessionKind::gnome)
            QSKIP("KDE serves the GlobalShortcuts portal");
        if (!app)
            QSKIP("not signed in");
        SingleInstance instance;
        QVERIFY(awaitTask(instance.listen()));
        connect(&instance, &SingleInstance::menuRequested, app.get(), &MainApp::showSuggestions);
        QTemporaryDir dir;
        std::unique_ptr<App> kwrite;
        const qint64 pid = startTyped(dir, &kwrite);
        if (QTest::currentTestFailed())
            return;
        input::keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
        QVERIFY(waitForSelection(pid, word));
        QTRY_VERIFY_WITH_TIMEOUT(detected(word), 15000);
        // As the desktop runs it: a second launch that asks and ends.
        QProcess command;
        command.start(QStringLiteral(QW_PRODUCT), {QStringLiteral("--show-suggestions")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 20000);
        QCOMPARE(command.exitCode(), 0);
        QCOMPARE(axActivePid(), pid);
        QCOMPARE(axFocusedText(pid)->selected, word);
        grabScreen(QStringLiteral("wayland_gnome_menu_by_command"));
        // The same command closes it again, as the shortcut does.
        command.start(QStringLiteral(QW_PRODUCT), {QStringLiteral("--show-suggestions")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::idle, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(command.state(), QProcess::NotRunning, 20000);
        QCOMPARE(waitForText(pid, typed), typed);
    }

    // GNOME 43: the control panel offers the desktop shortcut that runs the command; the user's
    // click adds it to GNOME's custom shortcuts, and then the desktop (its settings daemon, as
    // a GNOME session runs it) opens the menu on Ctrl+Alt+Space over a native selection, whose
    // keys are then the menu's until it closes.
    void shortcutAddedFromThePageOnGnome()
    {
        if (sessionKind() != SessionKind::gnome)
            QSKIP("KDE serves the GlobalShortcuts portal");
        if (!app)
            QSKIP("not signed in");
        const QString daemon = QStringLiteral("/usr/libexec/gsd-media-keys");
        if (!QFileInfo::exists(daemon))
            QSKIP("gnome-settings-daemon not installed");
        QProcess mediaKeys;
        mediaKeys.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mediaKeys.start(daemon, {});
        QVERIFY(mediaKeys.waitForStarted());
        auto *panel = app->mainView()->findChild<ControlPanelView *>();
        QVERIFY(panel);
        // Offered, nothing written yet.
        const std::shared_ptr<DesktopShortcut> offer = app->menuShortcut();
        QVERIFY2(offer, "nothing offered in GNOME's Wayland session");
        QTRY_COMPARE_WITH_TIMEOUT(offer->state(), MenuShortcut::absent, 15000);
        QVERIFY(!panel->addShortcutButton()->isHidden());
        QVERIFY(!panel->menuShortcutNote()->isHidden());
        QVERIFY(panel->menuShortcutText()->text().contains(QLatin1String("Nothing is added unless you choose")));
        QVERIFY(!gsettingsGet({mediaKeysSchema, customList}).contains(QLatin1String("quillderwaven")));
        if (auto *area = panel->findChild<QScrollArea *>())
            area->ensureWidgetVisible(panel->addShortcutButton());
        QVERIFY(waitUntilAtRest(panel->addShortcutButton()));
        panel->window()->grab().save(QStringLiteral("screenshots/wayland_gnome_shortcut_offered.png"));
        // The user's click, through the session's pointer.
        click(panel->addShortcutButton());
        QTRY_COMPARE_WITH_TIMEOUT(offer->state(), MenuShortcut::added, 15000);
        QVERIFY(panel->addShortcutButton()->isHidden());
        QVERIFY2(panel->menuShortcutText()->text().contains(QLatin1String("Custom Shortcuts")),
                 qPrintable(panel->menuShortcutText()->text()));
        panel->window()->grab().save(QStringLiteral("screenshots/wayland_gnome_shortcut_added.png"));
        const QString entry = QStringLiteral("%1.custom-keybinding:%2")
                                  .arg(mediaKeysSchema, QString::fromLatin1(GnomeCustomShortcut::entryPath));
        QVERIFY(GnomeCustomShortcut::parseList(gsettingsGet({mediaKeysSchema, customList}))
                    .contains(QString::fromLatin1(GnomeCustomShortcut::entryPath)));
        const QString added = gsettingsGet({entry, QStringLiteral("command")}).trimmed();
        QCOMPARE(added,
                 GnomeCustomShortcut::quoted(GnomeCustomShortcut::commandFor(QCoreApplication::applicationFilePath())));
        QCOMPARE(gsettingsGet({entry, QStringLiteral("binding")}).trimmed(), QStringLiteral("'<Control><Alt>space'"));
        // This test's process is the program here; the command the desktop runs is the product's
        // executable, which asks this process through the single instance.
        QVERIFY(
            gsettingsSet({entry, QStringLiteral("command"),
                          GnomeCustomShortcut::quoted(GnomeCustomShortcut::commandFor(QStringLiteral(QW_PRODUCT)))}));
        SingleInstance instance;
        QVERIFY(awaitTask(instance.listen()));
        connect(&instance, &SingleInstance::menuRequested, app.get(), &MainApp::showSuggestions);

        QTemporaryDir dir;
        std::unique_ptr<App> kwrite;
        const qint64 pid = startTyped(dir, &kwrite);
        if (QTest::currentTestFailed())
            return;
        input::keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
        QVERIFY(waitForSelection(pid, word));
        QTRY_VERIFY_WITH_TIMEOUT(detected(word), 15000);
        // Pressed as the user would, once; the daemon may still be taking the new binding.
        QVERIFY(pollUntil(
            [&] {
                if (app->overlayStateModel().actionToolState() != ActionToolState::options)
                    input::keys({QStringLiteral("ctrl+alt+space")});
                return QTest::qWaitFor(
                    [&] { return app->overlayStateModel().actionToolState() == ActionToolState::options; }, 3000);
            },
            20s, 100ms));
        QCOMPARE(axActivePid(), pid);
        QCOMPARE(axFocusedText(pid)->selected, word);
        grabScreen(QStringLiteral("wayland_gnome_menu_by_desktop_shortcut"));
        // The menu's keys, taken through our shell extension while it is open.
        ActionView *menu = app->actionWindowContent()->actionView();
        QVERIFY(menu);
        menuKeysUntilClosed(menu, pid);
        mediaKeys.terminate();
        mediaKeys.waitForFinished(5000);
    }

private:
    bool detected(const QString &text) const
    {
        const auto &info = app->overlayStateModel().elementInfo();
        return info && info->text == text;
    }

    // The menu's own keys are the desktop's to give once it is open: a round trip later.
    bool menuKeysTaken() const
    {
        const KeyGrabs *keys = app->actionWindowContent()->keyGrabs();
        if (!keys)
            return false;
        const QList<QKeyCombination> taken = keys->taken();
        return taken.contains(QKeyCombination(Qt::Key_Down)) && taken.contains(QKeyCombination(Qt::Key_Up));
    }

    // The open menu over the editor's selected `word`: its keys are the menu's (arrows move in
    // the menu, not in the editor; the screen then saved as `shot`), Escape closes it, and then
    // the keys are the editor's again: Left ends the selection there.
    void menuKeysUntilClosed(ActionView *menu, qint64 pid, const QString &shot = {})
    {
        QTRY_VERIFY_WITH_TIMEOUT(!menu->suggestionRows().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(menuKeysTaken(), 10000);
        input::keys({QStringLiteral("Down"), QStringLiteral("Up"), QStringLiteral("Down")});
        QCOMPARE(app->overlayStateModel().actionToolState(), ActionToolState::options);
        std::optional<AxText> text = axFocusedText(pid);
        QVERIFY(text);
        QCOMPARE(text->selected, word);
        if (!shot.isEmpty())
            grabScreen(shot);
        input::keys({QStringLiteral("Escape")});
        QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::idle, 10000);
        text = axFocusedText(pid);
        QVERIFY(text);
        QCOMPARE(text->selected, word);
        QVERIFY(pollUntil(
            [&] {
                input::keys({QStringLiteral("Left")});
                const std::optional<AxText> t = axFocusedText(pid);
                return t && t->selected.isEmpty();
            },
            15s, 1s));
        QCOMPARE(waitForText(pid, typed), typed);
    }

    // The user's copy, made by another program before the case: what it reads afterwards.
    void copyAsTheUser()
    {
        m_owner = std::make_unique<App>(owner, QStringList{QStringLiteral("own")});
        QVERIFY(!m_owner->waitForLine(QStringLiteral("ready"), 15000).isNull());
        QCOMPARE(QString::fromUtf8(clipboardBytes(owner, QStringLiteral("text/plain"))), userText);
    }

    void expectUserClipboard()
    {
        // Given back once the paste's delay is over.
        QString text;
        QVERIFY2(pollUntil(
                     [&] {
                         text = QString::fromUtf8(clipboardBytes(owner, QStringLiteral("text/plain")));
                         return text == userText;
                     },
                     15s, 300ms),
                 qPrintable(text));
        QImage image;
        QVERIFY(image.loadFromData(clipboardBytes(owner, QStringLiteral("image/png")), "PNG"));
        QCOMPARE(image.pixelColor(3, 3), QColor(Qt::red));
    }

    // KWrite started natively on an empty note, `typed` typed into it, the user's copy made.
    qint64 startTyped(const QTemporaryDir &dir, std::unique_ptr<App> *running, const NativeEditor *editor = nullptr)
    {
        const NativeEditor &e = editor ? *editor : m_kwrite;
        qint64 pid = 0;
        [&] {
            copyAsTheUser();
            if (QTest::currentTestFailed())
                return;
            const QString file = writeNote(dir, QByteArray());
            QVERIFY(!file.isEmpty());
            *running = startNativeEditor(e, e.editor.argsOpening(file, QByteArray()));
            pid = (*running)->pid();
            QVERIFY2(waitForFocusedText(pid), "the editor never had a focused text field");
            QTRY_COMPARE_WITH_TIMEOUT(axActivePid(), pid, 10000);
            input::type(typed);
            QCOMPARE(waitForText(pid, typed).trimmed(), typed);
        }();
        return pid;
    }

    // The last word selected, detected, "Fix Grammar" chosen and "Agree & Update" pressed through
    // the session's input; the menu, or null on a failure.
    ActionView *selectAndAgree(qint64 pid)
    {
        ActionView *menu = app->actionWindowContent()->actionView();
        [&] {
            input::keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
            QVERIFY(waitForSelection(pid, word));
            QTRY_VERIFY_WITH_TIMEOUT(detected(word), 15000);
            QVERIFY(menu);
            click(menu->idleButton());
            QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::options, 5000);
            HoverHighlightButton *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (HoverHighlightButton *r : menu->suggestionRows())
                        if (r->accessibleName() == QLatin1String("Fix Grammar"))
                            row = r;
                    return row != nullptr;
                }(),
                10000);
            QVERIFY(waitUntilAtRest(row));
            click(row);
            QTRY_COMPARE_WITH_TIMEOUT(app->overlayStateModel().actionToolState(), ActionToolState::action, 10000);
            QCOMPARE(axActivePid(), pid);
            click(menu->agreeButton());
        }();
        return QTest::currentTestFailed() ? nullptr : menu;
    }

    // GNOME's remote desktop dialog answered as a person would: "Allow remote interaction"
    // switched on (for "Share"), then the button clicked. The dialog's process.
    qint64 answerDialog(const QString &button)
    {
        qint64 dialog = 0;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const std::optional<AxFrame> front = axActiveFrame();
                    if (front && front->application == QLatin1String("xdg-desktop-portal-gnome"))
                        dialog = front->pid;
                    return dialog > 0;
                }(),
                20000);
            QRect frame;
            QTRY_VERIFY_WITH_TIMEOUT(!(frame = focusedFrame()).isEmpty(), 10000);
            // GTK 4 counts its extents from the frame, 2 pixels down.
            const QPoint origin = frame.topLeft() + QPoint(0, 2);
            if (button == QLatin1String("Share")) {
                std::optional<AxControl> toggle;
                QTRY_VERIFY_WITH_TIMEOUT((toggle = axControl(dialog, 7 /* CHECK_BOX */, QString())).has_value(), 10000);
                if (!toggle->checked) {
                    input::click(origin + toggle->windowExtents.center());
                    QTRY_VERIFY_WITH_TIMEOUT(axControl(dialog, 7, QString()).value_or(AxControl{}).checked, 10000);
                }
            }
            std::optional<AxControl> push;
            QTRY_VERIFY_WITH_TIMEOUT((push = axControl(dialog, 43 /* PUSH_BUTTON */, button)).has_value(), 10000);
            grabScreen(QStringLiteral("wayland_gnome_portal_dialog_%1").arg(button.toLower()));
            input::click(origin + push->windowExtents.center());
        }();
        return dialog;
    }

    void grabScreen(const QString &name) { screenshot().save(QStringLiteral("screenshots/%1.png").arg(name)); }

    NativeEditor m_kwrite;
    std::unique_ptr<App> m_owner;
    bool m_granted = false;
};

int main(int argc, char *argv[]) { return runProgramTest<WaylandPasteTest>(argc, argv); }

#include "tst_waylandpaste.moc"
