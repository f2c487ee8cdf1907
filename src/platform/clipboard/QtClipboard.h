#pragma once

#include "Clipboard.h"

#include <QObject>

namespace qw {

// The desktop clipboard (clipboard mode) through QClipboard.
class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(QObject *parent = nullptr);
    ClipboardSnapshot snapshot() override;
    void restore(const ClipboardSnapshot &snapshot) override;
    void setText(const QString &text) override;
    QString text() override;
    quint64 changeCount() override { return m_changes; }

private:
    quint64 m_changes = 0;
};

} // namespace qw
