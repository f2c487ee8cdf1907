#pragma once

#include "AXElementID.h"
#include "platform/ax/AXBackend.h"

#include <QSet>
#include <functional>
#include <optional>

namespace qw {

// Never-failing reads and tests of other applications' elements: any status other than
// success reads as absent, empty, "" or false. Password fields and terminals are never text
// inputs and give no text. Main thread only.
class SafeElement {
public:
    SafeElement() = delete;

    static const QSet<QString> &editableRoles();
    static const QSet<QString> &browserAppIds();

    static std::optional<AXValue> getAttribute(const AXElement &element, const QString &attribute);
    static std::optional<AXValue> getParameterizedAttribute(const AXElement &element, const QString &attribute,
                                                            const AXValue &parameter);
    static bool isValid(const AXElement &element);
    static AXElementList getChildren(const AXElement &element);
    static AXElement applicationElement(qint64 pid);
    static bool belongsToProcess(const AXElement &element, qint64 pid);
    static void traverse(const AXElement &root, int maxDepth,
                         const std::function<bool(const AXElement &, int)> &visitor);
    static std::optional<QString> getRole(const AXElement &element);
    static std::optional<QString> getSubrole(const AXElement &element);
    static AXElement asElement(const std::optional<AXValue> &value);
    static bool isTrue(const AXElement &element, const QString &attribute);

    static std::optional<QString> getSelectedText(const AXElement &element);
    static QString getText(const AXElement &element);
    static bool isEditable(const AXElement &element);
    static bool isTextInput(const AXElement &element);
    // A text view the user cannot type into: its "AXEditable" reads false and no editable
    // ancestor holds it (a role alone does not make a read-only view writable). An element
    // that does not tell is not read-only.
    static bool isReadOnly(const AXElement &element);
    // Password fields and terminals: never read or written through accessibility.
    static bool isProtected(const AXElement &element);

    static bool isBrowser(const QString &appId);
    // A browser by its id, or an application whose toolkit renders web content (its quirks).
    static bool isBrowserApplication(const QString &appId, const AXElement &applicationElement);
    static bool isInWebArea(const AXElement &element);
    static AXElement findTextInputInWebArea(const AXElement &element, int maxDepth = 25);
    static AXElement searchFocusedTextInput(const AXElement &element, int currentDepth, int maxDepth);
    static AXElement findFocusedInputInWebArea(const AXElement &webArea);

    static constexpr int webAreaAncestorLimit = 15;
    static constexpr int webAreaSearchDepth = 25;
    static constexpr int focusedInputSearchDepth = 10;
};

} // namespace qw
