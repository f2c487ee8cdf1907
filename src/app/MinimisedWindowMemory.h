#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace qw {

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
