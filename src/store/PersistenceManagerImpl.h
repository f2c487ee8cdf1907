#pragma once

#include "PersistenceManager.h"
#include "UuidIndex.h"

#include <QDateTime>
#include <QSqlDatabase>

#include <memory>

namespace qw {

// The persistence manager over one SQLite file: a table per stored class, a link table per
// relationship, WAL journal, secure deletion, bound parameters only.
class PersistenceManagerImpl final : public PersistenceManager {
    Q_OBJECT
public:
    // Opens the file, creating it (0600) and its folder (0700) when missing. A file written
    // under another schema is emptied and laid out anew: the store only mirrors the backend.
    // Throws StoreError.
    explicit PersistenceManagerImpl(const QString &filePath, QObject *parent = nullptr);
    // The same over other stored classes (a build with another schema, in tests).
    PersistenceManagerImpl(const QString &filePath, QList<const TableDef *> models, QObject *parent = nullptr);
    ~PersistenceManagerImpl() override;

    static const QList<const TableDef *> &models();
    // "<data folder>/Quillderwaven/QuillderwavenDB-prod.sqlite"; empty without a data folder.
    static QString defaultFilePath();
    // The process-wide manager: the one `installShared` was given, else one over the default
    // file (a damaged file set aside); stops the program when the store cannot be opened.
    static PersistenceManagerImpl &shared();
    // Makes `manager` the process-wide one; before the first `shared()` only.
    static void installShared(std::unique_ptr<PersistenceManagerImpl> manager);

    // Opens the store at `filePath`. A file that is not a readable store is renamed
    // "<name>.damaged-<yyyyMMdd-HHmmss>" (its -wal and -shm beside it, renamed alike) and a new
    // store is made. Throws StoreUnavailableError when the folder cannot hold a store.
    struct Opening {
        std::unique_ptr<PersistenceManagerImpl> manager;
        QString setAsideAs; // the damaged file's new path; empty when the file was sound
        QString damage;     // what SQLite said of it
    };
    static Opening openSettingDamageAside(const QString &filePath, const QDateTime &now = QDateTime::currentDateTime());

    QString filePath() const { return m_filePath; }

    // Names the stored layout of `models`: tables, columns with their kinds and storage, links,
    // and the store's own encoding. Recorded in the file; a file recorded under another layout
    // is rebuilt when opened.
    static QString layoutFingerprint(const QList<const TableDef *> &models);

    // Called with every read statement and SQLite's plan for it (EXPLAIN QUERY PLAN), while
    // set: tests show that the screens' reads walk indexes. Costs a second statement per read.
    using QueryPlanObserver = std::function<void(const QString &sql, const QStringList &plan)>;
    void setQueryPlanObserver(QueryPlanObserver observer) { m_planObserver = std::move(observer); }

protected:
    void runTransaction(const std::function<void()> &work) override;
    QList<StoredRecord> selectRecords(const TableDef &table, const FetchDescriptor &descriptor) override;
    std::optional<StoredRecord> selectRecord(const PersistentIdentifier &id) override;
    PersistentIdentifier insertRecord(const StoredRecord &record) override;
    void overwriteRecord(const PersistentIdentifier &id, const StoredRecord &fresh) override;
    void deleteRecord(const PersistentIdentifier &id) override;
    void deleteAllRecords(const TableDef &table) override;
    qint64 countRecords(const TableDef &table, const std::optional<Predicate> &predicate) override;
    std::optional<qint64> positionOfRecord(const TableDef &table, const FetchDescriptor &descriptor,
                                           const PersistentIdentifier &id) override;
    QList<const TableDef *> containerModels() const override { return m_models; }
    QList<StoredRecord> selectRecordsByUuid(const TableDef &table, const QString &uuid) override;

private:
    QSqlDatabase database() const;
    void createSchema();
    // Why the file cannot be read as this build lays it out; none when it can (or is new).
    std::optional<QString> schemaDifference(const QStringList &tables);
    void createTables();
    // Rows read out of a table before the rebuild drops it.
    struct KeptRows {
        const TableDef *table;
        QStringList columns;
        QList<QVariantList> rows;
    };
    QList<KeptRows> keepLocalOnlyRows(const QStringList &tables);
    void restoreRows(const QList<KeptRows> &kept);
    void closeAfterFailure(QSqlDatabase &db);
    // A read statement with its bound values; its plan goes to the observer.
    QSqlQuery read(const QString &sql, const QVariantList &binds = {});
    // "WHERE" and the conditions of `predicate` over `table`'s own (not nested) rows.
    // `inRowOrder`: the read walks the rows in insertion order (no sort keys), not an index.
    QString whereOf(const TableDef &table, const std::optional<Predicate> &predicate, QVariantList &binds,
                    bool inRowOrder = false) const;
    // The conditions (" AND ...") that keep the records lying before (or after) the record
    // `rowId` in `sort`, their values appended to `binds`; none when `rowId` is not one of the
    // records `where` matches. Sort keys must be plain columns.
    std::optional<QString> sideOf(const TableDef &table, const QList<SortKey> &sort, const QString &where,
                                  const QVariantList &whereBinds, qint64 rowId, bool before, QVariantList &binds);
    PersistentIdentifier insert(const StoredRecord &record, bool nested);
    void writeLinks(const TableDef &table, qint64 parent, const StoredRecord &record);
    void loadLinks(StoredRecord &record);
    void deleteRows(const TableDef &table, const QList<qint64> &ids);
    bool isLinked(const TableDef &child, qint64 rowId);
    std::optional<StoredRecord> selectIn(const TableDef &table, qint64 rowId);
    const TableDef *tableNamed(const QString &name) const;
    // The uuid hash of a record about to be written; null without a key or a readable uuid.
    QVariant uuidKeyOf(const StoredRecord &record) const;
    // Brings the uuid hashes up to the current key: fills rows without one, and rebuilds them
    // all when the index was built under another key.
    void syncUuidIndex(const UuidIndexKey &key);

    QString m_filePath;
    QString m_connection;
    QList<const TableDef *> m_models;
    int m_depth = 0;
    bool m_wrote = false;
    StoreChanges m_changes; // of the running transaction
    QueryPlanObserver m_planObserver;
    QString m_indexedUnder; // fingerprint of the key the uuid index was last brought up to
};

} // namespace qw
