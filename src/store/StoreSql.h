#pragma once

#include "domain/Schema.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcPersistenceManager)

namespace qw {
namespace sql {

// The store's own names beside the stored classes' tables and columns.
extern const QString kNested;
extern const QString kMeta;
extern const QString kUuidKey;

// SQLite's own word that the file is not a store it can read.
bool isDamage(const QSqlError &error);
// StoreDamagedError when SQLite calls the file damaged, else StoreError.
[[noreturn]] void throwStoreError(const QSqlError &error);

// A prepared statement with bound values; a failure throws (throwStoreError).
class Query {
public:
    explicit Query(const QSqlDatabase &db) : m_query(db) {}
    Query &prepare(const QString &sql)
    {
        if (!m_query.prepare(sql))
            throwStoreError(m_query.lastError());
        return *this;
    }
    Query &bind(const QVariant &v)
    {
        m_query.addBindValue(v);
        return *this;
    }
    // Returns the executed query by value: the builder is often a temporary.
    QSqlQuery exec()
    {
        if (!m_query.exec())
            throwStoreError(m_query.lastError());
        return std::move(m_query);
    }

private:
    QSqlQuery m_query;
};

// The rows of a "SELECT id, <columns of table>" query, links not yet loaded.
QList<StoredRecord> recordsOf(QSqlQuery &q, const TableDef &table);
void execPlain(const QSqlDatabase &db, const QString &sql);

} // namespace sql
} // namespace qw
