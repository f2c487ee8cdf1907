#pragma once

#include "WindowSystem.h"
#include "accessibility/ElementInfo.h"
#include "core/Async.h"
#include "platform/shortcut/KeyGrabs.h"
#include "platform/shortcut/OutsideClicks.h"
#include "platform/workspace/Workspace.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/Highlight.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qw {

class ActionView;
class OverlayStateModel;
class OverlayView;

// The element a content was last handed: the same one again is no change, and nothing is
// placed or repainted for it.
class ReceivedElement {
public:
    bool changesTo(const std::optional<ElementInfo> &info)
    {
        if (m_value && *m_value == info)
            return false;
        m_value = info;
        return true;
    }

private:
    std::optional<std::optional<ElementInfo>> m_value;
};

// Moves the two floating windows: over the selection, or parked off-screen and invisible.
class FloatingWindowPlacer {
public:
    FloatingWindowPlacer(WindowSystem &windows, OverlayStateModel &model) : m_windows(windows), m_model(model) {}

    void positionOverlayWindow();
    void positionActionWindow();
    void resizeActionWindow(const QSizeF &measured);
    QRectF clampToScreen(const QRectF &rect) const;

    // While the screen is locked both windows stay parked and are never raised, whatever
    // the model says meanwhile; locking parks them at once.
    void setScreenLocked(bool locked);
    // Called after each change of the lock (the menu lets its keys go while locked).
    void onLockChange(QObject *context, std::function<void()> call);

    // A floating window's content is not repainted while its window is parked (nothing
    // to show, or the screen locked): what it would draw there nobody sees. Placing the
    // window over a selection lets it paint again, at once.
    void holdRepaintsWhileParked(QWidget *content);
    bool isParked() const;
    // Follows the model and the lock; the contents call it before their views see a change.
    void updateRepaints();

private:
    void park(ShellWindow &window);
    // The window, to be placed over the selection; null when it is absent or was parked
    // (nothing selected, or the screen locked).
    ShellWindow *windowToPlace(const QString &identifier);
    void show(ShellWindow &window, const QRectF &frame);

    WindowSystem &m_windows;
    OverlayStateModel &m_model;
    bool m_screenLocked = false;
    QList<QPointer<QWidget>> m_contents;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_lockListeners;
};

// Spinner with "Loading..." under it, filling the window.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget *parent = nullptr);
};

// The main window's content: "Loading..." until the window is configured, then the view that
// `makeMainView` builds.
class MainWindowContent : public QWidget {
    Q_OBJECT
public:
    MainWindowContent(OverlayStateModel &model, std::function<QWidget *(QWidget *parent)> makeMainView,
                      QWidget *parent = nullptr);
    void receiveElementInfo(const std::optional<ElementInfo> &info);
    QWidget *shownView() const { return m_shown; }
    bool showsPlaceholder() const;

private:
    void refresh();

    OverlayStateModel &m_model;
    ReceivedElement m_received;
    std::function<QWidget *(QWidget *)> m_makeMainView;
    QWidget *m_placeholder = nullptr;
    QWidget *m_shown = nullptr;
};

// The overlay window's content: a clear square until configured, then the highlight.
class OverlayWindowContent : public QWidget {
    Q_OBJECT
public:
    OverlayWindowContent(OverlayStateModel &model, FloatingWindowPlacer &placer, HighlightMode mode,
                         QWidget *parent = nullptr);
    void receiveElementInfo(const std::optional<ElementInfo> &info);
    OverlayView *overlayView() const { return m_view; }

private:
    void refresh();

    OverlayStateModel &m_model;
    ReceivedElement m_received;
    FloatingWindowPlacer &m_placer;
    HighlightMode m_mode;
    OverlayView *m_view = nullptr;
};

// The action window's content: a clear square until configured, then the action menu at its
// ideal size, which the window follows.
class ActionWindowContent : public QWidget {
    Q_OBJECT
public:
    // With `shapeMask` (no compositor) the window is cut to the menu's rounded shape, since
    // its transparent corners would come out opaque.
    ActionWindowContent(OverlayStateModel &model, FloatingWindowPlacer &placer, Sleeper &sleeper, ActionViewHooks hooks,
                        bool shapeMask = false, QWidget *parent = nullptr, ActionMenuServices services = {});
    void receiveElementInfo(const std::optional<ElementInfo> &info);
    ActionView *actionView() const { return m_view; }

    // The keys of the menu, taken from the desktop since the window never has the focus: the
    // open shortcut while the button stands at a selection, and the menu's own keys while it
    // is open (only Escape while a request runs, so typing goes on in the field), each also
    // with Shift, Ctrl and Alt held.
    void setKeyGrabs(std::shared_ptr<KeyGrabs> keys);
    static QList<QKeyCombination> menuKeys();
    static QList<QKeyCombination> loadingKeys();
    // Presses outside the window while the menu is open: one closes the menu as Escape does
    // (cancelling a running request); the click still reaches the application under it.
    void setOutsideClicks(std::shared_ptr<OutsideClicks> clicks);
    // The desktop's active application. With it, the menu's keys are taken only while the
    // application the menu stands on is in front, and another window coming to the front
    // closes the menu as a click outside does; without it, the front is not looked at.
    void setWorkspace(std::shared_ptr<Workspace> workspace);
    // The user is in the application whose selection the menu stands on.
    bool isUserWithTarget() const;
    // What the open shortcut does, asked for otherwise (the desktop's own shortcut running
    // --show-suggestions): the menu opens at the selection, or closes when open.
    void openShortcutPressed();
    // Someone is signed in and the keychain's key is loaded: the menu reads its types from the
    // store (before, their texts cannot be opened).
    void setStoreReadable(bool readable);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void refresh();
    void layoutView();
    void updateKeyGrabs();
    void updateOutsideClicks();
    void keyPressed(QKeyCombination key);
    // Keys and clicks are looked at again whenever the model or the menu's state changes.
    void followModelForGrabs();
    // The user left for another window: the menu closes, its keys are let go.
    void activationChanged();
    void closeMenu();
    void pressedOutside(quint64 timestamp, QPoint at);
    // The window grew smaller under a click on it: the pointer is held for what is left of the
    // double-click interval, so that the click's second half comes to the menu rather than to
    // the application the smaller window no longer covers; let go once no button is down.
    void holdPointer(std::chrono::milliseconds left);
    void letPointerGo(int waitsLeft);
    bool eventFilter(QObject *watched, QEvent *event) override;

    OverlayStateModel &m_model;
    ReceivedElement m_received;
    FloatingWindowPlacer &m_placer;
    Sleeper &m_sleeper;
    ActionViewHooks m_hooks;
    ActionMenuServices m_services;
    bool m_shapeMask;
    QPointer<ActionView> m_view;
    std::shared_ptr<KeyGrabs> m_keys;
    std::shared_ptr<OutsideClicks> m_clicks;
    std::shared_ptr<Workspace> m_workspace;
    // Where the window stood before it last moved or changed size, and when: a press there a
    // moment after was aimed at the menu as it looked then.
    QRect m_frame;
    QRect m_formerFrame;
    std::chrono::milliseconds m_frameChangedAt{-1};
    bool m_holdingPointer = false;
};

} // namespace qw
