#include "PortalKeySynthesizer.h"

#include "RemoteDesktopSession.h"
#include "platform/ax/AXBackend.h"
#include "core/Logging.h"
#include "platform/workspace/Workspace.h"

Q_DECLARE_LOGGING_CATEGORY(lcPortal)

namespace qw {

namespace {
constexpr int controlL = 0xffe3;
} // namespace

PortalKeySynthesizer::PortalKeySynthesizer(std::shared_ptr<KeySynthesizer> xwayland,
                                           std::shared_ptr<Workspace> workspace, std::shared_ptr<AXBackend> ax,
                                           std::shared_ptr<RemoteDesktopSession> session)
    : m_x(std::move(xwayland)), m_workspace(std::move(workspace)), m_ax(std::move(ax)), m_session(std::move(session))
{}

int PortalKeySynthesizer::keysymOf(quint16 virtualKeyCode)
{
    switch (virtualKeyCode) {
    case keyA: return 'a';
    case keyZ: return 'z';
    case keyV: return 'v';
    default: return 0;
    }
}

qint64 PortalKeySynthesizer::nativeFront()
{
    if (!m_workspace)
        return 0;
    const std::optional<RunningApplication> front = m_workspace->activeApplication();
    if (!front || front->processIdentifier <= 0 || !m_workspace->isNativeClient(front->processIdentifier))
        return 0;
    return front->processIdentifier;
}

std::optional<qint64> PortalKeySynthesizer::keyboardFocusProcess()
{
    const qint64 native = nativeFront();
    if (!native)
        return m_x ? m_x->keyboardFocusProcess() : std::nullopt;
    // The compositor gives the keyboard to the window it made active: the one the bus names so.
    const qint64 active = m_ax ? m_ax->activeApplicationPid() : 0;
    if (active != native)
        return std::nullopt;
    return active;
}

KeySynthesizer::Posted PortalKeySynthesizer::postKeystroke(quint16 virtualKeyCode, quint64 modifiers)
{
    if (!nativeFront())
        return m_x ? m_x->postKeystroke(virtualKeyCode, modifiers) : Posted::no;
    const int symbol = keysymOf(virtualKeyCode);
    if (!symbol || !m_session || !m_session->isOpen() || (modifiers & ~commandModifier))
        return Posted::no;
    // The portal can neither tell nor lift the modifiers the user holds on the seat: a key sent
    // while one is down arrives with it.
    const bool command = modifiers & commandModifier;
    bool sent = true;
    if (command)
        sent = m_session->keysym(controlL, true);
    sent = sent && m_session->keysym(symbol, true);
    // Whatever went down comes up again.
    m_session->keysym(symbol, false);
    if (command)
        m_session->keysym(controlL, false);
    if (!sent)
        qCWarning(lcPortal, "Key not sent through the portal");
    return sent ? Posted::yes : Posted::no;
}

bool PortalKeySynthesizer::asksBeforeKeys(qint64 target)
{
    return m_workspace && m_workspace->isNativeClient(target) && m_session && m_session->asksUser();
}

QCoro::Task<KeySynthesizer::KeyAccess> PortalKeySynthesizer::prepareKeys(qint64 target)
{
    if (!m_workspace || !m_workspace->isNativeClient(target))
        co_return KeyAccess::ready;
    if (!m_session)
        co_return KeyAccess::failed;
    // The session outlives this call: it is the program's.
    const std::shared_ptr<RemoteDesktopSession> session = m_session;
    // Looked at without this object (a copy of what it needs): the wait outlives no owner.
    const auto targetFocused = [workspace = m_workspace, ax = m_ax, target] {
        const std::optional<RunningApplication> front = workspace->activeApplication();
        return front && front->processIdentifier == target && ax && ax->activeApplicationPid() == target;
    };
    switch (co_await session->open()) {
    case RemoteDesktopSession::Access::granted:
        // A new session's first keys are spent where they are for, or not at all: the paste
        // proves the focus again before its own keys.
        co_await session->warmUp(targetFocused);
        co_return KeyAccess::ready;
    case RemoteDesktopSession::Access::refused: co_return KeyAccess::refused;
    case RemoteDesktopSession::Access::failed: break;
    }
    co_return KeyAccess::failed;
}

} // namespace qw
