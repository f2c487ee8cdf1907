#pragma once

#include <QMetaType>

namespace qw {

// The face the action window shows.
enum class ActionToolState { idle, loading, action, options };

// The menu counts as open in every state but idle.
constexpr bool isMenuActive(ActionToolState state) { return state != ActionToolState::idle; }

} // namespace qw

Q_DECLARE_METATYPE(qw::ActionToolState)
