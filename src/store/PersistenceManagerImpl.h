#pragma once

#include "PersistenceManager.h"
#include "StoreFile.h"
#include "StoreLayout.h"
#include "StoreReads.h"
#include "StoreUuidIndex.h"
#include "StoreWrites.h"
#include "UuidIndex.h"

#include <QDateTime>
#include <QSqlDatabase>

#include <memory>

class QThread;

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
    // When the store's check of every page runs: before the file is opened, or (`beside`, for
    // a file already in the write-ahead journal's mode) on a connection of its own once
    // `checkBeside` is called; its first pages are read before anything is written either way.
    enum class Check { now, beside };
    // The same over other stored classes (a build with another schema, in tests).
    PersistenceManagerImpl(const QString &filePath, QList<const TableDef *> models, QObject *parent = nullptr,
                           Check check = Check::now);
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
    // The rows only this machine holds (the preferences), read from a damaged file into the new one.
    using CarriedRows = StoreLayout::CarriedRows;
    struct Opening {
        std::unique_ptr<PersistenceManagerImpl> manager;
        QString setAsideAs; // the damaged file's new path; empty when the file was sound
        QString damage;     // what SQLite said of it
        CarriedRows carried;
    };
    // The damaged file is set aside before anything writes to it (its journals too, as they
    // were) and the local-only rows that can still be read are carried into the new store.
    static Opening openSettingDamageAside(const QString &filePath, const QDateTime &now = QDateTime::currentDateTime(),
                                          Check check = Check::now);

    // Starts the check a store opened with `Check::beside` waits for; `checkedBeside` tells
    // its outcome on this object's thread. Nothing when there is none to run.
    void checkBeside();
    bool isCheckPending() const { return m_checkPending; }
    // Ends a check under way at once, without an outcome (at quit).
    void stopCheck();
    // After damage found by that check: as at start, the file (as it was opened) and its
    // journals go aside, this object goes on over a new file, the local-only rows that can
    // be read are carried over, and `didSave` makes every live query read again.
    struct Replacement {
        QString setAsideAs;
        CarriedRows carried;
    };
    Replacement replaceDamagedFile(const QDateTime &now = QDateTime::currentDateTime());

    QString filePath() const { return m_filePath; }

    // Names the stored layout of `models`: tables, columns with their kinds and storage, links,
    // and the store's own encoding. Recorded in the file; a file recorded under another layout
    // is rebuilt when opened.
    static QString layoutFingerprint(const QList<const TableDef *> &models);

    // Called with every read statement and SQLite's plan for it (EXPLAIN QUERY PLAN), while
    // set: tests show that the screens' reads walk indexes. Costs a second statement per read.
    using QueryPlanObserver = StoreReads::QueryPlanObserver;
    void setQueryPlanObserver(QueryPlanObserver observer) { m_reads.setQueryPlanObserver(std::move(observer)); }

signals:
    // Empty when every page could be read; else what the check found.
    void checkedBeside(const QString &damage);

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
    QList<const TableDef *> containerModels() const override { return m_reads.models(); }
    QList<StoredRecord> selectRecordsByUuid(const TableDef &table, const QString &uuid) override;

private:
    QSqlDatabase database() const { return m_reads.database(); }
    void checkedBesideWith(const std::optional<QString> &damage);
    void closeAfterFailure(QSqlDatabase &db);

    QString m_filePath;
    StoreReads m_reads;
    StoreWrites m_writes;
    StoreUuidIndex m_uuidIndex;
    StoreLayout m_layout;
    bool m_checkPending = false;
    std::shared_ptr<StoreFile::Check> m_check; // while the check beside runs
    StoreJournals m_journalsAtOpen;            // with a check pending: what the journals held when opened
};

} // namespace qw
