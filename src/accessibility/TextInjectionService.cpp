#include "TextInjectionService.h"

#include "AccessibleTextWrite.h"
#include "PasteInjection.h"
#include "SafeElement.h"
#include "AccessibilityError.h"
#include "InjectionText.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QCoreApplication>

QW_LOGGING_CATEGORY(lcInjection, "TextInjectionService")

namespace qw {

using W = SafeElement;
using injection::isArtefact;

using injection::readValue;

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

InjectionRefused InjectionRefused::notAnswering()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The application did not answer, so nothing was replaced. "
                                                        "Try again once it responds."));
}

InjectionRefused InjectionRefused::modifierHeld()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "A key held down (such as Shift or Alt) stayed on, so "
                                                        "nothing was replaced. Let go of it and try again."));
}

InjectionRefused InjectionRefused::notOneUndoStep()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The text could not be pasted here, and the application "
                                                        "would take it in two steps to undo, so nothing was "
                                                        "replaced."));
}

InjectionRefused InjectionRefused::cannotReadBack()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The field's text cannot be read, so a replacement could "
                                                        "not be checked and nothing was replaced."));
}

InjectionNotVerified InjectionNotVerified::unanswered()
{
    return InjectionNotVerified(QCoreApplication::translate("TextInjectionService",
                                                            "The application stopped answering after the text was "
                                                            "sent, so it is not known whether it was replaced. "
                                                            "Check the text before trying again."));
}

InjectionNotVerified InjectionNotVerified::notTakenBack()
{
    return InjectionNotVerified(QCoreApplication::translate("TextInjectionService",
                                                            "The application did not take the text exactly, and "
                                                            "what it took could not be taken back. Check the "
                                                            "text; its Undo may give it back."));
}

InjectionRefused InjectionRefused::noAccessibleWrite()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "This application does not let QuillderWaven write into "
                                                        "its fields in a Wayland session, so nothing was replaced."));
}

InjectionRefused InjectionRefused::keysRefused()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The desktop did not allow QuillderWaven to paste with the "
                                                        "keyboard, so nothing was replaced. Choose Agree & Update "
                                                        "again to be asked again."));
}

InjectionRefused InjectionRefused::keysUnavailable()
{
    return InjectionRefused(QCoreApplication::translate("TextInjectionService",
                                                        "The desktop could not let QuillderWaven paste with the "
                                                        "keyboard, so nothing was replaced."));
}

QString InjectionRefused::keysAskedNotice()
{
    return QCoreApplication::translate("TextInjectionService",
                                       "This application takes the suggestion only as a paste (Ctrl+V). Your "
                                       "desktop now asks whether QuillderWaven may use the keyboard: allow it to "
                                       "replace the text.");
}

// --- service -----------------------------------------------------------------------------

DefaultTextInjectionService::DefaultTextInjectionService(std::unique_ptr<FocusedElementProvider> provider,
                                                         Platform platform, TextInjectionDelays delays)
    : m_provider(provider ? std::move(provider)
                          : std::make_unique<DefaultFocusedElementProvider>(platform.workspace.get())),
      m_platform(std::move(platform)), m_delays(delays),
      m_sleeper(m_platform.sleeper ? m_platform.sleeper : &RealSleeper::shared()),
      m_paste(std::make_unique<PasteInjection>(m_platform, m_delays, m_sleeper)),
      m_write(std::make_unique<AccessibleTextWrite>(m_delays, m_sleeper))
{}

DefaultTextInjectionService::~DefaultTextInjectionService() = default;

void DefaultTextInjectionService::setNoticeHandler(std::function<void(const QString &)> handler)
{
    m_paste->setNoticeHandler(std::move(handler));
}

void DefaultTextInjectionService::succeeded(const QString &line)
{
    m_lastStep = line;
    qCDebug(lcInjection, "%s", qPrintable(line));
}

QCoro::Task<> DefaultTextInjectionService::injectText(QString text, std::optional<ElementInfo> info)
{
    m_lastStep.clear();
    m_skippedForUndo = false;
    qCDebug(lcInjection, "Starting text injection, text length: %ld", long(graphemeCount(text)));
    if (!info || !info->element) {
        qCDebug(lcInjection, "No element from detection to write into");
        throw AccessibilityError(AccessibilityError::failedToGetFocusedElement);
    }
    const AXElement element = info->element;
    // A busy or stopped application is waited for, within a bound, before anything is judged
    // of it: its silence is not a change.
    if (!co_await answers(element)) {
        qCDebug(lcInjection, "Application does not answer, nothing written");
        throw InjectionRefused::notAnswering();
    }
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
    Workspace *ws = m_platform.workspace.get();
    m_nativeTarget = ws && ws->isNativeClient(pid) ? pid : 0;
    m_nativeWithheld = false;
    // A native Wayland client takes keys only through the desktop's portal: pasted there only
    // where the accessible write fails.
    m_nativePaste = m_nativeTarget && m_platform.keys && m_platform.keys->reachesNativeClients();
    const bool browser =
        !m_nativeTarget && (m_treatAsBrowser || W::isBrowser(info->applicationId) || quirks.pasteFirst);

    co_await activate(pid);
    co_await focus(element);

    // Read now, not from the monitor's last pass: the user may have typed over the selection,
    // moved it or let it collapse since it was detected. A field that does not answer is asked
    // again, within the bound.
    std::optional<QString> value, now;
    std::optional<AXRange> range;
    AXError rangeStatus = AXError::success, selectedStatus = AXError::success;
    for (const std::chrono::milliseconds since = m_sleeper->now();;) {
        AXError valueStatus = AXError::success;
        value = readValue(element, &valueStatus);
        AXValue rangeValue;
        rangeStatus = ax::copyAttribute(element, ax::SelectedTextRange, &rangeValue);
        range = std::nullopt;
        if (rangeStatus == AXError::success)
            if (const AXRange *r = valueAs<AXRange>(rangeValue))
                range = *r;
        AXValue selectedValue;
        selectedStatus = selection ? ax::copyAttribute(element, ax::SelectedText, &selectedValue) : AXError::success;
        now = selection && selectedStatus == AXError::success && valueAs<QString>(selectedValue)
                  ? std::optional<QString>(*valueAs<QString>(selectedValue))
                  : std::nullopt;
        const bool silent = valueStatus == AXError::notResponding || rangeStatus == AXError::notResponding ||
                            selectedStatus == AXError::notResponding;
        if (!silent)
            break;
        if (m_sleeper->now() - since >= m_delays.answerBound) {
            qCDebug(lcInjection, "Field does not answer, nothing written");
            throw InjectionRefused::notAnswering();
        }
        co_await m_sleeper->sleep(m_delays.answerRetry);
    }
    if (selection) {
        // A read that failed tells nothing of a change.
        if (selectedStatus != AXError::success || (info->selectionRange && rangeStatus != AXError::success)) {
            qCDebug(lcInjection, "Selection cannot be read (status %d, range status %d), nothing written",
                    axErrorCode(selectedStatus), axErrorCode(rangeStatus));
            throw InjectionRefused::cannotReadBack();
        }
        const bool sameRange = !info->selectionRange || (range && *range == *info->selectionRange);
        if (!now || *now != info->text || !sameRange) {
            qCDebug(lcInjection,
                    "Selection changed since detection, nothing written (selected text %s, status %d; range %s, "
                    "status %d)",
                    !now                 ? "unread"
                    : *now == info->text ? "same"
                                         : "other",
                    axErrorCode(selectedStatus),
                    !range      ? "unread"
                    : sameRange ? "same"
                                : "other",
                    axErrorCode(rangeStatus));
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
    // No write counts unless read back.
    if (!value) {
        qCDebug(lcInjection, "Field text cannot be read, nothing written");
        throw InjectionRefused::cannotReadBack();
    }
    Target target = targetFor(value, range, info->text, text);
    target.webContent = browser || W::isInWebArea(element);
    if (selection && range && target.webContent)
        std::tie(target, text) = co_await widened(element, target, info->text, text, *range);
    m_paste->reset();
    switch (co_await runStrategy(element, text, target, selection, browser, quirks)) {
    case Written::yes: break;
    case Written::stands:
        qCDebug(lcInjection, "Write stands as the field took it");
        throw InjectionNotVerified::notTakenBack();
    case Written::unknown:
        qCDebug(lcInjection, "Field did not answer after the write, its result is not known");
        throw InjectionNotVerified::unanswered();
    case Written::undone: throw InjectionRefused::notExact();
    case Written::nothing:
        if (m_nativeWithheld) {
            qCDebug(lcInjection, "Native field not focused in the active window, nothing written");
            throw InjectionRefused::keyboardElsewhere();
        }
        if (m_paste->modifierHeld()) {
            qCDebug(lcInjection, "A modifier stayed on and no one-step accessible write, nothing written");
            throw InjectionRefused::modifierHeld();
        }
        if (m_paste->keysWithheld()) {
            qCDebug(lcInjection, "Keyboard focus elsewhere and no accessible write, nothing written");
            throw InjectionRefused::keyboardElsewhere();
        }
        if (m_skippedForUndo) {
            qCDebug(lcInjection, "No paste, and the accessible write takes two undo steps, nothing written");
            throw InjectionRefused::notOneUndoStep();
        }
        if (m_nativeTarget) {
            qCDebug(lcInjection, "Native field takes no accessible write, nothing written");
            throw InjectionRefused::noAccessibleWrite();
        }
        throw AccessibilityError(AccessibilityError::failedToInjectText);
    }
    qCDebug(lcInjection, "Text injection completed successfully");
}

QCoro::Task<bool> DefaultTextInjectionService::answers(AXElement element)
{
    for (const std::chrono::milliseconds since = m_sleeper->now();;) {
        // A call the application itself answers (its role is kept on this side).
        AXValue selected;
        const AXError status = ax::copyAttribute(element, ax::HasSelectedText, &selected);
        if (status != AXError::notResponding)
            co_return true; // answered, or gone (told by the checks that follow)
        if (m_sleeper->now() - since >= m_delays.answerBound)
            co_return false;
        co_await m_sleeper->sleep(m_delays.answerRetry);
    }
}

QCoro::Task<std::pair<DefaultTextInjectionService::Target, QString>>
DefaultTextInjectionService::widened(AXElement element, Target target, QString selection, QString text, AXRange range)
{
    const auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0); };
    const qsizetype start = range.location, end = range.location + range.length;
    const QString before = target.before.value_or(QString());
    if (!target.before || target.at.size() != 1 || selection.isEmpty() || selection.front().isSpace() ||
        selection.back().isSpace() || text.isEmpty() || text.back().isSpace() || start <= 0 ||
        end + 1 >= before.size() || !isSpace(before.at(start - 1)) || before.at(end) != QLatin1Char(' ') ||
        isSpace(before.at(end + 1)))
        co_return std::pair{target, text};
    // Within one run of text the editor puts the spaces right again once it has inserted; at the
    // edge of an element (a bold word) it does not.
    AXValue edges;
    if (ax::copyParameterizedAttribute(element, ax::FormatChangesAtEdges, range, &edges) != AXError::success ||
        !valueAs<bool>(edges) || !*valueAs<bool>(edges))
        co_return std::pair{target, text};
    const AXRange wide{start, range.length + 1};
    // A browser moves its selection when its page gets to it: read back a few times.
    const auto selects = [&](const AXRange &wanted) {
        AXValue after;
        return ax::copyAttribute(element, ax::SelectedTextRange, &after) == AXError::success &&
               valueAs<AXRange>(after) && *valueAs<AXRange>(after) == wanted;
    };
    bool moved = ax::setAttribute(element, ax::SelectedTextRange, wide) == AXError::success;
    for (int check = 0; moved && !selects(wide); ++check) {
        if (check == m_delays.pasteReadBackChecks) {
            moved = false;
            break;
        }
        co_await m_sleeper->sleep(m_delays.afterPaste);
    }
    const QString wideText = text + QLatin1Char(' ');
    Target widenedTarget = targetFor(target.before, wide, selection + QLatin1Char(' '), wideText);
    widenedTarget.webContent = target.webContent;
    // What the field should read as does not change.
    if (!moved || widenedTarget.expected != target.expected) {
        // Left as the user made it.
        ax::setAttribute(element, ax::SelectedTextRange, range);
        co_return std::pair{target, text};
    }
    qCDebug(lcInjection, "Selection widened over the space after it");
    co_return std::pair{widenedTarget, wideText};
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
                                                                                           ToolkitQuirks quirks)
{
    struct Entry {
        Step step;
        const char *landed;
        const char *fallback; // logged with the status when the step did not write
    };
    // Pasted over first where that is one undo step and the accessible write two; in a native
    // Wayland client only where the desktop's keys come without asking the user (no dialog for
    // a write the accessibility interface can make).
    const bool keysUnasked = !m_nativeTarget || (m_nativePaste && !m_platform.keys->asksBeforeKeys(m_nativeTarget));
    const bool pasteForOneUndo = !browser && quirks.pasteUndoesAsOne && keysUnasked;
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
    // One undo step for every write: the accessible replacement of a selection only where it
    // is one, else the whole text set where that is one. In a native Wayland client without
    // the desktop's keys the accessible write, in two steps where its toolkit makes two, is the
    // only one there is.
    if (selection && !quirks.accessibleReplaceUndoesAsOne && !m_nativeTarget) {
        std::erase_if(entries, [](const Entry &e) { return e.step == Step::selectedTextAttribute; });
        if (quirks.wholeTextWriteUndoesAsOne)
            entries.push_back({Step::wholeText, "Replaced selected text via the field's whole text", nullptr});
        else
            m_skippedForUndo = true;
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        if (i > 0) {
            // Read at the moment of the next write: the step before may have landed after all,
            // or the user moved on.
            const Entry &before = entries[i - 1];
            Outcome late = co_await m_write->readOnceAnswered(element, target);
            if (late == Outcome::unanswered) {
                qCDebug(lcInjection, "Field does not answer any more, writing nothing more");
                co_return Written::unknown;
            }
            if (late == Outcome::changedOtherwise && co_await m_write->mendSwappedSpaces(element, target))
                late = Outcome::landed;
            if (late == Outcome::landed) {
                succeeded(QString::fromLatin1(before.landed));
                co_return Written::yes;
            }
            if (late == Outcome::changedOtherwise) {
                qCDebug(lcInjection, "Field changed other than expected, writing nothing more");
                co_return co_await undo(element, target, before.step);
            }
            if (selection && !selectionStands(element, target)) {
                qCDebug(lcInjection, "Selection moved before the next step, nothing more written");
                throw InjectionRefused::selectionChanged();
            }
        }
        StepResult result = co_await runStep(entry.step, element, text, target);
        if (result.outcome == Outcome::changedOtherwise && co_await m_write->mendSwappedSpaces(element, target))
            result.outcome = Outcome::landed;
        if (result.outcome == Outcome::landed) {
            succeeded(QString::fromLatin1(entry.landed));
            co_return Written::yes;
        }
        if (result.outcome == Outcome::unanswered) {
            // Sent, and the field says nothing of it: any further write could meet it there.
            qCDebug(lcInjection, "Field did not answer after the write, writing nothing more");
            co_return Written::unknown;
        }
        if (result.outcome == Outcome::changedOtherwise) {
            // Any further write could land outside the selection; what this one left goes.
            qCDebug(lcInjection, "Field changed other than expected, writing nothing more");
            co_return co_await undo(element, target, entry.step);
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
        if (m_nativeTarget && !m_nativePaste)
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete}; // no key reaches it
        // A paste is blind: only where the text can be read back to see where it went.
        if (!target.before) {
            qCDebug(lcInjection, "Field text cannot be read, not pasting");
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        }
        if (step == Step::paste && !m_paste->aimed(element, target)) {
            qCDebug(lcInjection, "Paste would land away from the selection, not pasting");
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        }
        const std::optional<Outcome> outcome =
            co_await m_paste->paste(element, text, target, step == Step::pasteWithSelectAll);
        if (!outcome)
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        co_return StepResult{*outcome, AXError::success};
    }
    if (step == Step::wholeText) {
        // Only one place the selection can be, and a text of one format that the write keeps.
        if (target.expected.size() != 1 || !W::isTrue(element, ax::UniformFormat)) {
            qCDebug(lcInjection, "Field's text has more than one format, not setting it whole");
            m_skippedForUndo = true;
            co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
        }
        const AccessibleTextWrite::Result result =
            co_await m_write->write(AccessibleTextWrite::Kind::value, element, target.expected.first(), target);
        co_return StepResult{result.outcome, result.status};
    }

    if (m_nativeTarget && !nativeTargetHolds(element)) {
        m_nativeWithheld = true;
        co_return StepResult{Outcome::unchanged, AXError::cannotComplete};
    }
    const auto kind = step == Step::selectAllReplace ? AccessibleTextWrite::Kind::selectAllReplace
                      : step == Step::valueAttribute ? AccessibleTextWrite::Kind::value
                                                     : AccessibleTextWrite::Kind::selectedText;
    const AccessibleTextWrite::Result result = co_await m_write->write(kind, element, text, target);
    co_return StepResult{result.outcome, result.status};
}

bool DefaultTextInjectionService::nativeTargetHolds(const AXElement &element) const
{
    qint64 pid = 0;
    return ax::getPid(element, &pid) == AXError::success && pid == m_nativeTarget && W::isTrue(element, ax::Focused) &&
           W::isTrue(element, ax::InActiveWindow) &&
           (!m_platform.ax || m_platform.ax->activeApplicationPid() == m_nativeTarget);
}

bool DefaultTextInjectionService::selectionStands(const AXElement &element, const Target &target)
{
    AXValue r;
    if (ax::copyAttribute(element, ax::SelectedTextRange, &r) != AXError::success)
        return false;
    const AXRange *range = valueAs<AXRange>(r);
    return range && range->length > 0 && range->length == target.selectionLength && target.at.contains(range->location);
}

QCoro::Task<DefaultTextInjectionService::Written> DefaultTextInjectionService::undo(AXElement element, Target target,
                                                                                    Step step)
{
    const std::optional<QString> now = co_await m_write->readAnswered(element);
    if (!now || !target.before) {
        qCDebug(lcInjection, "Field cannot be read, the write cannot be undone");
        co_return Written::unknown;
    }
    const QString &before = *target.before;
    if (visibleText(*now) == visibleText(before))
        co_return Written::undone;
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
            if (m_paste->postUndo(element) && co_await m_write->readsAsBefore(element, target)) {
                qCDebug(lcInjection, "Selection's text put back with the application's undo");
                co_return Written::undone;
            }
            qCDebug(lcInjection, "Could not put the selection's text back");
            co_return Written::stands;
        }
        // Not only this write changed the field: whatever else did is not ours to undo.
        qCDebug(lcInjection, "Field changed outside the selection, not undoing");
        co_return Written::stands;
    }
    QString original = before.mid(location, target.selectionLength);
    if (target.webContent)
        original.removeIf(isArtefact); // written back, they would become real characters

    bool undone = co_await m_write->putBack(element, target, *replaced, original);
    if (undone) {
        qCDebug(lcInjection, "Selection's text put back");
    } else if ((step == Step::paste || step == Step::pasteWithSelectAll) && m_platform.keys &&
               readValue(element) == now) {
        // The field still holds what the paste left, so the paste is its last change.
        if (m_paste->postUndo(element))
            undone = co_await m_write->readsAsBefore(element, target);
        if (undone)
            qCDebug(lcInjection, "Selection's text put back with the application's undo");
    }
    if (!undone) {
        qCDebug(lcInjection, "Could not put the selection's text back");
        co_return Written::stands;
    }
    // The selection as the user made it.
    if (const auto restored = readValue(element))
        if (const auto at = replacedRange(before, location, target.selectionLength, *restored))
            ax::setAttribute(element, ax::SelectedTextRange, *at);
    co_return Written::undone;
}

} // namespace qw