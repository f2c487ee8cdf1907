// The monitor's examination of the focused element, one pass at a time: a sequence of named
// reads, each telling the pass decision what it found and asking what to read next.
#include "MonitorPass.h"

#include "AccessibilityError.h"
#include "SafeElement.h"
#include "core/Logging.h"

#include <algorithm>
#include <utility>

QW_LOGGING_CATEGORY(lcAnalysis, "AccessibilityManagerImpl")

namespace qw {

using W = SafeElement;
using Read = PassDecision::Read;

MonitorPass::MonitorPass(Platform &platform, Sleeper *sleeper, AXElementRegistry *registry, PassDecision::Limits limits,
                         Notices notices, Looking looking)
    : m_platform(platform), m_limits(limits), m_notices(std::move(notices)), m_looking(std::move(looking)),
      m_textFieldDetector(platform.workspace.get(), platform.screens.get(), registry),
      m_lookup(platform.workspace.get(), sleeper)
{}

int MonitorPass::passesSkipped() const
{
    if (const Unselected *u = unselected())
        return u->passesSkipped;
    if (const Held *h = held())
        return h->passesSkipped;
    return 0;
}

PassDecision::Read MonitorPass::decide(const PassDecision &pass, qint64 pid)
{
    const PassDecision::Answer answer = pass.decide(m_limits);
    if (answer.caughtSilent && pid > 0)
        m_selectsWithoutNotice.insert(pid);
    return answer.read;
}

bool MonitorPass::standsBeforeLookup(Run &run, bool published)
{
    run.pass = passBeforeLookup(run.front, published);
    if (run.pass.decide(m_limits).read == Read::place) {
        // Only the held selection's view may have moved unannounced: its place alone is read.
        const std::optional<QRectF> place = selectionPlace(held()->element, held()->range);
        run.pass.samePlace = place && place == held()->bounds;
    }
    if (run.pass.decide(m_limits).read != Read::stop) {
        // A check of the silence: the focus the layer kept on it is asked again, for a toolkit
        // that moved it without a word though it announced moves before.
        if (run.pass.checksSilence(m_limits) && m_platform.ax)
            m_platform.ax->doubtFocus(run.front->processIdentifier);
        return false;
    }
    std::visit(
        [](auto &memo) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(memo)>, std::monostate>)
                ++memo.passesSkipped;
        },
        m_memo);
    return true;
}

AXElement MonitorPass::lookUp(Run &run)
{
    // The notices before the lookup, of the last pass's element's application: one that comes
    // while the lookup waits for a reply (a focus move: a tab switched back to) may be newer
    // than the element it finds, and must bring a pass that looks again, not count as seen.
    run.known = unselected() ? unselected()->element : held() ? held()->element : AXElement();
    run.noticesBefore = run.known ? m_notices(run.known) : std::nullopt;
    return m_lookup.getFocusedElement(run.front);
}

// What the last pass saw and what came since, as far as known before the lookup.
PassDecision MonitorPass::passBeforeLookup(const std::optional<RunningApplication> &front, bool published) const
{
    PassDecision pass;
    pass.saw = unselected() ? PassDecision::Saw::unselected
               : held()     ? PassDecision::Saw::selection
                            : PassDecision::Saw::nothing;
    pass.frontKnown = front.has_value();
    if (const Unselected *u = unselected()) {
        pass.passesSkipped = u->passesSkipped;
        pass.sameFront = front && u->frontPid == front->processIdentifier;
        // Of the element the last pass looked at.
        pass.noticesStood = m_notices(u->element) == u->notices;
        pass.announces = ax::toolkitQuirks(u->element).silenceIsTrusted();
        pass.caughtSilent = front && m_selectsWithoutNotice.contains(front->processIdentifier);
    } else if (const Held *h = held(); h && h->notices) {
        // A held selection: what moves it was listened to (text events are wanted while one is
        // published) since it was last read where it was.
        const ToolkitQuirks quirks = ax::toolkitQuirks(h->element);
        pass.passesSkipped = h->passesSkipped;
        pass.sameFront = front && h->frontPid == front->processIdentifier;
        pass.noticesStood = m_notices(h->element) == h->notices;
        pass.announces = quirks.heldSelectionMovesAnnounced();
        pass.announcesViewMoves = quirks.announcesViewMoves;
        pass.viewMovesHeard = h->heard && published;
        pass.caughtSilent = front && m_selectsWithoutNotice.contains(front->processIdentifier);
    }
    return pass;
}

// The same of the element the lookup found; its process in *pid when its silence counts.
void MonitorPass::passOnElement(PassDecision &pass, const AXElement &element, const std::optional<quint64> &notices,
                                bool published, qint64 *pid) const
{
    pass.announces = notices && ax::toolkitQuirks(element).silenceIsTrusted();
    if (const Unselected *u = unselected()) {
        pass.noticesStood = notices && u->notices == *notices;
        pass.sameElement = ax::isSameElement(u->element, element);
    } else if (const Held *h = held()) {
        pass.noticesStood = h->notices == notices;
        pass.sameElement = ax::isSameElement(h->element, element);
        const ToolkitQuirks quirks = ax::toolkitQuirks(element);
        pass.announces = notices && quirks.heldSelectionMovesAnnounced();
        pass.announcesViewMoves = quirks.announcesViewMoves;
        pass.viewMovesHeard = h->heard && published;
    } else {
        pass.sameElement = false;
    }
    if (pass.announces && pass.noticesStood) {
        ax::getPid(element, pid);
        pass.caughtSilent = m_selectsWithoutNotice.contains(*pid);
    }
}

MonitorPass::Outcome MonitorPass::examine(Run &run, const AXElement &element, bool published)
{
    Memo next = m_memo; // what the next pass stands on: as it was unless a read tells otherwise
    Outcome outcome = read(run, element, published, next);
    m_memo = std::move(next);
    return outcome;
}

MonitorPass::Outcome MonitorPass::read(Run &run, const AXElement &element, bool published, Memo &next)
{
    Outcome outcome;
    if (!element || !W::isValid(element)) {
        m_looking({});
        if (element)
            qCDebug(lcAnalysis, "Focused element is no longer valid");
        outcome.kind = Outcome::Kind::cleared;
        next = Memo();
        return outcome;
    }
    m_looking(element);
    std::optional<quint64> notices = m_notices(element); // before any read
    // Of the same application (the same count now): what the lookup saw is what came before it.
    if (run.noticesBefore && notices && m_notices(run.known) == notices)
        notices = std::min(*notices, *run.noticesBefore);
    qint64 pid = 0;
    PassDecision &pass = run.pass;
    passOnElement(pass, element, notices, published, &pid);
    const Read first = decide(pass, pid);
    if (first == Read::stop) // what the last pass concluded stands
        return outcome;
    if (first == Read::hasSelectedText) {
        // The passes that stood on the silence ended before the lookup. Now it is checked with
        // the one question that tells whether anything is selected; only a selection, or no
        // answer, needs the range.
        AXValue has;
        if (ax::copyAttribute(element, ax::HasSelectedText, &has) == AXError::success)
            if (const bool *selected = valueAs<bool>(has); selected && !*selected && unselected()) {
                Unselected still = *unselected();
                still.passesSkipped = 0;
                next = still;
                return outcome;
            }
    }
    // The selection's offsets. Without a selection the detector could only conclude that.
    AXValue rangeValue;
    const AXRange *range = ax::copyAttribute(element, ax::SelectedTextRange, &rangeValue) == AXError::success
                               ? valueAs<AXRange>(rangeValue)
                               : nullptr;
    pass.selected = range && range->length > 0;
    const qint64 frontPid = run.front ? run.front->processIdentifier : 0;
    if (!*pass.selected) {
        qCDebug(lcAnalysis, "Error analyzing text field: %s",
                qPrintable(TextFieldDetectorError(TextFieldDetectorError::nonSelectedError).description()));
        outcome.kind = Outcome::Kind::cleared;
        next = range && notices ? Memo(Unselected{element, *notices, 0, frontPid}) : Memo();
        return outcome;
    }
    const std::optional<QRectF> bounds = selectionPlace(element, *range);
    // A text change anywhere may have put other text under the same offsets (an accepted
    // rewrite, a reverted file): then the selection is read again.
    const quint64 textChanges = ax::textChangeSerial(element);
    const Held *last = held();
    pass.sameOffsets = last && ax::isSameElement(last->element, element) && last->range == *range;
    pass.sameSelection = bounds && pass.sameOffsets && last->bounds == bounds && last->textChanges == textChanges;
    if (decide(pass, pid) == Read::stop && last) { // the published selection, where it was
        // Read while what moves it is listened to: from now on its application's silence
        // proves it stays.
        Held still = *last;
        still.heard = published;
        still.notices = notices;
        still.frontPid = frontPid;
        still.passesSkipped = 0;
        next = still;
        return outcome;
    }
    try {
        outcome.info = m_textFieldDetector.detect(element);
    } catch (const Error &e) {
        qCDebug(lcAnalysis, "Error analyzing text field: %s", qPrintable(e.description()));
        outcome.kind = Outcome::Kind::cleared;
        next = Memo(); // nothing found to hold: the next pass detects again
        return outcome;
    }
    outcome.kind = Outcome::Kind::detected;
    outcome.selectionLength = range->length;
    next = Held{element, *range, bounds, textChanges, notices, frontPid};
    return outcome;
}

// Where a selection is. An over-long one is not measured (a toolkit takes seconds over a
// megabyte): the detection gives it the field's frame, read here instead.
std::optional<QRectF> MonitorPass::selectionPlace(const AXElement &element, const AXRange &range)
{
    if (range.length <= ax::selectionLengthBound) {
        AXValue bounds;
        if (ax::copyParameterizedAttribute(element, ax::BoundsForRange, AXValue(range), &bounds) == AXError::success)
            if (const QRectF *r = valueAs<QRectF>(bounds))
                return *r;
        return std::nullopt;
    }
    AXValue position, size;
    if (ax::copyAttribute(element, ax::Position, &position) == AXError::success &&
        ax::copyAttribute(element, ax::Size, &size) == AXError::success)
        if (const QPointF *at = valueAs<QPointF>(position); at && valueAs<QSizeF>(size))
            return QRectF(*at, *valueAs<QSizeF>(size)); // the field's place stands for the selection's
    return std::nullopt;
}

} // namespace qw
