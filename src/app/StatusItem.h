#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace qw {

class Sleeper;

// The tray entry: "QW" first, the "logo_status_bar" image 0.1 s later, and the menu
// "Show QuillderWaven", "About QuillderWaven", "Quit QuillderWaven".
class StatusItem : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds imageDelay{100};

    StatusItem(Sleeper &sleeper, std::function<void()> openMainWindow, QObject *parent = nullptr);
    ~StatusItem() override;

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    void loadImage();

    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace qw
