#pragma once

#include "Clipboard.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMimeData;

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
    void handOverBeforeExit(std::chrono::milliseconds limit) override;

    // What other applications have asked of the contents restore() put on the clipboard.
    struct Requests;

private:
    auto readingOwn();

    quint64 m_changes = 0;
    QPointer<QMimeData> m_restored;
    std::shared_ptr<Requests> m_requests;
};

} // namespace qw
