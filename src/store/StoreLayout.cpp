/*
 * Brings an opened store file to the layout this build expects and carries the local-only rows
 * across a rebuild or out of a damaged file. createSchema works in one transaction:
 * schemaDifference compares the file with the models, a mismatch has the local rows read into
 * memory and the tables dropped, then createTables and restoreRows build and refill them.
 * createTables also records the versions and fingerprint that the next check reads.
 * carryOverLocalRows reuses the reading and restoring steps on a copy, and needs this store's
 * tables to be in place.
 */
#include "StoreLayout.h"

#include "PersistenceManager.h"
#include "StoreReads.h"

#include "StoreSchema.h"
#include "StoreSql.h"
#include "StoreUuidIndex.h"
#include "StoreValues.h"
#include "StoreWrites.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>
#include <QMap>

namespace qw {

using namespace sql;

namespace {
const QString kVersions = QStringLiteral("qw_schema_versions");
// The fingerprint of the layout the file's tables were made for.
const QString kLayout = QStringLiteral("schemaLayout");
// The store's own encoding of what it keeps: the columns it adds (row id, nested flag, uuid
// hash), dates as milliseconds, flags as 0/1, text lists as JSON, the link tables. Raised when
// any of that changes, so that files written before are rebuilt.
constexpr int kStoreFormat = 1;

// The schema versions recorded in every file.
QList<std::pair<QString, SchemaVersion>> recordedVersions()
{
    // createTables writes these pairs and schemaDifference compares them one by one. A pair added
    // here is absent from files already written, reads there as "none" and so has them rebuilt.
    return {{QStringLiteral("container"), containerSchemaVersion()},
            {QStringLiteral("ChannelsSchemaV1"), ChannelsSchemaV1::versionIdentifier()}};
}
} // namespace

// A failure before the COMMIT leaves the file as it was. New, matching and outdated files take the
// same path: createTables makes what is missing, and restoreRows has nothing to do unless rows
// were kept.
void StoreLayout::createSchema()
{
    QSqlDatabase db = m_reads.database();
    // Taken for writing at once, so that two processes opening one file do not both rebuild it.
    execPlain(db, QStringLiteral("BEGIN IMMEDIATE"));
    bool rebuilt = false;
    try {
        QStringList tables;
        // SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings, cannot be
        // dropped and are left out of the list. The underscore is escaped because LIKE takes a
        // bare one for any single character.
        QSqlQuery names = m_reads.read(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (names.next())
            tables << names.value(0).toString();
        QList<KeptRows> kept;
        if (const std::optional<QString> difference = schemaDifference(tables)) {
            // Most of the store mirrors the backend and is fetched again; the rows only this
            // machine holds (the user's preferences) are copied across the rebuild.
            qCInfo(lcPersistenceManager, "The local store was written under another schema (%s); it is laid out anew",
                   qPrintable(*difference));
            // Read in full before the first DROP. This is the strict read, so a table that cannot
            // be read throws and the old tables stay.
            kept = keepLocalOnlyRows(tables);
            for (const QString &table : tables)
                execPlain(db, QStringLiteral("DROP TABLE %1").arg(quoted(table)));
            rebuilt = true;
        }
        createTables();
        restoreRows(kept);
        execPlain(db, QStringLiteral("COMMIT"));
    } catch (...) {
        // The result is not looked at, so a failed rollback does not take the place of the error
        // that is rethrown.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // VACUUM cannot run inside a transaction, so it waits for the COMMIT. Its failure is just
    // logged, as the rebuilt tables are already stored by then.
    if (rebuilt) {
        // The dropped pages were zeroed (secure deletion); this hands them back to the file system.
        QSqlQuery vacuum(db);
        if (!vacuum.exec(QStringLiteral("VACUUM")))
            qCWarning(lcPersistenceManager, "Compacting the rebuilt store failed: %s",
                      qPrintable(vacuum.lastError().text()));
    }
    // Without a key the hashes are filled at the first look-up that has one.
    m_uuidIndex.syncWithCurrentKey();
}

QList<StoreLayout::KeptRows> StoreLayout::keepLocalOnlyRows(const QStringList &tables)
{
    return readLocalOnlyRows(m_reads.database(), m_reads.models(), tables, false);
}

// Copies, for each local-only class that both the models and the file have, the columns common to
// the two layouts. The connection is a parameter because the rows come from the store itself or
// from the copy of a damaged file. Row ids and link tables are not read.
QList<StoreLayout::KeptRows> StoreLayout::readLocalOnlyRows(const QSqlDatabase &db,
                                                            const QList<const TableDef *> &models,
                                                            const QStringList &tables, bool tolerant)
{
    QList<KeptRows> kept;
    for (const TableDef *local : localOnlyModels()) {
        const TableDef *t = nullptr;
        for (const TableDef *m : models)
            if (m->name == local->name)
                t = m;
        if (!t || !tables.contains(t->name))
            continue;
        QStringList found;
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(t->name)))) {
            if (!tolerant)
                throwStoreError(info.lastError());
            continue;
        }
        while (info.next())
            found << info.value(1).toString();
        // The columns both layouts have; the uuid hashes are made again for the new file.
        KeptRows rows{t, {}, {}};
        if (found.contains(kNested))
            rows.columns << kNested;
        // A column the file lacks stays out of the later INSERT, so it ends up NULL, or the row is
        // refused where the column is NOT NULL.
        for (const ColumnDef &c : t->columns)
            if (found.contains(c.name))
                rows.columns << c.name;
        if (rows.columns.isEmpty())
            continue;
        QStringList quotedColumns;
        for (const QString &c : rows.columns)
            quotedColumns << quoted(c);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Reading by id keeps the insertion order although the rows get new ids: rows 3, 7 and 9
        // go into an empty table as 1, 2 and 3.
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(quotedColumns.join(", "), quoted(t->name)))) {
            if (!tolerant)
                throwStoreError(q.lastError());
            continue;
        }
        // Of a damaged file, the rows read before the damage.
        while (q.next()) {
            QVariantList values;
            for (int i = 0; i < rows.columns.size(); ++i)
                values << q.value(i);
            rows.rows << values;
        }
        // next() returns false both at the end and on an error, so lastError tells a full read
        // from a broken one.
        if (!tolerant && q.lastError().isValid())
            throwStoreError(q.lastError());
        kept << rows;
    }
    return kept;
}

// Reads the local-only rows in tolerant mode and inserts them in one transaction. When the copy
// cannot be made, opened or listed, readable stays false, both counts stay 0 and this store is not
// touched. A file that can be listed but holds no such rows gives readable true and found 0.
StoreLayout::CarriedRows StoreLayout::carryOverLocalRows(const QString &aside, const StoreJournals &journals)
{
    CarriedRows carried;
    // Read from a copy: opening the file itself would write to it (its journal is replayed).
    const QString copy = aside + QStringLiteral(".reading");
    // Run before and after the read: QFile::copy does not overwrite, so a copy left by an earlier
    // run would make it fail, and an old journal beside the new copy could be replayed into it.
    const auto removeCopy = [&] {
        for (const QString &suffix :
             {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            QFile::remove(copy + suffix);
    };
    removeCopy();
    bool copied = QFile::copy(aside, copy);
    // SQLite finds a journal by the database's name plus a suffix, so the bytes go beside the copy
    // under its name. One failure keeps copied false from there on.
    for (const auto &[suffix, bytes] : journals) {
        QFile f(copy + suffix);
        copied = copied && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QList<KeptRows> kept;
    const QString name = QStringLiteral("qw-carry-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (copied) {
        // The connection and its queries live in this block so that they are gone when
        // removeDatabase runs; Qt warns of a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(copy);
        if (db.open()) {
            QStringList tables;
            QSqlQuery names(db);
            if (names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
                while (names.next())
                    tables << names.value(0).toString();
                carried.readable = true;
            }
            if (carried.readable)
                kept = readLocalOnlyRows(db, m_reads.models(), tables, true);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    removeCopy();
    if (!carried.readable) {
        qCWarning(lcPersistenceManager, "No rows of the damaged store could be read");
        return carried;
    }
    // Counted before the insert, so 12 rows read and 1 refused give found 12 and kept 11.
    for (const KeptRows &rows : kept)
        carried.found += int(rows.rows.size());
    m_writes.runTransaction([&] { carried.kept = restoreRows(kept); });
    // The copied columns do not include the uuid hash, so the index has to take up the new rows
    // once the transaction is over.
    m_uuidIndex.forget();
    m_uuidIndex.syncWithCurrentKey();
    return carried;
}

// Catches a StoreError for each insert, so a refused row costs just itself. Both callers run this
// inside a transaction, which spares a commit per row.
int StoreLayout::restoreRows(const QList<KeptRows> &kept)
{
    QSqlDatabase db = m_reads.database();
    int keptRows = 0;
    for (const KeptRows &rows : kept) {
        QStringList quotedColumns, marks;
        for (const QString &c : rows.columns) {
            quotedColumns << quoted(c);
            marks << QStringLiteral("?");
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(quoted(rows.table->name), quotedColumns.join(", "), marks.join(", "));
        int lost = 0;
        for (const QVariantList &values : rows.rows) {
            Query insert(db);
            insert.prepare(sql);
            for (const QVariant &v : values)
                insert.bind(v);
            try {
                insert.exec();
            } catch (const StoreError &e) {
                // A row the new layout cannot hold (a column it now requires): the others still go across.
                ++lost;
                qCWarning(lcPersistenceManager, "A row of %s could not be kept across the rebuild: %s",
                          qPrintable(rows.table->name), e.what());
            }
        }
        qCInfo(lcPersistenceManager, "Kept %lld of %lld rows of %s across the rebuild",
               qlonglong(rows.rows.size() - lost), qlonglong(rows.rows.size()), qPrintable(rows.table->name));
        keptRows += int(rows.rows.size()) - lost;
    }
    return keptRows;
}

// Returns the first difference found, going from the recorded versions and the fingerprint to
// columns and link tables. The text is for the log; its mere presence makes createSchema rebuild
// the file. A matching fingerprint does not end the checks, the tables are still compared.
std::optional<QString> StoreLayout::schemaDifference(const QStringList &tables)
{
    if (tables.isEmpty())
        return std::nullopt; // a new file
    if (!tables.contains(kVersions))
        return QStringLiteral("no schema version recorded");
    for (const auto &[schema, version] : recordedVersions()) {
        QSqlQuery q = m_reads.read(QStringLiteral("SELECT version FROM %1 WHERE schema = ?").arg(kVersions), {schema});
        const QString recorded = q.next() ? q.value(0).toString() : QStringLiteral("none");
        // Versions are compared for equality, so a file with a higher version than this build's is
        // rebuilt just as one with a lower version is.
        if (recorded != version.toString())
            return QStringLiteral("%1 schema %2, this build's %3").arg(schema, recorded, version.toString());
    }
    if (tables.contains(kMeta)) {
        QSqlQuery q = m_reads.read(QStringLiteral("SELECT value FROM %1 WHERE name = ?").arg(kMeta), {kLayout});
        if (q.next() && q.value(0).toString() != layoutFingerprint(m_reads.models()))
            return QStringLiteral("another stored layout");
    }
    // A file written before the layout was recorded is judged by its tables. Tables this build
    // does not know are left alone; a missing one is made.
    const auto columnsOf = [&](const QString &table) {
        QMap<QString, QString> columns; // name -> declared type
        QSqlQuery info = m_reads.read(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
        while (info.next())
            columns.insert(info.value(1).toString(),
                           info.value(2).toString() +
                               (info.value(3).toInt() ? QStringLiteral(" NOT NULL") : QString()));
        return columns;
    };
    for (const TableDef *t : m_reads.models()) {
        if (tables.contains(t->name)) {
            // The id is expected without NOT NULL, since SQLite does not report that flag for a
            // column declared INTEGER PRIMARY KEY.
            QMap<QString, QString> expected{{QStringLiteral("id"), QStringLiteral("INTEGER")},
                                            {kNested, QStringLiteral("INTEGER NOT NULL")}};
            for (const ColumnDef &c : t->columns)
                expected.insert(c.name, sqlType(c));
            // The uuid hash column is not among the expected ones, so it is taken out below. With
            // a type other than TEXT it stays in and is reported as an unknown column.
            QMap<QString, QString> found = columnsOf(t->name);
            // Files from before the uuid index lack its column; opening adds it.
            if (uuidColumn(*t) >= 0 && found.value(kUuidKey, QStringLiteral("TEXT")) == QStringLiteral("TEXT"))
                found.remove(kUuidKey);
            // An absent column yields an empty text here, which differs from the expected type;
            // contains then picks the message.
            for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
                if (found.value(it.key()) != it.value())
                    return found.contains(it.key())
                               ? QStringLiteral("%1.%2 is stored as %3").arg(t->name, it.key(), found.value(it.key()))
                               : QStringLiteral("%1 has no column %2").arg(t->name, it.key());
            for (auto it = found.constBegin(); it != found.constEnd(); ++it)
                if (!expected.contains(it.key()))
                    return QStringLiteral("%1 has a column %2 this build does not know").arg(t->name, it.key());
        }
        // QMap returns its keys sorted, so the names are listed alphabetically here although
        // createTables declares parent first. Column types are not compared.
        for (const LinkDef &l : t->links)
            if (const QString link = linkTableName(*t, l);
                tables.contains(link) &&
                QStringList(columnsOf(link).keys()) != QStringList{"child", "parent", "position"})
                return QStringLiteral("%1 is laid out otherwise").arg(link);
    }
    return std::nullopt;
}

// Relies on schemaDifference having found nothing or on the old tables being dropped. The IF NOT
// EXISTS and OR REPLACE forms let it repeat on a file that has the tables, where it adds what is
// missing and refreshes the recorded versions and fingerprint.
void StoreLayout::createTables()
{
    QSqlDatabase db = m_reads.database();
    execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (schema TEXT PRIMARY KEY, version TEXT NOT NULL)")
                      .arg(kVersions));
    for (const auto &[schema, version] : recordedVersions())
        Query(db)
            .prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (schema, version) VALUES (?, ?)").arg(kVersions))
            .bind(schema)
            .bind(version.toString())
            .exec();
    for (const TableDef *t : m_reads.models()) {
        // AUTOINCREMENT keeps SQLite from giving the id of a deleted row to a new one, so
        // ascending ids follow the order of insertion, which the reads use for ties.
        QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"),
                            kNested + QStringLiteral(" INTEGER NOT NULL DEFAULT 0")};
        if (uuidColumn(*t) >= 0)
            columns << kUuidKey + QStringLiteral(" TEXT");
        for (const ColumnDef &c : t->columns)
            columns << quoted(c.name) + QLatin1Char(' ') + sqlType(c);
        execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(t->name), columns.join(", ")));
        if (uuidColumn(*t) >= 0) {
            // A file written before the uuid index gains it; the uuid index fills it.
            QSqlQuery info =
                m_reads.read(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"), {t->name, kUuidKey});
            if (!info.next())
                execPlain(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(quoted(t->name), kUuidKey));
            execPlain(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                              .arg(quoted(t->name + QLatin1Char('_') + kUuidKey), quoted(t->name), kUuidKey));
        }
    }
    // The screens' orders: a sorted read walks one of these; made on files written before, too.
    for (const IndexedOrder &order : indexedOrders()) {
        const TableDef *t = m_reads.tableNamed(order.table->name);
        if (!t)
            continue;
        // The flag leads because StoreReads::whereOf filters on it being 0. A sort by a descending
        // column x gives the index (flag, x DESC, id ASC).
        QStringList terms{kNested};
        for (const SortKey &k : order.sort) {
            const int i = t->columnIndex(k.column);
            if (i < 0 || t->columns.at(i).storage == Storage::Encrypted) {
                // Emptying the list, flag included, marks the order as one without an index; none
                // is made on a part of its keys.
                terms.clear();
                break;
            }
            terms << quoted(k.column) + (k.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
        }
        if (terms.isEmpty())
            continue;
        terms << QStringLiteral("id ASC"); // ties keep insertion order
        execPlain(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                          .arg(quoted(order.indexName()), quoted(t->name), terms.join(", ")));
    }
    execPlain(db,
              QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY, value TEXT NOT NULL)").arg(kMeta));
    // Written in the same transaction as the tables, so the two change together. A file that
    // passed the checks without a fingerprint gains one here.
    Query(db)
        .prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (name, value) VALUES (?, ?)").arg(kMeta))
        .bind(kLayout)
        .bind(layoutFingerprint(m_reads.models()))
        .exec();
    // A link row goes when its parent or its child is deleted, provided the connection has foreign
    // keys switched on, which SQLite requires for the cascades.
    for (const TableDef *t : m_reads.models())
        for (const LinkDef &l : t->links)
            execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                         "parent INTEGER NOT NULL REFERENCES %2(id) ON DELETE CASCADE, "
                                         "child INTEGER NOT NULL REFERENCES %3(id) ON DELETE CASCADE, "
                                         "position INTEGER NOT NULL)")
                              .arg(quoted(linkTableName(*t, l)), quoted(t->name), quoted(l.child->name)));
}

// Writes the models out as text and hashes it, so another name, kind, storage or link gives
// another fingerprint and has existing files rebuilt. The text begins like "format 1", "table X",
// "column a optional text plain", each on a line of its own.
QString StoreLayout::layoutFingerprint(const QList<const TableDef *> &models)
{
    // These words are part of the hashed text: rewording one changes the fingerprint of each
    // layout that uses that kind.
    const auto kindName = [](ColumnKind kind) {
        switch (kind) {
        case ColumnKind::Text: return "text";
        case ColumnKind::OptionalText: return "optional text";
        case ColumnKind::Integer: return "integer";
        case ColumnKind::Boolean: return "boolean";
        case ColumnKind::OptionalBoolean: return "optional boolean";
        case ColumnKind::Date: return "date";
        case ColumnKind::OptionalDate: return "optional date";
        case ColumnKind::OptionalTextList: return "optional text list";
        }
        return "?";
    };
    // Order-free: listing the classes or their columns otherwise changes nothing stored.
    QStringList tables;
    for (const TableDef *t : models) {
        QStringList lines{QStringLiteral("table %1").arg(t->name)};
        QStringList columns;
        for (const ColumnDef &c : t->columns)
            columns << QStringLiteral("column %1 %2 %3")
                           .arg(c.name, QLatin1String(kindName(c.kind)),
                                c.storage == Storage::Encrypted ? QStringLiteral("encrypted")
                                                                : QStringLiteral("plain"));
        columns.sort();
        QStringList links;
        for (const LinkDef &l : t->links)
            links << QStringLiteral("link %1 %2 %3")
                         .arg(l.name, l.child->name, l.toMany ? QStringLiteral("many") : QStringLiteral("one"));
        links.sort();
        tables << (lines + columns + links).join(QLatin1Char('\n'));
    }
    tables.sort();
    const QString text = QStringLiteral("format %1\n").arg(kStoreFormat) + tables.join(QLatin1Char('\n'));
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace qw
