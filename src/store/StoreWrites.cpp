/*
 * Writes records, their links and their uuid hashes, and reports what changed once it is
 * committed. The write methods open no transaction themselves: they set m_wrote and add to
 * m_changes, and runTransaction resets both at the start and hands the changes to m_saved after
 * the commit. Calls to them therefore belong inside its work function. Inserting and deleting
 * recurse through links, so a record is written or removed together with the nested rows below it.
 */
#include "StoreWrites.h"

#include "StoreReads.h"

#include "StoreSchema.h"
#include "StoreSql.h"
#include "StoreValues.h"
#include "UuidIndex.h"

#include <utility>
#include <vector>

namespace qw {

using namespace sql;

void StoreWrites::runTransaction(const std::function<void()> &work)
{
    // A call made during a transaction joins it: its work runs directly, and commit, rollback and
    // notification stay with the outermost call. An exception passes through to that call, which
    // undoes the whole change.
    if (m_depth > 0) {
        work();
        return;
    }
    QSqlDatabase db = m_reads.database();
    try {
        if (!db.transaction())
            throwStoreError(db.lastError());
    } catch (StoreError &e) {
        // The transaction never began, so there is nothing to roll back and m_depth is still 0.
        e.markWrite();
        throw;
    }
    m_depth = 1;
    m_wrote = false;
    m_changes = {};
    try {
        work();
        if (!db.commit())
            throwStoreError(db.lastError());
    } catch (...) {
        // A failed commit lands here too. Resetting the depth matters: left at 1, the next call
        // would take itself for a nested one and run without a transaction.
        db.rollback();
        m_depth = 0;
        m_changes = {};
        // Whatever failed inside a change is a change not kept, also where a read of it failed.
        try {
            // Rethrowing lets the handler below pick out StoreError by type. It marks the
            // exception in flight by reference, so the mark travels on; other exceptions leave
            // unchanged.
            throw;
        } catch (StoreError &e) {
            e.markWrite();
            throw;
        }
    }
    m_depth = 0;
    // The state is reset before m_saved runs, so the callback can start a transaction of its own.
    // Work that set no m_wrote, such as index upkeep, commits without a notification.
    const StoreChanges changes = std::exchange(m_changes, {});
    if (m_wrote)
        m_saved(changes);
}

PersistentIdentifier StoreWrites::insert(const StoredRecord &record, bool nested)
{
    const TableDef &table = *record.table;
    if (!m_reads.tableNamed(table.name))
        throw StoreError(QStringLiteral("%1 is not a stored class of this store").arg(table.name));
    const bool indexed = uuidColumn(table) >= 0;
    // Columns, marks and the binds below must keep one order: nested flag, uuid hash if the table
    // has a uuid, then the table's columns. A table with uuid and name gets four marks.
    QStringList columns{kNested}, marks{QStringLiteral("?")};
    if (indexed) {
        columns << kUuidKey;
        marks << QStringLiteral("?");
    }
    for (const ColumnDef &c : table.columns) {
        columns << quoted(c.name);
        marks << QStringLiteral("?");
    }
    Query query(m_reads.database());
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table.name), columns.join(", "), marks.join(", ")));
    query.bind(qint64(nested ? 1 : 0));
    if (indexed)
        query.bind(uuidKeyOf(record));
    // A value missing from the end of the record is bound as NULL.
    for (int i = 0; i < table.columns.size(); ++i)
        query.bind(toSql(table.columns.at(i), record.values.value(i)));
    const qint64 rowId = query.exec().lastInsertId().toLongLong();
    m_wrote = true;
    m_changes.addInserted(PersistentIdentifier{table.name, rowId});
    // Links come last because they need the parent's new row id.
    writeLinks(table, rowId, record);
    return PersistentIdentifier{table.name, rowId};
}

void StoreWrites::writeLinks(const TableDef &table, qint64 parent, const StoredRecord &record)
{
    // A record with fewer link lists than its table has links writes just those it has.
    for (int l = 0; l < table.links.size() && size_t(l) < record.links.size(); ++l) {
        const LinkDef &link = table.links.at(l);
        // Positions restart at 0 for each link, so three children get 0, 1 and 2 and their list
        // order can be restored. An id that belongs to another table than the link's child class
        // doesn't count as stored, and the child is inserted anew.
        qint64 position = 0;
        for (const StoredRecord &child : record.links[size_t(l)]) {
            // A child that is already stored is linked as it is; a fresh one becomes a new row
            // reached through its parent.
            const qint64 childId =
                child.id && child.id->entityName == link.child->name ? child.id->rowId : insert(child, true).rowId;
            Query(m_reads.database())
                .prepare(QStringLiteral("INSERT INTO %1 (parent, child, position) VALUES (?, ?, ?)")
                             .arg(quoted(linkTableName(table, link))))
                .bind(parent)
                .bind(childId)
                .bind(position++)
                .exec();
        }
    }
}

void StoreWrites::overwriteRecord(const PersistentIdentifier &id, const StoredRecord &fresh)
{
    const TableDef &table = *fresh.table;
    if (table.name != id.entityName)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModelForIdentifier);
    QStringList sets;
    QVariantList binds;
    for (int i = 0; i < table.columns.size(); ++i) {
        const ColumnDef &c = table.columns.at(i);
        // Kept columns are left out of the statement, so the stored value survives the update
        // whatever the fresh record holds.
        if (c.onUpdate == OnUpdate::Kept)
            continue;
        sets << quoted(c.name) + QStringLiteral(" = ?");
        binds << toSql(c, fresh.values.value(i));
        // The hash is set only together with the uuid it is made from; if the uuid is kept, its
        // hash stays too.
        if (i == uuidColumn(table)) {
            sets << kUuidKey + QStringLiteral(" = ?");
            binds << uuidKeyOf(fresh);
        }
    }
    Query query(m_reads.database());
    query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(table.name), sets.join(", ")));
    for (const QVariant &b : binds)
        query.bind(b);
    // The id fills the last placeholder, after the values of the SET part.
    query.bind(id.rowId);
    // No affected row means the record is gone; throwing here leaves its links untouched.
    if (query.exec().numRowsAffected() != 1)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModelForIdentifier);
    m_wrote = true;
    m_changes.addUpdated(id);
    // The links take the fresh object's related rows; rows linked before stay stored.
    for (const LinkDef &link : table.links)
        Query(m_reads.database())
            .prepare(QStringLiteral("DELETE FROM %1 WHERE parent = ?").arg(quoted(linkTableName(table, link))))
            .bind(id.rowId)
            .exec();
    // The old link rows had to go first, or the new children would be added beside them with
    // positions counted from 0 again.
    writeLinks(table, id.rowId, fresh);
}

void StoreWrites::deleteRecord(const PersistentIdentifier &id)
{
    const TableDef *table = m_reads.tableNamed(id.entityName);
    if (!table)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModel);
    deleteRows(*table, {id.rowId});
}

void StoreWrites::deleteAllRecords(const TableDef &table)
{
    if (!m_reads.tableNamed(table.name))
        throw StoreError(QStringLiteral("%1 is not a stored class of this store").arg(table.name));
    QSqlQuery q = Query(m_reads.database()).prepare(QStringLiteral("SELECT id FROM %1").arg(quoted(table.name))).exec();
    // The ids are read out in full before deleting starts. An empty table still counts as a write,
    // so m_saved is called for it as well.
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    deleteRows(table, ids);
    m_wrote = true;
}

// Rows written inside a record (nested) are reachable only through it: they go with it, unless
// another link still holds them. Rows that were stored on their own keep living; only the
// link to them goes.
void StoreWrites::deleteRows(const TableDef &table, const QList<qint64> &ids)
{
    // Nested children are looked up before the parents are deleted, since finding them depends on
    // the parents' link rows. Children stored on their own fail the nested flag test and are not
    // collected.
    std::vector<std::pair<const TableDef *, QList<qint64>>> nested;
    for (const LinkDef &link : table.links) {
        QList<qint64> children;
        for (qint64 parent : ids) {
            QSqlQuery q = Query(m_reads.database())
                              .prepare(QStringLiteral("SELECT k.child FROM %1 k JOIN %2 c ON c.id = k.child "
                                                      "WHERE k.parent = ? AND c.%3 = 1")
                                           .arg(quoted(linkTableName(table, link)), quoted(link.child->name), kNested))
                              .bind(parent)
                              .exec();
            while (q.next())
                children << q.value(0).toLongLong();
        }
        if (!children.isEmpty())
            nested.emplace_back(link.child, children);
    }
    for (qint64 id : ids) {
        Query(m_reads.database())
            .prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(table.name)))
            .bind(id)
            .exec();
        m_changes.addDeleted(PersistentIdentifier{table.name, id});
    }
    m_wrote = true;
    for (const auto &[child, children] : nested) {
        // A child reached from two deleted parents is collected twice but deleted once: 5, 5, 8
        // becomes 5, 8 if no link holds them. The recursion goes on to the children's own nested
        // rows and ends when no ids are left.
        QList<qint64> orphans;
        for (qint64 c : children)
            if (!orphans.contains(c) && !isLinked(*child, c))
                orphans << c;
        deleteRows(*child, orphans);
    }
}

bool StoreWrites::isLinked(const TableDef &child, qint64 rowId)
{
    // The same child class can be linked from several tables, so the links of all stored classes
    // are searched, and one hit settles it.
    for (const TableDef *t : m_reads.models())
        for (const LinkDef &l : t->links) {
            if (l.child->name != child.name)
                continue;
            QSqlQuery q =
                Query(m_reads.database())
                    .prepare(
                        QStringLiteral("SELECT 1 FROM %1 WHERE child = ? LIMIT 1").arg(quoted(linkTableName(*t, l))))
                    .bind(rowId)
                    .exec();
            if (q.next())
                return true;
        }
    return false;
}

QVariant StoreWrites::uuidKeyOf(const StoredRecord &record)
{
    const int u = uuidColumn(*record.table);
    // With no uuid column the index is negative and value() returns an empty QVariant, so the test
    // below can follow the read.
    const QVariant stored = record.values.value(u);
    if (u < 0 || stored.isNull())
        return QVariant();
    const auto key = UuidIndexKey::current();
    // Without a key the row is written with a NULL hash, and StoreUuidIndex still treats it as a
    // candidate in look-ups.
    if (!key)
        return QVariant();
    return key->hash(plainUuid(record.table->columns.at(u), stored));
}

} // namespace qw
