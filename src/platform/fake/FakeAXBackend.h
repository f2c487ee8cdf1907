#pragma once

#include "platform/ax/AXBackend.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qw {

// An in-memory element tree for tests. Build it with addApplication/add and the fluent setters;
// inject failures per node and attribute; every call is written to `calls`.
class FakeAXBackend final : public AXBackend {
public:
    class Node;
    using NodePtr = std::shared_ptr<Node>;

    class Node : public std::enable_shared_from_this<Node> {
    public:
        QString name;
        qint64 pid = 0;
        QMap<QString, AXValue> attributes;
        QMap<QString, std::weak_ptr<Node>> links;
        QList<NodePtr> children;
        std::weak_ptr<Node> parent;
        QMap<QString, AXError> readFailures;
        QMap<QString, AXError> writeFailures;
        std::optional<AXError> pidFailure;
        std::function<std::optional<QRectF>(const AXRange &)> boundsForRange;
        // ax::FormatChangesAtEdges of a range; unset: the attribute is not supported.
        std::function<bool(const AXRange &)> formatChangesAtEdges;
        // Ends a paste into this node: what a synthetic Ctrl+V would do (tests set it).
        std::function<void()> onPaste;
        // Runs before each read of an attribute of this node: an application whose accessible
        // text catches up only later (tests set it).
        std::function<void(const QString &attribute)> onRead;
        // A field that holds no more than this many UTF-16 units: a text written into it is cut
        // to fit, as browsers do with a length limit.
        std::optional<qsizetype> maxLength;
        // AXInsertionPoint is the selection's end unless set; a set one stays where it is (a
        // browser's own caret) until the selection is set through this interface, when this is
        // true.
        bool caretFollowsSelection = false;

        NodePtr add(const QString &childName, const QString &role);
        Node &set(const QString &attribute, AXValue value);
        Node &unset(const QString &attribute);
        Node &link(const QString &attribute, const NodePtr &target);
        Node &failRead(const QString &attribute, AXError error = AXError::cannotComplete);
        Node &failWrite(const QString &attribute, AXError error = AXError::cannotComplete);
        Node &failPid(AXError error = AXError::invalidUIElement);
        // AXPosition + AXSize from a rectangle in accessibility coordinates.
        Node &frame(const QRectF &rect);
        // AXValue, AXSelectedTextRange and AXSelectedText from a text and a selection.
        Node &text(const QString &value, AXRange selection);
        Node &selectionBounds(const QRectF &rect);
        void remove();
        QString textValue() const;
    };

    AXElement createApplication(qint64 pid) override;
    AXError getPid(const AXElement &element, qint64 *pid) override;
    AXError copyAttributeValue(const AXElement &element, const QString &attribute, AXValue *value) override;
    AXError copyParameterizedAttributeValue(const AXElement &element, const QString &attribute,
                                            const AXValue &parameter, AXValue *value) override;
    AXError setAttributeValue(const AXElement &element, const QString &attribute, const AXValue &value) override;
    AXError isAttributeSettable(const AXElement &element, const QString &attribute, bool *settable) override;
    bool isSameElement(const AXElement &a, const AXElement &b) override;
    std::optional<quint64> selectionNoticeSerial(const AXElement &) override { return selectionNotices; }
    // Resolved from the application node's AXToolkit and AXToolkitVersion and its name.
    ToolkitQuirks toolkitQuirks(const AXElement &element) override;

    NodePtr addApplication(qint64 pid, const QString &name);
    // A reference to the node, as a query would hand it out.
    AXElement reference(const NodePtr &node);
    NodePtr nodeOf(const AXElement &element) const;

    // When true, every query for the same node gives the very same reference object.
    bool stableReferences = false;
    // The selection and caret moves announced, as a toolkit's events count them (a test bumps
    // it), plus the writes; unset: nothing is announced, and every pass reads.
    std::optional<quint64> selectionNotices;
    // Set: the quirks of every application, in place of the resolved ones.
    std::optional<ToolkitQuirks> quirks;
    // What the monitor last asked to listen to.
    bool textEventsWanted = false;
    void setTextEventsWanted(bool wanted) override { textEventsWanted = wanted; }
    bool caretEventsWanted = false;
    void setCaretEventsWanted(bool wanted) override { caretEventsWanted = wanted; }
    // The process whose element holds the focus, as the accessibility layer's events told.
    qint64 focusedApplication = 0;
    qint64 focusedApplicationPid() override { return focusedApplication; }
    // Whether the layer is taken to hear applications join (a test announces them).
    bool hearsJoins = false;
    bool hearsApplicationsJoin() override { return hearsJoins; }
    // Processes taken not to answer (their elements still answer here: a test links none).
    QSet<qint64> unanswering;
    bool answers(qint64 pid) override { return !unanswering.contains(pid); }
    void doubtFocus(qint64 pid) override { calls << QStringLiteral("doubt focus %1").arg(pid); }
    // The process whose top level is ACTIVE, as the layer's activation events told.
    qint64 activeApplication = 0;
    qint64 activeApplicationPid() override { return activeApplication; }
    // An event of an application as its toolkit sends it: counted with the selection notices
    // (when they are counted) and told to the listeners. A text change is counted as one too.
    void sendEvent(qint64 pid, Notice notice, bool textChanged = false);
    QStringList calls;
    QStringList writes() const; // only the "set …" lines of calls

private:
    std::vector<NodePtr> m_apps;
    std::map<const Node *, AXElement> m_stable;
};

} // namespace qw
