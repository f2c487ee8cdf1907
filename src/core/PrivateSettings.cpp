#include "PrivateSettings.h"

#include "Constants.h"
#include "Logging.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFileInfo>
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
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw SettingsFileError(QStringLiteral("The %1 cannot be written in %2: %3")
                                        .arg(what, folder, QString::fromLocal8Bit(std::strerror(errno))),
                                    path);
    }
    refuseLinkedPath(path, what);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw SettingsFileError(QStringLiteral("The %1 cannot be written in %2: %3")
                                    .arg(what, folder, QString::fromLocal8Bit(std::strerror(errno))),
                                path);
    const bool madePrivate = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!madePrivate)
        qCWarning(lcPrivateSettings, "The program state file cannot be made private");
}
} // namespace

QString prepareProgramState(const QString &statePath, const QString &userSettingsPath, const QStringList &programKeys)
{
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
            if (!state.contains(key))
                state.setValue(key, user.value(key));
            moved.append(key);
        }
        if (moved.isEmpty())
            return statePath;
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

} // namespace qw
