#pragma once

#include "Error.h"

#include <QString>
#include <QUrl>

namespace qw {

class MappingError : public Error {
public:
    MappingError() : Error(QStringLiteral("Failed to convert string to URL")) {}
};

// Lower-case hex SHA-512 of the UTF-8 bytes (128 characters).
QString sha512Hex(const QString &text);

// Strict URL parse; throws MappingError when the text is not a URL.
QUrl toURL(const QString &text);

// Text of a compiled-in resource ":/<name>.<ext>", or "n/a" when missing or not valid UTF-8.
QString readResourceText(const QString &name, const QString &extension);

// User-perceived characters (grapheme clusters): an emoji sequence or a letter with its marks is one.
qsizetype graphemeCount(const QString &text);
// The UTF-16 length of the first `count` user-perceived characters of `text` (all of it when it
// has fewer). Reads only as far as it needs, so a long text costs no more than a short one.
qsizetype graphemePrefixLength(const QString &text, qsizetype count);
// More than `limit` user-perceived characters; as cheap as the prefix above.
bool exceedsGraphemes(const QString &text, qsizetype limit);

// This process's id, asked of the system once (the monitor compares it many times a second).
qint64 ownProcessId();

// Upper-case UUID without braces, as the backend and stored records use them.
QString newUuidString();

} // namespace qw
