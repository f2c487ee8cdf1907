#include "Analytics.h"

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
    if (!app)
        return;
    // Hop to the main thread without waiting for the handler.
    QMetaObject::invokeMethod(app, [event = std::move(event)] {
        Handler handler;
        {
            QMutexLocker lock(&g_mutex);
            handler = g_handler;
        }
        if (handler)
            handler(event);
    }, Qt::QueuedConnection);
}

} // namespace qw::Analytics
