#include "PersistenceManagerImpl.h"

#include "StoreSchema.h"
#include "StoreSql.h"
#include "core/Constants.h"
#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <utility>
#include <cerrno>
#include <dlfcn.h>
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

PersistenceManagerImpl::PersistenceManagerImpl(const QString &filePath, QList<const TableDef *> models, QObject *parent,
                                               Check check)
    : PersistenceManager(parent), m_filePath(filePath),
      m_reads(QStringLiteral("qw-store-") + QUuid::createUuid().toString(QUuid::WithoutBraces), std::move(models)),
      m_writes(m_reads,
               [this](const StoreChanges &changes) {
                   emit didSave();
                   emit didSaveChanges(changes);
               }),
      m_uuidIndex(m_reads, m_writes), m_layout(m_reads, m_writes, m_uuidIndex)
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

    // Nothing writes to the file before it is known to be a store, so that a damaged one is set
    // aside as it was: a file in the rollback journal's mode is changed by the switch to the
    // write-ahead journal. Every page is read once before that, on a connection that cannot
    // write; a file already in the write-ahead journal's mode may have that read beside the
    // program (`checkBeside`), its first pages read here.
    const bool walFile = isWriteAheadFile(filePath);
    if (check == Check::now || !walFile) {
        if (const std::optional<QString> damage = checkedDamage(filePath))
            throw StoreDamagedError(*damage);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_reads.connection());
    db.setDatabaseName(filePath);
    try {
        if (!db.open())
            throwStoreError(db.lastError());
        if (check == Check::beside && walFile)
            execPlain(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        execPlain(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        // Until the check has read every page the writes stay in the journal: the file itself
        // keeps what it held, should it go aside.
        if (check == Check::beside && walFile) {
            execPlain(db, QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            m_checkPending = true;
        }
        // Deleted texts are overwritten, not left in free pages.
        execPlain(db, QStringLiteral("PRAGMA secure_delete=ON"));
        execPlain(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
        // Off while the tables are laid out: a rebuild drops them in any order.
        execPlain(db, QStringLiteral("PRAGMA foreign_keys=OFF"));
        m_layout.createSchema();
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

bool PersistenceManagerImpl::isWriteAheadFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    // The file format's read and write versions: 2 for the write-ahead journal.
    return header.size() == 20 && header.startsWith(QByteArrayLiteral("SQLite format 3\0")) && header.at(18) == 2 &&
           header.at(19) == 2;
}

std::optional<QString> PersistenceManagerImpl::checkedDamage(const QString &filePath, CheckState *state)
{
    const QString name = QStringLiteral("qw-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::optional<QString> damage;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            if (state)
                state->began(db.driver()->handle());
            QSqlQuery check(db);
            if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
                // A journal left by a crash that only a writer can roll back is no damage: the
                // writer's own reading finds any. Nor is a check ended at quit.
                if (sql::isDamage(check.lastError()))
                    damage = check.lastError().text();
            } else if (!check.next() || check.value(0).toString() != QLatin1String("ok")) {
                damage = QStringLiteral("the store's own check failed");
            }
            check.finish();
            if (state)
                state->ended();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return damage;
}

// The check's connection, so that quitting can end its statement at once (sqlite3_interrupt,
// which SQLite allows from any thread; Qt's driver has no call for it).
void PersistenceManagerImpl::CheckState::began(const QVariant &handle)
{
    std::lock_guard lock(mutex);
    connection = handle.isValid() && QByteArray(handle.typeName()) == "sqlite3*"
                     ? *static_cast<void *const *>(handle.constData())
                     : nullptr;
    if (stopping)
        interrupt();
}

void PersistenceManagerImpl::CheckState::ended()
{
    std::lock_guard lock(mutex);
    connection = nullptr;
}

void PersistenceManagerImpl::CheckState::interrupt()
{
    using Interrupt = void (*)(void *);
    static const Interrupt call = [] {
        // The library Qt's driver loaded; nothing is loaded here.
        void *library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        return library ? reinterpret_cast<Interrupt>(::dlsym(library, "sqlite3_interrupt")) : nullptr;
    }();
    if (connection && call)
        call(connection);
}

void PersistenceManagerImpl::checkBeside()
{
    if (!m_checkPending || m_check)
        return;
    QPointer<PersistenceManagerImpl> self(this);
    m_check = std::make_shared<CheckState>();
    m_check->thread = QThread::create([self, path = m_filePath, state = m_check] {
        const std::optional<QString> damage = checkedDamage(path, state.get());
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping)
                return; // ended at quit: no outcome
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, damage] {
                if (self)
                    self->checkedBesideWith(damage);
            },
            Qt::QueuedConnection);
    });
    m_check->thread->setObjectName(QStringLiteral("store check"));
    m_check->thread->start(QThread::LowPriority);
}

void PersistenceManagerImpl::stopCheck()
{
    if (!m_check)
        return;
    {
        std::lock_guard lock(m_check->mutex);
        m_check->stopping = true;
        m_check->interrupt();
    }
    m_check->thread->wait();
    delete m_check->thread;
    m_check.reset();
}

void PersistenceManagerImpl::checkedBesideWith(const std::optional<QString> &damage)
{
    m_checkPending = false;
    if (m_check) {
        m_check->thread->wait();
        delete m_check->thread;
        m_check.reset();
    }
    if (!damage) {
        // Sound: the journal may go back into the file.
        try {
            execPlain(database(), QStringLiteral("PRAGMA wal_autocheckpoint=1000"));
        } catch (const StoreError &e) {
            qCWarning(lcPersistenceManager, "The store's journal stays apart: %s", e.what());
        }
        emit checkedBeside({});
        return;
    }
    qCWarning(lcPersistenceManager, "The local store's check found damage (%s)", qPrintable(*damage));
    emit checkedBeside(*damage);
}

void PersistenceManagerImpl::closeAfterFailure(QSqlDatabase &db)
{
    // The last connection to close copies the write-ahead journal into the file, unless the
    // file has moved: a damaged file goes aside as it was opened, without this session's writes.
    const QString moved = m_filePath + QStringLiteral(".closing");
    const bool away = QFileInfo::exists(m_filePath) && QFile::rename(m_filePath, moved);
    db.close();
    if (away && !QFile::rename(moved, m_filePath))
        qCWarning(lcPersistenceManager, "The store file could not be put back after a failed opening");
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_reads.connection());
}

PersistenceManagerImpl::~PersistenceManagerImpl()
{
    stopCheck();
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_reads.connection());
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

PersistenceManagerImpl::Journals PersistenceManagerImpl::readJournals(const QString &filePath)
{
    // SQLite resets a journal it cannot use when it opens the file: what the journals held
    // (after a crash, the last writes) is read first, so that they go aside as they were.
    Journals journals;
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile journal(filePath + suffix);
        if (journal.open(QIODevice::ReadOnly))
            journals.append({suffix, journal.readAll()});
    }
    return journals;
}

QString PersistenceManagerImpl::setAside(const QString &filePath, const Journals &journals, const QDateTime &now)
{
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = filePath + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal")); ++n)
        aside = filePath + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    const QString folder = QFileInfo(filePath).absolutePath();
    const auto writeNew = [&](const QString &path, const QByteArray &bytes) {
        QFile kept(path);
        return kept.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
               kept.write(bytes) == bytes.size() && kept.flush();
    };
    if (!QFile::rename(filePath, aside))
        throw StoreUnavailableError(folder, QStringLiteral("the damaged file cannot be set aside"));
    for (const auto &[suffix, bytes] : journals)
        if (!writeNew(aside + suffix, bytes))
            throw StoreUnavailableError(folder, QStringLiteral("the damaged file's journal cannot be set aside"));
    return aside;
}

PersistenceManagerImpl::Opening PersistenceManagerImpl::openSettingDamageAside(const QString &filePath,
                                                                               const QDateTime &now, Check check)
{
    Opening opening;
    const Journals journals = readJournals(filePath);
    try {
        opening.manager = std::make_unique<PersistenceManagerImpl>(filePath, models(), nullptr, check);
        if (check == Check::beside)
            opening.manager->m_journalsAtOpen = journals;
        return opening;
    } catch (const StoreDamagedError &e) {
        opening.damage = e.description();
    }
    const QString aside = setAside(filePath, journals, now);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(filePath + suffix);
    qCWarning(lcPersistenceManager, "The local store could not be read (%s); it was set aside and a new one made",
              qPrintable(opening.damage));
    opening.setAsideAs = aside;
    opening.manager = std::make_unique<PersistenceManagerImpl>(filePath);
    opening.carried = opening.manager->m_layout.carryOverLocalRows(aside, journals);
    return opening;
}

PersistenceManagerImpl::Replacement PersistenceManagerImpl::replaceDamagedFile(const QDateTime &now)
{
    Replacement replacement;
    // Moved while still open, so that closing does not copy the journal into it.
    const QString aside = setAside(m_filePath, m_journalsAtOpen, now);
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_reads.connection());
    QFile::remove(m_filePath);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(m_filePath + suffix);
    qCWarning(lcPersistenceManager, "The local store was set aside after its check and a new one made");
    // The same object goes on over the new file: everything that holds it keeps it.
    auto fresh = std::make_unique<PersistenceManagerImpl>(m_filePath, m_reads.models());
    m_reads.setConnection(fresh->m_reads.connection());
    fresh->m_reads.setConnection(QStringLiteral("qw-store-moved"));
    m_uuidIndex.adopt(fresh->m_uuidIndex);
    m_checkPending = false;
    fresh.reset();
    replacement.setAsideAs = aside;
    replacement.carried = m_layout.carryOverLocalRows(aside, m_journalsAtOpen);
    m_journalsAtOpen.clear();
    emit didSave();
    emit didSaveChanges({});
    return replacement;
}

void PersistenceManagerImpl::runTransaction(const std::function<void()> &work) { m_writes.runTransaction(work); }

PersistentIdentifier PersistenceManagerImpl::insertRecord(const StoredRecord &record)
{
    return m_writes.insertRecord(record);
}

void PersistenceManagerImpl::overwriteRecord(const PersistentIdentifier &id, const StoredRecord &fresh)
{
    m_writes.overwriteRecord(id, fresh);
}

void PersistenceManagerImpl::deleteRecord(const PersistentIdentifier &id) { m_writes.deleteRecord(id); }

void PersistenceManagerImpl::deleteAllRecords(const TableDef &table) { m_writes.deleteAllRecords(table); }

QList<StoredRecord> PersistenceManagerImpl::selectRecords(const TableDef &table, const FetchDescriptor &descriptor)
{
    return m_reads.selectRecords(table, descriptor);
}

std::optional<StoredRecord> PersistenceManagerImpl::selectRecord(const PersistentIdentifier &id)
{
    return m_reads.selectRecord(id);
}

qint64 PersistenceManagerImpl::countRecords(const TableDef &table, const std::optional<Predicate> &predicate)
{
    return m_reads.countRecords(table, predicate);
}

std::optional<qint64> PersistenceManagerImpl::positionOfRecord(const TableDef &table, const FetchDescriptor &descriptor,
                                                               const PersistentIdentifier &id)
{
    return m_reads.positionOfRecord(table, descriptor, id);
}

QList<StoredRecord> PersistenceManagerImpl::selectRecordsByUuid(const TableDef &table, const QString &uuid)
{
    return m_uuidIndex.selectRecordsByUuid(table, uuid);
}

QString PersistenceManagerImpl::layoutFingerprint(const QList<const TableDef *> &models)
{
    return StoreLayout::layoutFingerprint(models);
}

} // namespace qw
