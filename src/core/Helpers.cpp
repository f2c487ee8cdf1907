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
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qint64 ownProcessId()
{
    static const qint64 pid = QCoreApplication::applicationPid();
    return pid;
}

QUrl toURL(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw MappingError();
    return url;
}

QString readBundleTextResource(const QString &name, const QString &extension)
{
    QFile file(QStringLiteral(":/%1.%2").arg(name, extension));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("n/a");
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("n/a");
    return text;
}

QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace qw
