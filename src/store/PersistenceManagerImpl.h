#pragma once

#include "PersistenceManager.h"
#include "UuidIndex.h"

#include <QSqlDatabase>

namespace qw {

// The persistence manager over one SQLite file: a table per stored class, a link table per
// relationship, WAL journal, secure deletion, bound parameters only.
class PersistenceManagerImpl final : public PersistenceManager {
    Q_OBJECT
public:
    // Opens the file, creating it (0600) and its folder (0700) when missing. Throws StoreError.
    explicit PersistenceManagerImpl(const QString &filePath, QObject *parent = nullptr);
    ~PersistenceManagerImpl() override;

    static const QList<const TableDef *> &models();
    // "<data folder>/Quillderwaven/QuillderwavenDB-prod.sqlite"; empty without a data folder.
    static QString defaultFilePath();
    // The process-wide manager over the default file; stops the program when the store
    // cannot be opened.
    static PersistenceManagerImpl &shared();

    QString filePath() const { return m_filePath; }

protected:
    void runTransaction(const std::function<void()> &work) override;
    QList<StoredRecord> selectRecords(const TableDef &table, const FetchDescriptor &descriptor) override;
    std::optional<StoredRecord> selectRecord(const PersistentIdentifier &id) override;
    PersistentIdentifier insertRecord(const StoredRecord &record) override;
    void overwriteRecord(const PersistentIdentifier &id, const StoredRecord &fresh) override;
    void deleteRecord(const PersistentIdentifier &id) override;
    void deleteAllRecords(const TableDef &table) override;
    QList<const TableDef *> containerModels() const override { return models(); }
    QList<StoredRecord> selectRecordsByUuid(const TableDef &table, const QString &uuid) override;

private:
    QSqlDatabase database() const;
    void createSchema();
    PersistentIdentifier insert(const StoredRecord &record, bool nested);
    void writeLinks(const TableDef &table, qint64 parent, const StoredRecord &record);
    void loadLinks(StoredRecord &record);
    void deleteRows(const TableDef &table, const QList<qint64> &ids);
    bool isLinked(const TableDef &child, qint64 rowId);
    std::optional<StoredRecord> selectIn(const TableDef &table, qint64 rowId);
    const TableDef *tableNamed(const QString &name) const;
    QList<StoredRecord> selectRows(const TableDef &table, const QString &where, const QVariantList &binds,
                                   const QString &order);
    // The uuid hash of a record about to be written; null without a key or a readable uuid.
    QVariant uuidKeyOf(const StoredRecord &record) const;
    // Brings the uuid hashes up to the current key: fills rows without one, and rebuilds them
    // all when the index was built under another key.
    void syncUuidIndex(const UuidIndexKey &key);

    QString m_filePath;
    QString m_connection;
    int m_depth = 0;
    bool m_wrote = false;
    QString m_indexedUnder;   // fingerprint of the key the uuid index was last brought up to
};

} // namespace qw
