/*
 * Supplies what a detected text field needs as a value: altered copies, a hash and a registry
 * check, along with a shared blank application and printable state names.
 */
#include "ElementInfo.h"

#include "AXElementRegistry.h"

namespace qw {

bool ElementInfo::isRegisteredElement() const
{
    return elementIdentifier && AXElementRegistry::isCurrentShared(*elementIdentifier);
}

ElementInfo ElementInfo::withFrame(const QRectF &newFrame) const
{
    // The whole value is copied first, so the process, the element and the selection range travel
    // along with the new frame.
    ElementInfo copy = *this;
    copy.frame = newFrame;
    return copy;
}

ElementInfo ElementInfo::withText(const QString &newText) const
{
    ElementInfo copy = *this;
    copy.text = newText;
    return copy;
}

size_t qHash(const ElementInfo &info, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, info.text);
    seed = combine(seed, info.applicationName);
    seed = combine(seed, info.applicationId);
    seed = combine(seed, info.frame.x());
    seed = combine(seed, info.frame.y());
    seed = combine(seed, info.frame.width());
    seed = combine(seed, info.frame.height());
    seed = combine(seed, info.isSelectedText);
    // A missing identifier counts as 0, so the optional is not dereferenced when empty.
    seed = combine(seed, info.elementIdentifier ? info.elementIdentifier->pointerValue : quintptr(0));
    return seed;
}

const ApplicationInfo &ApplicationInfo::empty()
{
    static const ApplicationInfo value{QString(QLatin1String("")), std::nullopt};
    return value;
}

QString monitoringStateName(MonitoringState state)
{
    switch (state) {
    case MonitoringState::disabled: return QStringLiteral("disabled");
    case MonitoringState::enabled: return QStringLiteral("enabled");
    case MonitoringState::paused: return QStringLiteral("paused");
    case MonitoringState::awaitingPermissions: return QStringLiteral("awaitingPermissions");
    case MonitoringState::frontNotVisible: return QStringLiteral("frontNotVisible");
    }
    // There is no default label, so a compiler can warn about a state without a case; a value
    // outside the enumerators gives a null string.
    return {};
}

} // namespace qw
