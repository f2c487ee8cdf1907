#pragma once

#include "AXBackend.h"
#include "platform/wayland/WindowOrigins.h"

#include <QRect>

#include <functional>
#include <memory>

namespace qw {

// The accessibility layer over AT-SPI 2 (libatspi). Main thread only. The focused element of
// each application is kept from AT-SPI focus events; a depth-bounded search finds it when no
// event was seen. Elements of this very process are never queried (a synchronous call to
// ourselves would block the main thread), and password fields and terminals expose no text.
class AtspiBackend final : public AXBackend {
public:
    AtspiBackend();
    ~AtspiBackend() override;

    // False when the accessibility bus cannot be reached.
    bool isAvailable() const;
    // The frames of a process's top-level windows on screen (device pixels), to place extents
    // that a toolkit gives relative to its window.
    void setWindowFrames(std::function<QList<QRect>(qint64)> frames);
    // In a Wayland session: whether a process is a native client, whose extents are relative to
    // its window, and where the compositor says that window is.
    void setNativeWindows(std::function<NativeWindow(qint64)> windows);

    AXElement createApplication(qint64 pid) override;
    AXError getPid(const AXElement &element, qint64 *pid) override;
    AXError copyAttributeValue(const AXElement &element, const QString &attribute, AXValue *value) override;
    AXError copyParameterizedAttributeValue(const AXElement &element, const QString &attribute,
                                            const AXValue &parameter, AXValue *value) override;
    AXError setAttributeValue(const AXElement &element, const QString &attribute, const AXValue &value) override;
    AXError isAttributeSettable(const AXElement &element, const QString &attribute, bool *settable) override;
    bool isSameElement(const AXElement &a, const AXElement &b) override;
    std::optional<quint64> selectionNoticeSerial(const AXElement &element) override;
    ToolkitQuirks toolkitQuirks(const AXElement &element) override;
    void setTextEventsWanted(bool wanted) override;
    void setCaretEventsWanted(bool wanted) override;
    qint64 focusedApplicationPid() override;
    qint64 activeApplicationPid() override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace qw
