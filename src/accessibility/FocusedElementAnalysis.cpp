// The monitor's examination of the focused element, one pass at a time: a sequence of named
// reads, each telling the pass decision what it found and asking what to read next.
#include "AccessibilityError.h"
#include "AccessibilityManager.h"
#include "SafeElement.h"
#include "analytics/Analytics.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <algorithm>
#include <limits>

QW_LOGGING_CATEGORY(lcAnalysis, "AccessibilityManagerImpl")

namespace qw {

using W = SafeElement;
using Read = PassDecision::Read;

QCoro::Task<> AccessibilityManagerImpl::analyzeFocusedElement(CancellationToken token)
{
    PassRun run;
    if (!beginPass(run))
        co_await retryPass(std::move(run), token);
}

// The front application, the decision before the lookup and the lookup's first attempt: true
// when the pass concluded, false when the lookup found nothing and is tried again after a wait.
bool AccessibilityManagerImpl::beginPass(PassRun &run)
{
    if (!readFront(run) || standsBeforeLookup(run))
        return true;
    // The notices before the lookup, of the last pass's element's application: one that comes
    // while the lookup waits for a reply (a focus move: a tab switched back to) may be newer
    // than the element it finds, and must bring a pass that looks again, not count as seen.
    run.known = m_lastUnselected ? m_lastUnselected->element : m_lastAnalysed ? m_lastAnalysed->element : AXElement();
    run.noticesBefore = run.known ? noticesOf(run.known) : std::nullopt;
    const AXElement element = m_lookup.getFocusedElement(run.front);
    if (!element)
        return false;
    examineElement(run, element);
    return true;
}

QCoro::Task<> AccessibilityManagerImpl::retryPass(PassRun run, CancellationToken token)
{
    QPointer self(this);
    AXElement element;
    try {
        element = co_await m_lookup.retryFocusedElement(run.front ? run.frontTakenAt : m_sleeper->now());
    } catch (const Error &e) {
        // The menu opened while the lookup waited: what it stands on is not this pass's to clear.
        if (!self || !stillWanted(token) || m_isInteractionActive)
            co_return;
        qCDebug(lcAnalysis, "Error analyzing text field: %s", qPrintable(e.description()));
        clearElementInfo();
        co_return;
    }
    if (!self || !stillWanted(token) || m_isInteractionActive)
        co_return;
    examineElement(run, element);
}

bool AccessibilityManagerImpl::stillWanted(const CancellationToken &token) const
{
    return !token.isCancelled() && m_monitoringState == MonitoringState::enabled;
}

// Our own windows are never read (a synchronous accessibility call to ourselves would block),
// nor a target: the field published for another application goes (its button would float
// over ours), and its selection is found again when the user returns there. False: the pass
// concluded.
bool AccessibilityManagerImpl::readFront(PassRun &run)
{
    run.frontTakenAt = m_sleeper->now();
    Workspace *ws = m_platform.workspace.get();
    if (!ws)
        return true;
    run.front = ws->activeApplication(); // kept by the workspace until the window system says it changed
    m_watchedPid = run.front ? run.front->processIdentifier : 0;
    if (isFrontNotVisible(run.front)) {
        if (m_monitoringState != MonitoringState::frontNotVisible)
            qCDebug(lcAnalysis, "The application in front is a native Wayland client whose window cannot be placed");
        setMonitoringState(MonitoringState::frontNotVisible);
        listenToCaretOf({});
        if (m_elementInfo)
            clearElementInfo();
        setApplicationInfo(ApplicationInfo{run.front->localizedName, run.front->appId});
        return false;
    }
    if (m_monitoringState == MonitoringState::frontNotVisible)
        setMonitoringState(MonitoringState::enabled);
    if (!run.front || !FocusedElementLookup::isOwnProcess(run.front->processIdentifier))
        return true;
    listenToCaretOf({});
    if (m_elementInfo)
        clearElementInfo();
    setApplicationInfo(ApplicationInfo{run.front->localizedName, config::appId()});
    return false;
}

// A native Wayland client in front, and the compositor does not say where its window is (nor is
// it finding that out yet).
bool AccessibilityManagerImpl::isFrontNotVisible(const std::optional<RunningApplication> &front) const
{
    const Workspace *ws = m_platform.workspace.get();
    return front && front->nativeClient && ws && isOriginMissing(ws->windowOriginStatus());
}

// True when the decision stops before the lookup, on the proof it names.
bool AccessibilityManagerImpl::standsBeforeLookup(PassRun &run)
{
    run.pass = passBeforeLookup(run.front);
    if (run.pass.decide(limits()).read != Read::stop)
        return false;
    ++m_lastUnselected->passesSkipped;
    return true;
}

// What the last pass saw and what came since, as far as known before the lookup.
PassDecision AccessibilityManagerImpl::passBeforeLookup(const std::optional<RunningApplication> &front) const
{
    PassDecision pass;
    pass.saw = m_lastUnselected ? PassDecision::Saw::unselected
               : m_lastAnalysed ? PassDecision::Saw::selection
                                : PassDecision::Saw::nothing;
    pass.frontKnown = front.has_value();
    if (m_lastUnselected) {
        pass.passesSkipped = m_lastUnselected->passesSkipped;
        pass.sameFront = front && m_lastUnselected->frontPid == front->processIdentifier;
        // Of the element the last pass looked at.
        pass.noticesStood = noticesOf(m_lastUnselected->element) == m_lastUnselected->notices;
        pass.announces = ax::toolkitQuirks(m_lastUnselected->element).silenceIsTrusted();
        pass.caughtSilent = front && m_selectsWithoutNotice.contains(front->processIdentifier);
    }
    return pass;
}

// The same of the element the lookup found; its process in *pid when its silence counts.
void AccessibilityManagerImpl::passOnElement(PassDecision &pass, const AXElement &element,
                                             const std::optional<quint64> &notices, qint64 *pid) const
{
    pass.announces = notices && ax::toolkitQuirks(element).silenceIsTrusted();
    if (m_lastUnselected) {
        pass.noticesStood = notices && m_lastUnselected->notices == *notices;
        pass.sameElement = ax::isSameElement(m_lastUnselected->element, element);
    } else if (m_lastAnalysed) {
        pass.noticesStood = m_lastAnalysed->notices == notices;
        pass.sameElement = ax::isSameElement(m_lastAnalysed->element, element);
    } else {
        pass.sameElement = false;
    }
    if (pass.announces && pass.noticesStood) {
        ax::getPid(element, pid);
        pass.caughtSilent = m_selectsWithoutNotice.contains(*pid);
    }
}

// The element the lookup found (or none): checked, its selection's offsets and place read,
// and detected where they are new.
void AccessibilityManagerImpl::examineElement(PassRun &run, const AXElement &element)
{
    if (!element || !W::isValid(element)) {
        listenToCaretOf({});
        if (element)
            qCDebug(lcAnalysis, "Focused element is no longer valid");
        clearElementInfo();
        return;
    }
    listenToCaretOf(element);
    std::optional<quint64> notices = noticesOf(element); // before any read
    // Of the same application (the same count now): what the lookup saw is what came before it.
    if (run.noticesBefore && notices && noticesOf(run.known) == notices)
        notices = std::min(*notices, *run.noticesBefore);
    qint64 pid = 0;
    PassDecision &pass = run.pass;
    passOnElement(pass, element, notices, &pid);
    const auto decide = [&] {
        const PassDecision::Answer answer = pass.decide(limits());
        if (answer.caughtSilent && pid > 0)
            m_selectsWithoutNotice.insert(pid);
        return answer.read;
    };
    const Read first = decide();
    if (first == Read::stop) // what the last pass concluded stands
        return;
    if (first == Read::hasSelectedText) {
        // The passes that stood on the silence ended before the lookup. Now it is checked with
        // the one question that tells whether anything is selected; only a selection, or no
        // answer, needs the range.
        AXValue has;
        if (ax::copyAttribute(element, ax::HasSelectedText, &has) == AXError::success)
            if (const bool *selected = valueAs<bool>(has); selected && !*selected) {
                m_lastUnselected->passesSkipped = 0;
                return;
            }
    }
    // The selection's offsets. Without a selection the detector could only conclude that.
    AXValue rangeValue;
    const AXRange *range = ax::copyAttribute(element, ax::SelectedTextRange, &rangeValue) == AXError::success
                               ? valueAs<AXRange>(rangeValue)
                               : nullptr;
    pass.selected = range && range->length > 0;
    if (!*pass.selected) {
        qCDebug(lcAnalysis, "Error analyzing text field: %s",
                qPrintable(TextFieldDetectorError(TextFieldDetectorError::nonSelectedError).description()));
        clearElementInfo();
        if (range && notices)
            m_lastUnselected = UnselectedElement{element, *notices, 0, run.front ? run.front->processIdentifier : 0};
        return;
    }
    m_lastUnselected.reset();
    // Its place. An over-long selection is not measured (a toolkit takes seconds over a
    // megabyte): the detection gives it the field's frame, read here instead.
    const bool measured = range->length <= ax::selectionLengthBound;
    std::optional<QRectF> bounds;
    AXValue boundsValue;
    if (measured &&
        ax::copyParameterizedAttribute(element, ax::BoundsForRange, rangeValue, &boundsValue) == AXError::success)
        if (const QRectF *r = valueAs<QRectF>(boundsValue))
            bounds = *r;
    AXValue position, size;
    if (!measured && ax::copyAttribute(element, ax::Position, &position) == AXError::success &&
        ax::copyAttribute(element, ax::Size, &size) == AXError::success)
        if (const QPointF *at = valueAs<QPointF>(position); at && valueAs<QSizeF>(size))
            bounds = QRectF(*at, *valueAs<QSizeF>(size)); // the field's place stands for the selection's
    // A text change anywhere may have put other text under the same offsets (an accepted
    // rewrite, a reverted file): then the selection is read again.
    const quint64 textChanges = ax::textChangeSerial(element);
    pass.sameOffsets =
        m_lastAnalysed && ax::isSameElement(m_lastAnalysed->element, element) && m_lastAnalysed->range == *range;
    pass.sameSelection =
        bounds && pass.sameOffsets && m_lastAnalysed->bounds == bounds && m_lastAnalysed->textChanges == textChanges;
    if (decide() == Read::stop) { // the published selection, where it was
        m_lastAnalysed->notices = notices;
        return;
    }
    try {
        updateElementInfo(m_textFieldDetector.detect(element), range->length);
    } catch (const Error &e) {
        qCDebug(lcAnalysis, "Error analyzing text field: %s", qPrintable(e.description()));
        clearElementInfo();
        return; // nothing found to hold: the next pass detects again
    }
    m_lastAnalysed = AnalysedSelection{element, *range, bounds, textChanges, notices};
}

bool AccessibilityManagerImpl::isValidFrame(const QRectF &frame)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    return frame.x() < inf && frame.y() < inf && frame.width() != 0 && frame.height() != 0;
}

void AccessibilityManagerImpl::updateElementInfo(const ElementInfo &info, qint64 selectionLength)
{
    setApplicationInfo(ApplicationInfo{info.applicationName, info.applicationId});
    if (!isValidFrame(info.frame) || info.applicationId == config::appId())
        return;
    if (!(m_previousRect && *m_previousRect == info.frame && m_previousText == info.text)) {
        // Of an over-long selection only its start was read: the pass's range has its length.
        const auto length = [&] {
            qint64 n = graphemeCount(info.text);
            if (selectionLength > n && exceedsGraphemes(info.text, ax::selectionLengthBound))
                n = selectionLength;
            return n;
        };
        if (!m_elementInfo) {
            if (info.isSelectedText) {
                // A pass a notice brought may see a selection still being made (a key held with
                // Shift): its event waits for the selection the button stays for.
                m_pendingDetection = PendingDetection{info.applicationName, length()};
                if (!m_noticePass)
                    trackPendingDetection();
            } else
                Analytics::track(AnalyticsEvent::textFieldDetected(info.applicationName));
        } else if (m_pendingDetection && info.isSelectedText) {
            m_pendingDetection->length = length();
        }
        setElementInfo(info);
    }
    m_previousRect = info.frame;
    m_previousText = info.text;
}

} // namespace qw
