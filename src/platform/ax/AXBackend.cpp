/*
 * Keeps the listeners that hear of application events, and routes the free functions on an element
 * to the backend that element names, so a caller need not know which one is behind a reference. A
 * listener is registered under an id, called through announce and dropped by that id. The free
 * functions keep no state and answer a null element with an error or an empty result.
 */
#include "AXBackend.h"

namespace qw {

int AXBackend::addNoticeListener(NoticeListener listener)
{
    // Ids only grow, so one kept after its removal does not come to name a later listener.
    const int id = m_nextNoticeListener++;
    m_noticeListeners.emplace(id, std::move(listener));
    return id;
}

void AXBackend::removeNoticeListener(int id) { m_noticeListeners.erase(id); }

void AXBackend::announce(qint64 pid, Notice notice)
{
    // A copy: a listener may remove itself, or another.
    const auto listeners = m_noticeListeners;
    // The id is looked up again before the call: if listener 1 removes listener 2, 2 is skipped in
    // this same round. One added meanwhile first hears the next notice.
    for (const auto &[id, listener] : listeners)
        if (m_noticeListeners.count(id))
            listener(pid, notice);
}

} // namespace qw

namespace qw::ax {

AXError getPid(const AXElement &element, qint64 *pid)
{
    return element ? element->backend()->getPid(element, pid) : AXError::illegalArgument;
}

AXError copyAttribute(const AXElement &element, const QString &attribute, AXValue *value)
{
    return element ? element->backend()->copyAttributeValue(element, attribute, value) : AXError::illegalArgument;
}

AXError copyParameterizedAttribute(const AXElement &element, const QString &attribute, const AXValue &parameter,
                                   AXValue *value)
{
    return element ? element->backend()->copyParameterizedAttributeValue(element, attribute, parameter, value)
                   : AXError::illegalArgument;
}

AXError setAttribute(const AXElement &element, const QString &attribute, const AXValue &value)
{
    return element ? element->backend()->setAttributeValue(element, attribute, value) : AXError::illegalArgument;
}

// Elements of different backends are never the same, nor are two null ones, so a backend compares
// only its own references.
bool isSameElement(const AXElement &a, const AXElement &b)
{
    return a && b && a->backend() == b->backend() && a->backend()->isSameElement(a, b);
}

quint64 textChangeSerial(const AXElement &element)
{
    return element && element->backend() ? element->backend()->textChangeSerial() : 0;
}

std::optional<quint64> selectionNoticeSerial(const AXElement &element)
{
    return element && element->backend() ? element->backend()->selectionNoticeSerial(element) : std::nullopt;
}

ToolkitQuirks toolkitQuirks(const AXElement &element)
{
    return element && element->backend() ? element->backend()->toolkitQuirks(element) : ToolkitQuirks{};
}

} // namespace qw::ax
