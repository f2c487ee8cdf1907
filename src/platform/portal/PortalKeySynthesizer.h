#pragma once

#include "platform/keys/KeySynthesizer.h"

#include <memory>

namespace qw {

class AXBackend;
class RemoteDesktopSession;
class Workspace;

// The keys of a Wayland session: to an X client in front through XTest (XWayland), to a native
// client in front through the RemoteDesktop portal, by key symbol (the compositor finds the key
// in its active layout). Which one is in front, and which process holds the keyboard there, is
// asked at each call: for a native client, the process whose top level the accessibility bus
// names ACTIVE, as the front the workspace found.
class PortalKeySynthesizer final : public KeySynthesizer {
public:
    PortalKeySynthesizer(std::shared_ptr<KeySynthesizer> xwayland, std::shared_ptr<Workspace> workspace,
                         std::shared_ptr<AXBackend> ax, std::shared_ptr<RemoteDesktopSession> session);
    Posted postKeystroke(quint16 virtualKeyCode, quint64 modifiers) override;
    std::optional<qint64> keyboardFocusProcess() override;
    bool reachesNativeClients() const override { return true; }
    bool asksBeforeKeys(qint64 target) override;
    QCoro::Task<KeyAccess> prepareKeys(qint64 target) override;

    // The key symbol of a virtual key code of the injection; 0 for any other.
    static int keysymOf(quint16 virtualKeyCode);

private:
    // The native client in front, 0 where the front is an X client or unknown.
    qint64 nativeFront();

    std::shared_ptr<KeySynthesizer> m_x;
    std::shared_ptr<Workspace> m_workspace;
    std::shared_ptr<AXBackend> m_ax;
    std::shared_ptr<RemoteDesktopSession> m_session;
};

} // namespace qw
