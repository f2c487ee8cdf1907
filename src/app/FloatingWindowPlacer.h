#pragma once

#include "WindowSystem.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <utility>

namespace qw {

class OverlayStateModel;

// Moves the two floating windows: over the selection, or parked off-screen and invisible.
class FloatingWindowPlacer {
public:
    FloatingWindowPlacer(WindowSystem &windows, OverlayStateModel &model) : m_windows(windows), m_model(model) {}

    void positionOverlayWindow();
    void positionActionWindow();
    void resizeActionWindow(const QSizeF &measured);
    QRectF clampToScreen(const QRectF &rect) const;

    // While the screen is locked both windows stay parked and are never raised, whatever
    // the model says meanwhile; locking parks them at once.
    void setScreenLocked(bool locked);
    // Called after each change of the lock (the menu lets its keys go while locked).
    void onLockChange(QObject *context, std::function<void()> call);

    // A floating window's content is not repainted while its window is parked (nothing
    // to show, or the screen locked): what it would draw there nobody sees. Placing the
    // window over a selection lets it paint again, at once.
    void holdRepaintsWhileParked(QWidget *content);
    bool isParked() const;
    // Follows the model and the lock; the contents call it before their views see a change.
    void updateRepaints();

private:
    void park(ShellWindow &window);
    // The window, to be placed over the selection; null when it is absent or was parked
    // (nothing selected, or the screen locked).
    ShellWindow *windowToPlace(const QString &identifier);
    void show(ShellWindow &window, const QRectF &frame);

    WindowSystem &m_windows;
    OverlayStateModel &m_model;
    bool m_screenLocked = false;
    QList<QPointer<QWidget>> m_contents;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_lockListeners;
};

} // namespace qw
