/*
 * Small stateless text, URL, resource and id helpers; the grapheme functions share one idea,
 * walking cluster boundaries and counting them, with the prefix search limited to a growing window
 * so that `exceedsGraphemes` can stop early on long text.
 */
#include "Helpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace qw {

QString sha512Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0 and answers -1 past the last boundary, so each positive position
    // closes one character.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qsizetype graphemePrefixLength(const QString &text, qsizetype count)
{
    if (count <= 0)
        return 0;
    // A window of the text: boundaries inside it are those of the whole text, only its last
    // character may go on beyond it. Most characters are one or two code units.
    for (qsizetype window = 2 * count + 8;; window *= 2) {
        const bool whole = window >= text.size();
        const QString part = whole ? text : text.left(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        qsizetype found = 0, at = 0;
        while (found < count && (at = finder.toNextBoundary()) > 0)
            ++found;
        // With fewer characters than asked for, `at` is already -1, hence the text's own size.
        if (whole)
            return found < count ? text.size() : at;
        // A boundary at the very end of the window may only be the cut. A letter with 12 combining
        // marks and `count` 1: the window of 10 gives 10, which is not accepted; the window of 20
        // covers the text and gives 13.
        if (found == count && at < part.size())
            return at;
    }
}

bool exceedsGraphemes(const QString &text, qsizetype limit)
{
    // Never fewer code units than characters.
    if (text.size() <= limit)
        return false;
    // Example: a letter, its mark and another letter are 3 units; with `limit` 2 the prefix is 3
    // long, so the limit is not exceeded.
    return graphemePrefixLength(text, limit) < text.size();
}

qint64 ownProcessId()
{
    static const qint64 pid = QCoreApplication::applicationPid();
    return pid;
}

QUrl toURL(const QString &text)
{
    // Strict mode refuses malformed text that the default mode would try to repair.
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw MappingError();
    return url;
}

QString readResourceText(const QString &name, const QString &extension)
{
    QFile file(QStringLiteral(":/%1.%2").arg(name, extension));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("n/a");
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to `QString`, so `hasError` can only be asked after it.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("n/a");
    return text;
}

QString newUuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

} // namespace qw
