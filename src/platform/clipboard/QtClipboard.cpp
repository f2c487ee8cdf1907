#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace qw {

QByteArray ClipboardSnapshot::data(const QString &format) const
{
    for (const auto &[f, bytes] : items)
        if (f == format)
            return bytes;
    return {};
}

namespace {
QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Selection-protocol targets that describe the transfer rather than hold data.
bool isProtocolTarget(const QString &format)
{
    static const QStringList targets = {QStringLiteral("TARGETS"),   QStringLiteral("MULTIPLE"),
                                        QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                        QStringLiteral("DELETE"),    QStringLiteral("INCR")};
    return targets.contains(format);
}
} // namespace

QtClipboard::QtClipboard(QObject *parent) : QObject(parent)
{
    if (auto *cb = clipboard())
        connect(cb, &QClipboard::dataChanged, this, [this] { ++m_changes; });
}

ClipboardSnapshot QtClipboard::snapshot()
{
    ClipboardSnapshot snap;
    auto *cb = clipboard();
    const QMimeData *mime = cb ? cb->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime)
        return snap;
    const QStringList formats = mime->formats();
    for (const QString &format : formats) {
        if (isProtocolTarget(format))
            continue;
        // Qt's own image form is a view of the real image formats, which are kept as they are.
        if (format == QLatin1String("application/x-qt-image"))
            continue;
        const QByteArray bytes = mime->data(format);
        if (!bytes.isEmpty())
            snap.items.append({format, bytes});
    }
    return snap;
}

void QtClipboard::restore(const ClipboardSnapshot &snapshot)
{
    auto *cb = clipboard();
    if (!cb)
        return;
    if (snapshot.isEmpty()) {
        cb->clear(QClipboard::Clipboard);
        return;
    }
    // Text is offered first. A clipboard manager that keeps the clipboard once its owner quits
    // (xfce4-clipman) drops the first target it was offered; plain text comes as several
    // (text/plain, UTF8_STRING, STRING, TEXT), so losing one costs nothing, while an image
    // offered first would be gone after the program's next exit.
    auto *mime = new QMimeData;
    const QString text = QStringLiteral("text/plain");
    for (const auto &[format, bytes] : snapshot.items)
        if (format == text)
            mime->setData(format, bytes);
    for (const auto &[format, bytes] : snapshot.items)
        if (format != text)
            mime->setData(format, bytes);
    cb->setMimeData(mime, QClipboard::Clipboard);
}

void QtClipboard::setText(const QString &text)
{
    if (auto *cb = clipboard())
        cb->setText(text, QClipboard::Clipboard);
}

QString QtClipboard::text()
{
    auto *cb = clipboard();
    return cb ? cb->text(QClipboard::Clipboard) : QString();
}

} // namespace qw
