#include "MinimisedWindowMemory.h"

#include "WindowMemory.h"
#include "core/Logging.h"

#include <QBackingStore>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QWidget>

namespace qw {

QW_LOGGING_CATEGORY(lcWindowMemory, "WindowMemory")

MinimisedWindowMemory::MinimisedWindowMemory(QWidget *window, std::function<void()> settled)
    : QObject(window), m_window(window), m_settled(std::move(settled))
{
    window->installEventFilter(this);
}

bool MinimisedWindowMemory::eventFilter(QObject *watched, QEvent *event)
{
    QWindow *handle = m_window->windowHandle();
    const bool minimised = watched == m_window && event->type() == QEvent::WindowStateChange;
    // Qt calls a window minimised before the window manager has hidden it; a paint in between
    // grows the store back, so it is released again once the window is out of sight.
    const bool hidden = handle && watched == handle && event->type() == QEvent::Expose && !handle->isExposed();
    if ((minimised || hidden) && m_window->isMinimized()) {
        if (minimised && handle)
            handle->installEventFilter(this);
        // After Qt has finished with the event (and with any paint it started).
        QPointer<MinimisedWindowMemory> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->release();
        });
    }
    return false;
}

void MinimisedWindowMemory::release()
{
    if (!m_window->isMinimized())
        return;
    QBackingStore *store = m_window->backingStore();
    const QSize least(1, 1);
    if (!store || store->size() == least)
        return;
    qCDebug(lcWindowMemory, "Minimised window: backing store released");
    store->resize(least);
    // Everything is dirty now: the next paint, once the window shows again, resizes the store
    // back to the window and draws the whole window. Nothing is painted while it is minimised.
    m_window->update();
    giveBackFreedMemory();
    if (m_settled)
        m_settled();
}

} // namespace qw
