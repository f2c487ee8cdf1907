#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace qw {

// Everything the clipboard held: every format with its bytes, in the owner's order.
struct ClipboardSnapshot {
    QList<QPair<QString, QByteArray>> items;
    bool isEmpty() const { return items.isEmpty(); }
    QByteArray data(const QString &format) const;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual ClipboardSnapshot snapshot() = 0;
    // Replaces the contents with exactly the snapshot (an empty snapshot clears it).
    virtual void restore(const ClipboardSnapshot &snapshot) = 0;
    virtual void setText(const QString &text) = 0;
    // Puts `text` on the clipboard for one paste into the process `target`: marked for
    // clipboard managers to leave out of their history and, where the window system tells who
    // asks, given to that process (and this one) alone; `target` 0: to whoever asks (a native
    // Wayland client's paste is asked for by the compositor, for it).
    virtual void offerForPaste(const QString &text, qint64 target)
    {
        (void)target;
        setText(text);
    }
    // Whether the process the last offer was for has asked for it since; true where that
    // cannot be told.
    virtual bool offerTaken() { return true; }
    virtual QString text() = 0;
    // Grows by one whenever the contents change, by us or by another application.
    virtual quint64 changeCount() = 0;
    // Before the process leaves owning the clipboard: until a clipboard manager has read every
    // format of what it holds, or `limit`, whichever comes first. What the manager keeps then is
    // what the user will paste; a manager still reading when its owner goes keeps a part.
    virtual void handOverBeforeExit(std::chrono::milliseconds limit) { (void)limit; }
};

} // namespace qw
