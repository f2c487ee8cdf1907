#pragma once

#include "AXElementID.h"
#include "platform/Platform.h"

#include <QCoroTask>
#include <QSet>
#include <chrono>
#include <memory>
#include <optional>

namespace qw {

// Finds the focused element of the active application, with the extra searches browsers
// need. Applications of this very process are never looked into.
class FocusedElementLookup {
public:
    static constexpr int attempts = 3;
    static constexpr std::chrono::milliseconds retryDelay{100};
    static constexpr std::chrono::milliseconds timeLimit{2000};
    static constexpr int webAreaDepth = 15;
    static constexpr int windowSearchDepth = 20;
    static constexpr int webInputDepth = 25;

    // Null arguments take the shared platform's.
    explicit FocusedElementLookup(Workspace *workspace = nullptr, Sleeper *sleeper = nullptr);
    FocusedElementLookup(const FocusedElementLookup &) = delete;
    FocusedElementLookup &operator=(const FocusedElementLookup &) = delete;

    // Up to three attempts 0.1 s apart; throws AccessibilityError(timeout) when more than 2 s
    // have passed before an attempt. `front`: the active application the caller found at
    // `frontTakenAt` (the sleeper's clock), taken by the first attempt instead of asking the
    // window system again, and counted from then on; later attempts ask.
    QCoro::Task<AXElement> getFocusedElementWithRetry(std::optional<RunningApplication> front = std::nullopt,
                                                      std::chrono::milliseconds frontTakenAt = {});
    // Attempts 2 and 3 of the above, each after its wait, counted from `start`: for a caller
    // that made the first attempt itself and found nothing.
    QCoro::Task<AXElement> retryFocusedElement(std::chrono::milliseconds start);
    AXElement getFocusedElement(const std::optional<RunningApplication> &front = std::nullopt);
    // Whether the last attempt found nothing where another would find nothing either until an
    // event says otherwise: no application in front, one of this process, or one the
    // accessibility layer knows is not on it (it hears applications join), or one that stopped
    // answering. No retry follows.
    bool missIsFinal() const { return m_missIsFinal; }
    AXElement findWebArea(const AXElement &window);
    AXElement findDescendantWithRole(const AXElement &element, const QString &role, int maxDepth, int depth);
    AXElement searchForTextElement(const AXElement &element, int depth, int maxDepth, const QSet<AXElementID> &path);

    static bool isOwnProcess(qint64 pid);

private:
    Workspace *workspace() const;
    Sleeper &sleeper() const;
    Workspace *m_workspace;
    Sleeper *m_sleeper;
    bool m_missIsFinal = false;
    // A retry still waiting when its owner goes ends without touching it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qw
