#pragma once

#include "FetchDescriptor.h"
#include "domain/Schema.h"

#include <QList>
#include <QString>

namespace qw {

struct SchemaVersion {
    int major = 0, minor = 0, patch = 0;
    QString toString() const { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch); }
};

// The stored classes the store is opened with, in order; clearing walks the same list.
const QList<const TableDef *> &containerModels();
SchemaVersion containerSchemaVersion(); // 1.0.0
// The stored classes that only this machine holds (the backend has no form of them): a rebuild
// of the store under a new layout copies their rows instead of dropping them.
const QList<const TableDef *> &localOnlyModels();

// The versioned schema's version, recorded beside the container's; no migration stage exists.
struct ChannelsSchemaV1 {
    static SchemaVersion versionIdentifier(); // 2.0.0
};

// The orders the screens list stored values in. Each is served by an index (`indexedOrders`),
// so a sorted read, or one page of it, walks the index instead of sorting the table.
QList<SortKey> suggestionTypeOrder();    // `sortOrder` ascending, then insertion
QList<SortKey> suggestionHistoryOrder(); // `createdAt` descending (newest first), then insertion
QList<SortKey> suggestionStoredOrder();  // insertion only (no keys): walks the row ids

// A sort order of one stored class that the store keeps an index for. Its keys are plain
// columns: cipher text has no useful order.
struct IndexedOrder {
    const TableDef *table;
    QList<SortKey> sort;
    QString indexName() const;
};
const QList<IndexedOrder> &indexedOrders();

// The table that keeps one link of a stored class.
QString linkTableName(const TableDef &parent, const LinkDef &link);

} // namespace qw
