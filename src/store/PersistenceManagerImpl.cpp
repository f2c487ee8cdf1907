#include "PersistenceManagerImpl.h"

#include "StoreSchema.h"
#include "StoreSql.h"
#include "core/Constants.h"
#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QW_LOGGING_CATEGORY(lcPersistenceManager, "PersistenceManager")

namespace qw {

using namespace sql;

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
        const QString &suffix = journalSuffixes.at(i);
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

} // namespace qw
