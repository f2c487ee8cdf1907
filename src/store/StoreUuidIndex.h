#pragma once

#include "domain/Schema.h"

#include <QList>
#include <QString>

namespace qw {

class StoreReads;
class StoreWrites;
class UuidIndexKey;

// The store's side of the uuid index: each table with a uuid keeps a column of the uuid's
// keyed hash (UuidIndexKey) with an index on it. This keeps those hashes up to the current
// key and finds records by uuid through them; the writes stamp the hash of what they write.
class StoreUuidIndex {
public:
    StoreUuidIndex(StoreReads &reads, StoreWrites &writes) : m_reads(reads), m_writes(writes) {}

    // Brings the uuid hashes up to the current key: fills rows without one, and rebuilds them
    // all when the index was built under another key.
    void sync(const UuidIndexKey &key);
    // The same under the key in memory; nothing without one (the first look-up with a key fills them).
    void syncWithCurrentKey();
    // Rows came in without hashes: the next sync looks at the file again.
    void forget() { m_indexedUnder.clear(); }
    // Goes on where `other`, over the same file, left off.
    void adopt(const StoreUuidIndex &other) { m_indexedUnder = other.m_indexedUnder; }

    QList<StoredRecord> selectRecordsByUuid(const TableDef &table, const QString &uuid);

private:
    StoreReads &m_reads;
    StoreWrites &m_writes;
    QString m_indexedUnder; // fingerprint of the key the index was last brought up to
};

} // namespace qw
