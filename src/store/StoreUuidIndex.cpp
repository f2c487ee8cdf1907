/*
 * Keeps the hash column of uuid tables in step with the current key and looks records up through
 * it. A look-up first calls sync, which returns at once when the key's fingerprint is the one last
 * synced, and otherwise fills the column inside one StoreWrites transaction. The fingerprint is
 * kept both in the meta table, where it outlives the process, and in m_indexedUnder, which spares
 * the database read.
 */
#include "StoreUuidIndex.h"

#include "PersistenceManager.h"
#include "StoreReads.h"

#include "StoreSql.h"
#include "StoreValues.h"
#include "StoreWrites.h"
#include "UuidIndex.h"

#include <algorithm>
#include <numeric>

namespace qw {

using namespace sql;

namespace {
// Name of the meta row that holds the fingerprint the stored hashes were made with.
const QString kUuidIndexedUnder = QStringLiteral("uuidIndexKey");
} // namespace

void StoreUuidIndex::sync(const UuidIndexKey &key)
{
    const QString fingerprint = key.fingerprint();
    if (fingerprint == m_indexedUnder)
        return;
    // Index upkeep only: no "did save".
    m_writes.runTransaction([&] {
        QSqlDatabase db = m_reads.database();
        QSqlQuery meta = Query(db)
                             .prepare(QStringLiteral("SELECT value FROM %1 WHERE name = ?").arg(kMeta))
                             .bind(kUuidIndexedUnder)
                             .exec();
        // A store without the meta row counts as indexed under another key, so its hashes are
        // rebuilt.
        const bool sameKey = meta.next() && meta.value(0).toString() == fingerprint;
        for (const TableDef *t : m_reads.models()) {
            const int u = uuidColumn(*t);
            if (u < 0)
                continue;
            // Hashes of another key can't match, so they are cleared first; the select below then
            // finds these rows along with those that never had a hash. Under the same key only the
            // latter are filled.
            if (!sameKey)
                execPlain(db, QStringLiteral("UPDATE %1 SET %2 = NULL").arg(quoted(t->name), kUuidKey));
            QSqlQuery rows = Query(db)
                                 .prepare(QStringLiteral("SELECT id, %1 FROM %2 WHERE %3 IS NULL")
                                              .arg(quoted(t->columns.at(u).name), quoted(t->name), kUuidKey))
                                 .exec();
            // The hashes are gathered before the first UPDATE, because the updates change the very
            // column the open SELECT filters on. Rows with a null uuid are passed over and keep a
            // NULL hash.
            QList<std::pair<qint64, QString>> hashes;
            while (rows.next())
                if (!rows.value(1).isNull())
                    hashes.append({rows.value(0).toLongLong(), key.hash(plainUuid(t->columns.at(u), rows.value(1)))});
            for (const auto &[id, hash] : hashes)
                Query(db)
                    .prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(quoted(t->name), kUuidKey))
                    .bind(hash)
                    .bind(id)
                    .exec();
        }
        if (!sameKey)
            Query(db)
                .prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (name, value) VALUES (?, ?)").arg(kMeta))
                .bind(kUuidIndexedUnder)
                .bind(fingerprint)
                .exec();
    });
    // Reached only when the work did not throw, so a failed sync is tried again on the next call.
    m_indexedUnder = fingerprint;
}

void StoreUuidIndex::syncWithCurrentKey()
{
    if (const auto key = UuidIndexKey::current())
        sync(*key);
}

QList<StoredRecord> StoreUuidIndex::selectRecordsByUuid(const TableDef &table, const QString &uuid)
{
    if (!m_reads.tableNamed(table.name))
        throw StoreError(QStringLiteral("%1 is not a stored class of this store").arg(table.name));
    const auto key = UuidIndexKey::current();
    // With no uuid column or no key there is no hash to search by, so the result is not narrowed
    // by uuid at all.
    if (uuidColumn(table) < 0 || !key)
        return m_reads.selectRecords(table, {});
    sync(*key);
    QStringList columns{QStringLiteral("id")};
    for (const ColumnDef &c : table.columns)
        columns << quoted(c.name);
    // Rows without a hash (written where no key was at hand) are candidates too. The "+" keeps
    // SQLite from walking a sort-order index for the nested flag instead of the hash's index;
    // the few candidates are put in insertion order here rather than by a sort in SQL.
    QSqlQuery q = m_reads.read(QStringLiteral("SELECT %1 FROM %2 WHERE +%3 = 0 AND (%4 = ? OR %4 IS NULL)")
                                   .arg(columns.join(", "), quoted(table.name), kNested, kUuidKey),
                               {key->hash(uuid)});
    const QList<StoredRecord> candidates = recordsOf(q, table);
    // Sorts positions rather than the records themselves: row ids 9, 4, 7 turn the order 0, 1, 2
    // into 1, 2, 0. Links are then loaded into the copies in the result.
    std::vector<qsizetype> order(size_t(candidates.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return candidates.at(a).id->rowId < candidates.at(b).id->rowId; });
    QList<StoredRecord> out;
    for (qsizetype i : order) {
        out.append(candidates.at(i));
        m_reads.loadLinks(out.last());
    }
    // These are candidates: a row with a NULL hash is included whatever its uuid, so a caller that
    // needs an exact match has to compare.
    return out;
}

} // namespace qw
