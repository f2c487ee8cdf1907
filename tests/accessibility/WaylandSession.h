#pragma once

#include "DesktopSession.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// Desktop tests in the session the test desktop started (scripts/test-desktop.sh --session):
// X11, or a Wayland one where native applications have no X window, input goes through the
// compositor and the screen is read by the compositor's own screenshot.
namespace qw::test {

enum class SessionKind { x11, gnome, kde };
SessionKind sessionKind(); // QW_DESKTOP_SESSION
bool waylandSession();
QString sessionName(SessionKind kind);

// The session's own input, as a person's: on X11 and KDE xdotool (on KDE on the display KWin is
// nested in), on GNOME Mutter's remote-desktop input. Points are in screen pixels, the same as
// a screenshot's. Each call returns once the compositor has the events; the application takes
// them later (callers read results back by polling).
namespace input {
void moveTo(const QPoint &at);
void click(const QPoint &at, int count = 1); // the first button
void press(const QPoint &at);
void release(const QPoint &at);
// Button down at `from`, moved in steps to `to`, released there: a person's drag-select.
void drag(const QPoint &from, const QPoint &to);
// Key combinations by xdotool's names ("ctrl+End", "shift+ctrl+Left", "Return", "a").
void keys(const QStringList &combinations);
// Text typed key by key (ASCII and Latin-1; "\n" is Return).
void type(const QString &text);
// The wheel turned over `at` by `steps` notches: down where positive, up where negative.
void scroll(const QPoint &at, int steps);
} // namespace input

// The whole screen as the session shows it (X11: the root window; GNOME: gnome-screenshot; KDE:
// the display KWin draws into). Null when it could not be taken.
QImage screenshot();

// A native Wayland editor, one per toolkit: how it is started, and which row of
// desktopEditors() it is.
struct NativeEditor {
    DesktopEditor editor;
    QString toolkit;  // "GTK 3", "GTK 4", "Qt 6", "Qt 5"
    QString variable; // the toolkit's backend variable and its Wayland value
};
// mousepad (GTK 3), gnome-text-editor (GTK 4), the Qt fixture (Qt 6, its path given) and KWrite
// (Qt 5, under qtwayland5).
QList<NativeEditor> nativeEditors(const QString &qtFixture);
// The one of `toolkit` ("Qt 5"), an empty one (no program) where there is none.
NativeEditor nativeEditorOf(const QString &qtFixture, const QString &toolkit);
// The environment a program gets to run natively on Wayland, or on XWayland (`native` false).
QProcessEnvironment toolkitEnvironment(const NativeEditor &editor, bool native);

// What the accessibility bus says, read over D-Bus at the moment of asking.
// A top level of an application: a frame (GTK, KDE), a filler (a plain Qt window).
struct AxFrame {
    qint64 pid = 0;
    QString application;
    QString name;
    uint role = 0; // AtspiRole
    bool active = false;
    QRect extents; // SCREEN coordinates as reported
};
struct AxText {
    qint64 pid = 0;
    QString text;
    int caret = -1;
    int selectionStart = -1, selectionEnd = -1; // -1: nothing selected
    QString selected;
    bool editable = false;
    bool editableTextInterface = false;
    // The selection's extents as the toolkit reports them, in SCREEN and in WINDOW coordinates;
    // empty where it refuses them (GTK 4 in SCREEN ones).
    QRect screenExtents, windowExtents;
};
// Every top level of every application on the bus (but this process's own).
QList<AxFrame> axFrames();
std::optional<AxFrame> axActiveFrame();
// In the ACTIVE frame of `pid`, the FOCUSED element with a Text interface (the editable one
// where a toolkit marks several FOCUSED).
std::optional<AxText> axFocusedText(qint64 pid);
// A control of `pid`'s top levels by its role (AtspiRole) and the end of its name (a dialog's
// button, "Share"; any name where empty): its WINDOW extents and whether it is CHECKED.
struct AxControl {
    QRect windowExtents;
    bool checked = false;
};
std::optional<AxControl> axControl(qint64 pid, uint role, const QString &nameEnd = {});
// Until `pid` has an ACTIVE frame whose focused text holds `text`: it has started, has the
// keyboard and takes keys.
bool waitForFocusedText(qint64 pid, const QString &text = {}, int timeoutMs = 60000);
// The pid whose top level is ACTIVE now; 0 where none is.
qint64 axActivePid();
// Until the focused text of `pid` has `selected` selected (empty: nothing): that text, or null
// when it did not by `timeout`.
std::optional<AxText> waitForSelection(qint64 pid, const QString &selected,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(15));
// Until the whole focused text of `pid` is `expected`: what it was last.
QString waitForText(qint64 pid, const QString &expected, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// What another program reads from the seat's clipboard in `format` now, through the clipboard
// owner's "print" (`owner`: its path); empty when it did not answer in 15 s.
QByteArray clipboardBytes(const QString &owner, const QString &format);

// The editor started natively on `args`, waited for until it has a frame on the accessibility
// bus (null frame pid when it did not appear in editor.startMs).
std::unique_ptr<App> startNativeEditor(const NativeEditor &editor, const QStringList &args);
// The same editor on XWayland (an X client), its X window in *window (0 when none appeared).
std::unique_ptr<App> startXWaylandEditor(const NativeEditor &editor, const QStringList &args, quint64 *window);

} // namespace qw::test

Q_DECLARE_METATYPE(qw::test::NativeEditor)
