#include "StoreFile.h"

#include "PersistenceManager.h"
#include "StoreSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qw {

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

void StoreFile::prepare(const QString &filePath)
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
}

bool StoreFile::isWriteAheadFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    // The file format's read and write versions: 2 for the write-ahead journal.
    return header.size() == 20 && header.startsWith(QByteArrayLiteral("SQLite format 3\0")) && header.at(18) == 2 &&
           header.at(19) == 2;
}

std::optional<QString> StoreFile::checkedDamage(const QString &filePath, Check *state)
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
void StoreFile::Check::began(const QVariant &handle)
{
    std::lock_guard lock(mutex);
    connection = handle.isValid() && QByteArray(handle.typeName()) == "sqlite3*"
                     ? *static_cast<void *const *>(handle.constData())
                     : nullptr;
    if (stopping)
        interrupt();
}

void StoreFile::Check::ended()
{
    std::lock_guard lock(mutex);
    connection = nullptr;
}

void StoreFile::Check::interrupt()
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

StoreJournals StoreFile::readJournals(const QString &filePath)
{
    // SQLite resets a journal it cannot use when it opens the file: what the journals held
    // (after a crash, the last writes) is read first, so that they go aside as they were.
    StoreJournals journals;
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile journal(filePath + suffix);
        if (journal.open(QIODevice::ReadOnly))
            journals.append({suffix, journal.readAll()});
    }
    return journals;
}

void StoreFile::removeJournals(const QString &filePath)
{
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(filePath + suffix);
}

QString StoreFile::setAside(const QString &filePath, const StoreJournals &journals, const QDateTime &now)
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

} // namespace qw
