/*
 * Maps the sidebar's collapsed flag to its width: 64 when collapsed, 240 when expanded.
 */
#pragma once

#include <QtGlobal>

namespace qw::DashboardViewParameters {

inline constexpr qreal collapsedSidebarWidth = 64;
inline constexpr qreal expandedSidebarWidth = 240;
constexpr qreal sidebarWidth(bool isCollapsed) { return isCollapsed ? collapsedSidebarWidth : expandedSidebarWidth; }

} // namespace qw::DashboardViewParameters
