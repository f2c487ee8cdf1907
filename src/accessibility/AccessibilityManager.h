#pragma once

#include "AXElementRegistry.h"
#include "AccessibilityMonitor.h"
#include "ElementInfo.h"
#include "FocusedElementLookup.h"
#include "PassDecision.h"
#include "TextFieldDetector.h"
#include "core/Async.h"
#include "platform/Platform.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <optional>
#include <vector>

namespace qw {

// Delays of the monitor; tests shorten nothing, they run on virtual time.
struct AccessibilityMonitorIntervals {
    std::vector<std::chrono::milliseconds> initialPermissionDelays{
        std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
        std::chrono::milliseconds(5000)};
    std::chrono::milliseconds pollInterval{500};
    std::chrono::milliseconds permissionCheckInterval{500};
    int maxPermissionChecks = 31;
    std::chrono::milliseconds activationRefreshDelay{250};
    // Passes in a row that stand on an application's silence with nothing selected (a toolkit
    // that sends an event for every focus and selection move) before one asks all the same, for
    // one that breaks that promise: it is then examined on every pass.
    int unselectedSilencePasses = 19;
    // From a notice of the focused application (its focus, caret, selection or text moved) to
    // the pass it brings forward: the rest of the burst of events arrives meanwhile.
    std::chrono::milliseconds noticeSettleDelay{5};
    // Least time between the starts of two passes brought forward by notices: a stream of them
    // (a terminal printing, an editor receiving text) costs at most one pass per spacing, while
    // a single notice after a quiet spell still brings its pass at once.
    std::chrono::milliseconds noticePassSpacing{100};
};

// The one monitor of the focused text field. Main thread only; one instance per process.
//
// Observable properties: an assignment that changes the value emits the property's signal with
// the new value and objectWillChange(), BEFORE the property holds it; subscribers use the value
// they are given. An assignment of the value already held emits nothing, so a pass that finds
// what the previous one found costs its subscribers nothing.
class AccessibilityManagerImpl final : public AccessibilityMonitor {
    Q_OBJECT
public:
    using Intervals = AccessibilityMonitorIntervals;

    // Null registry: the shared one. The platform's sleeper runs every wait.
    explicit AccessibilityManagerImpl(Platform platform = Platform::shared(), Intervals intervals = Intervals(),
                                      AXElementRegistry *registry = nullptr, QObject *parent = nullptr);
    ~AccessibilityManagerImpl() override;

    const std::optional<ElementInfo> &elementInfo() const { return m_elementInfo; }
    const ApplicationInfo &applicationInfo() const override { return m_applicationInfo; }
    MonitoringState monitoringState() const override { return m_monitoringState; }
    bool hasAccessibilityPermission() const override { return m_hasAccessibilityPermission; }
    bool isInteractionActive() const { return m_isInteractionActive; }
    // Switched on and running, whether or not the application in front can be seen.
    bool isMonitoring() const
    {
        return m_monitoringState == MonitoringState::enabled || m_monitoringState == MonitoringState::frontNotVisible;
    }

    void enableMonitoring() override;
    void disableMonitoring() override;
    bool isWaylandSession() const override;
    WindowOriginStatus windowOriginStatus() const override;
    void enableWindowOrigins() override;
    void toggleMonitoring();
    void pauseForUserInteraction();
    void resumeAfterUserInteraction();
    void refreshPermissionState() override;
    bool forcePermissionCheck();

    // Exposed for tests and tools; the loop drives them.
    QCoro::Task<> monitoringTick(CancellationToken token = {});
    QCoro::Task<> analyzeFocusedElement(CancellationToken token = {});
    // `selectionLength`: the selection's range length as the pass read it (0: not known).
    void updateElementInfo(const ElementInfo &info, qint64 selectionLength = 0);
    void clearElementInfo();
    static bool isValidFrame(const QRectF &frame);
    bool isProcessing() const { return m_isProcessing; }
    std::optional<MonitoringState> savedMonitoringState() const { return m_savedMonitoringState; }
    qint64 permissionCheckCount() const { return m_permissionCheckCount; }

signals:
    void objectWillChange();
    void elementInfoChanged(const std::optional<qw::ElementInfo> &value);
    // applicationInfoChanged, monitoringStateChanged, hasAccessibilityPermissionChanged: the
    // interface's.
    void isInteractionActiveChanged(bool value);
    // While the user works in the action menu, the application the menu stands on announced
    // a change, and the element's selection, read then, is no longer what the menu was opened for.
    void interactionTargetChanged();

private:
    void setElementInfo(std::optional<ElementInfo> value);
    void setApplicationInfo(ApplicationInfo value);
    void setMonitoringState(MonitoringState value);
    void setHasAccessibilityPermission(bool value);
    void setIsInteractionActive(bool value);

    void setupObservers();
    void startInitialPermissionPolling();
    void requestPermissions();
    void startPermissionPolling();
    void startMonitoring();
    void stopMonitoring();
    void onScreenLocked();
    void onScreenUnlocked();
    void onApplicationActivated(const RunningApplication &app);
    bool isTrusted();

    static QCoro::Task<> initialPermissionPolling(QPointer<AccessibilityManagerImpl> self, CancellationToken token,
                                                  std::vector<std::chrono::milliseconds> delays, Sleeper *sleeper);
    static QCoro::Task<> permissionPolling(QPointer<AccessibilityManagerImpl> self, CancellationToken token,
                                           Sleeper *sleeper);
    static QCoro::Task<> monitoringLoop(QPointer<AccessibilityManagerImpl> self, CancellationToken token,
                                        Sleeper *sleeper);
    // Ends the running loop: its token, and its wait, which may be under way.
    void endLoop();

    // One pass, read by read; each read tells the pass decision what it found.
    struct PassRun {
        PassDecision pass;
        std::optional<RunningApplication> front; // asked once per pass: the lookup takes it
        std::chrono::milliseconds frontTakenAt{};
        // The notices before the lookup, of the last pass's element's application.
        AXElement known;
        std::optional<quint64> noticesBefore;
    };
    // The checks of a tick, then its pass up to the lookup's first attempt: true when the pass
    // ended there, false when the lookup is tried again after a wait (tickAfterWait).
    bool tickUntilWait(PassRun &run);
    QCoro::Task<> tickAfterWait(PassRun run, CancellationToken token);
    bool beginPass(PassRun &run);
    QCoro::Task<> retryPass(PassRun run, CancellationToken token);
    bool readFront(PassRun &run);
    // The front is a native Wayland client whose window cannot be placed: see frontNotVisible.
    bool isFrontNotVisible(const std::optional<RunningApplication> &front) const;
    bool standsBeforeLookup(PassRun &run);
    void examineElement(PassRun &run, const AXElement &element);
    // Whether the pass may go on after a wait: monitoring still wants it.
    bool stillWanted(const CancellationToken &token) const;
    void onNotice(qint64 pid, AXBackend::Notice notice);
    // The published element still selects the text it was detected with, where it was.
    bool interactionTargetStands() const;
    void onWindowConfigured(qint64 pid);
    // Caret moves are listened to while the focused element's application announces its
    // selections by them alone and the window system does not; null: no such element in front.
    void listenToCaretOf(const AXElement &element);
    void onPrimarySelectionTaken();
    void onShiftReleased();
    std::optional<quint64> noticesOf(const AXElement &element) const;
    // The selection event held back by a pass a notice brought (the selection may be half
    // made), tracked once a periodic pass has looked, or when the field goes.
    void trackPendingDetection();
    PassDecision passBeforeLookup(const std::optional<RunningApplication> &front) const;
    PassDecision::Limits limits() const { return {m_intervals.unselectedSilencePasses}; }
    void passOnElement(PassDecision &pass, const AXElement &element, const std::optional<quint64> &notices,
                       qint64 *pid) const;
    static QCoro::Task<> delayedRefresh(QPointer<AccessibilityManagerImpl> self, std::chrono::milliseconds delay,
                                        CancellationToken token, Sleeper *sleeper);

    Platform m_platform;
    Intervals m_intervals;
    AXElementRegistry &m_registry;
    Sleeper *m_sleeper;

    std::optional<ElementInfo> m_elementInfo;
    ApplicationInfo m_applicationInfo = ApplicationInfo::empty();
    MonitoringState m_monitoringState = MonitoringState::disabled;
    bool m_hasAccessibilityPermission = false;
    bool m_isInteractionActive = false;
    std::optional<CancellationToken> m_timerTask;
    std::optional<CancellationToken> m_permissionCheckTask;
    CancellationToken m_delayedRefreshes; // cancelled as the manager goes, so their sleeps end
    TextFieldDetector m_textFieldDetector;
    FocusedElementLookup m_lookup;
    std::optional<QString> m_previousText;
    std::optional<QRectF> m_previousRect;
    // What the last analysed pass found a selection in: the same element with the same
    // selection at the same place is not detected again. Its place is read on every pass.
    struct AnalysedSelection {
        AXElement element;
        AXRange range;
        std::optional<QRectF> bounds;
        quint64 textChanges = 0;
        std::optional<quint64> notices;
    };
    std::optional<AnalysedSelection> m_lastAnalysed;
    // The element the last pass found nothing selected in, and its application's notices
    // then: without a notice since, nothing is selected there still.
    struct UnselectedElement {
        AXElement element;
        quint64 notices = 0;
        int passesSkipped = 0;
        qint64 frontPid = 0; // the active application of the pass that found it
    };
    std::optional<UnselectedElement> m_lastUnselected;
    // Processes found selecting, or moving their focus, without a notice: examined every pass.
    QSet<qint64> m_selectsWithoutNotice;
    quint64 m_selectionsTaken = 0;      // the window system's notices of a new primary selection
    bool m_frontSelectsByCaret = false; // the focused element's application announces selections by its caret alone
    int m_noticeListener = 0;
    qint64 m_watchedPid = 0;          // the active application of the last pass
    bool m_noticePending = false;     // a notice came during a pass
    bool m_targetCheckPosted = false; // a look at the menu's target is on its way
    std::weak_ptr<Alarm> m_alarm;     // the running loop's waits
    bool m_pollWaiting = false;       // the loop waits for its next pass: a notice cuts it short
    std::optional<std::chrono::milliseconds> m_lastNoticePass; // start of the last pass a notice brought
    bool m_noticePass = false;                                 // the pass under way was brought forward by a notice
    struct PendingDetection {
        QString application;
        qint64 length = 0;
    };
    std::optional<PendingDetection> m_pendingDetection;
    bool m_isProcessing = false;
    std::optional<MonitoringState> m_savedMonitoringState;
    qint64 m_permissionCheckCount = 0;
};

} // namespace qw
