#pragma once

#include "AnalyticsEvent.h"

#include <functional>

namespace qw {

// Fire-and-forget entry point: returns at once, never fails; the event is handed to the
// analytics manager on the main thread.
namespace Analytics {
void track(AnalyticsEvent event);

// Where tracked events go on the main thread. The manager installs itself; tests install a
// recorder. Without a handler events are dropped.
using Handler = std::function<void(const AnalyticsEvent &)>;
void setHandler(Handler handler);
} // namespace Analytics

} // namespace qw
