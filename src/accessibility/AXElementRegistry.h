#pragma once

#include "AXElementID.h"

#include <optional>

namespace qw {

// The identifier of the element where a selection was last detected. While locked (the user
// works in the action menu) updates keep handing out the identifier current at the lock.
// Keeps identifiers only, never elements. Main thread only.
class AXElementRegistry {
public:
    static AXElementRegistry &shared();

    AXElementID update(const AXElement &element);
    void lock();
    void unlock();
    bool isCurrent(const AXElementID &id) const;
    static bool isCurrentShared(const AXElementID &id) { return shared().isCurrent(id); }
    void clearCurrentElement();
    bool isLocked() const { return m_isLocked; }
    std::optional<AXElementID> currentElementId() const { return m_currentElementId; }

    AXElementRegistry() = default; // tests make their own; the system uses shared()

private:
    bool m_isLocked = false;
    std::optional<AXElementID> m_currentElementId;
};

} // namespace qw
