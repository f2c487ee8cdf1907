/*
 * Declares a clipboard-backed Pasteboard that reads and writes text, takes and restores snapshots,
 * and reports a change count.
 */
#pragma once

#include "Pasteboard.h"

#include <QObject>

namespace qw {

// The desktop clipboard (clipboard mode) through QClipboard.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QObject *parent = nullptr);
    PasteboardSnapshot snapshot() override;
    void restore(const PasteboardSnapshot &snapshot) override;
    void setText(const QString &text) override;
    QString text() override;
    quint64 changeCount() override { return m_changes; }

private:
    // Starts at 0 with each object, so counts compare only within one instance.
    quint64 m_changes = 0;
};

} // namespace qw
