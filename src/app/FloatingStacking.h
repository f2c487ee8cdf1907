#pragma once

#include "core/Async.h"
#include "platform/windows/WindowStacking.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace qw {

// Without a window manager nothing keeps the floating windows above the application they point
// at: the display stacks whatever was mapped or raised last on top. While a floating window is
// shown, the display's stacking is followed, and the shown windows are raised again when
// another top-level window is mapped or restacked above them. While every floating window is
// parked nothing is followed, so an idle process gets no events from it.
class FloatingStacking final : public QObject {
public:
    // Another client that keeps its window on top the same way would answer each raise with
    // its own: at most a burst of raises a second, so such a race costs nothing.
    static constexpr int maxRaisesPerBurst = 20;
    static constexpr std::chrono::milliseconds raiseBurst{1000};

    // Null stacking: nothing is followed (off X11).
    explicit FloatingStacking(std::shared_ptr<WindowStacking> stacking, const Sleeper &clock = RealSleeper::shared());

    // A floating window, shown or not: a window restacked directly above one of them may be
    // above the shown ones too.
    void add(QWidget *window);
    // The window was placed and raised: from now on it is kept above the others.
    void shown(QWidget *window);
    void hidden(QWidget *window);

private:
    void stackingChanged(const StackingChange &change);
    bool isFloating(WId window) const;
    void raiseAgain();
    void follow(bool on);

    std::shared_ptr<WindowStacking> m_stacking;
    const Sleeper &m_clock;
    QList<QPointer<QWidget>> m_shown;
    QList<QPointer<QWidget>> m_floating;
    std::optional<std::chrono::milliseconds> m_burstStart;
    int m_raises = 0;
};

} // namespace qw
