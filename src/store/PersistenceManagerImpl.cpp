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
