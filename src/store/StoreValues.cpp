/*
 * Converts column values between the QVariants held in a record and the forms SQLite keeps: text,
 * 64-bit integers and JSON text for lists. toSql and fromSql are a pair, switching on the column
 * kind, and a change to one needs the same change in the other. Neither encrypts nor decrypts;
 * cipher text passes through them as text, and only plainUuid and compareValues turn it back into
 * plain text.
 */
#include "StoreValues.h"

#include "core/StringEncryption.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace qw {
namespace sql {

// Callers take a negative result to mean that the table has no uuid.
int uuidColumn(const TableDef &t) { return t.columnIndex(QStringLiteral("uuid")); }

// The uuid as a reader of the record sees it.
QString plainUuid(const ColumnDef &c, const QVariant &stored)
{
    return c.storage == Storage::Encrypted ? decrypted(stored.toString()) : stored.toString();
}

QString quoted(const QString &name)
{
    // Doubling inner quotes keeps the name a single identifier: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString sqlType(const ColumnDef &c)
{
    const bool text =
        c.kind == ColumnKind::Text || c.kind == ColumnKind::OptionalText || c.kind == ColumnKind::OptionalTextList;
    // A Text column that is not optional gives TEXT NOT NULL, an optional date just INTEGER.
    return QLatin1String(text ? "TEXT" : "INTEGER") + QLatin1String(c.optional() ? "" : " NOT NULL");
}

QVariant toSql(const ColumnDef &c, const QVariant &v)
{
    if (v.isNull())
        return QVariant();
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::OptionalText: {
        // The driver binds a null QString as SQL NULL; an empty text is still a text.
        const QString text = v.toString();
        return text.isNull() ? QStringLiteral("") : text;
    }
    case ColumnKind::Integer: return v.toLongLong();
    case ColumnKind::Boolean:
    case ColumnKind::OptionalBoolean: return qint64(v.toBool() ? 1 : 0);
    case ColumnKind::Date:
    // Only the instant is stored, in milliseconds: 1.5 seconds past the epoch becomes 1500. The
    // time zone is not kept, and fromSql gives the value back in UTC.
    case ColumnKind::OptionalDate: return v.toDateTime().toMSecsSinceEpoch();
    case ColumnKind::OptionalTextList:
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(v.toStringList())).toJson(QJsonDocument::Compact));
    }
    return QVariant();
}

QVariant fromSql(const ColumnDef &c, const QVariant &v)
{
    if (v.isNull())
        return QVariant();
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::OptionalText: return v.toString();
    case ColumnKind::Integer: return QVariant::fromValue(v.toLongLong());
    case ColumnKind::Boolean:
    case ColumnKind::OptionalBoolean: return v.toLongLong() != 0;
    case ColumnKind::Date:
    case ColumnKind::OptionalDate: return QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
    case ColumnKind::OptionalTextList: {
        QStringList list;
        // Text that does not parse as a JSON array yields an empty list, not a null value.
        for (const auto &e : QJsonDocument::fromJson(v.toString().toUtf8()).array())
            list.append(e.toString());
        return list;
    }
    }
    return QVariant();
}

// Ordering of two stored values of one column; encrypted texts compare by their plain text.
int compareValues(const ColumnDef &c, const QVariant &a, const QVariant &b)
{
    // Null sorts before a value, and two nulls are equal.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (c.storage == Storage::Encrypted)
        return QString::compare(decrypted(a.toString()), decrypted(b.toString()));
    // Going through toSql lets dates and booleans compare as integers, false before true. Lists
    // end up compared by their JSON text.
    const QVariant x = toSql(c, a), y = toSql(c, b);
    if (x.typeId() == QMetaType::LongLong)
        return x.toLongLong() < y.toLongLong() ? -1 : (x.toLongLong() > y.toLongLong() ? 1 : 0);
    return QString::compare(x.toString(), y.toString());
}
} // namespace sql
} // namespace qw
