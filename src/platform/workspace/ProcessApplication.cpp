#include "ProcessApplication.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace qw {

namespace {
QStringList defaultDataDirs()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString executableOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    // Not the short "comm" name: a process whose executable cannot be read (a kernel thread,
    // another user's) stays unnamed.
    const QString exe = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
    return exe.isEmpty() ? QString() : QFileInfo(exe).fileName();
}

// The program an Exec line starts: its first word, without a path ("env A=b prog" skipped over);
// `plain` tells whether it is given nothing but the files it opens (field codes such as %U).
QString programOf(const QString &exec, bool *plain)
{
    QStringList words = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty() && QFileInfo(words.constFirst()).fileName() == QLatin1String("env")) {
        words.removeFirst();
        while (!words.isEmpty() && words.constFirst().contains(QLatin1Char('=')))
            words.removeFirst();
    }
    if (words.isEmpty())
        return {};
    QString program = words.takeFirst();
    program.remove(QLatin1Char('"'));
    *plain = std::all_of(words.begin(), words.end(),
                         [](const QString &word) { return word.size() == 2 && word.startsWith(QLatin1Char('%')); });
    return QFileInfo(program).fileName();
}
} // namespace

RunningApplication applicationOfProcess(qint64 pid, const QStringList &dataDirs)
{
    const QString executable = executableOf(pid);
    if (executable.isEmpty())
        return {};
    // The program's own launcher first: an entry that starts it with options (mousepad
    // --preferences, "Text Editor Settings") is another face of it.
    std::optional<RunningApplication> withOptions;
    for (const QString &dir : dataDirs.isEmpty() ? defaultDataDirs() : dataDirs) {
        const QDir applications(dir + QStringLiteral("/applications"));
        for (const QString &file : applications.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            QSettings entry(applications.filePath(file), QSettings::IniFormat);
            entry.beginGroup(QStringLiteral("Desktop Entry"));
            bool plain = false;
            if (programOf(entry.value(QStringLiteral("Exec")).toString(), &plain) != executable ||
                entry.value(QStringLiteral("NoDisplay")).toString() == QLatin1String("true"))
                continue;
            const QString name = entry.value(QStringLiteral("Name")).toString();
            if (name.isEmpty())
                continue;
            RunningApplication found{pid, name, file.chopped(int(qstrlen(".desktop")))};
            if (plain)
                return found;
            if (!withOptions)
                withOptions = found;
        }
    }
    return withOptions.value_or(RunningApplication{pid, executable, executable});
}

} // namespace qw

#include "X11Workspace.h"

namespace qw {
std::optional<RunningApplication> X11Workspace::unlistedApplication(qint64 pid)
{
    RunningApplication app = applicationOfProcess(pid);
    if (app.localizedName.isEmpty())
        return std::nullopt;
    return app;
}
} // namespace qw
