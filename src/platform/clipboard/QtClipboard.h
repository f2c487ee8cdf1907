#pragma once

#include "Clipboard.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMimeData;

namespace qw {

class X11PasteOffer;

// The desktop clipboard (clipboard mode) through QClipboard.
class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(QObject *parent = nullptr);
    ~QtClipboard() override;
    ClipboardSnapshot snapshot() override;
    void restore(const ClipboardSnapshot &snapshot) override;
    void setText(const QString &text) override;
    void offerForPaste(const QString &text, qint64 target) override;
    bool offerTaken() override;
    QString text() override;
    quint64 changeCount() override;
    void handOverBeforeExit(std::chrono::milliseconds limit) override;

    // What other applications have asked of the contents restore() put on the clipboard.
    struct Requests;

private:
    auto readingOwn();

    quint64 m_changes = 0;
    // The paste offered from a connection of its own, and the count while it holds the
    // clipboard (Qt hears of the offer's owner change later, and that change is ours).
    std::unique_ptr<X11PasteOffer> m_offer;
    quint64 m_offerChanges = 0;
    QPointer<QMimeData> m_restored;
    std::shared_ptr<Requests> m_requests;
};

} // namespace qw
