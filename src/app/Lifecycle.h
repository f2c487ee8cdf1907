#pragma once

#include <QIcon>

#include <chrono>

namespace qw {

class WindowSystem;

// The delegate's own pass over the floating windows, half a second after launch: a window
// whose frame is empty is parked off-screen at 1 x 1 and made invisible; the others keep
// their frame and alpha (their style was set when they were created).
inline constexpr std::chrono::milliseconds delegateConfigurationDelay{500};
void configureAllWindows(WindowSystem &windows);

// Name, version, desktop id, icon and organisation of the process, so settings (the analytics
// switch and identifiers among them) live in the application's own file. Before any
// QSettings is made.
void configureApplicationIdentity();

// "Quit QuillderWaven": ends the event loop (aboutToQuit then sends analytics). Windows are
// not asked first, as quit() would: the main window answers a close by minimising, which
// would cancel the quit.
void quitApplication();
// Whether a quit was asked for: one that comes while a message window runs its own loop before
// the main loop starts ends that loop only, so the start checks this before the main loop.
bool quitRequested();

// When the event loop ends, the user's clipboard contents still owed back after a paste are
// put back at once, and the process stays until the desktop's clipboard manager has read them
// (at most clipboardHandOverLimit): a manager still reading when the owner goes keeps a part of
// them, or what the paste put there. Once, after the application object exists.
inline constexpr std::chrono::milliseconds clipboardHandOverLimit{5000};
void restoreClipboardBeforeQuit(std::chrono::milliseconds handOverLimit = clipboardHandOverLimit);

// The product's icon, for its windows and the task bar.
QIcon applicationIcon();

// SIGTERM, SIGINT and SIGHUP (a session ending, `kill`) quit as "Quit QuillderWaven" does, so the
// process ends through its own exit path: analytics flushed, and what it owns on the clipboard
// handed to the desktop's clipboard manager. Once, after the application object exists.
void quitOnTerminationSignals();

} // namespace qw
