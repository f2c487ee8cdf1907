#pragma once

#include "WindowStacking.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>

struct xcb_connection_t;

namespace qw {

// The stacking seen through the root window's substructure on the X display Qt is connected
// to, and the compositing manager as the owner of _NET_WM_CM_S<screen>. Off X11 nothing is
// followed and no compositor runs.
class X11WindowStacking final : public WindowStacking, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11WindowStacking(QObject *parent = nullptr);
    ~X11WindowStacking() override;

    void setFollowing(bool on) override;
    void raise(QWindow *window) override;
    bool hasCompositor() override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;
    // Finds the connection and its root once; false off X11.
    bool connectToDisplay();

    xcb_connection_t *m_connection = nullptr; // null until connected, or off X11
    bool m_tried = false;
    std::uint32_t m_root = 0; // XCB_WINDOW_NONE
    std::uint32_t m_qtMask = 0;
    bool m_qtMaskKnown = false;
    bool m_qtFollowsSubstructure = false;
    bool m_following = false;
};

} // namespace qw
