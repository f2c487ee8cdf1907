/*
 * Keeps the program's own values apart from the user's settings file and carries an older settings
 * file over once. State values go through QSettings, while the user's file is edited through
 * UserSettingsFile, which leaves its other lines as they were. The prepare step makes the private
 * state file, so it must run before the adopt step, which also writes there. Both write the
 * destination before dropping lines from the source, so an interruption duplicates values instead
 * of losing them.
 */
#include "PrivateSettings.h"

#include "Constants.h"
#include "Logging.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QW_LOGGING_CATEGORY(lcPrivateSettings, "Settings")

namespace qw {

QString programStateFilePath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // Relative paths are invalid there and ignored, as the base directory rules say.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QStringLiteral("%1/%2/state.conf").arg(base, config::appDisplayName());
}

namespace {
void makePrivateFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString what = QStringLiteral("program state");
    if (!QFileInfo::exists(folder)) {
        // Only the parents come from mkpath; the last folder is made by mkdir so that it has mode
        // 0700 from the start. EEXIST is accepted because another process may have made it since
        // the check.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw SettingsFileError(QStringLiteral("The %1 cannot be written in %2: %3")
                                        .arg(what, folder, QString::fromLocal8Bit(std::strerror(errno))),
                                    path);
    }
    // Must come before the permission change below, which would follow a link and alter its
    // target.
    refuseLinkedPath(path, what);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // O_NOFOLLOW fails the open if a link appeared after the check. Without O_TRUNC, an existing
    // state file keeps its contents.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw SettingsFileError(QStringLiteral("The %1 cannot be written in %2: %3")
                                    .arg(what, folder, QString::fromLocal8Bit(std::strerror(errno))),
                                path);
    // The mode passed to open counts only for a new file, so an existing one is tightened here,
    // through the descriptor.
    const bool madePrivate = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!madePrivate)
        qCWarning(lcPrivateSettings, "The program state file cannot be made private");
}
} // namespace

QString prepareProgramState(const QString &statePath, const QString &userSettingsPath, const QStringList &programKeys)
{
    // Checked first, so a refused settings file stops the work before any state file or folder is
    // made.
    refuseLinkedPath(userSettingsPath, QStringLiteral("settings"));
    makePrivateFile(statePath);
    if (!QFileInfo::exists(userSettingsPath))
        return statePath;
    QStringList moved;
    {
        const QSettings user(userSettingsPath, QSettings::IniFormat);
        QSettings state(statePath, QSettings::IniFormat);
        for (const QString &key : programKeys) {
            if (!user.contains(key))
                continue;
            // A value already in the state file wins. With id=A there and id=B in the user's file,
            // A stays and the B line is still removed.
            if (!state.contains(key))
                state.setValue(key, user.value(key));
            moved.append(key);
        }
        if (moved.isEmpty())
            return statePath;
        // setValue changes only memory; the status is meaningful for the write once sync has run.
        state.sync();
        if (state.status() != QSettings::NoError)
            throw SettingsFileError(
                QStringLiteral("The program state cannot be written in %1").arg(QFileInfo(statePath).absolutePath()));
    }
    // Only after the state holds them: a failure in between leaves them in both places.
    UserSettingsFile(userSettingsPath).remove(moved);
    qCInfo(lcPrivateSettings, "Moved %d program values out of the settings file into the state file",
           int(moved.size()));
    return statePath;
}

int adoptEarlierSettings(const QString &earlierPath, const QString &userSettingsPath, const QString &statePath,
                         const QStringList &userKeys, const QStringList &programKeys)
{
    QFile earlier(earlierPath);
    if (!earlier.exists() || !earlier.open(QIODevice::ReadOnly))
        return 0;
    // The raw text serves later to work out which lines remain; the values themselves are read
    // through QSettings.
    const QByteArray text = earlier.readAll();
    earlier.close();
    QStringList carried;
    {
        const QSettings old(earlierPath, QSettings::IniFormat);
        UserSettingsFile user(userSettingsPath);
        for (const QString &key : userKeys) {
            if (!old.contains(key))
                continue;
            const QString value = old.value(key).toString().trimmed();
            // An invalid variant means the user's file lacks the key. Old "true" over the user's
            // "false" leaves "false"; old "false" over "true" writes "false".
            const QVariant mine = user.value(key);
            // Off in either file is off: the user turned it off in one of them.
            if (!mine.isValid() || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                user.setValue(key, value);
            carried.append(key);
        }
        QSettings state(statePath, QSettings::IniFormat);
        for (const QString &key : programKeys) {
            if (!old.contains(key))
                continue;
            if (!state.contains(key))
                state.setValue(key, old.value(key));
            carried.append(key);
        }
        state.sync();
        if (state.status() != QSettings::NoError)
            throw SettingsFileError(
                QStringLiteral("The program state cannot be written in %1").arg(QFileInfo(statePath).absolutePath()));
    }
    // Only once both files hold what was carried: a failure before leaves the earlier file whole.
    const QByteArray rest = settingsTextWithout(text, carried);
    const QList<QByteArray> lines = rest.split('\n');
    // Comments and section headers do not count as keys: "[General]" alone lets the file go,
    // "[General]" with "x=1" keeps it.
    const bool keysLeft = std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray &line) {
        const QByteArray t = line.trimmed();
        return !t.isEmpty() && !t.startsWith('#') && !t.startsWith(';') && !t.startsWith('[') && t.contains('=');
    });
    // An existing ".old" is not replaced; the earlier file then stays where it is, with all its
    // lines.
    const QString kept = earlierPath + QStringLiteral(".old");
    const QFileInfo info(earlierPath);
    if (!keysLeft && !info.isSymLink()) {
        QFile::remove(earlierPath);
    } else if (!QFileInfo::exists(kept)) {
        // A link is moved as it is; a file loses the lines carried out of it first.
        if (!info.isSymLink() && rest != text)
            UserSettingsFile(earlierPath).remove(carried);
        QFile::rename(earlierPath, kept);
    }
    qCInfo(lcPrivateSettings, "Read the settings file of an earlier build once: %d values carried over",
           int(carried.size()));
    // Includes keys whose existing value won, not just those written.
    return int(carried.size());
}

} // namespace qw
