#pragma once

#include "TextInjectionService.h"

namespace qw {

// The accessibility write strategy: the text set through the toolkit's interface (its selected
// text, its value, or its whole text selected and replaced), then read back; and the same
// interface used to put back what a write left where it should not have.
class AccessibleTextWrite {
public:
    using Target = DefaultTextInjectionService::Target;
    using Outcome = DefaultTextInjectionService::Outcome;
    enum class Kind { selectedText, value, selectAllReplace };
    struct Result {
        Outcome outcome;
        AXError status;
    };

    AccessibleTextWrite(TextInjectionDelays delays, Sleeper *sleeper) : m_delays(delays), m_sleeper(sleeper) {}

    QCoro::Task<Result> write(Kind kind, AXElement element, QString text, Target target);
    // The field's whole text, asked again while it does not answer (answerBound at most);
    // unset when it still does not, or cannot be read.
    QCoro::Task<std::optional<QString>> readAnswered(AXElement element);
    // How the field reads now, asked so.
    QCoro::Task<Outcome> readOnceAnswered(AXElement element, Target target);
    // Reads the field back until it holds the suggestion where the selection was, a few times apart.
    QCoro::Task<Outcome> settle(AXElement element, Target target);
    // Whether the field reads as before the write, a few times apart.
    QCoro::Task<bool> readsAsBefore(AXElement element, Target target);
    // Plain spaces a browser's editor turned into no-break ones beside the suggestion, written
    // back; whether the field then reads exactly as expected.
    QCoro::Task<bool> mendSwappedSpaces(AXElement element, Target target);
    // `original` written over `replaced`; whether the field then reads as before.
    QCoro::Task<bool> putBack(AXElement element, Target target, AXRange replaced, QString original);
    static bool selectAllReplace(const AXElement &element, const QString &text);

private:
    TextInjectionDelays m_delays;
    Sleeper *m_sleeper;
};

} // namespace qw
