#pragma once

#include "accessibility/AccessibilityMonitor.h"

#include <QString>

namespace qw::wayland {

// What the control panel and the dashboard header say of native Wayland applications.

// Under the control panel's card in every Wayland session: which applications work there.
QString sessionNotice();
// What is missing for native Wayland windows to be placed, and how to get it; empty where
// nothing is.
QString originMissingNotice(WindowOriginStatus status);
// The header's status while a native application in front is not watched (`application`: its
// name, empty where unknown).
QString notWatchingStatus(const QString &application);
// The extension's name, as GNOME's Extensions application shows it.
QString extensionName();

} // namespace qw::wayland
