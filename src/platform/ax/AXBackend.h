#pragma once

#include "AXTypes.h"

namespace qw {

// The element operations of the accessibility layer. Reads give a status and, on success, a
// value; they never throw. Writes give a status. Main thread only.
class AXBackend {
public:
    virtual ~AXBackend() = default;

    // The element of the application with this process id; null when the layer knows no such
    // application.
    virtual AXElement createApplication(qint64 pid) = 0;
    virtual AXError getPid(const AXElement &element, qint64 *pid) = 0;
    virtual AXError copyAttributeValue(const AXElement &element, const QString &attribute, AXValue *value) = 0;
    virtual AXError copyParameterizedAttributeValue(const AXElement &element, const QString &attribute,
                                                    const AXValue &parameter, AXValue *value) = 0;
    virtual AXError setAttributeValue(const AXElement &element, const QString &attribute, const AXValue &value) = 0;
    virtual AXError isAttributeSettable(const AXElement &element, const QString &attribute, bool *settable) = 0;
    // Whether two references name the same element (references differ per query). Without
    // a way to tell: only the very same reference.
    virtual bool isSameElement(const AXElement &a, const AXElement &b) { return a && a == b; }
    // Counts the text changes the backend was told of, so a caller can tell that a selection
    // at the same place may now hold other text. Without such notices: bumped on every write.
    virtual quint64 textChangeSerial() const { return m_textChanges; }

protected:
    quint64 m_textChanges = 0;
};

// Dispatch through the element's own backend; a null element gives illegalArgument.
namespace ax {
AXError getPid(const AXElement &element, qint64 *pid);
AXError copyAttribute(const AXElement &element, const QString &attribute, AXValue *value);
AXError copyParameterizedAttribute(const AXElement &element, const QString &attribute,
                                   const AXValue &parameter, AXValue *value);
AXError setAttribute(const AXElement &element, const QString &attribute, const AXValue &value);
bool isSameElement(const AXElement &a, const AXElement &b);
quint64 textChangeSerial(const AXElement &element);
} // namespace ax

} // namespace qw
