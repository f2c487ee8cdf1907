#pragma once

#include "FetchDescriptor.h"
#include "domain/Schema.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace qw {

// The store's reads over one connection: the records of a stored class, one record, counts and
// positions. Holds the connection's name, the stored classes and the plan observer; the other
// parts of the store reach the connection through it.
class StoreReads {
public:
    using QueryPlanObserver = std::function<void(const QString &sql, const QStringList &plan)>;

    StoreReads(QString connection, QList<const TableDef *> models)
        : m_connection(std::move(connection)), m_models(std::move(models))
    {}

    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }
    const QString &connection() const { return m_connection; }
    // The store goes on over another connection (its file replaced).
    void setConnection(QString connection) { m_connection = std::move(connection); }
    const QList<const TableDef *> &models() const { return m_models; }
    const TableDef *tableNamed(const QString &name) const;
    void setQueryPlanObserver(QueryPlanObserver observer) { m_planObserver = std::move(observer); }

    // A read statement with its bound values; its plan goes to the observer.
    QSqlQuery read(const QString &sql, const QVariantList &binds = {});

    QList<StoredRecord> selectRecords(const TableDef &table, const FetchDescriptor &descriptor);
    std::optional<StoredRecord> selectRecord(const PersistentIdentifier &id);
    qint64 countRecords(const TableDef &table, const std::optional<Predicate> &predicate);
    std::optional<qint64> positionOfRecord(const TableDef &table, const FetchDescriptor &descriptor,
                                           const PersistentIdentifier &id);
    // Fills the record's links with the records they reach.
    void loadLinks(StoredRecord &record);

private:
    // "WHERE" and the conditions of `predicate` over `table`'s own (not nested) rows.
    // `inRowOrder`: the read walks the rows in insertion order (no sort keys), not an index.
    QString whereOf(const TableDef &table, const std::optional<Predicate> &predicate, QVariantList &binds,
                    bool inRowOrder = false) const;
    // The conditions (" AND ...") that keep the records lying before (or after) the record
    // `rowId` in `sort`, their values appended to `binds`; none when `rowId` is not one of the
    // records `where` matches. Sort keys must be plain columns.
    std::optional<QString> sideOf(const TableDef &table, const QList<SortKey> &sort, const QString &where,
                                  const QVariantList &whereBinds, qint64 rowId, bool before, QVariantList &binds);
    std::optional<StoredRecord> selectIn(const TableDef &table, qint64 rowId);

    QString m_connection;
    QList<const TableDef *> m_models;
    QueryPlanObserver m_planObserver;
};

} // namespace qw
