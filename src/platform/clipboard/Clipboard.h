#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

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
    virtual QString text() = 0;
    // Grows by one whenever the contents change, by us or by another application.
    virtual quint64 changeCount() = 0;
};

} // namespace qw
