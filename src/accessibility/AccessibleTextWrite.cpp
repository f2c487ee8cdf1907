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
    if (status != AXError::success && status != AXError::notResponding) {
        // Refused: the field should read as before, which is read back all the same.
        co_return Result{co_await readOnceAnswered(element, target), status};
    }
    // A write the application did not answer may still be done when it gets to it.
    co_return Result{co_await settle(element, target), status};
}

QCoro::Task<std::optional<QString>> AccessibleTextWrite::readAnswered(AXElement element)
{
    for (const std::chrono::milliseconds since = m_sleeper->now();;) {
        AXError status = AXError::success;
        std::optional<QString> now = readValue(element, &status);
        if (now || status != AXError::notResponding || m_sleeper->now() - since >= m_delays.answerBound)
            co_return now;
        co_await m_sleeper->sleep(m_delays.answerRetry);
    }
}

QCoro::Task<AccessibleTextWrite::Outcome> AccessibleTextWrite::readOnceAnswered(AXElement element, Target target)
{
    co_return DefaultTextInjectionService::outcomeOf(co_await readAnswered(element), target);
}

QCoro::Task<bool> AccessibleTextWrite::putBack(AXElement element, Target target, AXRange replaced, QString original)
{
    if (ax::setAttribute(element, ax::SelectedTextRange, replaced) != AXError::success ||
        ax::setAttribute(element, ax::SelectedText, original) != AXError::success)
        co_return false;
    co_return co_await readsAsBefore(element, target);
}

// Reads the field back until it holds the text where the selection was, a few times apart; a
// field that does not answer is waited for within the bound.
QCoro::Task<AccessibleTextWrite::Outcome> AccessibleTextWrite::settle(AXElement element, Target target)
{
    Outcome outcome = Outcome::unchanged;
    for (int check = 0; check < m_delays.pasteReadBackChecks; ++check) {
        outcome = co_await readOnceAnswered(element, target);
        if (outcome == Outcome::landed || outcome == Outcome::unanswered || check + 1 == m_delays.pasteReadBackChecks)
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
        const std::optional<QString> now = co_await readAnswered(element);
        if (now && DefaultTextInjectionService::visibleText(*now) == wanted)
            co_return true;
        if (!now || check + 1 >= m_delays.pasteReadBackChecks)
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
        if ((outcome = co_await readOnceAnswered(element, target)) == Outcome::landed || outcome == Outcome::unanswered)
            break;
    }
    if (outcome == Outcome::landed && hadCaret && valueAs<AXRange>(caret))
        ax::setAttribute(element, ax::SelectedTextRange, *valueAs<AXRange>(caret));
    if (outcome != Outcome::landed)
        qCDebug(lcInjection, "The browser keeps a no-break space there, the write is not exact");
    co_return outcome == Outcome::landed;
}

} // namespace qw
