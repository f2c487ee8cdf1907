#include "AccessibleTextWrite.h"

#include "InjectionText.h"
#include "core/Logging.h"

Q_DECLARE_LOGGING_CATEGORY(lcInjection)

namespace qw {

using injection::readValue;

QCoro::Task<AccessibleTextWrite::Result> AccessibleTextWrite::write(Kind kind, AXElement element, QString text,
                                                                    Target target)
{
    AXError status;
    if (kind == Kind::selectAllReplace)
        status = selectAllReplace(element, text) ? AXError::success : AXError::cannotComplete;
    else
        status = ax::setAttribute(element, kind == Kind::value ? ax::Value : ax::SelectedText, text);
    if (!target.before) {
        // Unreadable: the selected-text write itself is bounded by the selection.
        co_return Result{status == AXError::success ? Outcome::landed : Outcome::unchanged, status};
    }
    if (status != AXError::success) {
        const std::optional<QString> after = readValue(element);
        const bool unchanged = after && DefaultTextInjectionService::visibleText(*after) ==
                                            DefaultTextInjectionService::visibleText(*target.before);
        co_return Result{unchanged ? Outcome::unchanged : Outcome::changedOtherwise, status};
    }
    co_return Result{co_await settle(element, target), status};
}

QCoro::Task<bool> AccessibleTextWrite::putBack(AXElement element, Target target, AXRange replaced, QString original)
{
    if (ax::setAttribute(element, ax::SelectedTextRange, replaced) != AXError::success ||
        ax::setAttribute(element, ax::SelectedText, original) != AXError::success)
        co_return false;
    co_return co_await readsAsBefore(element, target);
}

// Reads the field back until it holds the text where the selection was, a few times apart.
QCoro::Task<AccessibleTextWrite::Outcome> AccessibleTextWrite::settle(AXElement element, Target target)
{
    Outcome outcome = Outcome::unchanged;
    for (int check = 0; check < m_delays.pasteReadBackChecks; ++check) {
        outcome = DefaultTextInjectionService::outcomeOf(readValue(element), target);
        if (outcome == Outcome::landed || check + 1 == m_delays.pasteReadBackChecks)
            break;
        co_await m_sleeper->sleep(m_delays.afterPaste);
    }
    co_return outcome;
}

// Whether the field reads as before, a few times apart.
QCoro::Task<bool> AccessibleTextWrite::readsAsBefore(AXElement element, Target target)
{
    const QString wanted = DefaultTextInjectionService::visibleText(*target.before);
    for (int check = 0;; ++check) {
        const std::optional<QString> now = readValue(element);
        if (now && DefaultTextInjectionService::visibleText(*now) == wanted)
            co_return true;
        if (check + 1 >= m_delays.pasteReadBackChecks)
            co_return false;
        co_await m_sleeper->sleep(m_delays.afterPaste);
    }
}

bool AccessibleTextWrite::selectAllReplace(const AXElement &element, const QString &text)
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
QCoro::Task<bool> AccessibleTextWrite::mendSwappedSpaces(AXElement element, Target target)
{
    const std::optional<QString> now = readValue(element);
    const auto swapped = now ? DefaultTextInjectionService::landedWithSwappedSpaces(*now, target) : std::nullopt;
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
        if (after && (outcome = DefaultTextInjectionService::outcomeOf(after, target)) == Outcome::landed)
            break;
    }
    if (outcome == Outcome::landed && hadCaret && valueAs<AXRange>(caret))
        ax::setAttribute(element, ax::SelectedTextRange, *valueAs<AXRange>(caret));
    if (outcome != Outcome::landed)
        qCDebug(lcInjection, "The browser keeps a no-break space there, the write is not exact");
    co_return outcome == Outcome::landed;
}

} // namespace qw
