#pragma once

#include "Workspace.h"

#include <QStringList>

namespace qw {

// The application a process belongs to, for a process the window system does not list: an
// XWayland client under a compositor that publishes no client list (weston), so its name
// would otherwise be unknown. The desktop entry (in `dataDirs`' "applications" folders, by
// default $XDG_DATA_HOME and $XDG_DATA_DIRS) whose Exec program is the process's executable
// gives the name and id; else the executable's own name is both. Empty when the process is gone.
RunningApplication applicationOfProcess(qint64 pid, const QStringList &dataDirs = {});

} // namespace qw
