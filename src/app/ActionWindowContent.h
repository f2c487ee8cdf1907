#pragma once

#include "ReceivedElement.h"
#include "accessibility/ElementInfo.h"
#include "core/Async.h"
#include "platform/shortcut/KeyGrabs.h"
#include "platform/shortcut/OutsideClicks.h"
#include "platform/workspace/Workspace.h"
#include "ui/floating/ActionView.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace qw {

class ActionView;
class FloatingWindowPlacer;
class OverlayStateModel;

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
    const KeyGrabs *keyGrabs() const { return m_keys.get(); }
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
