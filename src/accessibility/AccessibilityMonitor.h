#pragma once

#include "ElementInfo.h"
#include "platform/wayland/WindowOrigins.h"

#include <QObject>

namespace qw {

// What the views see of the text-field monitor: its state, the permission and the application
// in front, and the three requests a view may make. The views hold this, never the engine, so
// that they build and test without it.
class AccessibilityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccessibilityMonitor() override = default;

    virtual MonitoringState monitoringState() const = 0;
    virtual bool hasAccessibilityPermission() const = 0;
    virtual const ApplicationInfo &applicationInfo() const = 0;

    virtual void enableMonitoring() = 0;
    virtual void disableMonitoring() = 0;
    virtual void refreshPermissionState() = 0;

    // The desktop is a Wayland session.
    virtual bool isWaylandSession() const { return false; }
    // There: whether the windows of native Wayland clients can be placed, and what is missing
    // where they cannot (the compositor's account); available in an X11 session.
    virtual WindowOriginStatus windowOriginStatus() const { return WindowOriginStatus::available; }
    // Asks the desktop to switch on what tells where native windows are (GNOME: our extension).
    virtual void enableWindowOrigins() {}

signals:
    // Emitted with the new value, before the getter holds it: subscribers use the value given.
    void monitoringStateChanged(qw::MonitoringState value);
    void hasAccessibilityPermissionChanged(bool value);
    void applicationInfoChanged(const qw::ApplicationInfo &value);
    void windowOriginStatusChanged(qw::WindowOriginStatus value);
};

} // namespace qw
