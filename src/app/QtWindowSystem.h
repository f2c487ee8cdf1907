#pragma once

#include "WindowSystem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qw {

class FloatingStacking;
class WindowStacking;

// The shell's windows as Qt top-level widgets. Frames are converted between the shell's
// convention and Qt geometry through the platform's coordinate helper.
class QtWindowSystem final : public WindowSystem {
public:
    enum class Kind { main, floating };
    struct Scene {
        QString identifier;
        QString title;
        QSize defaultSize;
        Kind kind;
        bool ignoresMouseEvents = false;
        std::function<QWidget *(QWidget *window)> makeContent;
    };

    // Null stacking: the floating windows are not kept above other windows by the shell.
    // `hasTray`: whether a tray icon leads back to the main window (null: the desktop's tray).
    explicit QtWindowSystem(std::shared_ptr<WindowStacking> stacking = nullptr, std::function<bool()> hasTray = {});
    ~QtWindowSystem() override;

    void declareScene(Scene scene);

    QList<ShellWindow *> windows() const override;
    void openWindow(const QString &identifier) override;
    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;
    void setLightAppearance() override;

    // Started in the tray: while held, opening the main window makes it without showing it, so the
    // start-up steps run as usual; the user's own "Show" releases the hold first.
    void holdMainWindowHidden(bool hold) { m_mainHeldHidden = hold; }
    bool isMainWindowHeldHidden() const { return m_mainHeldHidden; }

    // The widget of a scene's window, null until the scene is opened.
    QWidget *widget(const QString &identifier) const;

    // Flags a floating window is created with.
    static Qt::WindowFlags floatingFlags(bool ignoresMouseEvents);

private:
    class Window;
    std::vector<Scene> m_scenes;
    std::unique_ptr<FloatingStacking> m_stacking; // outlives the windows
    std::function<bool()> m_hasTray;
    std::vector<std::unique_ptr<Window>> m_windows;
    bool m_mainHeldHidden = false;
};

// Puts the window on every workspace of the X11 desktop (sticky); nothing off X11.
void showOnAllWorkspaces(QWidget *window);

// Height of the primary screen, the reference of the shell's y-up convention.
double primaryScreenHeight();

} // namespace qw
