/*
 * Walks the accessibility tree of the front application to the element that has the focus. An
 * attempt asks the application for its focused element, refines the answer for browsers, and falls
 * back to a search of the focused window. It leaves in m_missIsFinal whether waiting could change
 * a miss, and the coroutines read that flag right after the attempt to choose between a retry and
 * giving up. Retries share one time limit, counted from a common start.
 */
#include "FocusedElementLookup.h"

#include "SafeElement.h"
#include "AccessibilityError.h"
#include "core/Async.h"
#include "core/Helpers.h"

#include <QCoreApplication>

namespace qw {

using W = SafeElement;

FocusedElementLookup::FocusedElementLookup(Workspace *workspace, Sleeper *sleeper)
    : m_workspace(workspace), m_sleeper(sleeper)
{}

Workspace *FocusedElementLookup::workspace() const
{
    return m_workspace ? m_workspace : Platform::shared().workspace.get();
}

bool FocusedElementLookup::isOwnProcess(qint64 pid) { return pid == ownProcessId(); }

Sleeper &FocusedElementLookup::sleeper() const
{
    return m_sleeper ? *m_sleeper : (Platform::shared().sleeper ? *Platform::shared().sleeper : RealSleeper::shared());
}

QCoro::Task<AXElement> FocusedElementLookup::getFocusedElementWithRetry(std::optional<RunningApplication> front,
                                                                        std::chrono::milliseconds frontTakenAt)
{
    // A caller's front brings its own start: one taken 2001 ms ago throws below before anything is
    // asked. Without a front, frontTakenAt is ignored and the count begins now.
    const auto start = front ? frontTakenAt : sleeper().now();
    if (sleeper().now() - start > timeLimit)
        throw AccessibilityError(AccessibilityError::timeout);
    if (AXElement e = getFocusedElement(front))
        co_return e;
    if (m_missIsFinal)
        co_return AXElement{};
    co_return co_await retryFocusedElement(start);
}

QCoro::Task<AXElement> FocusedElementLookup::retryFocusedElement(std::chrono::milliseconds start)
{
    Sleeper &clock = sleeper();
    // Kept in the coroutine's frame, so it can be asked after the lookup is gone; the check must
    // come right after the wait, before a member is touched.
    const std::weak_ptr<int> alive = m_alive;
    for (int attempt = 2; attempt <= attempts; ++attempt) {
        const bool slept = co_await clock.sleep(retryDelay);
        if (!slept || alive.expired())
            co_return AXElement{};
        if (clock.now() - start > timeLimit)
            throw AccessibilityError(AccessibilityError::timeout);
        if (AXElement e = getFocusedElement())
            co_return e;
        if (m_missIsFinal)
            break;
    }
    co_return AXElement{};
}

AXElement FocusedElementLookup::getFocusedElement(const std::optional<RunningApplication> &known)
{
    Workspace *ws = workspace();
    const auto front = known ? known : ws ? ws->activeApplication() : std::nullopt;
    // Set ahead of the early exits, which count as final, and cleared once the application's
    // element is in hand and it still answers.
    m_missIsFinal = true;
    if (!front || isOwnProcess(front->processIdentifier))
        return {};
    const AXElement app = W::applicationElement(front->processIdentifier);
    const auto &backend = Platform::shared().ax;
    if (!app) {
        // A backend that hears applications join makes waiting pointless; one that does not leaves
        // the miss open to a retry. With no backend the miss is final.
        m_missIsFinal = !backend || backend->hearsApplicationsJoin();
        return {};
    }
    // It stopped answering: nothing is asked until it answers again, and a notice says so.
    if (backend && !backend->answers(front->processIdentifier))
        return {};
    m_missIsFinal = false;
    const bool browser = W::isBrowserApplication(front->appId, app);

    const AXElement focused = W::asElement(W::getAttribute(app, ax::FocusedUIElement));
    if (focused && W::isValid(focused)) {
        // A browser's focus may sit on a container, so a text input found below it is preferred;
        // when there is none, the focused element itself is still returned.
        if (browser) {
            if (W::isInWebArea(focused)) {
                if (AXElement found = W::findTextInputInWebArea(focused, webInputDepth))
                    return found;
            } else if (W::isEditable(focused) || W::isTextInput(focused)) {
                return focused;
            } else if (AXElement found = W::findTextInputInWebArea(focused, webInputDepth)) {
                return found;
            }
        }
        return focused;
    }

    const AXElement window = W::asElement(W::getAttribute(app, ax::FocusedWindow));
    if (window && W::isValid(window)) {
        if (browser) {
            if (AXElement area = findWebArea(window))
                if (AXElement found = W::findFocusedInputInWebArea(area))
                    return found;
        }
        return searchForTextElement(window, 0, windowSearchDepth, {});
    }
    return {};
}

AXElement FocusedElementLookup::findWebArea(const AXElement &window)
{
    return findDescendantWithRole(window, ax::RoleWebArea, webAreaDepth, 0);
}

AXElement FocusedElementLookup::findDescendantWithRole(const AXElement &element, const QString &role, int maxDepth,
                                                       int depth)
{
    // The starting element is depth 0, so a maxDepth of 15 examines depths 0 to 14. The search
    // goes depth first and the first match wins.
    if (depth >= maxDepth || !W::isValid(element))
        return {};
    if (W::getRole(element) == role)
        return element;
    for (const AXElement &child : W::getChildren(element))
        if (AXElement found = findDescendantWithRole(child, role, maxDepth, depth + 1))
            return found;
    return {};
}

AXElement FocusedElementLookup::searchForTextElement(const AXElement &element, int depth, int maxDepth,
                                                     const QSet<AXElementID> &path)
{
    if (depth >= maxDepth)
        return {};
    // The path holds this element's ancestors, which stops a tree that loops back on itself. Each
    // level extends its own copy, so sibling branches do not bar one another.
    const AXElementID id = AXElementID::of(element);
    if (path.contains(id))
        return {};
    // The range first: an element with text has one, and its value would be all its text (a
    // document of megabytes, read to tell that it is there).
    if (W::getAttribute(element, ax::SelectedTextRange) || W::getAttribute(element, ax::Value)) {
        // Having text is not enough: the application in front at this moment must name this same
        // element as its focus, else the search goes on into the children.
        Workspace *ws = workspace();
        if (const auto front = ws ? ws->activeApplication() : std::nullopt;
            front && !isOwnProcess(front->processIdentifier)) {
            const AXElement app = W::applicationElement(front->processIdentifier);
            const AXElement focused = W::asElement(W::getAttribute(app, ax::FocusedUIElement));
            if (focused && focused == element) // the very same reference
                return element;
        }
    }
    QSet<AXElementID> extended = path;
    extended.insert(id);
    for (const AXElement &child : W::getChildren(element))
        if (AXElement found = searchForTextElement(child, depth + 1, maxDepth, extended))
            return found;
    return {};
}

} // namespace qw
