#include "ConsoleAnalyticsTracker.h"

#include "core/Logging.h"

namespace qw {

namespace {
QW_LOGGING_CATEGORY(lcConsole, "ConsoleAnalytics")

QString valueText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return floatingText(value.toDouble());
    return value.toString();
}
} // namespace

QString ConsoleAnalyticsTracker::render(const QVariantMap &values)
{
    QStringList parts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + valueText(it.value());
    return parts.join(QStringLiteral(", "));
}

QCoro::Task<> ConsoleAnalyticsTracker::initialize()
{
    qCDebug(lcConsole, "📊 Console Analytics Tracker initialized");
    co_return;
}

QCoro::Task<> ConsoleAnalyticsTracker::track(AnalyticsEvent event)
{
    if (m_enabled)
        qCDebug(lcConsole, "📊 [%s] %s - {%s}", qUtf8Printable(event.category()), qUtf8Printable(event.name()),
                qUtf8Printable(render(event.parameters())));
    co_return;
}

QCoro::Task<> ConsoleAnalyticsTracker::setUserProperties(AnalyticsUserProperties properties)
{
    QVariantMap dict;
    const auto d = properties.toDictionary();
    for (auto it = d.cbegin(); it != d.cend(); ++it)
        dict.insert(it.key(), it.value());
    m_userProperties = std::move(properties);
    qCDebug(lcConsole, "📊 User properties set: {%s}", qUtf8Printable(render(dict)));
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
