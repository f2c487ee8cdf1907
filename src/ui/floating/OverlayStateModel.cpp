/*
 * Stores the shared state behind setters that go through assign, which compares, announces, stores
 * and announces again. A listener to objectWillChange therefore still reads the old value, and a
 * listener to changed reads the new one.
 */
#include "OverlayStateModel.h"

namespace qw {

template<typename T>
bool OverlayStateModel::assign(T &field, T value)
{
    if (field == value) {
        // Equal as the views see it; an element found afresh is still the one kept.
        field = std::move(value);
        return false;
    }
    emit objectWillChange();
    field = std::move(value);
    emit changed();
    return true;
}

void OverlayStateModel::setElementInfo(std::optional<ElementInfo> info) { assign(m_elementInfo, std::move(info)); }

void OverlayStateModel::setActionToolState(ActionToolState state)
{
    // Copied before assign overwrites it; actionToolStateAssigned then carries both values, after
    // changed has gone out.
    const ActionToolState previous = m_actionToolState;
    if (assign(m_actionToolState, state))
        emit actionToolStateAssigned(previous, state);
}

void OverlayStateModel::setMainConfigured(bool value) { assign(m_isMainConfigured, value); }
void OverlayStateModel::setOverlayConfigured(bool value) { assign(m_isOverlayConfigured, value); }
void OverlayStateModel::setActionConfigured(bool value) { assign(m_isActionConfigured, value); }

} // namespace qw
