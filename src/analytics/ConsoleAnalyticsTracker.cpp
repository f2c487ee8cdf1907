/*
 * Writes tracker calls to the debug log and keeps the latest user properties in memory. No method
 * waits for anything; co_return is there to make each one a coroutine, as the tracker interface
 * requires.
 */
#include "ConsoleAnalyticsTracker.h"

#include "core/Logging.h"

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcConsole, "ConsoleAnalytics")
} // namespace

QCoro::Task<> ConsoleAnalyticsTracker::initialize()
{
    qCDebug(lcConsole, "📊 Console Analytics Tracker initialized");
    co_return;
}

QCoro::Task<> ConsoleAnalyticsTracker::track(AnalyticsEvent event)
{
    // The switch silences events only: the other calls are logged, and user properties stored,
    // even while disabled.
    if (m_enabled)
        qCDebug(lcConsole, "📊 [%s] %s - {%s}", qUtf8Printable(event.category()), qUtf8Printable(event.name()),
                qUtf8Printable(loggableKeys(event.parameters().keys())));
    co_return;
}

QCoro::Task<> ConsoleAnalyticsTracker::setUserProperties(AnalyticsUserProperties properties)
{
    // The names are collected before the move on the next line, which leaves the parameter unfit
    // for reading.
    const QStringList keys = properties.toDictionary().keys();
    m_userProperties = std::move(properties);
    qCDebug(lcConsole, "📊 User properties set: {%s}", qUtf8Printable(loggableKeys(keys)));
    co_return;
}

QCoro::Task<> ConsoleAnalyticsTracker::reset()
{
    m_userProperties.reset();
    qCDebug(lcConsole, "📊 Console Analytics Tracker reset");
    co_return;
}

QCoro::Task<> ConsoleAnalyticsTracker::flush()
{
    qCDebug(lcConsole, "📊 Console tracker flush (no-op)");
    co_return;
}

QCoro::Task<> ConsoleAnalyticsTracker::setEnabled(bool enabled)
{
    m_enabled = enabled;
    qCDebug(lcConsole, "📊 Console tracker %s", enabled ? "enabled" : "disabled");
    co_return;
}

} // namespace qw
