/*
 * Answers accessibility queries from an in-memory tree of nodes whose applications are held in
 * m_apps. An element handed out holds only a weak pointer to its node, and the queries resolve it
 * through nodeOf, giving invalidUIElement once the node is gone. A read looks first for an
 * injected failure, then for a stored value, and only then derives an answer from the selection,
 * links or tree. Writes to the text and its selection go through Node::text, so that value, range
 * and selected text stay in step.
 */
#include "FakeAXBackend.h"

#include <algorithm>

namespace qw {

namespace {
// Holds the node weakly, so an element a caller keeps does not keep its node alive: when the last
// NodePtr goes, the element turns invalid by itself.
class FakeRef final : public AXElementRef {
public:
    FakeRef(AXBackend *b, std::weak_ptr<FakeAXBackend::Node> n) : m_backend(b), node(std::move(n)) {}
    AXBackend *backend() const override { return m_backend; }
    AXBackend *m_backend;
    std::weak_ptr<FakeAXBackend::Node> node;
};
} // namespace

// The child takes over the pid of its parent. The link upwards is weak because the parent owns the
// child; it needs this node to be owned by a shared_ptr, or the child would have no parent.
FakeAXBackend::NodePtr FakeAXBackend::Node::add(const QString &childName, const QString &role)
{
    auto child = std::make_shared<Node>();
    child->name = childName;
    child->pid = pid;
    if (!role.isEmpty())
        child->attributes.insert(ax::Role, role);
    child->parent = weak_from_this();
    children.append(child);
    return child;
}

FakeAXBackend::Node &FakeAXBackend::Node::set(const QString &attribute, AXValue value)
{
    attributes[attribute] = std::move(value); // insert() copies: it takes a const reference
    return *this;
}

// Clears a stored value and a link alike, as either would answer a read. Injected failures stay.
FakeAXBackend::Node &FakeAXBackend::Node::unset(const QString &attribute)
{
    attributes.remove(attribute);
    links.remove(attribute);
    return *this;
}

// The target is held weakly: once destroyed, a read gives noValue. A value stored under the same
// name is found before the link.
FakeAXBackend::Node &FakeAXBackend::Node::link(const QString &attribute, const NodePtr &target)
{
    links.insert(attribute, target);
    return *this;
}

FakeAXBackend::Node &FakeAXBackend::Node::failRead(const QString &attribute, AXError error)
{
    readFailures.insert(attribute, error);
    return *this;
}

FakeAXBackend::Node &FakeAXBackend::Node::failWrite(const QString &attribute, AXError error)
{
    writeFailures.insert(attribute, error);
    return *this;
}

FakeAXBackend::Node &FakeAXBackend::Node::failPid(AXError error)
{
    pidFailure = error;
    return *this;
}

FakeAXBackend::Node &FakeAXBackend::Node::frame(const QRectF &rect)
{
    set(ax::Position, rect.topLeft());
    set(ax::Size, rect.size());
    return *this;
}

// The location and length count UTF-16 units: "hello" with the selection {1, 3} gives the selected
// text "ell".
FakeAXBackend::Node &FakeAXBackend::Node::text(const QString &value, AXRange selection)
{
    set(ax::Value, value);
    set(ax::SelectedTextRange, selection);
    set(ax::SelectedText, value.mid(selection.location, selection.length));
    return *this;
}

// The same rectangle answers for whatever range is asked.
FakeAXBackend::Node &FakeAXBackend::Node::selectionBounds(const QRectF &rect)
{
    boundsForRange = [rect](const AXRange &) { return std::optional<QRectF>(rect); };
    return *this;
}

// Only the parent's list is changed; the node's own parent pointer stays, which is why
// ax::InActiveWindow looks for the child in that list. The list may have held the last reference,
// so a caller without a NodePtr must not use the node afterwards. A node without a parent is left
// as it is.
void FakeAXBackend::Node::remove()
{
    if (auto p = parent.lock())
        p->children.removeIf([this](const NodePtr &c) { return c.get() == this; });
}

QString FakeAXBackend::Node::textValue() const
{
    const auto it = attributes.find(ax::Value);
    if (it == attributes.end())
        return {};
    const QString *s = valueAs<QString>(*it);
    return s ? *s : QString();
}

FakeAXBackend::NodePtr FakeAXBackend::addApplication(qint64 pid, const QString &name)
{
    auto app = std::make_shared<Node>();
    app->name = name;
    app->pid = pid;
    app->attributes.insert(ax::Role, ax::RoleApplication);
    app->attributes.insert(ax::Title, name);
    m_apps.push_back(app);
    return app;
}

// By default each request makes a new object, so equal nodes come with different pointers and must
// be compared with isSameElement.
AXElement FakeAXBackend::reference(const NodePtr &node)
{
    if (!node)
        return {};
    if (stableReferences) {
        auto &ref = m_stable[node.get()];
        if (!ref)
            ref = std::make_shared<FakeRef>(this, node);
        return ref;
    }
    return std::make_shared<FakeRef>(this, node);
}

// Null for a null element, for one that is not a FakeRef and for one whose node is destroyed.
FakeAXBackend::NodePtr FakeAXBackend::nodeOf(const AXElement &element) const
{
    const auto *ref = dynamic_cast<const FakeRef *>(element.get());
    return ref ? ref->node.lock() : NodePtr{};
}

// The counts rise before the announcement, so a listener that asks for the serial while being told
// already sees the new one.
void FakeAXBackend::sendEvent(qint64 pid, Notice notice, bool textChanged)
{
    if (selectionNotices)
        ++*selectionNotices;
    if (textChanged)
        ++m_textChanges;
    announce(pid, notice);
}

ToolkitQuirks FakeAXBackend::toolkitQuirks(const AXElement &element)
{
    if (quirks)
        return *quirks;
    NodePtr node = nodeOf(element);
    // Climbs to the node without a living parent, the application for an attached element.
    while (node && node->parent.lock())
        node = node->parent.lock();
    if (!node)
        return {};
    // Reads the node directly, so the lookup is not written to calls and injected read failures do
    // not touch it.
    const auto text = [&node](const QString &attribute) {
        // Held while read: the pointer points into this value.
        const AXValue value = node->attributes.value(attribute);
        const QString *s = valueAs<QString>(value);
        return s ? *s : QString();
    };
    return ToolkitQuirks::resolve(text(ax::Toolkit), text(ax::ToolkitVersion), node->name);
}

// Attempted writes are listed too: setAttributeValue logs before it looks for an injected failure.
QStringList FakeAXBackend::writes() const
{
    QStringList out;
    for (const QString &c : calls)
        if (c.startsWith(QLatin1String("set ")))
            out.append(c);
    return out;
}

AXElement FakeAXBackend::createApplication(qint64 pid)
{
    calls.append(QStringLiteral("app %1").arg(pid));
    for (const auto &app : m_apps)
        if (app->pid == pid)
            return reference(app);
    return {};
}

AXError FakeAXBackend::getPid(const AXElement &element, qint64 *pid)
{
    auto node = nodeOf(element);
    if (!node)
        return AXError::invalidUIElement;
    calls.append(QStringLiteral("pid %1").arg(node->name));
    if (node->pidFailure)
        return *node->pidFailure;
    *pid = node->pid;
    return AXError::success;
}

AXError FakeAXBackend::copyAttributeValue(const AXElement &element, const QString &attribute, AXValue *value)
{
    auto node = nodeOf(element);
    if (!node)
        return AXError::invalidUIElement;
    calls.append(QStringLiteral("copy %1 %2").arg(node->name, attribute));
    // Runs before anything is looked up, so whatever the hook changes in the node, failures
    // included, already counts for this read.
    if (node->onRead)
        node->onRead(attribute);
    if (auto f = node->readFailures.find(attribute); f != node->readFailures.end())
        return *f;
    // Derived before the stored values are looked at, so it cannot disagree with the range: {4, 0}
    // gives false, {4, 2} true. A failure injected for the range fails this read as well.
    if (attribute == ax::HasSelectedText) { // asked of the same selection as its range
        if (auto f = node->readFailures.find(ax::SelectedTextRange); f != node->readFailures.end())
            return *f;
        auto r = node->attributes.find(ax::SelectedTextRange);
        const AXRange *range = r != node->attributes.end() ? valueAs<AXRange>(*r) : nullptr;
        if (!range)
            return AXError::attributeUnsupported;
        *value = range->length > 0;
        return AXError::success;
    }
    // A stored value wins over the derived answers below, which lets a test pin the insertion
    // point or the children.
    if (auto a = node->attributes.find(attribute); a != node->attributes.end()) {
        *value = *a;
        return AXError::success;
    }
    // The end of the selection: {3, 4} puts the caret at 7.
    if (attribute == ax::InsertionPoint) {
        auto r = node->attributes.find(ax::SelectedTextRange);
        const AXRange *range = r != node->attributes.end() ? valueAs<AXRange>(*r) : nullptr;
        if (!range)
            return AXError::attributeUnsupported;
        *value = qint64(range->location + range->length);
        return AXError::success;
    }
    if (auto l = node->links.find(attribute); l != node->links.end()) {
        auto target = l->lock();
        if (!target)
            return AXError::noValue;
        *value = reference(target);
        return AXError::success;
    }
    if (attribute == ax::Children) {
        AXElementList list;
        for (const auto &c : node->children)
            list.append(reference(c));
        *value = list;
        return AXError::success;
    }
    if (attribute == ax::Parent) {
        auto p = node->parent.lock();
        if (!p)
            return AXError::noValue;
        *value = reference(p);
        return AXError::success;
    }
    if (attribute == ax::InActiveWindow) {
        // Each parent lists its child up to the application, through its AXFocusedWindow where
        // it links one; a removed node is cut from the tree.
        for (NodePtr cur = node;;) {
            const NodePtr p = cur->parent.lock();
            if (!p || !p->children.contains(cur)) {
                *value = false;
                return AXError::success;
            }
            // Here cur is the application's direct child, that is, the window the walk came
            // through. Without a focused window link any such window counts as active; with one,
            // only the linked window does. An application asked about itself has no parent and got
            // false above.
            if (std::find(m_apps.begin(), m_apps.end(), p) != m_apps.end()) {
                const auto active = p->links.find(ax::FocusedWindow);
                *value = active == p->links.end() || active->lock() == cur;
                return AXError::success;
            }
            cur = p;
        }
    }
    return AXError::attributeUnsupported;
}

AXError FakeAXBackend::copyParameterizedAttributeValue(const AXElement &element, const QString &attribute,
                                                       const AXValue &parameter, AXValue *value)
{
    auto node = nodeOf(element);
    if (!node)
        return AXError::invalidUIElement;
    calls.append(QStringLiteral("param %1 %2").arg(node->name, attribute));
    if (auto f = node->readFailures.find(attribute); f != node->readFailures.end())
        return *f;
    const AXRange *range = valueAs<AXRange>(parameter);
    if (attribute == ax::FormatChangesAtEdges && node->formatChangesAtEdges) {
        if (!range)
            return AXError::illegalArgument;
        *value = node->formatChangesAtEdges(*range);
        return AXError::success;
    }
    // Support is tested before the parameter, so a wrong parameter for an unsupported attribute
    // gives attributeUnsupported, not illegalArgument.
    if (attribute != ax::BoundsForRange || !node->boundsForRange)
        return AXError::attributeUnsupported;
    if (!range)
        return AXError::illegalArgument;
    const auto rect = node->boundsForRange(*range);
    if (!rect)
        return AXError::noValue;
    *value = *rect;
    return AXError::success;
}

AXError FakeAXBackend::setAttributeValue(const AXElement &element, const QString &attribute, const AXValue &value)
{
    auto node = nodeOf(element);
    if (!node)
        return AXError::invalidUIElement;
    calls.append(QStringLiteral("set %1 %2").arg(node->name, attribute));
    // Counted before the failure check, so a refused write raises the serial too.
    if (selectionNotices)
        ++*selectionNotices;
    if (auto f = node->writeFailures.find(attribute); f != node->writeFailures.end())
        return *f;
    // Replaces the selection, as typing does: "abcdef" with {1, 3} selected and "XY" written
    // becomes "aXYef" with the caret at 3.
    if (attribute == ax::SelectedText) {
        const QString *inserted = valueAs<QString>(value);
        if (!inserted)
            return AXError::illegalArgument;
        const QString current = node->textValue();
        // Without a stored range the text is appended.
        AXRange sel{current.size(), 0};
        if (auto r = node->attributes.find(ax::SelectedTextRange); r != node->attributes.end())
            if (const AXRange *rr = valueAs<AXRange>(*r))
                sel = *rr;
        QString kept = *inserted;
        // The room left is the limit less what stays outside the selection: with a limit of 10, 9
        // units of text and 2 selected, 7 stay and 3 of the new ones fit. The lower bound of 0
        // covers a text already over the limit, as truncate() ignores a negative size.
        if (node->maxLength)
            kept.truncate(std::max<qsizetype>(0, *node->maxLength - (current.size() - sel.length)));
        QString updated = current;
        updated.replace(sel.location, sel.length, kept);
        node->text(updated, AXRange{sel.location + kept.size(), 0});
        ++m_textChanges;
        return AXError::success;
    }
    if (attribute == ax::SelectedTextRange) {
        const AXRange *r = valueAs<AXRange>(value);
        if (!r)
            return AXError::illegalArgument;
        // Writes the unchanged value again so that the selected text is cut anew from the new
        // range.
        node->text(node->textValue(), *r);
        // With the pinned caret gone, reads derive it from the selection again.
        if (node->caretFollowsSelection)
            node->attributes.remove(ax::InsertionPoint);
        return AXError::success;
    }
    if (attribute == ax::Value) {
        const QString *s = valueAs<QString>(value);
        if (!s)
            return AXError::illegalArgument;
        const QString kept = node->maxLength ? s->left(*node->maxLength) : *s;
        node->text(kept, AXRange{kept.size(), 0});
        return AXError::success;
    }
    node->attributes.insert(attribute, value);
    return AXError::success;
}

// Settable unless a write failure is injected, even for an attribute the node does not have.
AXError FakeAXBackend::isAttributeSettable(const AXElement &element, const QString &attribute, bool *settable)
{
    auto node = nodeOf(element);
    if (!node)
        return AXError::invalidUIElement;
    *settable = !node->writeFailures.contains(attribute);
    return AXError::success;
}

// Compares nodes, not reference objects. Two elements without a living node are not the same.
bool FakeAXBackend::isSameElement(const AXElement &a, const AXElement &b)
{
    const NodePtr node = nodeOf(a);
    return node && node == nodeOf(b);
}

} // namespace qw
