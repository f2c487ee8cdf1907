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
    qRegisterMetaType<qw::WindowOriginStatus>();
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
    endLoop();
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

bool AccessibilityManagerImpl::isWaylandSession() const
{
    const Workspace *ws = m_platform.workspace.get();
    return ws && ws->isWaylandSession();
}

WindowOriginStatus AccessibilityManagerImpl::windowOriginStatus() const
{
    const Workspace *ws = m_platform.workspace.get();
    return ws ? ws->windowOriginStatus() : WindowOriginStatus::available;
}

void AccessibilityManagerImpl::enableWindowOrigins()
{
    if (Workspace *ws = m_platform.workspace.get())
        ws->enableWindowOrigins();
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
        // What is missing for native Wayland windows changed: told, and the front looked at again.
        connect(ws, &Workspace::windowOriginStatusChanged, this, [this](WindowOriginStatus status) {
            emit windowOriginStatusChanged(status);
            onNotice(m_watchedPid, AXBackend::Notice::focus);
        });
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
    if (!isMonitoring())
        return;
    if (m_isInteractionActive) {
        // Passes are paused: the menu is told when its target's selection moved. The notice
        // may be of another element of the application (one gone, another's selection).
        // A burst (a page's elements going) is one read: the check reads the target when it runs.
        if (notice == AXBackend::Notice::content && pid > 0 && pid == m_watchedPid && !m_targetCheckPosted) {
            m_targetCheckPosted = true;
            post(this, [this] {
                m_targetCheckPosted = false;
                if (!interactionTargetStands())
                    emit interactionTargetChanged();
            });
        }
        return;
    }
    if (notice != AXBackend::Notice::focus && (pid <= 0 || pid != m_watchedPid))
        return;
    const std::shared_ptr<Alarm> alarm = m_alarm.lock();
    if (alarm && m_pollWaiting)
        alarm->cutShort();
    else
        m_noticePending = true;
}

bool AccessibilityManagerImpl::interactionTargetStands() const
{
    if (!m_elementInfo || !m_elementInfo->element || !m_elementInfo->selectionRange)
        return false;
    const AXElement &element = m_elementInfo->element;
    AXValue rangeValue;
    const AXRange *range = ax::copyAttribute(element, ax::SelectedTextRange, &rangeValue) == AXError::success
                               ? valueAs<AXRange>(rangeValue)
                               : nullptr;
    if (!range || *range != *m_elementInfo->selectionRange)
        return false;
    const std::optional<QString> selected = SafeElement::getSelectedText(element);
    return selected && *selected == m_elementInfo->text;
}

// The held selection's window moved: its place is read on a pass brought forward.
void AccessibilityManagerImpl::onWindowConfigured(qint64 pid)
{
    if (pid <= 0 || pid != m_watchedPid)
        return;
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
    if (!isMonitoring())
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
    endLoop();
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
    if (was && !now && isMonitoring()) {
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
    if (isMonitoring())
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
    endLoop();
    CancellationToken token;
    m_timerTask = token;
    monitoringLoop(QPointer(this), token, m_sleeper);
}

void AccessibilityManagerImpl::endLoop()
{
    if (m_timerTask)
        m_timerTask->cancel();
    if (const std::shared_ptr<Alarm> alarm = m_alarm.lock())
        alarm->cutShort();
    m_alarm.reset();
    m_pollWaiting = false;
}

void AccessibilityManagerImpl::stopMonitoring()
{
    endLoop();
    m_timerTask.reset();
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
    if (!self || token.isCancelled())
        co_return;
    // One alarm for every wait of this loop: a pass at rest allocates nothing.
    const std::shared_ptr<Alarm> alarm = sleeper->makeAlarm(self->m_intervals.pollInterval);
    self->m_alarm = alarm;
    while (!token.isCancelled()) {
        if (!self)
            co_return;
        self->m_noticePending = false; // this pass sees what they announced
        if (self->isMonitoring()) {
            PassRun run;
            if (!self->tickUntilWait(run))
                co_await self->tickAfterWait(std::move(run), token);
            if (!self || token.isCancelled())
                co_return;
            if (!self->m_noticePass) // the selection stood still for a poll interval
                self->trackPendingDetection();
        }
        // The wait between two passes: the poll interval, cut short by a notice.
        bool slept = false;
        if (!self->m_noticePending) {
            self->m_pollWaiting = true;
            slept = co_await alarm->wait(self->m_intervals.pollInterval);
            if (token.isCancelled() || !self)
                co_return;
            self->m_pollWaiting = false;
        }
        self->m_noticePass = !slept;
        if (slept)
            continue;
        // Brought forward by a notice: the rest of its burst comes first, so one pass sees it
        // all; and no sooner than the spacing after the last pass a notice brought.
        std::chrono::milliseconds settle = self->m_intervals.noticeSettleDelay;
        if (self->m_lastNoticePass)
            settle = std::max(settle, *self->m_lastNoticePass + self->m_intervals.noticePassSpacing - sleeper->now());
        co_await alarm->wait(settle);
        if (token.isCancelled() || !self)
            co_return;
        self->m_lastNoticePass = sleeper->now();
    }
}

QCoro::Task<> AccessibilityManagerImpl::monitoringTick(CancellationToken token)
{
    PassRun run;
    if (!tickUntilWait(run))
        co_await tickAfterWait(std::move(run), token);
}

bool AccessibilityManagerImpl::tickUntilWait(PassRun &run)
{
    if (!isMonitoring() || m_isInteractionActive)
        return true;
    if (!isTrusted()) {
        qCDebug(lcManager, "Lost accessibility permissions");
        setHasAccessibilityPermission(false);
        setMonitoringState(MonitoringState::awaitingPermissions);
        clearElementInfo();
        return true;
    }
    if (m_isProcessing)
        return true;
    m_isProcessing = true;
    const bool ended = beginPass(run);
    if (ended)
        m_isProcessing = false;
    return ended;
}

QCoro::Task<> AccessibilityManagerImpl::tickAfterWait(PassRun run, CancellationToken token)
{
    QPointer self(this);
    co_await retryPass(std::move(run), token);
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

} // namespace qw
