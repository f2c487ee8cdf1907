#include "WindowMemory.h"

#include "StartUpSequence.h"
#include "core/Logging.h"

#include <QBackingStore>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qw {

QW_LOGGING_CATEGORY(lcWindowMemory, "WindowMemory")

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {
std::atomic<int> restTrims{0};
}

void giveBackMemoryAtRest()
{
    ++restTrims;
    giveBackFreedMemory();
}

int memoryAtRestTrims() { return restTrims.load(); }

FreedMemoryTrim::FreedMemoryTrim(Sleeper &sleeper, std::function<void()> trim, QObject *parent)
    : QObject(parent), m_sleeper(sleeper), m_trim(std::move(trim))
{}

void FreedMemoryTrim::schedule()
{
    const quint64 request = ++m_latest;
    QPointer<FreedMemoryTrim> self(this);
    runAfter(
        m_sleeper, settleDelay,
        [self, request] {
            // A later request has its own trim coming.
            if (!self || request != self->m_latest)
                return;
            ++self->m_trims;
            self->m_trim();
        },
        this);
}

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
