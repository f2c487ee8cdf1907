/*
 * Publishes writes to the overlay's shared state between two signals, objectWillChange before the
 * field changes and changed after it, even when the new value equals the old one.
 */
#include "OverlayStateModel.h"

namespace qw {

template <typename T> void OverlayStateModel::assign(T &field, T value)
{
    emit objectWillChange();
    field = std::move(value);
    emit changed();
}

void OverlayStateModel::setElementInfo(std::optional<ElementInfo> info) { assign(m_elementInfo, std::move(info)); }

void OverlayStateModel::setActionToolState(ActionToolState state)
{
    // Read before assign overwrites the field, so the last signal can carry both states.
    const ActionToolState previous = m_actionToolState;
    assign(m_actionToolState, state);
    emit actionToolStateAssigned(previous, state);
}

void OverlayStateModel::setMainConfigured(bool value) { assign(m_isMainConfigured, value); }
void OverlayStateModel::setOverlayConfigured(bool value) { assign(m_isOverlayConfigured, value); }
void OverlayStateModel::setActionConfigured(bool value) { assign(m_isActionConfigured, value); }

} // namespace qw
