#pragma once

#include "Clipboard.h"

#include <QObject>

#include <memory>

namespace qw {

// The Wayland clipboard of the seat, through the compositor's data-control protocol
// (zwlr_data_control_manager_v1, which KWin offers): read and set without a window of ours
// being active or focused. An X client's clipboard reaches KWin's native clients only while an
// X window is active; this one reaches them whatever is in front. A connection of its own to the
// compositor, read on the main thread's loop; a paste's text is served from memory without
// blocking. Reading another client's contents waits for that client, a bounded time.
class WaylandClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    // The clipboard of the compositor named by WAYLAND_DISPLAY; null where there is none or
    // it offers no data control.
    static std::unique_ptr<WaylandClipboard>
    connectToCompositor(std::chrono::milliseconds readLimit = std::chrono::milliseconds(1500));
    ~WaylandClipboard() override;

    ClipboardSnapshot snapshot() override;
    void restore(const ClipboardSnapshot &snapshot) override;
    // Marked for clipboard managers to leave out of their history: it is a paste's text.
    void setText(const QString &text) override;
    QString text() override;
    quint64 changeCount() override;

    struct Private;

private:
    explicit WaylandClipboard(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace qw
