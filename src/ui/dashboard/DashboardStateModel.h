#pragma once

#include "accessibility/AccessibilityMonitor.h" // WindowOriginStatus

#include <QObject>

namespace qw {

// The dashboard's pages.
enum class DashboardContentState { controlPanel, suggestions, settings, account };

// The dashboard's shared state: one per process, never reset, main thread only. An assignment
// is announced when it changes the value.
class DashboardStateModel : public QObject {
    Q_OBJECT
public:
    explicit DashboardStateModel(QObject *parent = nullptr) : QObject(parent) {}

    bool isAnalyzing() const { return m_isAnalyzing; }
    bool isSideMenuCollapsed() const { return m_isSideMenuCollapsed; }
    bool isSearchVisible() const { return m_isSearchVisible; }
    DashboardContentState contentState() const { return m_contentState; }
    const ApplicationInfo &currentApplication() const { return m_currentApplication; }
    // Mirrors whether the monitor's state is `enabled` while the dashboard is shown.
    bool isActive() const { return m_isActive; }
    // The monitor's state itself, and whether native Wayland windows can be placed, for what
    // `isActive` cannot tell: switched on, with a native application in front that is not watched.
    MonitoringState monitoringState() const { return m_monitoringState; }
    WindowOriginStatus windowOriginStatus() const { return m_windowOriginStatus; }

    void setAnalyzing(bool value) { assign(m_isAnalyzing, value); }
    void setSideMenuCollapsed(bool value) { assign(m_isSideMenuCollapsed, value); }
    void setSearchVisible(bool value) { assign(m_isSearchVisible, value); }
    void setContentState(DashboardContentState value) { assign(m_contentState, value); }
    void setCurrentApplication(ApplicationInfo value) { assign(m_currentApplication, std::move(value)); }
    void setActive(bool value) { assign(m_isActive, value); }
    void setMonitoringState(MonitoringState value) { assign(m_monitoringState, value); }
    void setWindowOriginStatus(WindowOriginStatus value) { assign(m_windowOriginStatus, value); }

signals:
    void changed();

private:
    template<typename T>
    void assign(T &field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    bool m_isAnalyzing = false;
    bool m_isSideMenuCollapsed = false;
    bool m_isSearchVisible = false;
    DashboardContentState m_contentState = DashboardContentState::controlPanel;
    ApplicationInfo m_currentApplication = ApplicationInfo::empty();
    bool m_isActive = false;
    MonitoringState m_monitoringState = MonitoringState::disabled;
    WindowOriginStatus m_windowOriginStatus = WindowOriginStatus::available;
};

} // namespace qw
