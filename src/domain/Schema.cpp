/*
 * Supplies the column lookups and the text encryption that the stored classes share, with
 * encryption able to throw and absent values passed through as absent.
 */
#include "Schema.h"

#include "core/StringEncryption.h"

namespace qw {

bool ColumnDef::optional() const
{
    // A new optional kind must be listed here; the default branch would otherwise report it as
    // required without a compile error.
    switch (kind) {
    case ColumnKind::OptionalText:
    case ColumnKind::OptionalBoolean:
    case ColumnKind::OptionalDate:
    case ColumnKind::OptionalTextList: return true;
    default: return false;
    }
}

// The result also indexes a record's values: for organisations, "name" gives 3, after uuid, pk and
// ik.
int TableDef::columnIndex(const QString &column) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name == column)
            return i;
    return -1;
}

QString encryptedText(const QString &text) { return encryptThrowing(text); }

std::optional<QString> encryptedText(const std::optional<QString> &text)
{
    // Only absence skips encryption; an empty string is still encrypted.
    return text ? std::optional<QString>(encryptThrowing(*text)) : std::nullopt;
}

QString decryptedText(const QString &stored) { return decrypted(stored); }

std::optional<QString> decryptedText(const std::optional<QString> &stored)
{
    return stored ? std::optional<QString>(decrypted(*stored)) : std::nullopt;
}

// Encrypts item by item, keeping count and order; a throw discards the partial list.
QStringList encryptedTexts(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        out.append(encryptThrowing(t));
    return out;
}

QStringList decryptedTexts(const QStringList &stored)
{
    QStringList out;
    for (const QString &t : stored)
        out.append(decrypted(t));
    return out;
}

} // namespace qw
