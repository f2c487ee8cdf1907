/*
 * Puts a Qt message handler in place for the life of one object and keeps each message with its
 * category until it is cleared. Qt takes a plain function as handler, so the handler reaches the
 * object through a static pointer. One mutex covers the list, since Qt runs the handler in
 * whichever thread logs.
 */
#include "LogCapture.h"

namespace qw::test {

LogCapture *LogCapture::s_current = nullptr;

LogCapture::LogCapture(const QString &rules)
{
    QLoggingCategory::setFilterRules(rules);
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
    // An empty rule string drops the rules set by the constructor; rules set before the capture
    // are not brought back.
    QLoggingCategory::setFilterRules(QString());
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (!s_current)
        return;
    QMutexLocker lock(&s_current->m_mutex);
    s_current->m_lines.append({QString::fromUtf8(context.category ? context.category : ""), message});
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const auto &l : m_lines)
        out << l.message;
    return out;
}

QStringList LogCapture::linesOf(const QString &categorySuffix) const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    // The dot makes the suffix match a whole last part: "Manager" does not find
    // "app.KeychainManager", "KeychainManager" does.
    for (const auto &l : m_lines)
        if (l.category.endsWith(QLatin1Char('.') + categorySuffix))
            out << l.message;
    return out;
}

bool LogCapture::contains(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &l : m_lines)
        if (l.message.contains(text))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace qw::test
