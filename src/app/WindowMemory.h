#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QWidget;

namespace qw {

class Sleeper;

// Hands the heap's freed pages back to the system; the allocator keeps them for reuse
// otherwise, for good when the heap is fragmented.
void giveBackFreedMemory();

// What is given back at rest: the freed heap. Code and constants of the loaded objects stay
// mapped: dropping their pages lowers the resident figure only, they are shared with the page
// cache and fault back in as soon as they run.
void giveBackMemoryAtRest();
// How often that has run in this process.
int memoryAtRestTrims();

// One trim once what the user left has gone: screens and pages are deleted after they are
// left, and a page that held the whole history leaves several MiB of freed heap behind.
// Requests within the settle delay share one trim.
class FreedMemoryTrim final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settleDelay{2000};

    explicit FreedMemoryTrim(Sleeper &sleeper, std::function<void()> trim = giveBackMemoryAtRest,
                             QObject *parent = nullptr);
    void schedule();
    int trims() const { return m_trims; }

private:
    Sleeper &m_sleeper;
    std::function<void()> m_trim;
    quint64 m_latest = 0;
    int m_trims = 0;
};

// While a top-level window is minimised nothing of it is drawn, yet its backing store (the
// window's pixels, a segment shared with the X server: 2 MiB for the main window) stays. It is
// given back once the window is minimised, and the whole window is repainted into a new one
// when it shows again. The heap goes back at once; `settled` is called too, for what should go
// once the aftermath of minimising (focus moving, the application losing activation) is over.
class MinimisedWindowMemory final : public QObject {
    Q_OBJECT
public:
    // Follows `window` (a top-level widget) for its lifetime; a child of it.
    explicit MinimisedWindowMemory(QWidget *window, std::function<void()> settled = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release();
    QWidget *m_window;
    std::function<void()> m_settled;
};

} // namespace qw
