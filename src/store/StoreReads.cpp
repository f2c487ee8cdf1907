/*
 * Builds the store's SELECT statements and turns their rows into records together with their
 * linked records. Each statement here goes through read, which can also report its query plan.
 * whereOf makes the filter and sideOf the condition for lying before or after a given record;
 * selectRecords pages with both and positionOfRecord counts with both. Their texts and bind lists
 * have to be joined in the same order.
 */
#include "StoreReads.h"

#include "PersistenceManager.h"

#include "StoreSchema.h"
#include "StoreSql.h"
#include "StoreValues.h"

#include <algorithm>

namespace qw {

using namespace sql;

// Binds the values in the order of the question marks. With an observer set, the same statement
// and values first go through EXPLAIN QUERY PLAN, whose fourth column describes a step.
QSqlQuery StoreReads::read(const QString &sql, const QVariantList &binds)
{
    if (m_planObserver) {
        Query explain(database());
        explain.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        for (const QVariant &b : binds)
            explain.bind(b);
        QSqlQuery plan = explain.exec();
        QStringList steps;
        while (plan.next())
            steps << plan.value(3).toString();
        m_planObserver(sql, steps);
    }
    Query query(database());
    query.prepare(sql);
    for (const QVariant &b : binds)
        query.bind(b);
    return query.exec();
}

// The conditions are joined by AND, so callers can append further " AND ..." parts, and the values
// go into binds in the order of their question marks. Rows flagged as nested are left out even
// without a predicate.
QString StoreReads::whereOf(const TableDef &table, const std::optional<Predicate> &predicate, QVariantList &binds,
                            bool inRowOrder) const
{
    if (!tableNamed(table.name))
        throw StoreError(QStringLiteral("%1 is not a stored class of this store").arg(table.name));
    // In insertion order the "+" keeps SQLite from walking a sort-order index for the nested
    // flag and then sorting every row by id; the rows are walked by id instead, a page stops early.
    QString sql = QStringLiteral(" WHERE %1%2 = 0").arg(inRowOrder ? QStringLiteral("+") : QString(), kNested);
    if (!predicate)
        return sql;
    for (const Condition &cond : *predicate) {
        const int i = table.columnIndex(cond.column);
        if (i < 0)
            throw StoreError(QStringLiteral("%1 has no column %2").arg(table.name, cond.column));
        const ColumnDef &c = table.columns.at(i);
        if (c.storage == Storage::Encrypted)
            throw StoreError(QStringLiteral("%1.%2 is encrypted and cannot be tested").arg(table.name, c.name));
        // Indexed by the numeric value of Condition::Op, so the order has to follow the enum's.
        // The two null tests have their own branch.
        static const char *ops[] = {"=", "<>", "<", "<=", ">", ">="};
        if (cond.op == Condition::Op::IsNull || cond.op == Condition::Op::IsNotNull) {
            sql +=
                QStringLiteral(" AND %1 IS %2NULL").arg(quoted(c.name), cond.op == Condition::Op::IsNull ? "" : "NOT ");
        } else {
            sql += QStringLiteral(" AND %1 %2 ?").arg(quoted(c.name), QLatin1String(ops[int(cond.op)]));
            binds << toSql(c, cond.value);
        }
    }
    return sql;
}

// Sorting, offset and limit are left to SQLite unless a sort key is encrypted; then the matching
// rows are read in id order, and sorted and cut in memory.
QList<StoredRecord> StoreReads::selectRecords(const TableDef &table, const FetchDescriptor &d)
{
    QStringList columns{QStringLiteral("id")};
    for (const ColumnDef &c : table.columns)
        columns << quoted(c.name);
    QVariantList binds;
    const QString where = whereOf(table, d.predicate, binds, d.sort.isEmpty());
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(", "), quoted(table.name)) + where;
    if (d.after) {
        if (d.after->entityName != table.name)
            throw PersistenceManagerError(PersistenceManagerError::Kind::missingModel);
        QVariantList afterBinds;
        // The record has to match the filter still, or sideOf returns none and the call throws. An
        // encrypted sort key throws in sideOf, so this path and the sort in memory do not meet.
        const std::optional<QString> after = sideOf(table, d.sort, where, binds, d.after->rowId, false, afterBinds);
        if (!after)
            throw PersistenceManagerError(PersistenceManagerError::Kind::missingModel);
        sql += *after;
        binds << afterBinds;
    }
    bool sortInMemory = false;
    QStringList order;
    for (const SortKey &k : d.sort) {
        const int i = table.columnIndex(k.column);
        if (i < 0)
            throw StoreError(QStringLiteral("%1 has no column %2").arg(table.name, k.column));
        if (table.columns.at(i).storage == Storage::Encrypted)
            sortInMemory = true;
        order << quoted(k.column) + (k.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    // Ties keep insertion order.
    order << QStringLiteral("id ASC");
    sql += QStringLiteral(" ORDER BY ") + (sortInMemory ? QStringLiteral("id ASC") : order.join(", "));
    const qint64 offset = std::max(0, d.offset);
    if (!sortInMemory && (d.limit || offset > 0)) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        // SQLite takes OFFSET just together with LIMIT, and a negative limit means none: an offset
        // of 20 without a limit becomes LIMIT -1 OFFSET 20. A negative limit in d is raised to 0
        // and gives no rows.
        binds << qint64(d.limit ? std::max(0, *d.limit) : -1) << offset;
    }

    QSqlQuery q = read(sql, binds);
    QList<StoredRecord> out = recordsOf(q, table);
    if (sortInMemory) {
        // Cipher text has no order: these are sorted by their plain text, which means decrypting
        // every record of the class. No screen sorts so (every screen's order has an index).
        std::stable_sort(out.begin(), out.end(), [&](const StoredRecord &a, const StoredRecord &b) {
            for (const SortKey &k : d.sort) {
                const int i = table.columnIndex(k.column);
                const int c = compareValues(table.columns.at(i), a.values.at(i), b.values.at(i));
                if (c != 0)
                    return k.ascending ? c < 0 : c > 0;
            }
            return false;
        });
        // Same effect as LIMIT and OFFSET above: of 10 records, offset 8 and limit 5 leave 2, and
        // an offset of 12 removes all 10.
        out.remove(0, std::min<qsizetype>(offset, out.size()));
        if (d.limit && out.size() > *d.limit)
            out.resize(std::max(0, *d.limit));
    }
    // Done after the cut, so links are read just for the records returned.
    for (StoredRecord &r : out)
        loadLinks(r);
    return out;
}

qint64 StoreReads::countRecords(const TableDef &table, const std::optional<Predicate> &predicate)
{
    QVariantList binds;
    const QString where = whereOf(table, predicate, binds);
    QSqlQuery q = read(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(table.name)) + where, binds);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Builds the condition for the rows sorted before or after the record rowId, to be appended to the
// same where. Sorted by a and b ascending, the side after a record with a 5, b 7 and id 3 is a >=
// 5 AND ((a > 5) OR (a = 5 AND b > 7) OR (a = 5 AND b = 7 AND id > 3)), with the binds 5, 5, 5, 7,
// 5, 7, 3.
std::optional<QString> StoreReads::sideOf(const TableDef &table, const QList<SortKey> &sort, const QString &where,
                                          const QVariantList &whereBinds, qint64 rowId, bool before,
                                          QVariantList &binds)
{
    QList<const ColumnDef *> keys;
    // The constant gives the SELECT a column even without sort keys and moves key n to result
    // column n + 1.
    QStringList columns{QStringLiteral("1")};
    for (const SortKey &k : sort) {
        const int i = table.columnIndex(k.column);
        if (i < 0)
            throw StoreError(QStringLiteral("%1 has no column %2").arg(table.name, k.column));
        if (table.columns.at(i).storage == Storage::Encrypted)
            throw StoreError(QStringLiteral("%1.%2 is encrypted and cannot place a record").arg(table.name, k.column));
        keys << &table.columns.at(i);
        columns << quoted(k.column);
    }
    // The record's own sort values, as stored; none when it is not one of the matching records.
    QSqlQuery own = read(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(", "), quoted(table.name)) + where +
                             QStringLiteral(" AND id = ?"),
                         whereBinds + QVariantList{rowId});
    if (!own.next())
        return std::nullopt;

    // Each alternative agrees with the record on the keys before one and lies on the asked side
    // of it on that one; the last agrees on all keys and was inserted before (after) it. SQLite
    // sorts an absent value before every other.
    QStringList alternatives, equalSoFar;
    QVariantList alternativeBinds, equalBinds;
    QString range; // the first key's side of the record, so that SQLite walks one index range
    for (int n = 0; n < keys.size(); ++n) {
        const QString column = quoted(keys.at(n)->name);
        const bool optional = keys.at(n)->optional();
        const QVariant value = own.value(n + 1);
        // True where the asked side holds the smaller values: before in ascending order, or after
        // in descending order.
        const bool smaller = sort.at(n).ascending == before;
        QString side;
        // Nothing sorts below an absent value, so side stays empty there and this key adds no
        // alternative.
        if (smaller && !value.isNull()) {
            side = (optional ? QStringLiteral("(%1 IS NULL OR %1 < ?)") : QStringLiteral("%1 < ?")).arg(column);
            // An optional column gets no range here: NULL <= ? is not true, so the rows with an
            // absent value, which belong to this side, would be lost.
            if (n == 0 && !optional)
                range = QStringLiteral(" AND %1 <= ?").arg(column);
        } else if (!smaller) {
            side = value.isNull() ? QStringLiteral("%1 IS NOT NULL").arg(column) : QStringLiteral("%1 > ?").arg(column);
            if (n == 0 && !value.isNull())
                range = QStringLiteral(" AND %1 >= ?").arg(column);
        }
        if (!range.isEmpty() && n == 0)
            binds << value;
        if (!side.isEmpty()) {
            alternatives << (equalSoFar + QStringList{side}).join(QStringLiteral(" AND "));
            alternativeBinds << equalBinds;
            if (!value.isNull())
                alternativeBinds << value;
        }
        // In SQL = does not match NULL, so an absent value needs IS NULL, which takes no bind.
        if (value.isNull()) {
            equalSoFar << QStringLiteral("%1 IS NULL").arg(column);
        } else {
            equalSoFar << QStringLiteral("%1 = ?").arg(column);
            equalBinds << value;
        }
    }
    // Ids ascend on ties even for descending keys, as in the ORDER BY of selectRecords. Without
    // sort keys this is the sole alternative.
    alternatives << (equalSoFar + QStringList{before ? QStringLiteral("id < ?") : QStringLiteral("id > ?")})
                        .join(QStringLiteral(" AND "));
    alternativeBinds << equalBinds << rowId;
    binds << alternativeBinds;
    return range + QStringLiteral(" AND ((") + alternatives.join(QStringLiteral(") OR (")) + QStringLiteral("))");
}

// Counts the rows sorted before the record, so the place is zero-based: three rows ahead give 3.
// The offset, limit and after of d play no part, and a record that does not match the filter gives
// none.
std::optional<qint64> StoreReads::positionOfRecord(const TableDef &table, const FetchDescriptor &d,
                                                   const PersistentIdentifier &id)
{
    QVariantList binds;
    const QString where = whereOf(table, d.predicate, binds, d.sort.isEmpty());
    QVariantList sideBinds;
    const std::optional<QString> before = sideOf(table, d.sort, where, binds, id.rowId, true, sideBinds);
    if (!before)
        return std::nullopt;
    QSqlQuery q =
        read(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(table.name)) + where + *before, binds + sideBinds);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Reads by id without the nested filter of whereOf, so linked records flagged as nested are found
// as well.
std::optional<StoredRecord> StoreReads::selectIn(const TableDef &table, qint64 rowId)
{
    QStringList columns;
    for (const ColumnDef &c : table.columns)
        columns << quoted(c.name);
    QSqlQuery q =
        read(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(columns.join(", "), quoted(table.name)), {rowId});
    if (!q.next())
        return std::nullopt;
    StoredRecord r;
    r.table = &table;
    r.id = PersistentIdentifier{table.name, rowId};
    for (int i = 0; i < table.columns.size(); ++i)
        r.values.append(fromSql(table.columns.at(i), q.value(i)));
    loadLinks(r);
    return r;
}

// Fills one list per link, at the same index as in table.links. selectIn loads the links of each
// child in turn, so the whole tree comes along and the links must not run in a circle. A child
// whose row is not found is left out.
void StoreReads::loadLinks(StoredRecord &record)
{
    const TableDef &table = *record.table;
    record.links.assign(table.links.size(), {});
    for (int l = 0; l < table.links.size(); ++l) {
        QSqlQuery q = read(QStringLiteral("SELECT child FROM %1 WHERE parent = ? ORDER BY position, rowid")
                               .arg(quoted(linkTableName(table, table.links.at(l)))),
                           {record.id->rowId});
        // The ids are collected first, so this query is read to its end before the children run
        // theirs.
        QList<qint64> children;
        while (q.next())
            children << q.value(0).toLongLong();
        for (qint64 child : children)
            if (auto c = selectIn(*table.links.at(l).child, child))
                record.links[l].push_back(std::move(*c));
    }
}

// An unknown class name and a missing row give the same empty result.
std::optional<StoredRecord> StoreReads::selectRecord(const PersistentIdentifier &id)
{
    const TableDef *table = tableNamed(id.entityName);
    if (!table)
        return std::nullopt;
    return selectIn(*table, id.rowId);
}

const TableDef *StoreReads::tableNamed(const QString &name) const
{
    for (const TableDef *t : m_models)
        if (t->name == name)
            return t;
    return nullptr;
}

} // namespace qw
