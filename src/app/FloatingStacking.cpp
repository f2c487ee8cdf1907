/*
 * Puts the shown floating windows back on top when another window may have covered them.
 * WindowStacking reports each change to stackingChanged, which picks out those that matter and
 * calls raiseAgain, and that one limits how often it answers. The shown windows are listed in the
 * order they were raised, topmost last, and following is on only while that list has entries.
 */
#include "FloatingStacking.h"

#include "core/Logging.h"

#include <QWindow>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcAppDelegate)

FloatingStacking::FloatingStacking(std::shared_ptr<WindowStacking> stacking, const Sleeper &clock)
    : m_stacking(std::move(stacking)), m_clock(clock)
{
    if (m_stacking)
        connect(m_stacking.get(), &WindowStacking::changed, this, &FloatingStacking::stackingChanged);
}

void FloatingStacking::add(QWidget *window)
{
    m_floating.removeAll(nullptr);
    m_floating.append(window);
}

// Removing before appending moves a window that is already listed to the end, without a duplicate.
// The burst starts afresh, so a newly shown window has the full allowance of raises.
void FloatingStacking::shown(QWidget *window)
{
    m_shown.removeAll(window);
    m_shown.removeAll(nullptr);
    m_shown.append(window); // raised last: topmost
    m_raises = 0;
    m_burstStart.reset();
    follow(true);
}

void FloatingStacking::hidden(QWidget *window)
{
    m_shown.removeAll(window);
    m_shown.removeAll(nullptr);
    if (m_shown.isEmpty())
        follow(false);
}

void FloatingStacking::stackingChanged(const StackingChange &change)
{
    switch (change.kind) {
    case StackingChange::Kind::restacked:
        // Now directly above one of ours, so above it; a move keeps its old sibling.
        if (!change.overrideRedirect && !isFloating(change.window) && isFloating(change.above))
            raiseAgain();
        break;
    case StackingChange::Kind::mapped:
        // Menus and tooltips (override-redirect) may cover the button; applications may not.
        if (!change.overrideRedirect && !isFloating(change.window))
            raiseAgain();
        break;
    case StackingChange::Kind::raisedToTop:
        if (!isFloating(change.window))
            raiseAgain();
        break;
    }
}

bool FloatingStacking::isFloating(WId window) const
{
    // internalWinId() is 0 for a widget with no native window yet, so without this check a change
    // with no sibling would match such a widget.
    if (window == 0)
        return false;
    for (const QPointer<QWidget> &w : m_floating)
        if (w && w->internalWinId() == window)
            return true;
    return false;
}

void FloatingStacking::raiseAgain()
{
    const std::chrono::milliseconds now = m_clock.now();
    // With a burst begun at 0 ms, calls 1 to 20 raise, call 21 logs once and later ones return
    // silently; the first call after 1000 ms starts a new burst.
    if (!m_burstStart || now - *m_burstStart > raiseBurst) {
        m_burstStart = now;
        m_raises = 0;
    }
    if (++m_raises > maxRaisesPerBurst) {
        if (m_raises == maxRaisesPerBurst + 1)
            qCDebug(lcAppDelegate, "Floating windows restacked too often, not raising them for now");
        return;
    }
    for (const QPointer<QWidget> &w : m_shown)
        if (w && w->windowHandle())
            m_stacking->raise(w->windowHandle());
}

void FloatingStacking::follow(bool on)
{
    if (m_stacking)
        m_stacking->setFollowing(on);
}

} // namespace qw
