#include "AccessibilityManager.h"

#include "SafeElement.h"
#include "AccessibilityError.h"
#include "PassDecision.h"
#include "analytics/Analytics.h"
#include "core/Constants.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>
#include <utility>

QW_LOGGING_CATEGORY(lcManager, "AccessibilityManagerImpl")

namespace qw {

using W = SafeElement;

namespace {
// Runs `fn` on the main thread's loop, soon, unless the object is gone by then.
template<typename Fn>
void post(QObject *context, Fn fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}
} // namespace

AccessibilityManagerImpl::AccessibilityManagerImpl(Platform platform, Intervals intervals, AXElementRegistry *registry,
                                                   QObject *parent)
    : AccessibilityMonitor(parent), m_platform(std::move(platform)), m_intervals(std::move(intervals)),
      m_registry(registry ? *registry : AXElementRegistry::shared()),
      m_sleeper(m_platform.sleeper ? m_platform.sleeper : &RealSleeper::shared()),
      m_textFieldDetector(m_platform.workspace.get(), m_platform.screens.get(), &m_registry),
      m_lookup(m_platform.workspace.get(), m_sleeper)
{
    qRegisterMetaType<std::optional<qw::ElementInfo>>();
    qRegisterMetaType<qw::ApplicationInfo>();
    qRegisterMetaType<qw::MonitoringState>();
    setHasAccessibilityPermission(isTrusted());
    if (m_platform.ax)
        m_noticeListener =
            m_platform.ax->addNoticeListener([this](qint64 pid, AXBackend::Notice notice) { onNotice(pid, notice); });
    setupObservers();
    startInitialPermissionPolling();
    qCDebug(lcManager, "AccessibilityManager initialized. Initial permissions: %d", int(m_hasAccessibilityPermission));
}

AccessibilityManagerImpl::~AccessibilityManagerImpl()
{
    if (m_platform.ax && m_noticeListener)
        m_platform.ax->removeNoticeListener(m_noticeListener);
    if (m_timerTask)
        m_timerTask->cancel();
    if (m_permissionCheckTask)
        m_permissionCheckTask->cancel();
    m_delayedRefreshes.cancel();
}

// --- observable properties -------------------------------------------------------------

void AccessibilityManagerImpl::setElementInfo(std::optional<ElementInfo> value)
{
    if (m_elementInfo == value)
        return;
    // A text change or caret move matters only under a held selection.
    if (m_platform.ax && m_elementInfo.has_value() != value.has_value())
        m_platform.ax->setTextEventsWanted(value.has_value());
    emit objectWillChange();
    emit elementInfoChanged(value);
    m_elementInfo = std::move(value);
}

void AccessibilityManagerImpl::setApplicationInfo(ApplicationInfo value)
{
    if (m_applicationInfo == value)
        return;
    emit objectWillChange();
    emit applicationInfoChanged(value);
    m_applicationInfo = std::move(value);
}

void AccessibilityManagerImpl::setMonitoringState(MonitoringState value)
{
    if (m_monitoringState == value)
        return;
    emit objectWillChange();
    emit monitoringStateChanged(value);
    m_monitoringState = value;
}

void AccessibilityManagerImpl::setHasAccessibilityPermission(bool value)
{
    if (m_hasAccessibilityPermission == value)
        return;
    emit objectWillChange();
    emit hasAccessibilityPermissionChanged(value);
    m_hasAccessibilityPermission = value;
}

void AccessibilityManagerImpl::setIsInteractionActive(bool value)
{
    if (m_isInteractionActive == value)
        return;
    emit objectWillChange();
    emit isInteractionActiveChanged(value);
    m_isInteractionActive = value;
}

bool AccessibilityManagerImpl::isTrusted() { return m_platform.trust && m_platform.trust->isTrusted(); }

// --- observers ----------------------------------------------------------------------------

void AccessibilityManagerImpl::setupObservers()
{
    if (SessionEvents *session = m_platform.session.get()) {
        connect(session, &SessionEvents::screenLocked, this, [this] { post(this, [this] { onScreenLocked(); }); });
        connect(session, &SessionEvents::screenUnlocked, this, [this] { post(this, [this] { onScreenUnlocked(); }); });
        connect(session, &SessionEvents::applicationDidBecomeActive, this,
                [this] { post(this, [this] { refreshPermissionState(); }); });
    }
    if (Workspace *ws = m_platform.workspace.get()) {
        connect(ws, &Workspace::applicationActivated, this, &AccessibilityManagerImpl::onApplicationActivated);
        connect(ws, &Workspace::activeWindowConfigured, this, &AccessibilityManagerImpl::onWindowConfigured);
        connect(ws, &Workspace::primarySelectionTaken, this, &AccessibilityManagerImpl::onPrimarySelectionTaken);
        connect(ws, &Workspace::shiftReleased, this, &AccessibilityManagerImpl::onShiftReleased);
    }
}

// Runs inside the accessibility layer's event dispatch: it only brings the next pass forward.
// Another application's caret or text (a terminal printing behind the editor) brings nothing.
void AccessibilityManagerImpl::onNotice(qint64 pid, AXBackend::Notice notice)
{
    if (m_monitoringState != MonitoringState::enabled)
        return;
    if (m_isInteractionActive) {
        // Passes are paused: the menu's own application is told, and decides.
        if (notice == AXBackend::Notice::content && pid > 0 && pid == m_watchedPid)
            post(this, [this] { emit interactionTargetChanged(); });
        return;
    }
    if (notice != AXBackend::Notice::focus && (pid <= 0 || pid != m_watchedPid))
        return;
    if (m_passWait)
        m_passWait->cancel();
    else
        m_noticePending = true;
}

// The held selection's window moved: the selection is read again, on a pass brought forward.
void AccessibilityManagerImpl::onWindowConfigured(qint64 pid)
{
    if (pid <= 0 || pid != m_watchedPid)
        return;
    ++m_windowMoves;
    if (!m_isInteractionActive) // a move is no change of what the menu stands on
        onNotice(pid, AXBackend::Notice::content);
}

// Text was selected somewhere, most likely in the application in front (the owner's window
// names no process in most toolkits): its pass comes now. With the menu open the target's own
// events tell whether what it stands on changed.
void AccessibilityManagerImpl::onPrimarySelectionTaken()
{
    ++m_selectionsTaken;
    if (!m_isInteractionActive)
        onNotice(m_watchedPid, AXBackend::Notice::content);
}

// The notices of the element's application so far. A selection the window system told of
// counts for every application: its owner names none.
std::optional<quint64> AccessibilityManagerImpl::noticesOf(const AXElement &element) const
{
    std::optional<quint64> notices = ax::selectionNoticeSerial(element);
    if (notices)
        *notices += m_selectionsTaken;
    return notices;
}

// An application whose selections only its caret moves announce, in front: a selection made
// there with the keyboard is complete once Shift is up. One pass per release, where hearing its
// caret would cost an event per key typed.
void AccessibilityManagerImpl::onShiftReleased()
{
    if (m_frontSelectsByCaret && !m_isInteractionActive)
        onNotice(m_watchedPid, AXBackend::Notice::content);
}

// Where the window system tells of selections, typing there costs no event per key.
void AccessibilityManagerImpl::listenToCaretOf(const AXElement &element)
{
    m_frontSelectsByCaret = element && ax::toolkitQuirks(element).caretAnnouncesSelections;
    if (!m_platform.ax)
        return;
    const Workspace *ws = m_platform.workspace.get();
    const bool told = ws && ws->announcesSelections();
    m_platform.ax->setCaretEventsWanted(!told && m_frontSelectsByCaret);
}

void AccessibilityManagerImpl::onScreenLocked()
{
    if (m_monitoringState != MonitoringState::enabled)
        return;
    m_savedMonitoringState = MonitoringState::enabled;
    setMonitoringState(MonitoringState::paused);
    clearElementInfo();
    qCDebug(lcManager, "Screen locked, pausing monitoring");
}

void AccessibilityManagerImpl::onScreenUnlocked()
{
    if (m_savedMonitoringState != MonitoringState::enabled)
        return;
    setMonitoringState(MonitoringState::enabled);
    m_savedMonitoringState.reset();
    qCDebug(lcManager, "Screen unlocked, resuming monitoring");
}

void AccessibilityManagerImpl::onApplicationActivated(const RunningApplication &app)
{
    // Another application in front: its focused element is looked at now.
    if (app.processIdentifier != ownProcessId()) {
        onNotice(app.processIdentifier, AXBackend::Notice::focus);
        return;
    }
    // Our own application became active: refresh once more a little later.
    delayedRefresh(QPointer(this), m_intervals.activationRefreshDelay, m_delayedRefreshes, m_sleeper);
}

QCoro::Task<> AccessibilityManagerImpl::delayedRefresh(QPointer<AccessibilityManagerImpl> self,
                                                       std::chrono::milliseconds delay, CancellationToken token,
                                                       Sleeper *sleeper)
{
    // Without the token a sleep still running at quit would never end: its task would be lost.
    auto sleeping = sleeper->sleep(delay, token);
    const bool slept = co_await std::move(sleeping);
    if (slept && self)
        self->refreshPermissionState();
}

// --- permission ---------------------------------------------------------------------------

void AccessibilityManagerImpl::startInitialPermissionPolling()
{
    CancellationToken token;
    m_permissionCheckTask = token;
    initialPermissionPolling(QPointer(this), token, m_intervals.initialPermissionDelays, m_sleeper);
}

QCoro::Task<> AccessibilityManagerImpl::initialPermissionPolling(QPointer<AccessibilityManagerImpl> self,
                                                                 CancellationToken token,
                                                                 std::vector<std::chrono::milliseconds> delays,
                                                                 Sleeper *sleeper)
{
    for (const auto delay : delays) {
        if (token.isCancelled())
            co_return;
        co_await sleeper->sleep(delay, token); // an early end counts as the delay run out
        if (!self)
            co_return;
        if (!self->m_hasAccessibilityPermission && self->isTrusted()) {
            qCDebug(lcManager, "Accessibility permissions detected after delay");
            self->setHasAccessibilityPermission(true);
            if (self->m_monitoringState == MonitoringState::awaitingPermissions)
                self->startMonitoring();
        }
        if (self->m_hasAccessibilityPermission) {
            qCDebug(lcManager, "Permissions confirmed, stopping initial polling");
            co_return;
        }
    }
}

void AccessibilityManagerImpl::requestPermissions()
{
    qCDebug(lcManager, "Requesting accessibility permissions");
    setMonitoringState(MonitoringState::awaitingPermissions);
    m_permissionCheckCount = 0;
    Analytics::track(AnalyticsEvent::accessibilityPermissionRequested());
    if (m_platform.trust)
        m_platform.trust->requestTrust();
    startPermissionPolling();
}

void AccessibilityManagerImpl::startPermissionPolling()
{
    if (m_timerTask)
        m_timerTask->cancel();
    CancellationToken token;
    m_timerTask = token;
    permissionPolling(QPointer(this), token, m_sleeper);
}

QCoro::Task<> AccessibilityManagerImpl::permissionPolling(QPointer<AccessibilityManagerImpl> self,
                                                          CancellationToken token, Sleeper *sleeper)
{
    while (!token.isCancelled()) {
        if (!self)
            co_return;
        const bool trusted = self->isTrusted();
        self->setHasAccessibilityPermission(trusted);
        if (trusted) {
            qCDebug(lcManager, "Accessibility permissions granted");
            Analytics::track(AnalyticsEvent::accessibilityPermissionGranted());
            self->startMonitoring();
            Analytics::track(AnalyticsEvent::monitoringEnabled());
            co_return;
        }
        ++self->m_permissionCheckCount;
        if (self->m_permissionCheckCount < self->m_intervals.maxPermissionChecks) {
            co_await sleeper->sleep(self->m_intervals.permissionCheckInterval, token);
            continue;
        }
        qCDebug(lcManager, "Permission polling timeout, waiting for user action");
        Analytics::track(AnalyticsEvent::accessibilityPermissionDenied());
        co_return;
    }
}

void AccessibilityManagerImpl::refreshPermissionState()
{
    const bool was = m_hasAccessibilityPermission;
    const bool now = isTrusted();
    qCDebug(lcManager, "Refreshing permission state: was=%d, now=%d", int(was), int(now));
    setHasAccessibilityPermission(now);
    if (!was && now && m_monitoringState == MonitoringState::awaitingPermissions) {
        qCDebug(lcManager, "Permissions granted, starting monitoring");
        Analytics::track(AnalyticsEvent::accessibilityPermissionGranted());
        startMonitoring();
    }
    if (was && !now && m_monitoringState == MonitoringState::enabled) {
        qCDebug(lcManager, "Permissions revoked, pausing monitoring");
        setMonitoringState(MonitoringState::awaitingPermissions);
        clearElementInfo();
    }
}

bool AccessibilityManagerImpl::forcePermissionCheck()
{
    const bool trusted = isTrusted();
    setHasAccessibilityPermission(trusted);
    qCDebug(lcManager, "Force permission check result: %d", int(trusted));
    return trusted;
}

// --- monitoring ---------------------------------------------------------------------------

void AccessibilityManagerImpl::enableMonitoring()
{
    qCDebug(lcManager, "Enable monitoring requested");
    setHasAccessibilityPermission(isTrusted());
    if (m_hasAccessibilityPermission) {
        startMonitoring();
        Analytics::track(AnalyticsEvent::monitoringEnabled());
    } else {
        requestPermissions();
    }
}

void AccessibilityManagerImpl::disableMonitoring()
{
    qCDebug(lcManager, "Disable monitoring requested");
    stopMonitoring();
    // A state saved at screen lock must not bring back a monitor switched off meanwhile.
    m_savedMonitoringState.reset();
    setMonitoringState(MonitoringState::disabled);
    Analytics::track(AnalyticsEvent::monitoringDisabled());
}

void AccessibilityManagerImpl::toggleMonitoring()
{
    if (m_monitoringState == MonitoringState::enabled)
        disableMonitoring();
    else
        enableMonitoring();
}

void AccessibilityManagerImpl::startMonitoring()
{
    if (!m_hasAccessibilityPermission) {
        qCDebug(lcManager, "Cannot start monitoring without permissions");
        return;
    }
    setMonitoringState(MonitoringState::enabled);
    qCDebug(lcManager, "Starting accessibility monitoring");
    if (m_timerTask)
        m_timerTask->cancel();
    CancellationToken token;
    m_timerTask = token;
    monitoringLoop(QPointer(this), token, m_sleeper);
}

void AccessibilityManagerImpl::stopMonitoring()
{
    if (m_timerTask) {
        m_timerTask->cancel();
        m_timerTask.reset();
    }
    clearElementInfo();
    listenToCaretOf({});
    qCDebug(lcManager, "Stopped accessibility monitoring");
}

QCoro::Task<> AccessibilityManagerImpl::monitoringLoop(QPointer<AccessibilityManagerImpl> self, CancellationToken token,
                                                       Sleeper *sleeper)
{
    // The first pass runs as soon as the main thread is free, not inside the caller.
    auto hop = std::make_shared<detail::WakeState>();
    detail::wakeLater(hop, true);
    detail::WakeAwaitable hopAwaitable{hop.get()}; // named: see the awaitable in core/Async.cpp
    co_await hopAwaitable;
    while (!token.isCancelled()) {
        if (!self)
            co_return;
        self->m_noticePending = false; // this pass sees what they announced
        if (self->m_monitoringState == MonitoringState::enabled) {
            co_await self->monitoringTick(token);
            if (!self)
                co_return;
            if (!self->m_noticePass) // the selection stood still for a poll interval
                self->trackPendingDetection();
        }
        co_await untilNextPass(self, token, sleeper);
    }
}

QCoro::Task<> AccessibilityManagerImpl::untilNextPass(QPointer<AccessibilityManagerImpl> self, CancellationToken token,
                                                      Sleeper *sleeper)
{
    CancellationToken wait;
    const int link = token.onCancel([wait] { wait.cancel(); });
    if (self->m_noticePending)
        wait.cancel();
    self->m_passWait = wait;
    const quint64 mine = ++self->m_passWaits;
    const bool slept = co_await sleeper->sleep(self->m_intervals.pollInterval, wait);
    token.removeCallback(link);
    if (!self)
        co_return;
    self->m_noticePass = !slept;
    if (self->m_passWaits == mine) // not a newer loop's
        self->m_passWait.reset();
    if (slept || token.isCancelled())
        co_return;
    // Brought forward by a notice: the rest of its burst comes first, so one pass sees it all;
    // and no sooner than the spacing after the last pass a notice brought.
    std::chrono::milliseconds settle = self->m_intervals.noticeSettleDelay;
    if (self->m_lastNoticePass)
        settle = std::max(settle, *self->m_lastNoticePass + self->m_intervals.noticePassSpacing - sleeper->now());
    co_await sleeper->sleep(settle, token);
    if (self)
        self->m_lastNoticePass = sleeper->now();
}

QCoro::Task<> AccessibilityManagerImpl::monitoringTick(CancellationToken token)
{
    if (m_monitoringState != MonitoringState::enabled)
        co_return;
    if (m_isInteractionActive)
        co_return;
    if (!isTrusted()) {
        qCDebug(lcManager, "Lost accessibility permissions");
        setHasAccessibilityPermission(false);
        setMonitoringState(MonitoringState::awaitingPermissions);
        clearElementInfo();
        co_return;
    }
    if (m_isProcessing)
        co_return;
    QPointer self(this);
    m_isProcessing = true;
    co_await analyzeFocusedElement(token);
    if (self)
        m_isProcessing = false;
}

void AccessibilityManagerImpl::trackPendingDetection()
{
    if (const auto pending = std::exchange(m_pendingDetection, std::nullopt))
        Analytics::track(AnalyticsEvent::selectedTextDetected(pending->application, pending->length));
}

void AccessibilityManagerImpl::clearElementInfo()
{
    trackPendingDetection();
    if (m_elementInfo)
        Analytics::track(AnalyticsEvent::textFieldLost());
    setElementInfo(std::nullopt);
    setApplicationInfo(ApplicationInfo::empty());
    m_previousRect.reset();
    m_previousText.reset();
    m_lastAnalysed.reset();
    m_lastUnselected.reset();
}

void AccessibilityManagerImpl::pauseForUserInteraction()
{
    if (m_isInteractionActive)
        return;
    setIsInteractionActive(true);
    m_registry.lock();
    qCDebug(lcManager, "Pausing monitoring for user interaction");
}

void AccessibilityManagerImpl::resumeAfterUserInteraction()
{
    if (!m_isInteractionActive)
        return;
    setIsInteractionActive(false);
    m_registry.unlock();
    qCDebug(lcManager, "Resuming monitoring after user interaction");
}

// --- analysis -----------------------------------------------------------------------------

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
    } else if (m_lastAnalysed) {
        pass.passesSkipped = m_lastAnalysed->passesSkipped;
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
        pass.windowStood = m_lastAnalysed->windowMoves == m_windowMoves;
        pass.sameElement = ax::isSameElement(m_lastAnalysed->element, element);
    } else {
        pass.sameElement = false;
    }
    if (pass.announces && pass.noticesStood) {
        ax::getPid(element, pid);
        pass.caughtSilent = m_selectsWithoutNotice.contains(*pid);
    }
}

QCoro::Task<> AccessibilityManagerImpl::analyzeFocusedElement(CancellationToken token)
{
    QPointer self(this);
    // Our own windows are never read (a synchronous accessibility call to ourselves would
    // block), nor a target: the field published for another application goes (its button would
    // float over ours), and its selection is found again when the user returns there.
    std::optional<RunningApplication> front; // asked once per pass: the lookup takes it
    const std::chrono::milliseconds frontTakenAt = m_sleeper->now();
    if (Workspace *ws = m_platform.workspace.get()) {
        front = ws->activeApplication();
        m_watchedPid = front ? front->processIdentifier : 0;
        if (front && FocusedElementLookup::isOwnProcess(front->processIdentifier)) {
            listenToCaretOf({});
            if (m_elementInfo)
                clearElementInfo();
            setApplicationInfo(ApplicationInfo{front->localizedName, config::appId()});
            co_return;
        }
    }
    const qint64 frontPid = front ? front->processIdentifier : 0;
    // Each step asks the pass decision what to read next; this function only runs the reads.
    const PassDecision::Limits limits{m_intervals.unselectedSilencePasses, m_intervals.unannouncedSelectionPasses};
    PassDecision pass = passBeforeLookup(front);
    if (pass.decide(limits).read == PassDecision::Read::stop) {
        ++m_lastUnselected->passesSkipped;
        co_return;
    }
    // The notices before the lookup, of the last pass's element's application: one that comes
    // while the lookup waits for a reply (a focus move: a tab switched back to) may be newer
    // than the element it finds, and must bring a pass that looks again, not count as seen.
    const AXElement known = m_lastUnselected ? m_lastUnselected->element
                            : m_lastAnalysed ? m_lastAnalysed->element
                                             : AXElement();
    const std::optional<quint64> noticesBefore = known ? noticesOf(known) : std::nullopt;
    AXElement element;
    try {
        element = co_await m_lookup.getFocusedElementWithRetry(front, frontTakenAt);
    } catch (const Error &e) {
        if (!self || token.isCancelled() || m_monitoringState != MonitoringState::enabled)
            co_return;
        qCDebug(lcManager, "Error analyzing text field: %s", qPrintable(e.description()));
        clearElementInfo();
        co_return;
    }
    // The lookup may have waited: go on only while monitoring still wants this pass.
    if (!self || token.isCancelled() || m_monitoringState != MonitoringState::enabled || m_isInteractionActive)
        co_return;
    if (!element || !W::isValid(element)) {
        listenToCaretOf({});
        if (element)
            qCDebug(lcManager, "Focused element is no longer valid");
        clearElementInfo();
        co_return;
    }
    listenToCaretOf(element);
    std::optional<quint64> notices = noticesOf(element); // before any read
    // Of the same application (the same count now): what the lookup saw is what came before it.
    if (noticesBefore && notices && noticesOf(known) == notices)
        notices = std::min(*notices, *noticesBefore);
    qint64 pid = 0;
    passOnElement(pass, element, notices, &pid);
    const auto learn = [&](const PassDecision::Answer &answer) {
        if (answer.caughtSilent && pid > 0)
            m_selectsWithoutNotice.insert(pid);
        return answer.read;
    };
    switch (learn(pass.decide(limits))) {
    case PassDecision::Read::hasSelectedText: {
        // The passes that trust the silence ended above, before the lookup. Now it is checked
        // with the one question that tells whether anything is selected; only a selection, or
        // no answer, needs the range.
        AXValue has;
        if (ax::copyAttribute(element, ax::HasSelectedText, &has) == AXError::success)
            if (const bool *selected = valueAs<bool>(has); selected && !*selected) {
                m_lastUnselected->passesSkipped = 0;
                co_return;
            }
        break;
    }
    case PassDecision::Read::stop: // the selection of the last pass stands
        ++m_lastAnalysed->passesSkipped;
        co_return;
    default: break;
    }
    // The selection's offsets first. Without a selection the detector could only conclude
    // that; with the one of the last pass, in the same element and at the same place, it
    // would find what it found then.
    AXValue rangeValue;
    const AXRange *range = ax::copyAttribute(element, ax::SelectedTextRange, &rangeValue) == AXError::success
                               ? valueAs<AXRange>(rangeValue)
                               : nullptr;
    pass.selected = range && range->length > 0;
    if (!*pass.selected) {
        qCDebug(lcManager, "Error analyzing text field: %s",
                qPrintable(TextFieldDetectorError(TextFieldDetectorError::nonSelectedError).description()));
        clearElementInfo();
        if (range && notices)
            m_lastUnselected = UnselectedElement{element, *notices, 0, frontPid};
        co_return;
    }
    m_lastUnselected.reset();
    // An over-long selection is not measured (a toolkit takes seconds over a megabyte): the
    // detection gives it the field's frame, and is run each time.
    const bool measured = range->length <= ax::selectionLengthBound;
    std::optional<QRectF> bounds;
    AXValue boundsValue;
    if (measured &&
        ax::copyParameterizedAttribute(element, ax::BoundsForRange, rangeValue, &boundsValue) == AXError::success)
        if (const QRectF *r = valueAs<QRectF>(boundsValue))
            bounds = *r;
    // A text change anywhere may have put other text under the same offsets (an accepted
    // rewrite, a reverted file): then the selection is read again.
    const quint64 textChanges = ax::textChangeSerial(element);
    pass.sameOffsets =
        m_lastAnalysed && ax::isSameElement(m_lastAnalysed->element, element) && m_lastAnalysed->range == *range;
    pass.sameSelection =
        measured && pass.sameOffsets && m_lastAnalysed->bounds == bounds && m_lastAnalysed->textChanges == textChanges;
    if (learn(pass.decide(limits)) == PassDecision::Read::stop) {
        m_lastAnalysed->notices = notices;
        m_lastAnalysed->windowMoves = m_windowMoves;
        m_lastAnalysed->passesSkipped = 0;
        co_return;
    }
    try {
        updateElementInfo(m_textFieldDetector.detect(element), range->length);
    } catch (const Error &e) {
        qCDebug(lcManager, "Error analyzing text field: %s", qPrintable(e.description()));
        clearElementInfo();
        co_return; // nothing found to hold: the next pass detects again
    }
    m_lastAnalysed = AnalysedSelection{element, *range, bounds, textChanges, notices, m_windowMoves};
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
