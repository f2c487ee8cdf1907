/*
 * Places the overlay and the action window over the selection, or parks them, going by the model's
 * element info and the screen lock. Both position methods ask windowToPlace first, which parks the
 * window and returns null when there is nothing to show; only then does show() move and reveal it.
 * The same two conditions decide whether the registered contents may repaint.
 */
#include "FloatingWindowPlacer.h"

#include "Placement.h"
#include "ui/floating/OverlayStateModel.h"

namespace qw {

void FloatingWindowPlacer::park(ShellWindow &window)
{
    window.setFrame(placement::parkingFrame, false);
    window.setAlpha(placement::hiddenAlpha);
}

QRectF FloatingWindowPlacer::clampToScreen(const QRectF &rect) const
{
    return placement::clampToScreen(rect, m_windows.screens(), m_windows.mainScreen());
}

bool FloatingWindowPlacer::isParked() const { return !m_model.elementInfo() || m_screenLocked; }

// The content takes on the present state at once, so one registered while parked starts with its
// updates off.
void FloatingWindowPlacer::holdRepaintsWhileParked(QWidget *content)
{
    m_contents.append(QPointer<QWidget>(content));
    updateRepaints();
}

void FloatingWindowPlacer::updateRepaints()
{
    const bool paint = !isParked();
    // Contents deleted since the last call are dropped first, so the loop can dereference each
    // pointer.
    m_contents.removeAll(QPointer<QWidget>());
    for (const QPointer<QWidget> &content : std::as_const(m_contents))
        if (content->updatesEnabled() != paint)
            content->setUpdatesEnabled(paint); // enabling repaints the whole content once
}

// The context bounds the life of the call: once it is destroyed, the entry is dropped at the next
// lock change without being called. A null context would be dropped the same way.
void FloatingWindowPlacer::onLockChange(QObject *context, std::function<void()> call)
{
    m_lockListeners.append({QPointer<QObject>(context), std::move(call)});
}

void FloatingWindowPlacer::setScreenLocked(bool locked)
{
    // The flag changes before anything else, as repaints, listeners and placements all read it
    // through isParked() or windowToPlace().
    m_screenLocked = locked;
    updateRepaints();
    m_lockListeners.removeIf([](const auto &listener) { return listener.first.isNull(); });
    for (const auto &listener : std::as_const(m_lockListeners))
        listener.second();
    if (!locked) {
        // The contents place a window only for an element they do not have yet, so what
        // arrived while locked is placed now.
        positionOverlayWindow();
        positionActionWindow();
        return;
    }
    for (const QString &identifier : {overlayWindowIdentifier(), actionWindowIdentifier()})
        if (ShellWindow *window = findWindow(m_windows, identifier))
            park(*window);
}

ShellWindow *FloatingWindowPlacer::windowToPlace(const QString &identifier)
{
    updateRepaints();
    ShellWindow *window = findWindow(m_windows, identifier);
    if (window && (!m_model.elementInfo() || m_screenLocked)) {
        park(*window);
        return nullptr;
    }
    return window;
}

// The frame is set before the alpha, so a parked window is already in place when it becomes
// visible.
void FloatingWindowPlacer::show(ShellWindow &window, const QRectF &frame)
{
    window.setFrame(frame, true);
    window.setAlpha(placement::shownAlpha);
    window.raiseWithoutActivating();
}

void FloatingWindowPlacer::positionOverlayWindow()
{
    if (ShellWindow *window = windowToPlace(overlayWindowIdentifier()))
        // Not clamped: a selection partly off-screen gives an overlay partly off-screen.
        show(*window, placement::overlayFrame(placement::selectionRect(m_model.elementInfo()->frame)));
}

void FloatingWindowPlacer::positionActionWindow()
{
    // A window returned here implies element info, so it can be dereferenced below. The window
    // keeps its size; only its origin comes from the selection.
    if (ShellWindow *window = windowToPlace(actionWindowIdentifier())) {
        const QPointF origin = placement::selectionRect(m_model.elementInfo()->frame).topLeft();
        show(*window, clampToScreen(placement::actionFrame(origin, window->frame().size())));
    }
}

void FloatingWindowPlacer::resizeActionWindow(const QSizeF &measured)
{
    ShellWindow *window = findWindow(m_windows, actionWindowIdentifier());
    if (!window)
        return;
    // Written as a negated comparison so that NaN is refused too; `width() <= 0` would let it
    // through.
    if (!(measured.width() > 0) || !(measured.height() > 0) || m_screenLocked)
        return;
    const auto &info = m_model.elementInfo();
    if (!info)
        return; // parking is left to the placements
    const QPointF origin = placement::selectionRect(info->frame).topLeft();
    // Only the frame changes here: alpha and stacking stay as the last placement left them.
    window->setFrame(clampToScreen(placement::actionFrame(origin, measured)), true);
}

} // namespace qw
