#include "PrivateSettings.h"

#include "Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QW_LOGGING_CATEGORY(lcPrivateSettings, "Settings")

namespace qw {

QString makeSettingsFilePrivate()
{
    const QString path = QSettings().fileName();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST && !QDir().mkpath(folder))
            qCWarning(lcPrivateSettings, "The settings folder cannot be created");
        else
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcPrivateSettings, "The settings file cannot be opened to make it private");
        return path;
    }
    if (::fchmod(fd, 0600) != 0)
        qCWarning(lcPrivateSettings, "The settings file cannot be made private");
    ::close(fd);
    return path;
}

} // namespace qw
