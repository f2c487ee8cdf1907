#include "TextFieldDetector.h"

#include "AXElementRegistry.h"
#include "SafeElement.h"
#include "core/Helpers.h"

#include <QTextBoundaryFinder>

namespace qw {

using W = SafeElement;

namespace {
QString describe(TextFieldDetectorError::Code code)
{
    switch (code) {
    case TextFieldDetectorError::nonSelectedError:
        return QStringLiteral("The operation couldn't be completed. (TextFieldDetectorError.nonSelectedError)");
    case TextFieldDetectorError::notEditableElement:
        return QStringLiteral("The operation couldn't be completed. (TextFieldDetectorError.notEditableElement)");
    case TextFieldDetectorError::splitCharacterSelection:
        return QStringLiteral("The operation couldn't be completed. (TextFieldDetectorError.splitCharacterSelection)");
    }
    return {};
}
} // namespace

TextFieldDetectorError::TextFieldDetectorError(Code code) : Error(describe(code)), m_code(code) {}

TextFieldDetector::TextFieldDetector(Workspace *workspace, Screens *screens, AXElementRegistry *registry)
    : m_workspace(workspace), m_screens(screens), m_registry(registry)
{}

Workspace *TextFieldDetector::workspace() const
{
    return m_workspace ? m_workspace : Platform::shared().workspace.get();
}

Screens *TextFieldDetector::screens() const { return m_screens ? m_screens : Platform::shared().screens.get(); }

AXElementRegistry &TextFieldDetector::registry() const
{
    return m_registry ? *m_registry : AXElementRegistry::shared();
}

ElementInfo TextFieldDetector::detect(const AXElement &element) const
{
    const auto [name, appId] = getApplicationInfo(element);
    const auto selection = W::getSelectedText(element);
    if (!selection || selection->isEmpty())
        throw TextFieldDetectorError(TextFieldDetectorError::nonSelectedError);
    // Only a field the user can type into is offered a rewrite.
    if (W::isReadOnly(element))
        throw TextFieldDetectorError(TextFieldDetectorError::notEditableElement);
    // Of an over-long selection only its start was read; nothing is offered for it anyway.
    const bool overLong = exceedsGraphemes(*selection, ax::selectionLengthBound);
    if (!overLong) {
        const auto rangeValue = W::getAttribute(element, ax::SelectedTextRange);
        const AXRange *range = rangeValue ? valueAs<AXRange>(*rangeValue) : nullptr;
        if (range && splitsCharacter(element, *range, *selection))
            throw TextFieldDetectorError(TextFieldDetectorError::splitCharacterSelection);
    }
    // The registry learns about the element even when no frame can be found for it.
    const AXElementID id = registry().update(element);
    const QRectF frame = calculateFrame(element, !overLong);
    ElementInfo info{*selection, name, appId, frame, id, true, 0, element, std::nullopt};
    ax::getPid(element, &info.processIdentifier);
    AXValue range;
    if (ax::copyAttribute(element, ax::SelectedTextRange, &range) == AXError::success)
        if (const AXRange *r = valueAs<AXRange>(range); r && r->length > 0)
            info.selectionRange = *r;
    return info;
}

QPair<QString, QString> TextFieldDetector::getApplicationInfo(const AXElement &element) const
{
    qint64 pid = 0;
    if (ax::getPid(element, &pid) != AXError::success)
        throw AccessibilityError(AccessibilityError::failedToGetApplicationInfo);
    QString name = QStringLiteral("Unknown");
    QString appId = QStringLiteral("unknown");
    std::optional<RunningApplication> found;
    if (Workspace *ws = workspace()) {
        for (const RunningApplication &app : ws->runningApplications())
            if (app.processIdentifier == pid) {
                found = app;
                break;
            }
        // A process the window system does not list (an XWayland client under weston).
        if (!found)
            found = ws->unlistedApplication(pid);
    }
    if (found && !found->localizedName.isEmpty())
        name = found->localizedName;
    if (found && !found->appId.isEmpty())
        appId = found->appId;
    return {name, appId};
}

bool TextFieldDetector::splitsCharacter(const QString &before, const QString &selected, const QString &after)
{
    const QString around = before + selected + after;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    for (const qsizetype edge : {before.size(), before.size() + selected.size()}) {
        finder.setPosition(edge);
        if (!finder.isAtBoundary())
            return true;
    }
    return false;
}

bool TextFieldDetector::splitsCharacter(const AXElement &element, const AXRange &range, const QString &selected)
{
    const qint64 start = range.location;
    const qint64 end = range.location + selected.size();
    const qint64 from = std::max<qint64>(0, start - characterContext);
    // The neighbours where the element hands out ranges of its text, else from its whole value.
    const auto piece = [&](const AXRange &r) -> std::optional<QString> {
        const auto v = W::getParameterizedAttribute(element, ax::StringForRange, AXValue(r));
        const QString *s = v ? valueAs<QString>(*v) : nullptr;
        return s ? std::optional<QString>(*s) : std::nullopt;
    };
    auto before = piece(AXRange{from, start - from});
    auto after = before ? piece(AXRange{end, characterContext}) : std::nullopt;
    if (!before || !after) {
        const auto v = W::getAttribute(element, ax::Value);
        const QString *whole = v ? valueAs<QString>(*v) : nullptr;
        if (!whole || whole->mid(start, selected.size()) != selected)
            return false; // nothing around it to tell by
        before = whole->mid(from, start - from);
        after = whole->mid(end, characterContext);
    }
    return splitsCharacter(*before, selected, *after);
}

QRectF TextFieldDetector::toScreenCoordinates(const QRectF &rect, double screenHeight)
{
    return coords::flip(rect, screenHeight);
}

qint64 TextFieldDetector::selectionRangeLength(const AXValue &value)
{
    const AXRange *r = valueAs<AXRange>(value);
    return r ? r->length : -1;
}

namespace {
// The element's parent, or a null element at the top or when the bus does not tell it.
AXElement parentOf(const AXElement &element)
{
    AXValue parent;
    const AXElement *p =
        ax::copyAttribute(element, ax::Parent, &parent) == AXError::success ? valueAs<AXElement>(parent) : nullptr;
    return p ? *p : AXElement();
}
} // namespace

std::optional<QRectF> TextFieldDetector::positionAndSize(const AXElement &element) const
{
    AXValue position, size;
    if (ax::copyAttribute(element, ax::Position, &position) != AXError::success || !hasValue(position))
        return std::nullopt;
    if (ax::copyAttribute(element, ax::Size, &size) != AXError::success || !hasValue(size))
        return std::nullopt;
    const QPointF *p = valueAs<QPointF>(position);
    const QSizeF *s = valueAs<QSizeF>(size);
    return QRectF(p ? *p : QPointF(), s ? *s : QSizeF(0, 0));
}

AXElement TextFieldDetector::findWindow(const AXElement &element) const
{
    AXElement current = element;
    for (int level = 0; level < windowSearchLimit && current; ++level) {
        if (W::getRole(current) == ax::RoleWindow)
            return current;
        AXValue v;
        if (ax::copyAttribute(current, ax::Window, &v) == AXError::success)
            if (const AXElement *w = valueAs<AXElement>(v); w && *w)
                return *w;
        current = parentOf(current);
    }
    return {};
}

std::optional<QRectF> TextFieldDetector::windowFrame(const AXElement &element, double screenHeight) const
{
    AXValue v;
    AXElement window;
    if (ax::copyAttribute(element, ax::Window, &v) == AXError::success)
        if (const AXElement *w = valueAs<AXElement>(v))
            window = *w;
    if (!window)
        window = findWindow(element);
    if (!window)
        return std::nullopt;
    const auto frame = positionAndSize(window);
    return frame ? std::optional<QRectF>(toScreenCoordinates(*frame, screenHeight)) : std::nullopt;
}

std::optional<QRectF> TextFieldDetector::elementFrame(const AXElement &element, double screenHeight) const
{
    // Unlike a window's, an element's rectangle without an area is none (the size is read
    // before the conversion, which takes its magnitude).
    const auto frame = positionAndSize(element);
    if (!frame || !(frame->width() > 0 && frame->height() > 0))
        return std::nullopt;
    return toScreenCoordinates(*frame, screenHeight);
}

std::optional<QRectF> TextFieldDetector::elementFrameInWindow(const AXElement &element, double screenHeight) const
{
    const auto own = elementFrame(element, screenHeight);
    if (!own)
        return std::nullopt;
    const auto window = windowFrame(element, screenHeight);
    if (!window)
        return own;
    const QRectF clipped = own->intersected(*window);
    return clipped.isEmpty() ? own : std::optional<QRectF>(clipped);
}

std::optional<QRectF> TextFieldDetector::ancestorFrame(const AXElement &element, double screenHeight) const
{
    AXElement current = element;
    for (int level = 0; level < ancestorSearchLimit && current; ++level) {
        if (const auto r = elementFrame(current, screenHeight);
            r && r->width() > minimumAncestorSide && r->height() > minimumAncestorSide)
            return r;
        current = parentOf(current);
    }
    return std::nullopt;
}

QRectF TextFieldDetector::calculateFrame(const AXElement &element, bool measureSelection) const
{
    const auto height = coords::primaryScreenHeight(screens() ? screens()->frames() : QList<QRectF>{});
    if (!height)
        throw AccessibilityError(AccessibilityError::failedToGetFrame);
    const double H = *height;
    const auto window = windowFrame(element, H);

    std::optional<QRectF> selection;
    AXValue range;
    if (measureSelection && ax::copyAttribute(element, ax::SelectedTextRange, &range) == AXError::success &&
        hasValue(range) && selectionRangeLength(range) >= 1) {
        AXValue bounds;
        const AXError status = ax::copyParameterizedAttribute(element, ax::BoundsForRange, range, &bounds);
        // The toolkit cannot tell the place yet (a browser still fetching its bounds): no frame
        // now, rather than the field's, which would put the button elsewhere until the next pass.
        if (status == AXError::cannotComplete || status == AXError::notResponding)
            throw AccessibilityError(AccessibilityError::failedToGetFrame);
        if (status == AXError::success)
            if (const QRectF *r = valueAs<QRectF>(bounds))
                selection = toScreenCoordinates(*r, H);
    }

    std::optional<QRectF> candidate;
    if (selection) {
        const QRectF clipped = window ? selection->intersected(*window) : QRectF();
        if (window && !clipped.isEmpty())
            candidate = clipped;
        else if (selection->width() > 0 && selection->height() > 0)
            candidate = selection;
    }
    if (!candidate) {
        if (const auto inWindow = elementFrameInWindow(element, H); inWindow && !inWindow->isEmpty())
            candidate = inWindow;
        else if (const auto own = elementFrame(element, H); own && !own->isEmpty())
            candidate = own;
    }
    if (!candidate)
        candidate = ancestorFrame(element, H);
    if (!candidate)
        throw AccessibilityError(AccessibilityError::failedToGetFrame);

    const QRectF c = *candidate;
    return QRectF(c.x() - padding, c.y() + c.height() + padding, c.width() + 2 * padding, c.height() + 2 * padding);
}

} // namespace qw
