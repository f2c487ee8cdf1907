#pragma once

#include "StoreFile.h"
#include "domain/Schema.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace qw {

class StoreReads;
class StoreUuidIndex;
class StoreWrites;

// The layout of the store's tables: made on a new file, checked on an opened one (a file laid
// out otherwise is rebuilt, the rows only this machine holds copied across), and the rows of a
// damaged file carried into a new one.
class StoreLayout {
public:
    // The rows only this machine holds (the preferences), read from a damaged file into the new one.
    struct CarriedRows {
        bool readable = false; // the damaged file's tables could be listed
        int found = 0;         // rows read from it
        int kept = 0;          // of those, written into the new store
    };

    StoreLayout(StoreReads &reads, StoreWrites &writes, StoreUuidIndex &uuidIndex)
        : m_reads(reads), m_writes(writes), m_uuidIndex(uuidIndex)
    {}

    // Lays the tables out on the open connection, rebuilding a file laid out otherwise.
    void createSchema();
    // Reads the local-only rows of the file set aside at `aside` (from a copy, with `journals`)
    // into this store.
    CarriedRows carryOverLocalRows(const QString &aside, const StoreJournals &journals);
    static QString layoutFingerprint(const QList<const TableDef *> &models);

private:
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
    // `tolerant`: a table that cannot be read is skipped, and of one that fails midway the rows
    // read before are kept.
    static QList<KeptRows> readLocalOnlyRows(const QSqlDatabase &db, const QList<const TableDef *> &models,
                                             const QStringList &tables, bool tolerant);
    // Returns how many rows went in.
    int restoreRows(const QList<KeptRows> &kept);

    StoreReads &m_reads;
    StoreWrites &m_writes;
    StoreUuidIndex &m_uuidIndex;
};

} // namespace qw
