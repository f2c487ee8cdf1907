#include "StoreSql.h"

#include "PersistenceManager.h"
#include "StoreValues.h"

namespace qw {
namespace sql {

const QString kNested = QStringLiteral("qw_nested");
const QString kMeta = QStringLiteral("qw_store_meta");
// The keyed hash of a record's uuid: plain, indexed, so a look-up by uuid decrypts one row.
const QString kUuidKey = QStringLiteral("qw_uuid_key");

// SQLite's own word that the file is not a store it can read (SQLITE_CORRUPT, SQLITE_NOTADB,
// extended codes included).
bool isDamage(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    return ok && (code == 11 || code == 26);
}

[[noreturn]] void throwStoreError(const QSqlError &error)
{
    bool ok = false;
    int code = error.nativeErrorCode().toInt(&ok);
    if (!ok) {
        // Qt's driver drops the code of a failed commit; SQLite's own message for it stays.
        static const std::pair<const char *, int> messages[] = {
            {"database or disk is full", 13},
            {"disk I/O error", 10},
            {"attempt to write a readonly", 8},
            {"unable to open database file", 14},
            {"database is locked", 5},
            {"database table is locked", 6},
            {"database disk image is malformed", 11},
            {"file is not a database", 26},
        };
        code = 0;
        for (const auto &[message, value] : messages)
            if (error.databaseText().contains(QLatin1String(message)))
                code = value;
    }
    if (isDamage(error) || code == 11 || code == 26)
        throw StoreDamagedError(error.text(), code);
    throw StoreError(error.text(), code);
}

// The rows of a "SELECT id, <columns of table>" query, links not yet loaded.
QList<StoredRecord> recordsOf(QSqlQuery &q, const TableDef &table)
{
    QList<StoredRecord> out;
    while (q.next()) {
        StoredRecord r;
        r.table = &table;
        r.id = PersistentIdentifier{table.name, q.value(0).toLongLong()};
        for (int i = 0; i < table.columns.size(); ++i)
            r.values.append(fromSql(table.columns.at(i), q.value(i + 1)));
        out.append(std::move(r));
    }
    return out;
}

void execPlain(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throwStoreError(q.lastError());
}

} // namespace sql
} // namespace qw
