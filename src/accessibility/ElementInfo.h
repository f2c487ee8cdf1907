#pragma once

#include "AXElementID.h"

#include <QMetaType>
#include <QRectF>
#include <QString>

#include <optional>

namespace qw {

// The detected text field with its selection.
// `frame` is in screen coordinates with the origin at the bottom-left of the primary screen,
// y upward, Qt logical pixels; it covers the selection grown by 4 on every side and its origin
// is that rectangle's TOP-LEFT corner, so a window covering it has its bottom-left corner at
// (x, y − height). coords::windowGeometryForFrame (platform/Coordinates.h) gives the Qt
// geometry of such a window.
struct ElementInfo {
    QString text;
    QString applicationName;
    QString applicationId;
    QRectF frame;
    std::optional<AXElementID> elementIdentifier;
    bool isSelectedText = false;
    // The process that owns the element, and the element itself as detection found it: text is
    // written back only into this element, never into one looked up afresh. Neither (nor the
    // range below) takes part in equality or hashing.
    qint64 processIdentifier = 0;
    AXElement element;
    // Where the selection was when it was detected (UTF-16 units of the field's text): a write
    // goes there only while the field still selects that text at that range.
    std::optional<AXRange> selectionRange;

    // The identifier is the registry's current one.
    bool isRegisteredElement() const;
    ElementInfo withFrame(const QRectF &newFrame) const;
    ElementInfo withText(const QString &newText) const;

    friend bool operator==(const ElementInfo &a, const ElementInfo &b)
    {
        return a.applicationId == b.applicationId && a.applicationName == b.applicationName && a.text == b.text &&
               a.frame == b.frame && a.elementIdentifier == b.elementIdentifier && a.isSelectedText == b.isSelectedText;
    }
};
size_t qHash(const ElementInfo &info, size_t seed = 0);

// The active application of the last examination.
struct ApplicationInfo {
    QString name;
    std::optional<QString> appId;

    static const ApplicationInfo &empty();
    friend bool operator==(const ApplicationInfo &, const ApplicationInfo &) = default;
};

// frontNotVisible: switched on, but the application in front is a native Wayland client whose
// window the compositor does not say the place of (AccessibilityMonitor::windowOriginStatus
// says what is missing): nothing there is watched, nor anything placed, until another comes in
// front or the place can be had.
enum class MonitoringState { disabled, enabled, paused, awaitingPermissions, frontNotVisible };
// "disabled", "enabled", "paused", "awaitingPermissions", "frontNotVisible"
QString monitoringStateName(MonitoringState state);

} // namespace qw

Q_DECLARE_METATYPE(qw::ElementInfo)
Q_DECLARE_METATYPE(std::optional<qw::ElementInfo>)
Q_DECLARE_METATYPE(qw::ApplicationInfo)
Q_DECLARE_METATYPE(qw::MonitoringState)
