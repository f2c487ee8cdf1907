#pragma once

#include "AnalyticsEvent.h"

#include <QCoroTask>

#include <functional>

namespace qw {

// Fire-and-forget entry point: returns at once, never fails; the event is handed to the
// analytics manager on the main thread.
namespace Analytics {
void track(AnalyticsEvent event);

// Main thread: tracks through the shared manager and waits until every tracker has it.
QCoro::Task<> trackAndWait(AnalyticsEvent event);

// Where tracked events go on the main thread instead of the shared manager. Tests install a
// recorder; an empty handler restores the manager.
using Handler = std::function<void(const AnalyticsEvent &)>;
void setHandler(Handler handler);
} // namespace Analytics

} // namespace qw
