#pragma once

#include "support/DesktopEditors.h"

#include <QImage>
#include <QJsonValue>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Helpers for tests on the test desktop: other applications, keys through xdotool, the probe.
namespace qw::test {

bool desktopAvailable(); // an X display with the accessibility bus switched on
// The accessibility bus's address on the root window, published by the platform layer as the
// product publishes it when it starts: Qt 5 applications (FeatherPad, KWrite) look for it there,
// and one started while it is missing stays off the bus. Tests that start them without the
// product call this first. False when it did not appear.
bool publishAccessibilityBus();

// Whether the process runs: one that ended and is not reaped yet does not.
bool isRunning(qint64 pid);

// A child application that is killed, with everything it started, when the object goes.
class App {
public:
    App(const QString &program, const QStringList &args);
    App(const QString &program, const QStringList &args, const QProcessEnvironment &environment);
    ~App();
    QProcess &process() { return *m_process; }
    qint64 pid() const { return m_process->processId(); }
    // Another process it started that outlives it (a launcher's office process), ended with it.
    void alsoEnd(qint64 pid);
    // Waits for a line of standard output that starts with `prefix`; returns the rest.
    QString waitForLine(const QString &prefix, int timeoutMs = 30000);
    QStringList linesSoFar();

private:
    std::unique_ptr<QProcess> m_process;
    QList<qint64> m_others;
    QByteArray m_buffer;
    QStringList m_lines;
};

// The first visible window of the process, waited for; 0 when it does not appear.
quint64 waitForWindow(qint64 pid, int timeoutMs = 30000);
// A visible window whose title matches `name` (for programs that start another process): one that
// appeared while waiting, of a process still running.
quint64 waitForWindowNamed(const QString &name, int timeoutMs = 30000);
// Brings the window to the front and waits until it has the keyboard focus.
void activateWindow(quint64 window);
// The X input focus, where keys go, is in `window`.
bool hasKeyboard(quint64 window);
// Until the application in front has a focused text field, read over the accessibility bus by
// the probe (`probe`, ax-probe), whose text holds `text`: it has built its accessible tree and
// takes keys, which its window alone does not say. The window is activated again while not.
bool waitForFieldInFront(const QString &probe, quint64 window, const QString &text = {}, int timeoutMs = 60000);
// The same, brought forward by `bringForward` (without a window manager, say).
bool waitForFieldInFront(const QString &probe, const std::function<void()> &bringForward, const QString &text = {},
                         int timeoutMs = 60000);
// The process that owns the window: for a launcher (lowriter), the office process that outlives it.
qint64 windowPid(quint64 window);
// LibreOffice's profile in this desktop's home, written once: no first-start dialog, no tips.
void prepareOfficeProfile();
QRect windowGeometry(quint64 window);

// A page with one text field holding `text`, focused once loaded: a textarea (with a length
// limit when maxLength > 0) or an editable block, its lines broken with <br>, where the first
// `bold` (when given) is a bold element. Its URL.
// `textareaAndField`: the textarea, and after it a plain field holding "second field".
enum class PageField { textarea, editableBlock, textareaAndField };
QString writeFieldPage(const QTemporaryDir &dir, const QString &text, PageField field, int maxLength = 0,
                       const QString &bold = {});
// The browser on `url` with a profile of its own in `dir`, its accessible tree on; its window
// in *window (0 when none appeared), whose process is ended with it.
std::unique_ptr<App> startBrowser(const DesktopBrowser &browser, const QTemporaryDir &dir, const QString &url,
                                  quint64 *window);
// The editor with `args` (DesktopEditor::argsOpening), its window in *window (0 when none
// appeared); a launcher's office process is ended with it. LibreOffice gets its GTK 3 plug-in
// (its own X11 one has no accessibility) and a profile without first-start tips.
std::unique_ptr<App> startEditor(const DesktopEditor &editor, const QStringList &args, quint64 *window);
// mousepad on a note in `dir` holding `content` (writeNote), its window in *window (0 when none
// appeared); null, with no window, when the note could not be written.
std::unique_ptr<App> startMousepadOnNote(const QTemporaryDir &dir, const QByteArray &content, quint64 *window);
void keys(const QStringList &keys);
// Two clicks of the first button at a point of the screen, as a person selects a word.
void doubleClick(const QPoint &at);
// Writes `content` to note.txt in `dir`; its path, or empty when it could not be written.
QString writeNote(const QTemporaryDir &dir, const QByteArray &content); // xdotool key names, e.g. "ctrl+Home"
// An 8 × 8 red square as PNG: the image a user copied.
QByteArray redSquarePng();
QString run(const QString &program, const QStringList &args, int timeoutMs = 60000, int *exitCode = nullptr);

// Parses the JSON lines the probe printed.
QList<QJsonValue> jsonLines(const QString &output);
// The Qt (top-left, logical) rectangle an ElementInfo frame stands for, without its padding.
QRect selectionRectOfFrame(const QJsonValue &frame, double padding = 4.0);
// Bounding box of the pixels of the screen inside `area` whose colour is the most common
// strongly blue one (the selection highlight).
QRect highlightBox(const QRect &area);
// The screen inside `area`, and the bounding box (global) of the pixels that differ between two
// such pictures: what a selection changed, whatever colour a toolkit highlights with.
QImage grabArea(const QRect &area);
QRect differenceBox(const QImage &before, const QImage &after, const QPoint &origin);
// The screen inside `area` once the application has finished drawing: two grabs in a row that
// differ at most by a blinking caret (a column at most 6 pixels wide). With `unlike`, also only once
// the picture has changed from it by more than a caret: keys sent have been drawn. A loaded
// machine draws late, and a fixed wait then compares half-drawn pictures.
QImage settledGrab(const QRect &area, const QImage &unlike = {}, int timeoutMs = 10000);

} // namespace qw::test
