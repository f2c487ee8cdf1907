#pragma once

#include "ActionToolState.h"
#include "accessibility/ElementInfo.h"

#include <QObject>

#include <optional>

namespace qw {

// The state shared by the three windows: the selection the floating windows follow, the
// action menu's face and whether each window has been configured. One per process, main
// thread only. Only a change is announced: assigning the value held emits nothing.
class OverlayStateModel : public QObject {
    Q_OBJECT
public:
    explicit OverlayStateModel(QObject *parent = nullptr) : QObject(parent) {}

    const std::optional<ElementInfo> &elementInfo() const { return m_elementInfo; }
    ActionToolState actionToolState() const { return m_actionToolState; }
    bool isMainConfigured() const { return m_isMainConfigured; }
    bool isOverlayConfigured() const { return m_isOverlayConfigured; }
    bool isActionConfigured() const { return m_isActionConfigured; }

    void setElementInfo(std::optional<ElementInfo> info);
    void setActionToolState(ActionToolState state);
    void setMainConfigured(bool value);
    void setOverlayConfigured(bool value);
    void setActionConfigured(bool value);
    // The application the selection is in announced a move of its text or selection.
    void noteTargetChanged() { emit targetChanged(); }

signals:
    // Before the new value is stored.
    void objectWillChange();
    // After it is stored; views redraw on it.
    void changed();
    void actionToolStateAssigned(qw::ActionToolState previous, qw::ActionToolState current);
    void targetChanged();

private:
    // Whether the value changed (and was announced).
    template<typename T>
    bool assign(T &field, T value);

    std::optional<ElementInfo> m_elementInfo;
    ActionToolState m_actionToolState = ActionToolState::idle;
    bool m_isMainConfigured = false;
    bool m_isOverlayConfigured = false;
    bool m_isActionConfigured = false;
};

} // namespace qw
