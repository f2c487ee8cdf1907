#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace qw {

class DashboardStateModel;
class OverlayStateModel;

// What the header asks of the text-field monitor.
struct MonitoringSwitch {
    std::function<void()> enableMonitoring;
    std::function<void()> disableMonitoring;
};

// What the header shows follows from whether monitoring is active, and in a Wayland session
// from whether it is on but the native application in front is not watched.
struct DashboardHeaderFace {
    QString statusText; // "Active" / "Inactive" / "Not watching <application>"
    QColor statusColor;
    QString buttonSymbol; // "media-playback-stop" / "media-playback-start"
    QString buttonText;   // "Stop" / "Start"
    QColor buttonColor;

    static DashboardHeaderFace forActive(bool isActive);
    // Monitoring on, the native application `application` in front not watched: Stop.
    static DashboardHeaderFace notWatching(const QString &application);
};

// The band across the top of the dashboard: the title, "Active"/"Inactive" with the
// application of the selected text ("None" without one), and the Start/Stop button. While a
// native Wayland application in front is not watched, it says so and what is missing.
class DashboardContentHeaderView : public QWidget {
    Q_OBJECT
public:
    DashboardContentHeaderView(DashboardStateModel &dashboard, OverlayStateModel &overlay, MonitoringSwitch monitor,
                               QWidget *parent = nullptr);

    // The button's action: stop, or reset the action menu and start.
    void press();
    QString statusText() const;
    QString buttonText() const;
    // The overlay's element's application name, "None" when there is no element.
    QString currentApplicationText() const;
    static QString currentApplicationText(const OverlayStateModel &overlay);
    // What is missing for the application in front to be watched; hidden while nothing is.
    QLabel *limitNote() const { return m_limit; }
    QPushButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    // Monitoring is on: the button stops it.
    bool isOn() const;

    DashboardStateModel &m_dashboard;
    OverlayStateModel &m_overlay;
    MonitoringSwitch m_monitor;
    QLabel *m_status = nullptr;
    QLabel *m_application = nullptr;
    QLabel *m_limit = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace qw
