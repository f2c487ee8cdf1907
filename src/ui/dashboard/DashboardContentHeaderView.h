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

// Everything the header shows follows from one flag: whether monitoring is active.
struct DashboardHeaderFace {
    QString statusText; // "Active" / "Inactive"
    QColor statusColor;
    QString buttonSymbol; // "media-playback-stop" / "media-playback-start"
    QString buttonText;   // "Stop" / "Start"
    QColor buttonColor;

    static DashboardHeaderFace forActive(bool isActive);
};

// The band across the top of the dashboard: the title, "Active"/"Inactive" with the
// application of the selected text ("None" without one), and the Start/Stop button.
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
    QPushButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    DashboardStateModel &m_dashboard;
    OverlayStateModel &m_overlay;
    MonitoringSwitch m_monitor;
    QLabel *m_status = nullptr;
    QLabel *m_application = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace qw
