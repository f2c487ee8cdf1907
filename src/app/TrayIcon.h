#pragma once

#include <QColor>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace qw {

class Sleeper;

// The tray entry: "QW" first, the "logo_status_bar" image 0.1 s later, and the menu
// "Show QuillderWaven", "About QuillderWaven", "Quit QuillderWaven".
// The image suits the panel it sits on: drawn in the tray's own foreground colour where the
// tray says it, else in dark ink inside a light rim, legible on dark and light panels; named
// after the installed symbolic icon, which trays that take names (StatusNotifierItem hosts)
// draw in their own colours.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds imageDelay{100};
    using TrayForeground = std::function<std::optional<QColor>()>;

    // `trayForeground` empty: asked of the desktop's tray.
    TrayIcon(Sleeper &sleeper, std::function<void()> openMainWindow, QObject *parent = nullptr,
             TrayForeground trayForeground = {});
    ~TrayIcon() override;

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *systemTrayIcon() const { return m_tray; }
    // The icon theme's name of the tray image: "<application id>-symbolic".
    static QString symbolicIconName();

private:
    void loadImage();

    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    TrayForeground m_trayForeground;
};

} // namespace qw
