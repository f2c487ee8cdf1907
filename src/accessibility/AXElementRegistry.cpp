/*
 * Remembers the identifier of the last element reported and tells whether a given one still
 * matches it; a lock makes updates leave it alone, though clearing works even then.
 */
#include "AXElementRegistry.h"

#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcRegistry, "AXElementRegistry")

namespace qw {

AXElementRegistry &AXElementRegistry::shared()
{
    static AXElementRegistry registry;
    return registry;
}

AXElementID AXElementRegistry::update(const AXElement &element)
{
    const AXElementID id = AXElementID::of(element);
    if (m_isLocked) {
        qCDebug(lcRegistry, "Registry locked, preserving current element ID");
        // With nothing recorded before the lock, the caller gets its own element's identifier
        // back, but it is not stored, so isCurrent stays false for it.
        return m_currentElementId.value_or(id);
    }
    m_currentElementId = id;
    qCDebug(lcRegistry, "Updated current element ID: %lu", static_cast<unsigned long>(id.pointerValue));
    return id;
}

void AXElementRegistry::lock()
{
    m_isLocked = true;
    qCDebug(lcRegistry, "Registry locked for user interaction");
}

void AXElementRegistry::unlock()
{
    m_isLocked = false;
    qCDebug(lcRegistry, "Registry unlocked");
}

bool AXElementRegistry::isCurrent(const AXElementID &id) const
{
    return m_currentElementId && *m_currentElementId == id;
}

void AXElementRegistry::clearCurrentElement()
{
    m_currentElementId.reset();
    qCDebug(lcRegistry, "Cleared current element ID");
}

} // namespace qw
