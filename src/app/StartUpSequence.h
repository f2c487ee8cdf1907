#pragma once

#include "WindowSystem.h"
#include "core/Async.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace qw {

// Opens the three windows in order, configures them and then reports that they are
// configured. Every wait and delayed step goes through the sleeper, so tests run it on
// virtual time.
class StartUpSequence {
public:
    static constexpr std::chrono::milliseconds firstWait{100};
    static constexpr std::chrono::milliseconds overlayOpenDelay{50};
    static constexpr std::chrono::milliseconds actionOpenDelay{100};
    static constexpr std::chrono::milliseconds delegateAttachDelay{500};
    static constexpr std::chrono::milliseconds secondWait{200};

    // `onConfigured` sets the three configured flags, after the windows are configured.
    StartUpSequence(WindowSystem &windows, Sleeper &sleeper, std::function<void()> onConfigured);
    // A run under way ends at its wait: no step runs after the sequence is gone.
    ~StartUpSequence();
    StartUpSequence(const StartUpSequence &) = delete;
    StartUpSequence &operator=(const StartUpSequence &) = delete;

    // The task. Cancelling the token cuts the waits short; every step still runs.
    QCoro::Task<> run(CancellationToken token = {});

    void openWindows();
    void attachMainWindowDelegate();
    void configureMainWindow();
    void configureOverlayWindow();
    void configureActionWindow();

private:
    void later(std::chrono::milliseconds delay, std::function<void()> work);

    WindowSystem &m_windows;
    Sleeper &m_sleeper;
    std::function<void()> m_onConfigured;
    // Delayed steps do nothing once the sequence (and the windows it drives) is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    CancellationToken m_gone; // cancelled as the sequence goes: its run's waits end
};

// Runs `work` once on the main thread after `delay` of the sleeper's time, unless `owner` (the
// application when none is given) is destroyed first: the sleep then ends at once and `work`
// never runs, so no coroutine stays suspended after its owner is gone.
void runAfter(Sleeper &sleeper, std::chrono::milliseconds delay, std::function<void()> work, QObject *owner = nullptr);

} // namespace qw
