#pragma once

#include "domain/Schema.h"

#include <QString>
#include <QVariant>

namespace qw {
namespace sql {

// How the store keeps each kind of column in SQLite, and the values read back.
int uuidColumn(const TableDef &t);
// The uuid as a reader of the record sees it.
QString plainUuid(const ColumnDef &c, const QVariant &stored);
QString quoted(const QString &name);
QString sqlType(const ColumnDef &c);
QVariant toSql(const ColumnDef &c, const QVariant &v);
QVariant fromSql(const ColumnDef &c, const QVariant &v);
// Ordering of two stored values of one column; encrypted texts compare by their plain text.
int compareValues(const ColumnDef &c, const QVariant &a, const QVariant &b);

} // namespace sql
} // namespace qw
