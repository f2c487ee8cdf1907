#include "PersistenceManagerImpl.h"

#include "StoreSchema.h"
#include "core/Constants.h"
#include "core/Logging.h"
#include "core/StringEncryption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QCryptographicHash>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <numeric>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QW_LOGGING_CATEGORY(lcPersistenceManager, "PersistenceManager")

namespace qw {

namespace {
const QString kNested = QStringLiteral("qw_nested");
const QString kVersions = QStringLiteral("qw_schema_versions");
const QString kMeta = QStringLiteral("qw_store_meta");
// The keyed hash of a record's uuid: plain, indexed, so a look-up by uuid decrypts one row.
const QString kUuidKey = QStringLiteral("qw_uuid_key");
const QString kUuidIndexedUnder = QStringLiteral("uuidIndexKey");
// The fingerprint of the layout the file's tables were made for.
const QString kLayout = QStringLiteral("schemaLayout");
// The store's own encoding of what it keeps: the columns it adds (row id, nested flag, uuid
// hash), dates as milliseconds, flags as 0/1, text lists as JSON, the link tables. Raised when
// any of that changes, so that files written before are rebuilt.
constexpr int kStoreFormat = 1;

// The schema versions recorded in every file.
QList<std::pair<QString, SchemaVersion>> recordedVersions()
{
    return {{QStringLiteral("container"), containerSchemaVersion()},
            {QStringLiteral("ChannelsSchemaV1"), ChannelsSchemaV1::versionIdentifier()}};
}

int uuidColumn(const TableDef &t) { return t.columnIndex(QStringLiteral("uuid")); }

// The uuid as a reader of the record sees it.
QString plainUuid(const ColumnDef &c, const QVariant &stored)
{
    return c.storage == Storage::Encrypted ? decrypted(stored.toString()) : stored.toString();
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString sqlType(const ColumnDef &c)
{
    const bool text =
        c.kind == ColumnKind::Text || c.kind == ColumnKind::OptionalText || c.kind == ColumnKind::OptionalTextList;
    return QLatin1String(text ? "TEXT" : "INTEGER") + QLatin1String(c.optional() ? "" : " NOT NULL");
}

QVariant toSql(const ColumnDef &c, const QVariant &v)
{
    if (v.isNull())
        return QVariant();
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::OptionalText: {
        // The driver binds a null QString as SQL NULL; an empty text is still a text.
        const QString text = v.toString();
        return text.isNull() ? QStringLiteral("") : text;
    }
    case ColumnKind::Integer: return v.toLongLong();
    case ColumnKind::Boolean:
    case ColumnKind::OptionalBoolean: return qint64(v.toBool() ? 1 : 0);
    case ColumnKind::Date:
    case ColumnKind::OptionalDate: return v.toDateTime().toMSecsSinceEpoch();
    case ColumnKind::OptionalTextList:
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(v.toStringList())).toJson(QJsonDocument::Compact));
    }
    return QVariant();
}

QVariant fromSql(const ColumnDef &c, const QVariant &v)
{
    if (v.isNull())
        return QVariant();
    switch (c.kind) {
    case ColumnKind::Text:
    case ColumnKind::OptionalText: return v.toString();
    case ColumnKind::Integer: return QVariant::fromValue(v.toLongLong());
    case ColumnKind::Boolean:
    case ColumnKind::OptionalBoolean: return v.toLongLong() != 0;
    case ColumnKind::Date:
    case ColumnKind::OptionalDate: return QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
    case ColumnKind::OptionalTextList: {
        QStringList list;
        for (const QJsonValue &e : QJsonDocument::fromJson(v.toString().toUtf8()).array())
            list.append(e.toString());
        return list;
    }
    }
    return QVariant();
}

// Ordering of two stored values of one column; encrypted texts compare by their plain text.
int compareValues(const ColumnDef &c, const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (c.storage == Storage::Encrypted)
        return QString::compare(decrypted(a.toString()), decrypted(b.toString()));
    const QVariant x = toSql(c, a), y = toSql(c, b);
    if (x.typeId() == QMetaType::LongLong)
        return x.toLongLong() < y.toLongLong() ? -1 : (x.toLongLong() > y.toLongLong() ? 1 : 0);
    return QString::compare(x.toString(), y.toString());
}
} // namespace

PersistenceManager::~PersistenceManager() = default;

StoreChanges StoreChanges::of(const QString &entityName) const
{
    StoreChanges out;
    const auto pick = [&](const QList<PersistentIdentifier> &from,
                          void (StoreChanges::*add)(const PersistentIdentifier &)) {
        for (const PersistentIdentifier &id : from)
            if (id.entityName == entityName)
                (out.*add)(id);
    };
    pick(inserted, &StoreChanges::addInserted);
    pick(updated, &StoreChanges::addUpdated);
    pick(deleted, &StoreChanges::addDeleted);
    return out;
}

void StoreChanges::addInserted(const PersistentIdentifier &id)
{
    inserted.append(id);
    m_inserted.insert(id);
}

void StoreChanges::addUpdated(const PersistentIdentifier &id)
{
    // An object inserted by the same operation is new to observers, whatever was written after.
    if (m_inserted.contains(id) || m_updated.contains(id))
        return;
    updated.append(id);
    m_updated.insert(id);
}

void StoreChanges::addDeleted(const PersistentIdentifier &id)
{
    if (m_inserted.remove(id)) {
        inserted.removeOne(id);
        return;
    }
    if (m_updated.remove(id))
        updated.removeOne(id);
    deleted.append(id);
}

namespace {
QString describe(PersistenceManagerError::Kind kind)
{
    switch (kind) {
    case PersistenceManagerError::Kind::missingModelForIdentifier: return QStringLiteral("missingModelForIdentifier");
    case PersistenceManagerError::Kind::missingIdentifier: return QStringLiteral("missingIdentifier");
    case PersistenceManagerError::Kind::missingDomainForUID: return QStringLiteral("missingDomainForUID");
    case PersistenceManagerError::Kind::missingModel: return QStringLiteral("missingModel");
    }
    return {};
}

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
    if (isDamage(error))
        throw StoreDamagedError(error.text());
    throw StoreError(error.text());
}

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
} // namespace

namespace {
// A link planted in place of the store's folder, its file or a journal would take the store's
// writes (and its chmod) elsewhere: refused, as is a folder of another user. What does not exist
// yet is made here, owned by this user, inside a folder only this user can enter.
void refuseLinkedStorePaths(const QString &folder, const QString &filePath)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            throw StoreUnavailableError(folder, QStringLiteral("the folder is a symbolic link"));
        if (st.st_uid != ::geteuid())
            throw StoreUnavailableError(folder, QStringLiteral("the folder belongs to another user"));
    }
    for (const QString &path : {filePath, filePath + QStringLiteral("-wal"), filePath + QStringLiteral("-shm")})
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            throw StoreUnavailableError(folder,
                                        QStringLiteral("%1 is a symbolic link").arg(QFileInfo(path).fileName()));
}
} // namespace

PersistenceManagerError::PersistenceManagerError(Kind kind) : Error(describe(kind)), m_kind(kind) {}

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
    refuseLinkedStorePaths(folder, filePath);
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

void PersistenceManagerImpl::createSchema()
{
    QSqlDatabase db = database();
    // Taken for writing at once, so that two processes opening one file do not both rebuild it.
    execPlain(db, QStringLiteral("BEGIN IMMEDIATE"));
    bool rebuilt = false;
    try {
        QStringList tables;
        QSqlQuery names = read(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                              "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (names.next())
            tables << names.value(0).toString();
        QList<KeptRows> kept;
        if (const std::optional<QString> difference = schemaDifference(tables)) {
            // Most of the store mirrors the backend and is fetched again; the rows only this
            // machine holds (the user's preferences) are copied across the rebuild.
            qCInfo(lcPersistenceManager, "The local store was written under another schema (%s); it is laid out anew",
                   qPrintable(*difference));
            kept = keepLocalOnlyRows(tables);
            for (const QString &table : tables)
                execPlain(db, QStringLiteral("DROP TABLE %1").arg(quoted(table)));
            rebuilt = true;
        }
        createTables();
        restoreRows(kept);
        execPlain(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (rebuilt) {
        // The dropped pages were zeroed (secure deletion); this hands them back to the file system.
        QSqlQuery vacuum(db);
        if (!vacuum.exec(QStringLiteral("VACUUM")))
            qCWarning(lcPersistenceManager, "Compacting the rebuilt store failed: %s",
                      qPrintable(vacuum.lastError().text()));
    }
    // Without a key the hashes are filled at the first look-up that has one.
    if (const auto key = UuidIndexKey::current())
        syncUuidIndex(*key);
}

QList<PersistenceManagerImpl::KeptRows> PersistenceManagerImpl::keepLocalOnlyRows(const QStringList &tables)
{
    QList<KeptRows> kept;
    for (const TableDef *local : localOnlyModels()) {
        const TableDef *t = tableNamed(local->name);
        if (!t || !tables.contains(t->name))
            continue;
        QStringList found;
        QSqlQuery info = read(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(t->name)));
        while (info.next())
            found << info.value(1).toString();
        // The columns both layouts have; the uuid hashes are made again for the new file.
        KeptRows rows{t, {}, {}};
        if (found.contains(kNested))
            rows.columns << kNested;
        for (const ColumnDef &c : t->columns)
            if (found.contains(c.name))
                rows.columns << c.name;
        if (rows.columns.isEmpty())
            continue;
        QStringList quotedColumns;
        for (const QString &c : rows.columns)
            quotedColumns << quoted(c);
        QSqlQuery q =
            read(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(quotedColumns.join(", "), quoted(t->name)));
        while (q.next()) {
            QVariantList values;
            for (int i = 0; i < rows.columns.size(); ++i)
                values << q.value(i);
            rows.rows << values;
        }
        kept << rows;
    }
    return kept;
}

void PersistenceManagerImpl::restoreRows(const QList<KeptRows> &kept)
{
    QSqlDatabase db = database();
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
    }
}

std::optional<QString> PersistenceManagerImpl::schemaDifference(const QStringList &tables)
{
    if (tables.isEmpty())
        return std::nullopt; // a new file
    if (!tables.contains(kVersions))
        return QStringLiteral("no schema version recorded");
    for (const auto &[schema, version] : recordedVersions()) {
        QSqlQuery q = read(QStringLiteral("SELECT version FROM %1 WHERE schema = ?").arg(kVersions), {schema});
        const QString recorded = q.next() ? q.value(0).toString() : QStringLiteral("none");
        if (recorded != version.toString())
            return QStringLiteral("%1 schema %2, this build's %3").arg(schema, recorded, version.toString());
    }
    if (tables.contains(kMeta)) {
        QSqlQuery q = read(QStringLiteral("SELECT value FROM %1 WHERE name = ?").arg(kMeta), {kLayout});
        if (q.next() && q.value(0).toString() != layoutFingerprint(m_models))
            return QStringLiteral("another stored layout");
    }
    // A file written before the layout was recorded is judged by its tables. Tables this build
    // does not know are left alone; a missing one is made.
    const auto columnsOf = [&](const QString &table) {
        QMap<QString, QString> columns; // name -> declared type
        QSqlQuery info = read(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
        while (info.next())
            columns.insert(info.value(1).toString(),
                           info.value(2).toString() +
                               (info.value(3).toInt() ? QStringLiteral(" NOT NULL") : QString()));
        return columns;
    };
    for (const TableDef *t : m_models) {
        if (tables.contains(t->name)) {
            QMap<QString, QString> expected{{QStringLiteral("id"), QStringLiteral("INTEGER")},
                                            {kNested, QStringLiteral("INTEGER NOT NULL")}};
            for (const ColumnDef &c : t->columns)
                expected.insert(c.name, sqlType(c));
            QMap<QString, QString> found = columnsOf(t->name);
            // Files from before the uuid index lack its column; opening adds it.
            if (uuidColumn(*t) >= 0 && found.value(kUuidKey, QStringLiteral("TEXT")) == QStringLiteral("TEXT"))
                found.remove(kUuidKey);
            for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
                if (found.value(it.key()) != it.value())
                    return found.contains(it.key())
                               ? QStringLiteral("%1.%2 is stored as %3").arg(t->name, it.key(), found.value(it.key()))
                               : QStringLiteral("%1 has no column %2").arg(t->name, it.key());
            for (auto it = found.constBegin(); it != found.constEnd(); ++it)
                if (!expected.contains(it.key()))
                    return QStringLiteral("%1 has a column %2 this build does not know").arg(t->name, it.key());
        }
        for (const LinkDef &l : t->links)
            if (const QString link = linkTableName(*t, l);
                tables.contains(link) &&
                QStringList(columnsOf(link).keys()) != QStringList{"child", "parent", "position"})
                return QStringLiteral("%1 is laid out otherwise").arg(link);
    }
    return std::nullopt;
}

void PersistenceManagerImpl::createTables()
{
    QSqlDatabase db = database();
    execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (schema TEXT PRIMARY KEY, version TEXT NOT NULL)")
                      .arg(kVersions));
    for (const auto &[schema, version] : recordedVersions())
        Query(db)
            .prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (schema, version) VALUES (?, ?)").arg(kVersions))
            .bind(schema)
            .bind(version.toString())
            .exec();
    for (const TableDef *t : m_models) {
        QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"),
                            kNested + QStringLiteral(" INTEGER NOT NULL DEFAULT 0")};
        if (uuidColumn(*t) >= 0)
            columns << kUuidKey + QStringLiteral(" TEXT");
        for (const ColumnDef &c : t->columns)
            columns << quoted(c.name) + QLatin1Char(' ') + sqlType(c);
        execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(t->name), columns.join(", ")));
        if (uuidColumn(*t) >= 0) {
            // A file written before the uuid index gains it; syncUuidIndex fills it.
            QSqlQuery info =
                read(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"), {t->name, kUuidKey});
            if (!info.next())
                execPlain(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(quoted(t->name), kUuidKey));
            execPlain(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                              .arg(quoted(t->name + QLatin1Char('_') + kUuidKey), quoted(t->name), kUuidKey));
        }
    }
    // The screens' orders: a sorted read walks one of these; made on files written before, too.
    for (const IndexedOrder &order : indexedOrders()) {
        const TableDef *t = tableNamed(order.table->name);
        if (!t)
            continue;
        QStringList terms{kNested};
        for (const SortKey &k : order.sort) {
            const int i = t->columnIndex(k.column);
            if (i < 0 || t->columns.at(i).storage == Storage::Encrypted) {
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
    Query(db)
        .prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (name, value) VALUES (?, ?)").arg(kMeta))
        .bind(kLayout)
        .bind(layoutFingerprint(m_models))
        .exec();
    for (const TableDef *t : m_models)
        for (const LinkDef &l : t->links)
            execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                         "parent INTEGER NOT NULL REFERENCES %2(id) ON DELETE CASCADE, "
                                         "child INTEGER NOT NULL REFERENCES %3(id) ON DELETE CASCADE, "
                                         "position INTEGER NOT NULL)")
                              .arg(quoted(linkTableName(*t, l)), quoted(t->name), quoted(l.child->name)));
}

QString PersistenceManagerImpl::layoutFingerprint(const QList<const TableDef *> &models)
{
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

void PersistenceManagerImpl::syncUuidIndex(const UuidIndexKey &key)
{
    const QString fingerprint = key.fingerprint();
    if (fingerprint == m_indexedUnder)
        return;
    // Index upkeep only: no "did save".
    runTransaction([&] {
        QSqlDatabase db = database();
        QSqlQuery meta = Query(db)
                             .prepare(QStringLiteral("SELECT value FROM %1 WHERE name = ?").arg(kMeta))
                             .bind(kUuidIndexedUnder)
                             .exec();
        const bool sameKey = meta.next() && meta.value(0).toString() == fingerprint;
        for (const TableDef *t : m_models) {
            const int u = uuidColumn(*t);
            if (u < 0)
                continue;
            if (!sameKey)
                execPlain(db, QStringLiteral("UPDATE %1 SET %2 = NULL").arg(quoted(t->name), kUuidKey));
            QSqlQuery rows = Query(db)
                                 .prepare(QStringLiteral("SELECT id, %1 FROM %2 WHERE %3 IS NULL")
                                              .arg(quoted(t->columns.at(u).name), quoted(t->name), kUuidKey))
                                 .exec();
            QList<std::pair<qint64, QString>> hashes;
            while (rows.next())
                if (!rows.value(1).isNull())
                    hashes.append({rows.value(0).toLongLong(), key.hash(plainUuid(t->columns.at(u), rows.value(1)))});
            for (const auto &[id, hash] : hashes)
                Query(db)
                    .prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(quoted(t->name), kUuidKey))
                    .bind(hash)
                    .bind(id)
                    .exec();
        }
        if (!sameKey)
            Query(db)
                .prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (name, value) VALUES (?, ?)").arg(kMeta))
                .bind(kUuidIndexedUnder)
                .bind(fingerprint)
                .exec();
    });
    m_indexedUnder = fingerprint;
}

QVariant PersistenceManagerImpl::uuidKeyOf(const StoredRecord &record) const
{
    const int u = uuidColumn(*record.table);
    const QVariant stored = record.values.value(u);
    if (u < 0 || stored.isNull())
        return QVariant();
    const auto key = UuidIndexKey::current();
    if (!key)
        return QVariant();
    return key->hash(plainUuid(record.table->columns.at(u), stored));
}

QList<StoredRecord> PersistenceManagerImpl::selectRecordsByUuid(const TableDef &table, const QString &uuid)
{
    if (!tableNamed(table.name))
        throw StoreError(QStringLiteral("%1 is not a stored class of this store").arg(table.name));
    const auto key = UuidIndexKey::current();
    if (uuidColumn(table) < 0 || !key)
        return selectRecords(table, {});
    syncUuidIndex(*key);
    QStringList columns{QStringLiteral("id")};
    for (const ColumnDef &c : table.columns)
        columns << quoted(c.name);
    // Rows without a hash (written where no key was at hand) are candidates too. The "+" keeps
    // SQLite from walking a sort-order index for the nested flag instead of the hash's index;
    // the few candidates are put in insertion order here rather than by a sort in SQL.
    QSqlQuery q = read(QStringLiteral("SELECT %1 FROM %2 WHERE +%3 = 0 AND (%4 = ? OR %4 IS NULL)")
                           .arg(columns.join(", "), quoted(table.name), kNested, kUuidKey),
                       {key->hash(uuid)});
    const QList<StoredRecord> candidates = recordsOf(q, table);
    std::vector<qsizetype> order(size_t(candidates.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return candidates.at(a).id->rowId < candidates.at(b).id->rowId; });
    QList<StoredRecord> out;
    for (qsizetype i : order) {
        out.append(candidates.at(i));
        loadLinks(out.last());
    }
    return out;
}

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

QCoro::Task<> PersistenceManager::clearAll()
{
    runTransaction([&] {
        for (const TableDef *t : containerModels())
            deleteAllRecords(*t);
    });
    co_return;
}

} // namespace qw
