/*
 * Drives the windows through start-up as a coroutine: wait, open, wait again, configure, report.
 * Steps with delays of their own are queued with later(), which hands them to runAfter() and so to
 * the same sleeper. With undisturbed waits the main window opens at 100 ms, the overlay at 150 and
 * the action window at 200, all three are configured at 300, and the delegate is attached at 600.
 * Destroying the sequence stops both paths, the coroutine through m_gone and the queued steps
 * through m_alive.
 */
#include "StartUpSequence.h"

#include "Placement.h"
#include "core/Logging.h"

#include <QCoreApplication>

namespace qw {

QW_LOGGING_CATEGORY(lcMainApp, "MainApp")

namespace {
// Parameters by value: the task outlives the call.
QCoro::Task<> delayed(Sleeper *sleeper, std::chrono::milliseconds delay, std::function<void()> work,
                      CancellationToken ownerGone, QMetaObject::Connection watch)
{
    const bool slept = co_await sleeper->sleep(delay, ownerGone);
    // Without this, a long-lived owner such as the application would gather one dead connection
    // per finished delay.
    QObject::disconnect(watch);
    if (slept && !ownerGone.isCancelled())
        work();
}
} // namespace

void runAfter(Sleeper &sleeper, std::chrono::milliseconds delay, std::function<void()> work, QObject *owner)
{
    if (!owner)
        owner = QCoreApplication::instance();
    CancellationToken ownerGone;
    QMetaObject::Connection watch;
    // The token's copies share one state, so cancelling the lambda's copy ends the sleep in
    // delayed().
    if (owner)
        watch = QObject::connect(owner, &QObject::destroyed, [ownerGone] { ownerGone.cancel(); });
    delayed(&sleeper, delay, std::move(work), ownerGone, watch);
}

StartUpSequence::StartUpSequence(WindowSystem &windows, Sleeper &sleeper, std::function<void()> onConfigured)
    : m_windows(windows), m_sleeper(sleeper), m_onConfigured(std::move(onConfigured))
{}

void StartUpSequence::later(std::chrono::milliseconds delay, std::function<void()> work)
{
    // Given no owner, runAfter() watches the application, not this object; the weak pointer is
    // what turns the work into nothing once the sequence is destroyed.
    std::weak_ptr<int> alive = m_alive;
    runAfter(m_sleeper, delay, [alive, work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}

StartUpSequence::~StartUpSequence() { m_gone.cancel(); }

QCoro::Task<> StartUpSequence::run(CancellationToken token)
{
    // The frame's own copy, read after each wait: the sequence may be gone by then.
    const CancellationToken gone = m_gone;
    const CancellationToken waits = CancellationToken::either(token, gone);
    co_await m_sleeper.sleep(firstWait, waits);
    if (gone.isCancelled())
        co_return;
    openWindows();
    attachMainWindowDelegate();
    co_await m_sleeper.sleep(secondWait, waits);
    if (gone.isCancelled())
        co_return;
    configureMainWindow();
    configureOverlayWindow();
    configureActionWindow();
    if (m_onConfigured)
        m_onConfigured();
}

void StartUpSequence::openWindows()
{
    WindowSystem *windows = &m_windows;
    windows->openWindow(mainWindowIdentifier());
    later(overlayOpenDelay, [windows] { windows->openWindow(overlayWindowIdentifier()); });
    later(actionOpenDelay, [windows] { windows->openWindow(actionWindowIdentifier()); });
    windows->setLightAppearance();
}

void StartUpSequence::attachMainWindowDelegate()
{
    WindowSystem *windows = &m_windows;
    later(delegateAttachDelay, [windows] {
        // Looked up when the delay is over, since the window may be absent by then; an existing
        // delegate is kept.
        ShellWindow *main = findWindow(*windows, mainWindowIdentifier());
        if (!main || main->hasDelegate())
            return;
        main->attachDelegate();
    });
}

void StartUpSequence::configureMainWindow()
{
    ShellWindow *main = findWindow(m_windows, mainWindowIdentifier());
    if (!main)
        return;
    main->applyMainStyle();
    const std::optional<ScreenInfo> screen = m_windows.mainScreen();
    main->setFrame(placement::centredMainFrame(screen ? std::optional<QRectF>(screen->visibleFrame) : std::nullopt),
                   true);
}

namespace {
void configureFloating(WindowSystem &windows, const QString &identifier, bool ignoresMouse, const char *missing)
{
    ShellWindow *window = findWindow(windows, identifier);
    if (!window) {
        qCDebug(lcMainApp, "%s", missing);
        return;
    }
    // Parking the frame and hiding through alpha leaves the window open but out of sight until
    // there is a selection to place it over.
    window->applyFloatingStyle(ignoresMouse);
    window->setFrame(placement::parkingFrame, false);
    window->setAlpha(placement::hiddenAlpha);
}
} // namespace

void StartUpSequence::configureOverlayWindow()
{
    configureFloating(m_windows, overlayWindowIdentifier(), true, "Overlay window not found");
}

void StartUpSequence::configureActionWindow()
{
    configureFloating(m_windows, actionWindowIdentifier(), false, "Action window not found");
}

} // namespace qw
