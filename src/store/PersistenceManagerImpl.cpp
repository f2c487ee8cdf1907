#include "PersistenceManagerImpl.h"

#include "StoreSchema.h"
#include "StoreSql.h"
#include "StoreValues.h"
#include "core/Constants.h"
#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <numeric>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QW_LOGGING_CATEGORY(lcPersistenceManager, "PersistenceManager")

namespace qw {

using namespace sql;

PersistenceManagerImpl::PersistenceManagerImpl(const QString &filePath, QObject *parent)
    : PersistenceManagerImpl(filePath, models(), parent)
{}

PersistenceManagerImpl::PersistenceManagerImpl(const QString &filePath, QList<const TableDef *> models, QObject *parent)
    : PersistenceManager(parent), m_filePath(filePath),
      m_connection(QStringLiteral("qw-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_models(std::move(models))
{
    const QFileInfo info(filePath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw StoreUnavailableError(folder, QStringLiteral("the folder cannot be created"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!info.exists()) {
        const int fd = ::open(QFile::encodeName(filePath).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            throw StoreUnavailableError(folder, QString::fromLocal8Bit(::strerror(errno)));
        ::close(fd);
    } else {
        QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(filePath);
    try {
        if (!db.open())
            throwStoreError(db.lastError());
        execPlain(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        // A file damaged past its first pages still opens: read every page once before trusting it.
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA quick_check")))
            throwStoreError(check.lastError());
        if (!check.next() || check.value(0).toString() != QLatin1String("ok"))
            throw StoreDamagedError(QStringLiteral("the store's own check failed"));
        check.finish();
        // Deleted texts are overwritten, not left in free pages.
        execPlain(db, QStringLiteral("PRAGMA secure_delete=ON"));
        execPlain(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
        // Off while the tables are laid out: a rebuild drops them in any order.
        execPlain(db, QStringLiteral("PRAGMA foreign_keys=OFF"));
        createSchema();
        execPlain(db, QStringLiteral("PRAGMA foreign_keys=ON"));
    } catch (const StoreDamagedError &) {
        closeAfterFailure(db);
        throw;
    } catch (const StoreError &e) {
        closeAfterFailure(db);
        // Read-only, full, locked by another writer: the folder cannot hold the store now.
        throw StoreUnavailableError(folder, e.description());
    } catch (...) {
        closeAfterFailure(db);
        throw;
    }
}

void PersistenceManagerImpl::closeAfterFailure(QSqlDatabase &db)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

PersistenceManagerImpl::~PersistenceManagerImpl()
{
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

const QList<const TableDef *> &PersistenceManagerImpl::models() { return qw::containerModels(); }

QString PersistenceManagerImpl::defaultFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("Quillderwaven/") + config::databaseFileName());
}

namespace {
// Never deleted: other singletons reach it while the process ends.
PersistenceManagerImpl *sharedManager = nullptr;
} // namespace

void PersistenceManagerImpl::installShared(std::unique_ptr<PersistenceManagerImpl> manager)
{
    Q_ASSERT(!sharedManager);
    sharedManager = manager.release();
}

PersistenceManagerImpl &PersistenceManagerImpl::shared()
{
    static PersistenceManagerImpl *const instance = [] {
        if (sharedManager)
            return sharedManager;
        // The program opens its store at start and tells the user what happened; this is for
        // processes that did not.
        const QString path = defaultFilePath();
        if (path.isEmpty())
            qFatal("failed sqlite");
        try {
            sharedManager = openSettingDamageAside(path).manager.release();
        } catch (const Error &e) {
            qFatal("Could not create ModelContainer: %s", e.what());
        }
        return sharedManager;
    }();
    return *instance;
}

PersistenceManagerImpl::Opening PersistenceManagerImpl::openSettingDamageAside(const QString &filePath,
                                                                               const QDateTime &now)
{
    Opening opening;
    // SQLite resets a journal it cannot use when it opens the file: what the journal held
    // (after a crash, the last writes) is read first, so that it goes aside as it was.
    const QStringList journalSuffixes{QStringLiteral("-wal"), QStringLiteral("-shm")};
    QList<std::optional<QByteArray>> journals;
    for (const QString &suffix : journalSuffixes) {
        QFile journal(filePath + suffix);
        journals << (journal.open(QIODevice::ReadOnly) ? std::optional(journal.readAll()) : std::nullopt);
    }
    try {
        opening.manager = std::make_unique<PersistenceManagerImpl>(filePath);
        return opening;
    } catch (const StoreDamagedError &e) {
        opening.damage = e.description();
    }
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = filePath + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal")); ++n)
        aside = filePath + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QFile::rename(filePath, aside))
        throw StoreUnavailableError(folder, QStringLiteral("the damaged file cannot be set aside"));
    for (qsizetype i = 0; i < journalSuffixes.size(); ++i) {
        const QString suffix = journalSuffixes.at(i);
        QFile::remove(filePath + suffix);
        if (!journals.at(i))
            continue;
        QFile kept(aside + suffix);
        if (!kept.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            kept.write(*journals.at(i)) != journals.at(i)->size())
            throw StoreUnavailableError(folder, QStringLiteral("the damaged file's journal cannot be set aside"));
    }
    qCWarning(lcPersistenceManager, "The local store could not be read (%s); it was set aside and a new one made",
              qPrintable(opening.damage));
    opening.setAsideAs = aside;
    opening.manager = std::make_unique<PersistenceManagerImpl>(filePath);
    return opening;
}

QSqlDatabase PersistenceManagerImpl::database() const { return QSqlDatabase::database(m_connection, false); }

void PersistenceManagerImpl::runTransaction(const std::function<void()> &work)
{
    if (m_depth > 0) {
        work();
        return;
    }
    QSqlDatabase db = database();
    if (!db.transaction())
        throw StoreError(db.lastError().text());
    m_depth = 1;
    m_wrote = false;
    m_changes = {};
    try {
        work();
        if (!db.commit())
            throw StoreError(db.lastError().text());
    } catch (...) {
        db.rollback();
        m_depth = 0;
        m_changes = {};
        throw;
    }
    m_depth = 0;
    const StoreChanges changes = std::exchange(m_changes, {});
    if (m_wrote) {
        emit didSave();
        emit didSaveChanges(changes);
    }
}

const TableDef *PersistenceManagerImpl::tableNamed(const QString &name) const
{
    for (const TableDef *t : m_models)
        if (t->name == name)
            return t;
    return nullptr;
}

QSqlQuery PersistenceManagerImpl::read(const QString &sql, const QVariantList &binds)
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

QString PersistenceManagerImpl::whereOf(const TableDef &table, const std::optional<Predicate> &predicate,
                                        QVariantList &binds, bool inRowOrder) const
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

QList<StoredRecord> PersistenceManagerImpl::selectRecords(const TableDef &table, const FetchDescriptor &d)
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
        out.remove(0, std::min<qsizetype>(offset, out.size()));
        if (d.limit && out.size() > *d.limit)
            out.resize(std::max(0, *d.limit));
    }
    for (StoredRecord &r : out)
        loadLinks(r);
    return out;
}

qint64 PersistenceManagerImpl::countRecords(const TableDef &table, const std::optional<Predicate> &predicate)
{
    QVariantList binds;
    const QString where = whereOf(table, predicate, binds);
    QSqlQuery q = read(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(table.name)) + where, binds);
    return q.next() ? q.value(0).toLongLong() : 0;
}

std::optional<QString> PersistenceManagerImpl::sideOf(const TableDef &table, const QList<SortKey> &sort,
                                                      const QString &where, const QVariantList &whereBinds,
                                                      qint64 rowId, bool before, QVariantList &binds)
{
    QList<const ColumnDef *> keys;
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
        const bool smaller = sort.at(n).ascending == before;
        QString side;
        if (smaller && !value.isNull()) {
            side = (optional ? QStringLiteral("(%1 IS NULL OR %1 < ?)") : QStringLiteral("%1 < ?")).arg(column);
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
        if (value.isNull()) {
            equalSoFar << QStringLiteral("%1 IS NULL").arg(column);
        } else {
            equalSoFar << QStringLiteral("%1 = ?").arg(column);
            equalBinds << value;
        }
    }
    alternatives << (equalSoFar + QStringList{before ? QStringLiteral("id < ?") : QStringLiteral("id > ?")})
                        .join(QStringLiteral(" AND "));
    alternativeBinds << equalBinds << rowId;
    binds << alternativeBinds;
    return range + QStringLiteral(" AND ((") + alternatives.join(QStringLiteral(") OR (")) + QStringLiteral("))");
}

std::optional<qint64> PersistenceManagerImpl::positionOfRecord(const TableDef &table, const FetchDescriptor &d,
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

std::optional<StoredRecord> PersistenceManagerImpl::selectIn(const TableDef &table, qint64 rowId)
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

void PersistenceManagerImpl::loadLinks(StoredRecord &record)
{
    const TableDef &table = *record.table;
    record.links.assign(table.links.size(), {});
    for (int l = 0; l < table.links.size(); ++l) {
        QSqlQuery q = read(QStringLiteral("SELECT child FROM %1 WHERE parent = ? ORDER BY position, rowid")
                               .arg(quoted(linkTableName(table, table.links.at(l)))),
                           {record.id->rowId});
        QList<qint64> children;
        while (q.next())
            children << q.value(0).toLongLong();
        for (qint64 child : children)
            if (auto c = selectIn(*table.links.at(l).child, child))
                record.links[l].push_back(std::move(*c));
    }
}

std::optional<StoredRecord> PersistenceManagerImpl::selectRecord(const PersistentIdentifier &id)
{
    const TableDef *table = tableNamed(id.entityName);
    if (!table)
        return std::nullopt;
    return selectIn(*table, id.rowId);
}

PersistentIdentifier PersistenceManagerImpl::insertRecord(const StoredRecord &record) { return insert(record, false); }

PersistentIdentifier PersistenceManagerImpl::insert(const StoredRecord &record, bool nested)
{
    const TableDef &table = *record.table;
    if (!tableNamed(table.name))
        throw StoreError(QStringLiteral("%1 is not a stored class of this store").arg(table.name));
    const bool indexed = uuidColumn(table) >= 0;
    QStringList columns{kNested}, marks{QStringLiteral("?")};
    if (indexed) {
        columns << kUuidKey;
        marks << QStringLiteral("?");
    }
    for (const ColumnDef &c : table.columns) {
        columns << quoted(c.name);
        marks << QStringLiteral("?");
    }
    Query query(database());
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table.name), columns.join(", "), marks.join(", ")));
    query.bind(qint64(nested ? 1 : 0));
    if (indexed)
        query.bind(uuidKeyOf(record));
    for (int i = 0; i < table.columns.size(); ++i)
        query.bind(toSql(table.columns.at(i), record.values.value(i)));
    const qint64 rowId = query.exec().lastInsertId().toLongLong();
    m_wrote = true;
    m_changes.addInserted(PersistentIdentifier{table.name, rowId});
    writeLinks(table, rowId, record);
    return PersistentIdentifier{table.name, rowId};
}

void PersistenceManagerImpl::writeLinks(const TableDef &table, qint64 parent, const StoredRecord &record)
{
    for (int l = 0; l < table.links.size() && size_t(l) < record.links.size(); ++l) {
        const LinkDef &link = table.links.at(l);
        qint64 position = 0;
        for (const StoredRecord &child : record.links[size_t(l)]) {
            // A child that is already stored is linked as it is; a fresh one becomes a new row
            // reached through its parent.
            const qint64 childId =
                child.id && child.id->entityName == link.child->name ? child.id->rowId : insert(child, true).rowId;
            Query(database())
                .prepare(QStringLiteral("INSERT INTO %1 (parent, child, position) VALUES (?, ?, ?)")
                             .arg(quoted(linkTableName(table, link))))
                .bind(parent)
                .bind(childId)
                .bind(position++)
                .exec();
        }
    }
}

void PersistenceManagerImpl::overwriteRecord(const PersistentIdentifier &id, const StoredRecord &fresh)
{
    const TableDef &table = *fresh.table;
    if (table.name != id.entityName)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModelForIdentifier);
    QStringList sets;
    QVariantList binds;
    for (int i = 0; i < table.columns.size(); ++i) {
        const ColumnDef &c = table.columns.at(i);
        if (c.onUpdate == OnUpdate::Kept)
            continue;
        sets << quoted(c.name) + QStringLiteral(" = ?");
        binds << toSql(c, fresh.values.value(i));
        if (i == uuidColumn(table)) {
            sets << kUuidKey + QStringLiteral(" = ?");
            binds << uuidKeyOf(fresh);
        }
    }
    Query query(database());
    query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(table.name), sets.join(", ")));
    for (const QVariant &b : binds)
        query.bind(b);
    query.bind(id.rowId);
    if (query.exec().numRowsAffected() != 1)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModelForIdentifier);
    m_wrote = true;
    m_changes.addUpdated(id);
    // The links take the fresh object's related rows; rows linked before stay stored.
    for (const LinkDef &link : table.links)
        Query(database())
            .prepare(QStringLiteral("DELETE FROM %1 WHERE parent = ?").arg(quoted(linkTableName(table, link))))
            .bind(id.rowId)
            .exec();
    writeLinks(table, id.rowId, fresh);
}

void PersistenceManagerImpl::deleteRecord(const PersistentIdentifier &id)
{
    const TableDef *table = tableNamed(id.entityName);
    if (!table)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModel);
    deleteRows(*table, {id.rowId});
}

void PersistenceManagerImpl::deleteAllRecords(const TableDef &table)
{
    if (!tableNamed(table.name))
        throw StoreError(QStringLiteral("%1 is not a stored class of this store").arg(table.name));
    QSqlQuery q = Query(database()).prepare(QStringLiteral("SELECT id FROM %1").arg(quoted(table.name))).exec();
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    deleteRows(table, ids);
    m_wrote = true;
}

// Rows written inside a record (nested) are reachable only through it: they go with it, unless
// another link still holds them. Rows that were stored on their own keep living; only the
// link to them goes.
void PersistenceManagerImpl::deleteRows(const TableDef &table, const QList<qint64> &ids)
{
    std::vector<std::pair<const TableDef *, QList<qint64>>> nested;
    for (const LinkDef &link : table.links) {
        QList<qint64> children;
        for (qint64 parent : ids) {
            QSqlQuery q = Query(database())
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
        Query(database())
            .prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(table.name)))
            .bind(id)
            .exec();
        m_changes.addDeleted(PersistentIdentifier{table.name, id});
    }
    m_wrote = true;
    for (const auto &[child, children] : nested) {
        QList<qint64> orphans;
        for (qint64 c : children)
            if (!orphans.contains(c) && !isLinked(*child, c))
                orphans << c;
        deleteRows(*child, orphans);
    }
}

bool PersistenceManagerImpl::isLinked(const TableDef &child, qint64 rowId)
{
    for (const TableDef *t : m_models)
        for (const LinkDef &l : t->links) {
            if (l.child->name != child.name)
                continue;
            QSqlQuery q =
                Query(database())
                    .prepare(
                        QStringLiteral("SELECT 1 FROM %1 WHERE child = ? LIMIT 1").arg(quoted(linkTableName(*t, l))))
                    .bind(rowId)
                    .exec();
            if (q.next())
                return true;
        }
    return false;
}

} // namespace qw
