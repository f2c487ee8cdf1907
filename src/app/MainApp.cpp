#include "MainApp.h"

#include "Compositor.h"
#include "StatusItem.h"
#include "core/Logging.h"
#include "platform/notifications/SessionEvents.h"
#include "ui/dashboard/DashboardView.h"

#include <QApplication>

namespace qw {

QW_LOGGING_CATEGORY(lcApp, "MainApp")

MainApp::MainApp(std::unique_ptr<AccessibilityManagerImpl> monitor, Sleeper &sleeper, QObject *parent)
    : QObject(parent),
      m_sleeper(sleeper),
      m_monitor(monitor ? std::move(monitor) : std::make_unique<AccessibilityManagerImpl>()),
      m_startUp(m_windows, sleeper,
                [this] {
                    m_overlay.setMainConfigured(true);
                    m_overlay.setOverlayConfigured(true);
                    m_overlay.setActionConfigured(true);
                }),
      m_highlightMode(hasCompositor() ? HighlightMode::translucentFill : HighlightMode::outlineMask)
{
    m_windows.declareScene({mainWindowIdentifier(), tr("Main"), QSize(900, 600), QtWindowSystem::Kind::main, false,
                            [this](QWidget *window) {
                                m_mainContent = new MainWindowContent(
                                    m_overlay, [this](QWidget *parent) { return makeMainView(parent); }, window);
                                followElementInfo(m_mainContent.data());
                                return m_mainContent.data();
                            }});
    m_windows.declareScene({overlayWindowIdentifier(), tr("Overlay Render"), QSize(50, 50),
                            QtWindowSystem::Kind::floating, true, [this](QWidget *window) {
                                m_overlayContent = new OverlayWindowContent(m_overlay, m_placer, m_highlightMode, window);
                                followElementInfo(m_overlayContent.data());
                                return m_overlayContent.data();
                            }});
    m_windows.declareScene({actionWindowIdentifier(), tr("Action"), QSize(50, 50), QtWindowSystem::Kind::floating,
                            false, [this](QWidget *window) {
                                m_actionContent = new ActionWindowContent(m_overlay, m_placer, m_sleeper, actionHooks(),
                                                                         m_highlightMode == HighlightMode::outlineMask, window,
                                                                         ActionMenuServices::processDefaults());
                                followElementInfo(m_actionContent.data());
                                return m_actionContent.data();
                            }});
    if (SessionEvents *session = Platform::shared().session.get()) {
        connect(session, &SessionEvents::screenLocked, this, [this] { m_placer.setScreenLocked(true); });
        connect(session, &SessionEvents::screenUnlocked, this, [this] { m_placer.setScreenLocked(false); });
    }
}

MainApp::~MainApp() = default;

template <typename Content> void MainApp::followElementInfo(Content *content)
{
    connect(m_monitor.get(), &AccessibilityManagerImpl::elementInfoChanged, content,
            [content](const std::optional<ElementInfo> &info) { content->receiveElementInfo(info); });
    content->receiveElementInfo(m_monitor->elementInfo());
}

ActionViewHooks MainApp::actionHooks()
{
    AccessibilityManagerImpl *monitor = m_monitor.get();
    return {[monitor] { monitor->pauseForUserInteraction(); }, [monitor] { monitor->resumeAfterUserInteraction(); }};
}

MonitoringSwitch MainApp::monitoringSwitch()
{
    AccessibilityManagerImpl *monitor = m_monitor.get();
    return {[monitor] { monitor->enableMonitoring(); }, [monitor] { monitor->disableMonitoring(); }};
}

QWidget *MainApp::makeMainView(QWidget *parent)
{
    ViewEnvironment env = ViewEnvironment::withDefaultServices();
    env.dashboardState = &m_dashboard;
    env.overlayState = &m_overlay;
    env.monitor = m_monitor.get();
    env.sleeper = &m_sleeper;
    // While shown, the dashboard mirrors the monitor itself, the current values first.
    return new DashboardView(env, parent);
}

void MainApp::start()
{
    if (m_highlightMode == HighlightMode::outlineMask)
        qCDebug(lcApp, "No compositor: the highlight is drawn as an outline");
    m_windows.openWindow(mainWindowIdentifier());
    m_startUp.run();
    m_statusItem = std::make_unique<StatusItem>(m_sleeper, [this] { m_windows.openWindow(mainWindowIdentifier()); });
}

} // namespace qw
