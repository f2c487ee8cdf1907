#include "TextInjectionService.h"

#include "SafeElement.h"
#include "AccessibilityError.h"
#include "InjectionText.h"
#include "core/Helpers.h"
#include "core/Logging.h"
#include "platform/clipboard/ClipboardRestores.h"

#include <QCoreApplication>
#include <QScopeGuard>

QW_LOGGING_CATEGORY(lcInjection, "TextInjectionService")

namespace qw {

using W = SafeElement;
using injection::isArtefact;

namespace {

std::optional<QString> readValue(const AXElement &element)
{
    AXValue v;
    if (ax::copyAttribute(element, ax::Value, &v) != AXError::success)
        return std::nullopt;
    const QString *s = valueAs<QString>(v);
    return s ? std::optional<QString>(*s) : std::nullopt;
}

} // namespace

InjectionRefused InjectionRefused::selectionChanged()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The text changed after it was selected, so nothing was "
                                                        "replaced. Select it again to get a new suggestion."));
}

InjectionRefused InjectionRefused::splitsCharacter()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The selection ends inside a character, so nothing was "
                                                        "replaced. Select whole characters and try again."));
}

InjectionRefused InjectionRefused::keyboardElsewhere()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The field is no longer where the keyboard is, so nothing "
                                                        "was replaced. Go back to it and try again."));
}

InjectionRefused InjectionRefused::notExact()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The application did not take the text exactly, so it "
                                                        "was taken back and nothing was replaced."));
}

// --- service -----------------------------------------------------------------------------

DefaultTextInjectionService::DefaultTextInjectionService(std::unique_ptr<FocusedElementProvider> provider,
                                                         Platform platform, TextInjectionDelays delays)
    : m_provider(provider ? std::move(provider)
                          : std::make_unique<DefaultFocusedElementProvider>(platform.workspace.get())),
      m_platform(std::move(platform)), m_delays(delays),
      m_sleeper(m_platform.sleeper ? m_platform.sleeper : &RealSleeper::shared())
{}

void DefaultTextInjectionService::succeeded(const QString &line)
{
    m_lastStep = line;
    qCDebug(lcInjection, "%s", qPrintable(line));
}

QCoro::Task<> DefaultTextInjectionService::injectText(QString text, std::optional<ElementInfo> info)
{
    m_lastStep.clear();
    qCDebug(lcInjection, "Starting text injection, text length: %ld", long(graphemeCount(text)));
    if (!info || !info->element) {
        qCDebug(lcInjection, "No element from detection to write into");
        throw AccessibilityError(AccessibilityError::failedToGetFocusedElement);
    }
    const AXElement element = info->element;
    qint64 pid = 0;
    if (!W::isValid(element) || ax::getPid(element, &pid) != AXError::success ||
        (info->processIdentifier > 0 && pid != info->processIdentifier)) {
        qCDebug(lcInjection, "Focused element is not valid");
        throw AccessibilityError(AccessibilityError::invalidUIElement);
    }
    // Password fields and terminals are never written into.
    if (W::isProtected(element)) {
        qCDebug(lcInjection, "Focused element does not take text");
        throw AccessibilityError(AccessibilityError::failedToInjectText);
    }
    const bool selection = info->isSelectedText;
    // Nothing selected is never a target: a write there would land at the caret.
    if (selection && info->text.isEmpty()) {
        qCDebug(lcInjection, "No selection to write over, nothing written");
        throw InjectionRefused::selectionChanged();
    }
    if (selection)
        text = withSelectionEdges(info->text, text);
    // Of an over-long selection only its start was read, and nothing is offered for it: nothing
    // is written over it either.
    if (selection && exceedsGraphemes(info->text, ax::selectionLengthBound)) {
        qCDebug(lcInjection, "Selection too long, nothing written");
        throw AccessibilityError(AccessibilityError::failedToInjectText);
    }
    if (selection && text == info->text) {
        succeeded(QStringLiteral("Suggestion equals the selection, nothing written"));
        qCDebug(lcInjection, "Text injection completed successfully");
        co_return;
    }
    const ToolkitQuirks quirks = ax::toolkitQuirks(element);
    const bool browser = m_treatAsBrowser || W::isBrowser(info->applicationId) || quirks.pasteFirst;
    // Pasted over first where that is one undo step and the accessible write two.
    const bool pasteForOneUndo = !browser && quirks.pasteUndoesAsOne;

    co_await activate(pid);
    co_await focus(element);

    const std::optional<QString> value = readValue(element);
    AXValue rangeValue;
    std::optional<AXRange> range;
    if (ax::copyAttribute(element, ax::SelectedTextRange, &rangeValue) == AXError::success)
        if (const AXRange *r = valueAs<AXRange>(rangeValue))
            range = *r;
    if (selection) {
        // Read now, not from the monitor's last pass: the user may have typed over the
        // selection, moved it or let it collapse since it was detected.
        const auto now = W::getSelectedText(element);
        const bool sameRange = !info->selectionRange || (range && *range == *info->selectionRange);
        if (!now || *now != info->text || !sameRange) {
            qCDebug(lcInjection, "Selection changed since detection, nothing written");
            throw InjectionRefused::selectionChanged();
        }
        if (value && range && value->mid(range->location, range->length) == info->text &&
            !onCharacterBoundaries(*value, *range)) {
            qCDebug(lcInjection, "Selection splits a character, nothing written");
            throw InjectionRefused::splitsCharacter();
        }
    } else if (!value || *value != info->text) {
        // Without a selection the whole text is replaced: only when it is what the suggestion
        // was made for.
        qCDebug(lcInjection, "Field holds more than the text the suggestion was made for, nothing written");
        throw AccessibilityError(AccessibilityError::failedToInjectText);
    }
    Target target = targetFor(value, range, info->text, text);
    target.webContent = browser || W::isInWebArea(element);
    m_keysWithheld = false;
    switch (co_await runStrategy(element, text, target, selection, browser, pasteForOneUndo)) {
    case Written::yes: break;
    case Written::stands:
        // Some of it is there and cannot be taken back: told as written, so that it is not
        // written a second time.
        succeeded(QStringLiteral("Write stands as the field took it"));
        break;
    case Written::undone: throw InjectionRefused::notExact();
    case Written::nothing:
        if (m_keysWithheld) {
            qCDebug(lcInjection, "Keyboard focus elsewhere and no accessible write, nothing written");
            throw InjectionRefused::keyboardElsewhere();
        }
        throw AccessibilityError(AccessibilityError::failedToInjectText);
    }
    qCDebug(lcInjection, "Text injection completed successfully");
}

QCoro::Task<> DefaultTextInjectionService::activate(qint64 pid)
{
    Workspace *ws = m_platform.workspace.get();
    std::optional<RunningApplication> target;
    if (ws)
        for (const RunningApplication &app : ws->runningApplications())
            if (app.processIdentifier == pid) {
                target = app;
                break;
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
        const bool hadRange =
            ax::copyAttribute(element, ax::SelectedTextRange, &range) == AXError::success && valueAs<AXRange>(range);
        if (ax::setAttribute(element, ax::Focused, true) == AXError::success)
            qCDebug(lcInjection, "Element focused successfully");
        else
            qCDebug(lcInjection, "Could not set focus (may already be focused)");
        AXValue after;
        if (hadRange && ax::copyAttribute(element, ax::SelectedTextRange, &after) == AXError::success &&
            !(valueAs<AXRange>(after) && *valueAs<AXRange>(after) == *valueAs<AXRange>(range)))
            ax::setAttribute(element, ax::SelectedTextRange, range);
    }
    co_await m_sleeper->sleep(m_delays.afterFocus);
}

QCoro::Task<DefaultTextInjectionService::Written> DefaultTextInjectionService::runStrategy(AXElement element,
                                                                                           QString text, Target target,
                                                                                           bool selection, bool browser,
                                                                                           bool pasteForOneUndo)
{
    struct Entry {
        Step step;
        const char *landed;
        const char *fallback; // logged with the status when the step did not write
    };
    std::vector<Entry> entries;
    if (selection && pasteForOneUndo)
        entries = {{Step::paste, "Replaced selected text via clipboard paste", nullptr},
                   {Step::selectedTextAttribute, "Replaced selected text via kAXSelectedTextAttribute", nullptr}};
    else if (selection && !browser)
        entries = {{Step::selectedTextAttribute, "Replaced selected text via kAXSelectedTextAttribute",
                    "Direct selected text failed (%d), trying clipboard"},
                   {Step::paste, "Replaced selected text via clipboard paste", nullptr}};
    else if (selection)
        entries = {
            {Step::paste, "Browser: Replaced selected text via clipboard paste", nullptr},
            {Step::selectedTextAttribute, "Browser: Replaced selected text via kAXSelectedTextAttribute", nullptr}};
    else if (!browser)
        entries = {{Step::valueAttribute, "Injected via kAXValueAttribute",
                    "Direct value failed (%d), trying select-all strategy"},
                   {Step::selectAllReplace, "Injected via select-all-replace", nullptr},
                   {Step::pasteWithSelectAll, "Injected via clipboard paste", nullptr}};
    else
        entries = {{Step::pasteWithSelectAll, "Browser: Injected via clipboard paste", nullptr},
                   {Step::valueAttribute, "Browser: Injected via kAXValueAttribute", nullptr},
                   {Step::selectAllReplace, "Browser: Injected via select-all-replace", nullptr}};

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        if (i > 0 && target.before) {
            // Read at the moment of the next write: the step before may have landed after all,
            // or the user moved on.
            const Entry &before = entries[i - 1];
            const std::optional<QString> now = readValue(element);
            if (!now) {
                qCDebug(lcInjection, "Field cannot be read any more, writing nothing more");
                co_return Written::nothing;
            }
            Outcome late = outcomeOf(now, target);
            if (late == Outcome::changedOtherwise && co_await mendSwappedSpaces(element, target))
                late = Outcome::landed;
            if (late == Outcome::landed) {
                succeeded(QString::fromLatin1(before.landed));
                co_return Written::yes;
            }
            if (late == Outcome::changedOtherwise) {
                qCDebug(lcInjection, "Field changed other than expected, writing nothing more");
                co_return co_await undo(element, target, before.step) ? Written::undone : Written::stands;
            }
            if (selection && !selectionStands(element, target)) {
                qCDebug(lcInjection, "Selection moved before the next step, nothing more written");
                throw InjectionRefused::selectionChanged();
            }
        }
        StepResult result = co_await runStep(entry.step, element, text, target);
        if (result.outcome == Outcome::changedOtherwise && co_await mendSwappedSpaces(element, target))
            result.outcome = Outcome::landed;
        if (result.outcome == Outcome::landed) {
            succeeded(QString::fromLatin1(entry.landed));
            co_return Written::yes;
        }
        if (result.outcome == Outcome::changedOtherwise) {
            // Any further write could land outside the selection; what this one left goes.
            qCDebug(lcInjection, "Field changed other than expected, writing nothing more");
            co_return co_await undo(element, target, entry.step) ? Written::undone : Written::stands;
        }
        if (entry.fallback)
            qCDebug(lcInjection, entry.fallback, axErrorCode(result.status));
    }
    co_return Written::nothing;
}

QCoro::Task<DefaultTextInjectionService::StepResult>
DefaultTextInjectionService::runStep(Step step, AXElement element, QString text, const Target &target)
{
    // The field's whole text is replaced only where it was the selection.
    const bool wholeReplace =
        step == Step::valueAttribute || step == Step::selectAllReplace || step == Step::pasteWithSelectAll;
    if (wholeReplace && !target.wholeText)
        co_return StepResult{Outcome::unchanged, AXError::cannotComplete};

    if (step == Step::paste || step == Step::pasteWithSelectAll) {
        // A paste is blind: only where the text can be read back to see where it went.
        if (!target.before) {
            qCDebug(lcInjection, "Field text cannot be read, not pasting");
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        }
        Clipboard *board = m_platform.clipboard.get();
        if (!board || !m_platform.keys)
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        if (step == Step::paste && !pasteAimed(element, target)) {
            qCDebug(lcInjection, "Paste would land away from the selection, not pasting");
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        }
        if (!keysReachTarget(element))
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        // Owed back from the moment it is replaced: a quit during the paste still restores it.
        const quint64 ticket = ClipboardRestores::shared().add(m_platform.clipboard, board->snapshot(), text);
        board->setText(text);
        const bool posted = co_await postPasteKeys(element, step == Step::pasteWithSelectAll);
        const Outcome outcome = posted ? co_await awaitPaste(element, target) : Outcome::unchanged;
        if (posted && outcome == Outcome::unchanged)
            qCDebug(lcInjection, "Paste did not change the field");
        ClipboardRestores::shared().settled(ticket, board->changeCount());
        restoreClipboardLater(ticket, m_delays.clipboardRestore, m_sleeper);
        if (!posted)
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        co_return StepResult{outcome, AXError::success};
    }

    AXError status;
    if (step == Step::selectAllReplace)
        status = selectAllReplace(element, text) ? AXError::success : AXError::cannotComplete;
    else
        status = ax::setAttribute(element, step == Step::valueAttribute ? ax::Value : ax::SelectedText, text);
    if (!target.before) {
        // Unreadable: the selected-text write itself is bounded by the selection.
        co_return StepResult{status == AXError::success ? Outcome::landed : Outcome::unchanged, status};
    }
    if (status != AXError::success) {
        const std::optional<QString> after = readValue(element);
        const bool unchanged = after && visibleText(*after) == visibleText(*target.before);
        co_return StepResult{unchanged ? Outcome::unchanged : Outcome::changedOtherwise, status};
    }
    co_return StepResult{co_await settle(element, target), status};
}

// A paste goes where the toolkit's own caret is, and that is the selection only where the caret
// stands at one of its ends (a selection set through the interface may leave a browser's caret
// where it was). Where it does not, the selection is set once more through the interface and
// the caret read again; a caret that cannot be read proves nothing.
bool DefaultTextInjectionService::pasteAimed(const AXElement &element, const Target &target)
{
    const auto caretAtAnEnd = [&](AXRange *range) {
        AXValue r, c;
        if (ax::copyAttribute(element, ax::SelectedTextRange, &r) != AXError::success || !valueAs<AXRange>(r))
            return false;
        *range = *valueAs<AXRange>(r);
        if (range->length <= 0 || range->length != target.selectionLength || !target.at.contains(range->location))
            return false;
        if (ax::copyAttribute(element, ax::InsertionPoint, &c) != AXError::success || !valueAs<qint64>(c))
            return false;
        const qint64 caret = *valueAs<qint64>(c);
        return caret == range->location || caret == range->location + range->length;
    };
    AXRange range;
    if (caretAtAnEnd(&range))
        return true;
    if (range.length <= 0 || range.length != target.selectionLength || !target.at.contains(range.location))
        return false;
    qCDebug(lcInjection, "Caret away from the selection, setting the selection again");
    AXRange again;
    return ax::setAttribute(element, ax::SelectedTextRange, range) == AXError::success && caretAtAnEnd(&again) &&
           again == range;
}

bool DefaultTextInjectionService::selectionStands(const AXElement &element, const Target &target)
{
    AXValue r;
    if (ax::copyAttribute(element, ax::SelectedTextRange, &r) != AXError::success)
        return false;
    const AXRange *range = valueAs<AXRange>(r);
    return range && range->length > 0 && range->length == target.selectionLength && target.at.contains(range->location);
}

// Reads the field back until it holds the text where the selection was, a few times apart.
QCoro::Task<DefaultTextInjectionService::Outcome> DefaultTextInjectionService::settle(AXElement element,
                                                                                      const Target &target)
{
    Outcome outcome = Outcome::unchanged;
    for (int check = 0; check < m_delays.pasteReadBackChecks; ++check) {
        outcome = outcomeOf(readValue(element), target);
        if (outcome == Outcome::landed || check + 1 == m_delays.pasteReadBackChecks)
            break;
        co_await m_sleeper->sleep(m_delays.afterPaste);
    }
    co_return outcome;
}

// A posted paste may land at any moment until the deadline: whatever the field reads
// meanwhile (nothing yet, or a part), any other write, an undo or the clipboard given back
// could meet it there. So the wait ends early only when it reads as the suggestion; the
// application's notices wake it, polling covers a toolkit that sends none.
QCoro::Task<DefaultTextInjectionService::Outcome> DefaultTextInjectionService::awaitPaste(AXElement element,
                                                                                          const Target &target)
{
    qint64 pid = 0;
    ax::getPid(element, &pid);
    AXBackend *backend = element->backend();
    const auto wake = std::make_shared<CancellationToken>();
    const int listener = backend->addNoticeListener([wake, pid](qint64 from, AXBackend::Notice notice) {
        // Inside the backend's dispatch: only marks the wait as due.
        if (notice == AXBackend::Notice::content && (from == 0 || from == pid))
            wake->cancel();
    });
    const auto stopListening = qScopeGuard([backend, listener] { backend->removeNoticeListener(listener); });
    const std::chrono::milliseconds deadline = m_sleeper->now() + m_delays.pasteLanding;
    Outcome outcome = Outcome::unchanged;
    for (int reads = 1;; ++reads) {
        *wake = CancellationToken(); // a notice from here on wakes the next sleep
        outcome = outcomeOf(readValue(element), target);
        const std::chrono::milliseconds now = m_sleeper->now();
        if (outcome == Outcome::landed) {
            if (reads > 1)
                qCDebug(lcInjection, "Paste landed after %d read-backs", reads);
            break;
        }
        if (now >= deadline) {
            qCDebug(lcInjection, "Paste did not land as expected within %lld ms",
                    qlonglong(m_delays.pasteLanding.count()));
            break;
        }
        co_await m_sleeper->sleep(std::min(m_delays.afterPaste, deadline - now), *wake);
    }
    co_return outcome;
}

QCoro::Task<bool> DefaultTextInjectionService::readsAsBefore(AXElement element, const Target &target)
{
    const QString wanted = visibleText(*target.before);
    for (int check = 0;; ++check) {
        const std::optional<QString> now = readValue(element);
        if (now && visibleText(*now) == wanted)
            co_return true;
        if (check + 1 >= m_delays.pasteReadBackChecks)
            co_return false;
        co_await m_sleeper->sleep(m_delays.afterPaste);
    }
}

QCoro::Task<bool> DefaultTextInjectionService::undo(AXElement element, Target target, Step step)
{
    const std::optional<QString> now = readValue(element);
    if (!now || !target.before) {
        qCDebug(lcInjection, "Field cannot be read, the write cannot be undone");
        co_return false;
    }
    const QString &before = *target.before;
    if (visibleText(*now) == visibleText(before))
        co_return true;
    qsizetype location = -1;
    std::optional<AXRange> replaced;
    for (const qsizetype at : std::as_const(target.at))
        if ((replaced = replacedRange(before, at, target.selectionLength, *now))) {
            location = at;
            break;
        }
    if (!replaced) {
        // A paste that went where the toolkit's own caret was, not where the accessible
        // selection is: still its last change, so the application's undo takes it back.
        if ((step == Step::paste || step == Step::pasteWithSelectAll) && m_platform.keys &&
            misplacedPaste(before, target, *now)) {
            qCDebug(lcInjection, "Paste landed away from the selection, undoing it");
            if (postKeysToTarget(element, KeySynthesizer::keyZ) && co_await readsAsBefore(element, target)) {
                qCDebug(lcInjection, "Selection's text put back with the application's undo");
                co_return true;
            }
            qCDebug(lcInjection, "Could not put the selection's text back");
            co_return false;
        }
        // Not only this write changed the field: whatever else did is not ours to undo.
        qCDebug(lcInjection, "Field changed outside the selection, not undoing");
        co_return false;
    }
    QString original = before.mid(location, target.selectionLength);
    if (target.webContent)
        original.removeIf(isArtefact); // written back, they would become real characters

    bool undone = false;
    if (ax::setAttribute(element, ax::SelectedTextRange, *replaced) == AXError::success &&
        ax::setAttribute(element, ax::SelectedText, original) == AXError::success)
        undone = co_await readsAsBefore(element, target);
    if (undone) {
        qCDebug(lcInjection, "Selection's text put back");
    } else if ((step == Step::paste || step == Step::pasteWithSelectAll) && m_platform.keys &&
               readValue(element) == now) {
        // The field still holds what the paste left, so the paste is its last change.
        if (postKeysToTarget(element, KeySynthesizer::keyZ))
            undone = co_await readsAsBefore(element, target);
        if (undone)
            qCDebug(lcInjection, "Selection's text put back with the application's undo");
    }
    if (!undone) {
        qCDebug(lcInjection, "Could not put the selection's text back");
        co_return false;
    }
    // The selection as the user made it.
    if (const auto restored = readValue(element))
        if (const auto at = replacedRange(before, location, target.selectionLength, *restored))
            ax::setAttribute(element, ax::SelectedTextRange, *at);
    co_return true;
}

bool DefaultTextInjectionService::selectAllReplace(const AXElement &element, const QString &text)
{
    const auto value = readValue(element);
    if (!value)
        return false;
    const AXRange all{0, value->size()}; // UTF-16 units
    if (ax::setAttribute(element, ax::SelectedTextRange, all) != AXError::success)
        return false;
    return ax::setAttribute(element, ax::SelectedText, text) == AXError::success;
}

// A browser's editor may turn a plain space next to what it inserted into a no-break one (to
// keep it visible while the edit was under way): the spaces are written back, one by one,
// through the interface, and the field read again. Where they do not come back plain, the
// write is not exact.
QCoro::Task<bool> DefaultTextInjectionService::mendSwappedSpaces(AXElement element, Target target)
{
    const std::optional<QString> now = readValue(element);
    const auto swapped = now ? landedWithSwappedSpaces(*now, target) : std::nullopt;
    if (!swapped || swapped->isEmpty())
        co_return false;
    qCDebug(lcInjection, "Space next to the suggestion became a no-break space, writing it back");
    AXValue caret;
    const bool hadCaret = ax::copyAttribute(element, ax::SelectedTextRange, &caret) == AXError::success;
    for (const qsizetype at : *swapped)
        if (ax::setAttribute(element, ax::SelectedTextRange, AXRange{at, 1}) != AXError::success ||
            ax::setAttribute(element, ax::SelectedText, QStringLiteral(" ")) != AXError::success)
            break;
    Outcome outcome = Outcome::changedOtherwise;
    for (int check = 0; check < m_delays.pasteReadBackChecks; ++check) {
        if (check)
            co_await m_sleeper->sleep(m_delays.afterPaste);
        const std::optional<QString> after = readValue(element);
        if (after && (outcome = outcomeOf(after, target)) == Outcome::landed)
            break;
    }
    if (outcome == Outcome::landed && hadCaret && valueAs<AXRange>(caret))
        ax::setAttribute(element, ax::SelectedTextRange, *valueAs<AXRange>(caret));
    if (outcome != Outcome::landed)
        qCDebug(lcInjection, "The browser keeps a no-break space there, the write is not exact");
    co_return outcome == Outcome::landed;
}

// Keys go wherever the keyboard focus is: only when that is the target, asked of the window
// system and of the application at this moment (a person may have moved to another document
// of the same application, or another application, since the field was focused).
bool DefaultTextInjectionService::keysReachTarget(const AXElement &element)
{
    qint64 pid = 0;
    const bool ours = ax::getPid(element, &pid) == AXError::success && m_platform.keys &&
                      m_platform.keys->keyboardFocusProcess() == std::optional<qint64>(pid);
    AXValue focused;
    const bool proven = ours && ax::copyAttribute(element, ax::Focused, &focused) == AXError::success &&
                        valueAs<bool>(focused) && *valueAs<bool>(focused);
    if (!proven) {
        qCDebug(lcInjection, "Keyboard focus is not on the field, no key sent");
        m_keysWithheld = true;
    }
    return proven;
}

bool DefaultTextInjectionService::postKeysToTarget(const AXElement &element, quint16 key)
{
    return keysReachTarget(element) && m_platform.keys->postKeystroke(key, KeySynthesizer::commandModifier);
}

QCoro::Task<bool> DefaultTextInjectionService::postPasteKeys(AXElement element, bool selectAll)
{
    bool posted;
    if (selectAll) {
        const bool a = postKeysToTarget(element, KeySynthesizer::keyA);
        co_await m_sleeper->sleep(m_delays.betweenSelectAllAndPaste);
        const bool v = a && postKeysToTarget(element, KeySynthesizer::keyV);
        posted = a && v;
    } else {
        posted = postKeysToTarget(element, KeySynthesizer::keyV);
    }
    co_await m_sleeper->sleep(m_delays.afterPaste);
    co_return posted;
}

QCoro::Task<> DefaultTextInjectionService::restoreClipboardLater(quint64 ticket, std::chrono::milliseconds delay,
                                                                 Sleeper *sleeper)
{
    co_await sleeper->sleep(delay);
    ClipboardRestores::shared().run(ticket);
}

} // namespace qw