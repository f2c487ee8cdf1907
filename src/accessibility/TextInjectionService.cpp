#include "TextInjectionService.h"

#include "AXUIElementSafeWrapper.h"
#include "AccessibilityError.h"
#include "FocusedElementLookup.h"
#include "core/Logging.h"

#include <QTextBoundaryFinder>

QW_LOGGING_CATEGORY(lcInjection, "TextInjectionService")

namespace qw {

using W = AXUIElementSafeWrapper;

namespace {
qint64 graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

std::optional<QString> readValue(const AXElement &element)
{
    AXValue v;
    if (ax::copyAttribute(element, ax::Value, &v) != AXError::success)
        return std::nullopt;
    const QString *s = valueAs<QString>(v);
    return s ? std::optional<QString>(*s) : std::nullopt;
}
} // namespace

// --- provider ----------------------------------------------------------------------------

DefaultFocusedElementProvider::DefaultFocusedElementProvider(Workspace *workspace) : m_workspace(workspace) {}

Workspace *DefaultFocusedElementProvider::workspace() const
{
    return m_workspace ? m_workspace : Platform::shared().workspace.get();
}

AXElement DefaultFocusedElementProvider::focusedElementInFrontmostApplication()
{
    Workspace *ws = workspace();
    const auto front = ws ? ws->frontmostApplication() : std::nullopt;
    return front ? focusedElementOf(*front) : AXElement{};
}

AXElement DefaultFocusedElementProvider::focusedElementInApplication(const QString &bundleIdentifier)
{
    Workspace *ws = workspace();
    if (!ws)
        return {};
    for (const RunningApplication &app : ws->runningApplications())
        if (!app.bundleIdentifier.isEmpty() && app.bundleIdentifier == bundleIdentifier)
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
    const bool browser = W::isBrowserApplication(app.bundleIdentifier, appElement);
    AXValue v;
    if (ax::copyAttribute(appElement, ax::FocusedUIElement, &v) != AXError::success || !hasValue(v))
        return {};
    const AXElement focused = W::asElement(v);
    if (!W::isValid(focused))
        return {};
    if (!browser)
        return focused;
    if (W::isInWebArea(focused))
        if (AXElement found = W::findTextInputInWebArea(focused, textInputDepth))
            return found;
    if (W::isEditable(focused) || W::isTextInput(focused))
        return focused;
    if (AXElement found = W::findTextInputInWebArea(focused, textInputDepth))
        return found;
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

// --- service -----------------------------------------------------------------------------

DefaultTextInjectionService::DefaultTextInjectionService(std::unique_ptr<FocusedElementProvider> provider,
                                                         Platform platform, TextInjectionDelays delays)
    : m_provider(provider ? std::move(provider)
                          : std::make_unique<DefaultFocusedElementProvider>(platform.workspace.get())),
      m_platform(std::move(platform)),
      m_delays(delays),
      m_sleeper(m_platform.sleeper ? m_platform.sleeper : &RealSleeper::shared())
{
}

void DefaultTextInjectionService::succeeded(const QString &line)
{
    m_lastStep = line;
    qCDebug(lcInjection, "%s", qPrintable(line));
}

QCoro::Task<> DefaultTextInjectionService::injectText(QString text, std::optional<ElementInfo> info)
{
    m_lastStep.clear();
    qCDebug(lcInjection, "Starting text injection, text length: %ld", long(graphemes(text)));
    const std::optional<QString> bundleId = info ? std::optional<QString>(info->applicationBundleId) : std::nullopt;
    const bool browser = m_treatAsBrowser || (bundleId && W::isBrowser(*bundleId));

    co_await activate(bundleId);

    AXElement element;
    if (bundleId) {
        element = m_provider->focusedElementInApplication(*bundleId);
        if (!element) {
            qCDebug(lcInjection, "Could not get focused element in target application");
            throw AccessibilityError(AccessibilityError::failedToGetFocusedElement);
        }
    } else {
        element = m_provider->focusedElementInFrontmostApplication();
        if (!element) {
            qCDebug(lcInjection, "Could not get focused element");
            throw AccessibilityError(AccessibilityError::failedToGetFocusedElement);
        }
    }
    if (!W::isValid(element)) {
        qCDebug(lcInjection, "Focused element is not valid");
        throw AccessibilityError(AccessibilityError::invalidUIElement);
    }
    // Password fields and terminals are never written into.
    if (W::isProtected(element)) {
        qCDebug(lcInjection, "Focused element does not take text");
        throw AccessibilityError(AccessibilityError::failedToInjectText);
    }

    co_await focus(element);

    const bool selection = info && info->isSelectedText;
    const bool written = co_await runStrategy(element, text, selection, browser);
    if (!written)
        throw AccessibilityError(AccessibilityError::failedToInjectText);
    qCDebug(lcInjection, "Text injection completed successfully");
}

QCoro::Task<> DefaultTextInjectionService::activate(std::optional<QString> bundleId)
{
    Workspace *ws = m_platform.workspace.get();
    std::optional<RunningApplication> target;
    if (ws) {
        if (bundleId) {
            for (const RunningApplication &app : ws->runningApplications())
                if (app.bundleIdentifier == *bundleId) {
                    target = app;
                    break;
                }
        } else {
            target = ws->frontmostApplication();
        }
    }
    if (!target) {
        qCDebug(lcInjection, "Target application not found");
        co_return;
    }
    ws->unhide(*target);
    if (!ws->activate(*target))
        qCDebug(lcInjection, "Could not activate application, proceeding anyway");
    else
        qCDebug(lcInjection, "Activated application: %s",
                qPrintable(target->localizedName.isEmpty() ? QStringLiteral("unknown") : target->localizedName));
    co_await m_sleeper->sleep(m_delays.afterActivation);
}

QCoro::Task<> DefaultTextInjectionService::focus(AXElement element)
{
    if (W::isTrue(element, ax::Focused)) {
        qCDebug(lcInjection, "Element already focused");
    } else {
        // Focusing may move the selection (some fields select all on focus): put it back.
        AXValue range;
        const bool hadRange = ax::copyAttribute(element, ax::SelectedTextRange, &range) == AXError::success
                              && valueAs<AXRange>(range);
        if (ax::setAttribute(element, ax::Focused, true) == AXError::success)
            qCDebug(lcInjection, "Element focused successfully");
        else
            qCDebug(lcInjection, "Could not set focus (may already be focused)");
        AXValue after;
        if (hadRange && ax::copyAttribute(element, ax::SelectedTextRange, &after) == AXError::success
            && !(valueAs<AXRange>(after) && *valueAs<AXRange>(after) == *valueAs<AXRange>(range)))
            ax::setAttribute(element, ax::SelectedTextRange, range);
    }
    co_await m_sleeper->sleep(m_delays.afterFocus);
}

QCoro::Task<bool> DefaultTextInjectionService::runStrategy(AXElement element, QString text, bool selection,
                                                           bool browser)
{
    if (selection && !browser) {
        const AXError status = ax::setAttribute(element, ax::SelectedText, text);
        if (status == AXError::success) {
            succeeded(QStringLiteral("Replaced selected text via kAXSelectedTextAttribute"));
            co_return true;
        }
        qCDebug(lcInjection, "Direct selected text failed (%d), trying clipboard", axErrorCode(status));
        if (co_await clipboardPaste(element, text, false)) {
            succeeded(QStringLiteral("Replaced selected text via clipboard paste"));
            co_return true;
        }
        co_return false;
    }
    if (selection && browser) {
        if (co_await clipboardPaste(element, text, false)) {
            succeeded(QStringLiteral("Browser: Replaced selected text via clipboard paste"));
            co_return true;
        }
        if (ax::setAttribute(element, ax::SelectedText, text) == AXError::success) {
            succeeded(QStringLiteral("Browser: Replaced selected text via kAXSelectedTextAttribute"));
            co_return true;
        }
        co_return false;
    }
    if (!browser) {
        const AXError status = ax::setAttribute(element, ax::Value, text);
        if (status == AXError::success) {
            succeeded(QStringLiteral("Injected via kAXValueAttribute"));
            co_return true;
        }
        qCDebug(lcInjection, "Direct value failed (%d), trying select-all strategy", axErrorCode(status));
        if (selectAllReplace(element, text)) {
            succeeded(QStringLiteral("Injected via select-all-replace"));
            co_return true;
        }
        if (co_await clipboardPaste(element, text, true)) {
            succeeded(QStringLiteral("Injected via clipboard paste"));
            co_return true;
        }
        co_return false;
    }
    if (co_await clipboardPaste(element, text, true)) {
        succeeded(QStringLiteral("Browser: Injected via clipboard paste"));
        co_return true;
    }
    if (ax::setAttribute(element, ax::Value, text) == AXError::success) {
        succeeded(QStringLiteral("Browser: Injected via kAXValueAttribute"));
        co_return true;
    }
    if (selectAllReplace(element, text)) {
        succeeded(QStringLiteral("Browser: Injected via select-all-replace"));
        co_return true;
    }
    co_return false;
}

bool DefaultTextInjectionService::selectAllReplace(const AXElement &element, const QString &text)
{
    const auto value = readValue(element);
    if (!value)
        return false;
    const AXRange all{0, value->size()};   // UTF-16 units
    if (ax::setAttribute(element, ax::SelectedTextRange, all) != AXError::success)
        return false;
    return ax::setAttribute(element, ax::SelectedText, text) == AXError::success;
}

QCoro::Task<bool> DefaultTextInjectionService::clipboardPaste(AXElement element, QString text, bool selectAll)
{
    Pasteboard *board = m_platform.pasteboard.get();
    KeySynthesizer *keys = m_platform.keys.get();
    if (!board || !keys)
        co_return false;
    const PasteboardSnapshot saved = board->snapshot();
    const std::optional<QString> before = readValue(element);
    board->setText(text);

    bool posted;
    if (selectAll) {
        const bool a = keys->postKeystroke(KeySynthesizer::keyA, KeySynthesizer::commandModifier);
        co_await m_sleeper->sleep(m_delays.betweenSelectAllAndPaste);
        const bool v = keys->postKeystroke(KeySynthesizer::keyV, KeySynthesizer::commandModifier);
        posted = a && v;
    } else {
        posted = keys->postKeystroke(KeySynthesizer::keyV, KeySynthesizer::commandModifier);
    }
    co_await m_sleeper->sleep(m_delays.afterPaste);

    // The paste counts only when it visibly changed the field, or the field cannot be read.
    bool landed = false;
    if (posted) {
        for (int check = 0; check < m_delays.pasteReadBackChecks; ++check) {
            const std::optional<QString> after = readValue(element);
            if (!before || !after || *after != *before) {
                landed = true;
                break;
            }
            if (check + 1 < m_delays.pasteReadBackChecks)
                co_await m_sleeper->sleep(m_delays.afterPaste);
        }
        if (!landed)
            qCDebug(lcInjection, "Paste did not change the field");
    }
    restoreClipboardLater(m_platform.pasteboard, saved, text, board->changeCount(), m_delays.clipboardRestore,
                          m_sleeper);
    co_return landed;
}

QCoro::Task<> DefaultTextInjectionService::restoreClipboardLater(std::shared_ptr<Pasteboard> pasteboard,
                                                                 PasteboardSnapshot saved, QString injected,
                                                                 quint64 changeCountAfterPaste,
                                                                 std::chrono::milliseconds delay, Sleeper *sleeper)
{
    co_await sleeper->sleep(delay);
    // Only while the clipboard still holds what we put there: a copy made meanwhile stays.
    if (pasteboard->changeCount() != changeCountAfterPaste || pasteboard->text() != injected) {
        qCDebug(lcInjection, "Clipboard changed since the paste; not restoring it");
        co_return;
    }
    pasteboard->restore(saved);
}

} // namespace qw
