/*
 * Passes analytics events to a replaceable handler, or to AnalyticsManager when none is set.
 * track() queues the event for the application object's thread, whereas trackAndWait() awaits the
 * manager directly and bypasses the handler.
 */
#include "Analytics.h"

#include "AnalyticsManager.h"

#include <QCoreApplication>
#include <QMutex>

namespace qw::Analytics {

namespace {
QMutex g_mutex;
Handler g_handler;
} // namespace

void setHandler(Handler handler)
{
    QMutexLocker lock(&g_mutex);
    g_handler = std::move(handler);
}

void track(AnalyticsEvent event)
{
    auto *app = QCoreApplication::instance();
    // Without an application object there is nothing to queue on, so the event is dropped.
    if (!app)
        return;
    // Hop to the main thread without waiting for anybody.
    QMetaObject::invokeMethod(
        app,
        [event = std::move(event)] {
            Handler handler;
            {
                // Copied under the lock but called after its release, so a handler may itself call
                // setHandler() without deadlocking.
                QMutexLocker lock(&g_mutex);
                handler = g_handler;
            }
            if (handler)
                handler(event);
            else
                AnalyticsManager::shared().track(event);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> trackAndWait(AnalyticsEvent event) { co_await AnalyticsManager::shared().track(std::move(event)); }

} // namespace qw::Analytics
