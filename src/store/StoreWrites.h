#pragma once

#include "PersistenceManager.h"

#include <QList>
#include <QVariant>

#include <functional>

namespace qw {

class StoreReads;

// The store's writes and its transactions: inserts (with the records their links reach),
// overwrites and deletions (with the nested rows only they held). Keeps what the running
// transaction changed; `saved` is told of it once the outermost transaction that wrote commits.
class StoreWrites {
public:
    using Saved = std::function<void(const StoreChanges &changes)>;
    StoreWrites(StoreReads &reads, Saved saved) : m_reads(reads), m_saved(std::move(saved)) {}

    // Runs `work` in a transaction; inside one already running, as part of it.
    void runTransaction(const std::function<void()> &work);
    PersistentIdentifier insertRecord(const StoredRecord &record) { return insert(record, false); }
    void overwriteRecord(const PersistentIdentifier &id, const StoredRecord &fresh);
    void deleteRecord(const PersistentIdentifier &id);
    void deleteAllRecords(const TableDef &table);

private:
    PersistentIdentifier insert(const StoredRecord &record, bool nested);
    void writeLinks(const TableDef &table, qint64 parent, const StoredRecord &record);
    void deleteRows(const TableDef &table, const QList<qint64> &ids);
    bool isLinked(const TableDef &child, qint64 rowId);
    // The uuid hash of a record about to be written; null without a key or a readable uuid.
    static QVariant uuidKeyOf(const StoredRecord &record);

    StoreReads &m_reads;
    Saved m_saved;
    int m_depth = 0;
    bool m_wrote = false;
    StoreChanges m_changes; // of the running transaction
};

} // namespace qw
