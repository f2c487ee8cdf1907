/*
 * Answers in a single attempt which element has the focus, in the active application or in one
 * named by its id. Both entries find a RunningApplication and hand it to focusedElementOf, which
 * refuses this process, asks the application for its focused element and, for browsers, tries a
 * chain of further searches. An empty element means that nothing was found.
 */
#include "TextInjectionService.h"

#include "SafeElement.h"
#include "FocusedElementLookup.h"

namespace qw {

using W = SafeElement;

DefaultFocusedElementProvider::DefaultFocusedElementProvider(Workspace *workspace) : m_workspace(workspace) {}

Workspace *DefaultFocusedElementProvider::workspace() const
{
    return m_workspace ? m_workspace : Platform::shared().workspace.get();
}

AXElement DefaultFocusedElementProvider::focusedElementInActiveApplication()
{
    Workspace *ws = workspace();
    const auto front = ws ? ws->activeApplication() : std::nullopt;
    return front ? focusedElementOf(*front) : AXElement{};
}

AXElement DefaultFocusedElementProvider::focusedElementInApplication(const QString &appId)
{
    Workspace *ws = workspace();
    if (!ws)
        return {};
    // Applications without an id are passed over, so an empty appId matches nothing; of several
    // with the same id the first listed is used.
    for (const RunningApplication &app : ws->runningApplications())
        if (!app.appId.isEmpty() && app.appId == appId)
            return focusedElementOf(app);
    return {};
}

AXElement DefaultFocusedElementProvider::focusedElementOf(const RunningApplication &app)
{
    if (FocusedElementLookup::isOwnProcess(app.processIdentifier))
        return {};
    auto backend = Platform::shared().ax;
    const AXElement appElement = backend ? backend->createApplication(app.processIdentifier) : AXElement{};
    if (!appElement)
        return {};
    const bool browser = W::isBrowserApplication(app.appId, appElement);
    AXValue v;
    if (ax::copyAttribute(appElement, ax::FocusedUIElement, &v) != AXError::success || !hasValue(v))
        return {};
    const AXElement focused = W::asElement(v);
    if (!W::isValid(focused))
        return {};
    if (!browser)
        return focused;
    // The order matters: inside a web area an input below the focus wins over the focused element,
    // even when that is editable itself.
    if (W::isInWebArea(focused))
        if (AXElement found = W::findTextInputInWebArea(focused, textInputDepth))
            return found;
    if (W::isEditable(focused) || W::isTextInput(focused))
        return focused;
    if (AXElement found = W::findTextInputInWebArea(focused, textInputDepth))
        return found;
    // The last search starts from the focused window instead of the focused element; if it fails
    // too, the focused element is returned as it is.
    if (AXElement area = webAreaOfFocusedWindow(appElement))
        if (AXElement found = W::findFocusedInputInWebArea(area))
            return found;
    return focused;
}

AXElement DefaultFocusedElementProvider::webAreaOfFocusedWindow(const AXElement &appElement)
{
    AXValue v;
    if (ax::copyAttribute(appElement, ax::FocusedWindow, &v) != AXError::success || !hasValue(v))
        return {};
    const AXElement window = W::asElement(v);
    if (!window)
        return {};
    const std::function<AXElement(const AXElement &, int)> search = [&](const AXElement &e, int depth) -> AXElement {
        // The window is depth 0. The bound also ends the recursion in a tree that loops, since no
        // visited elements are remembered.
        if (depth >= webAreaDepth || !W::isValid(e))
            return {};
        if (W::getRole(e) == ax::RoleWebArea)
            return e;
        for (const AXElement &c : W::getChildren(e))
            if (AXElement found = search(c, depth + 1))
                return found;
        return {};
    };
    return search(window, 0);
}

} // namespace qw
