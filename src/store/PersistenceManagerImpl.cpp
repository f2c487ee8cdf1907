#include "PersistenceManagerImpl.h"

#include "StoreFile.h"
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
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <utility>

QW_LOGGING_CATEGORY(lcPersistenceManager, "PersistenceManager")

namespace qw {

using namespace sql;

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
    const QString folder = QFileInfo(filePath).absolutePath();
    StoreFile::prepare(filePath);

    // Nothing writes to the file before it is known to be a store, so that a damaged one is set
    // aside as it was: a file in the rollback journal's mode is changed by the switch to the
    // write-ahead journal. Every page is read once before that, on a connection that cannot
    // write; a file already in the write-ahead journal's mode may have that read beside the
    // program (`checkBeside`), its first pages read here.
    const bool walFile = StoreFile::isWriteAheadFile(filePath);
    if (check == Check::now || !walFile) {
        if (const std::optional<QString> damage = StoreFile::checkedDamage(filePath))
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

void PersistenceManagerImpl::checkBeside()
{
    if (!m_checkPending || m_check)
        return;
    QPointer<PersistenceManagerImpl> self(this);
    m_check = std::make_shared<StoreFile::Check>();
    m_check->thread = QThread::create([self, path = m_filePath, state = m_check] {
        const std::optional<QString> damage = StoreFile::checkedDamage(path, state.get());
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

PersistenceManagerImpl::Opening PersistenceManagerImpl::openSettingDamageAside(const QString &filePath,
                                                                               const QDateTime &now, Check check)
{
    Opening opening;
    const StoreJournals journals = StoreFile::readJournals(filePath);
    try {
        opening.manager = std::make_unique<PersistenceManagerImpl>(filePath, models(), nullptr, check);
        if (check == Check::beside)
            opening.manager->m_journalsAtOpen = journals;
        return opening;
    } catch (const StoreDamagedError &e) {
        opening.damage = e.description();
    }
    const QString aside = StoreFile::setAside(filePath, journals, now);
    StoreFile::removeJournals(filePath);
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
    const QString aside = StoreFile::setAside(m_filePath, m_journalsAtOpen, now);
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_reads.connection());
    QFile::remove(m_filePath);
    StoreFile::removeJournals(m_filePath);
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
    emit replaced();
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
