/*
 * Finds out whether GNOME has a custom keyboard shortcut that runs the program's command, and adds
 * one on request, through the gsettings tool. check() starts runCheck(), which steps aside where
 * the portal serves global shortcuts and otherwise searches the listed entries; add() starts
 * runAdd(), which writes an entry and then lists its path. m_state links the two: no check starts
 * while either is at work, and an add starts only from absent or failed. Both are coroutines that
 * report by stateChanged and stop quietly if the object is gone.
 */
#include "DesktopShortcut.h"

#include "core/Logging.h"
#include "platform/portal/PortalRequest.h"

#include <QCoroProcess>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

QW_LOGGING_CATEGORY(lcDesktopShortcut, "DesktopShortcut")

namespace qw {

namespace {
const QString gsettings = QStringLiteral("gsettings");
const QString mediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString customKey = QStringLiteral("custom-keybindings");
const QString entrySchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString getVerb = QStringLiteral("get");
const QString setVerb = QStringLiteral("set");
const QString nameKey = QStringLiteral("name");
const QString commandKey = QStringLiteral("command");
const QString bindingKey = QStringLiteral("binding");
const QString entryName = QStringLiteral("QuillderWaven");
const QString globalShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString createSessionMethod = QStringLiteral("CreateSession");
const QString sessionHandleTokenKey = QStringLiteral("session_handle_token");
const QString sessionHandleKey = QStringLiteral("session_handle");
const QString sessionInterfaceName = QStringLiteral("org.freedesktop.portal.Session");
const QString closeMethod = QStringLiteral("Close");

// No value means no result: the program did not start, or was killed after ten seconds. Otherwise
// the pair holds the exit code, with -1 for a crash, and what was printed.
QCoro::Task<std::optional<std::pair<int, QString>>> runProgram(QString program, QStringList args)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    co_await qCoro(process).start();
    // A program that has already finished is not running either, so the error is checked as well
    // to tell the two apart.
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)
        co_return std::nullopt;
    co_await qCoro(process).waitForFinished(std::chrono::seconds(10));
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        co_return std::nullopt;
    }
    co_return std::make_pair(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                             QString::fromUtf8(process.readAllStandardOutput()));
}

// An entry's schema has no fixed path, so gsettings wants it as schema, colon, path.
QString entryAt(const QString &path) { return entrySchema + QLatin1Char(':') + path; }

// The paths /a/ and /b/ give ['/a/', '/b/'], and an empty list gives [].
QString listValue(const QStringList &paths)
{
    QStringList quotedPaths;
    for (const QString &p : paths)
        quotedPaths << GnomeCustomShortcut::quoted(p);
    return QLatin1Char('[') + quotedPaths.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

// An empty run falls back to runProgram; one that is passed in takes the place of starting
// gsettings.
GnomeCustomShortcut::GnomeCustomShortcut(QString command, bool gnomeWayland,
                                         std::function<QCoro::Task<bool>()> portalServesShortcuts, Run run,
                                         QObject *parent)
    : DesktopShortcut(parent), m_command(std::move(command)), m_gnomeWayland(gnomeWayland),
      m_portalServes(std::move(portalServesShortcuts)), m_run(run ? std::move(run) : Run(runProgram))
{}

QCoro::Task<bool> GnomeCustomShortcut::portalServesShortcuts()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const uint version = co_await portal::interfaceVersion(bus, globalShortcutsInterface);
    if (version == 0)
        co_return false;
    // Listed is not served: xdg-desktop-portal 1.16 hands the interface to another desktop's
    // backend where GNOME's has none, and that one refuses. A session made (no shortcut in it,
    // so nothing is bound) and closed again tells.
    QVariantMap options;
    options.insert(sessionHandleTokenKey, portal::newToken("qwprobe"));
    QVariantList arguments;
    arguments << options;
    const portal::Response created = co_await portal::request(bus, globalShortcutsInterface, createSessionMethod,
                                                              arguments, std::chrono::seconds(10));
    if (!created.granted())
        co_return false;
    const QString handle = created.results.value(sessionHandleKey).toString();
    // The probe's session is of no further use; its closing is sent off without waiting for the
    // reply.
    if (!handle.isEmpty())
        bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(portal::service), handle, sessionInterfaceName,
                                                     closeMethod));
    co_return true;
}

std::shared_ptr<DesktopShortcut> GnomeCustomShortcut::forThisSession(const QString &program, bool waylandSession)
{
    // The variable is a list parted by colons: ubuntu:GNOME gives two names, and the second
    // matches in any case of letters.
    const QStringList desktops =
        QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!waylandSession || !desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return nullptr;
    return std::make_shared<GnomeCustomShortcut>(commandFor(program), true, portalServesShortcuts);
}

QString GnomeCustomShortcut::commandFor(const QString &program)
{
    QString path = program;
    // A path of plain characters stays as it is. Any other is put in single quotes for a shell, so
    // /opt/my app/qw becomes '/opt/my app/qw'; a single quote inside ends the quoting, is written
    // escaped, and starts it again.
    if (path.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./+-]"))))
        path = QLatin1Char('\'') + path.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    return path + QStringLiteral(" --show-suggestions");
}

// Collects the single-quoted items of a printed list: ['/a/', '/b/'] gives two, and @as [] gives
// none.
QStringList GnomeCustomShortcut::parseList(const QString &printed)
{
    QStringList out;
    static const QRegularExpression item(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)'"));
    for (auto it = item.globalMatch(printed); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

QString GnomeCustomShortcut::quoted(const QString &text)
{
    QString out = text;
    // Backslashes are doubled first. The other way round, the backslash put before a quote would
    // be doubled too and the quote would end the text early.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

void GnomeCustomShortcut::setState(MenuShortcut state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void GnomeCustomShortcut::check()
{
    // A second run during a check or an add would have two coroutines setting the same m_state.
    if (!m_gnomeWayland || m_state == MenuShortcut::checking || m_state == MenuShortcut::adding)
        return;
    // The task is not awaited; the caller learns the outcome from stateChanged.
    runCheck(this);
}

void GnomeCustomShortcut::add()
{
    // An add needs a finished check that found no entry, or an earlier add that failed. In the
    // other states the call does nothing.
    if (m_state != MenuShortcut::absent && m_state != MenuShortcut::failed)
        return;
    runAdd(this);
}

QCoro::Task<> GnomeCustomShortcut::runCheck(QPointer<GnomeCustomShortcut> self)
{
    // Kept before checking overwrites it: after a failed add, a check that still finds no entry
    // ends in failed again, not in absent.
    const MenuShortcut before = self->m_state;
    self->setState(MenuShortcut::checking);
    // Without a function to ask, the portal counts as not serving shortcuts.
    const bool portal = self->m_portalServes ? co_await self->m_portalServes() : false;
    if (!self)
        co_return;
    if (portal) {
        self->setState(MenuShortcut::notOffered);
        co_return;
    }
    QStringList args{getVerb, mediaKeys, customKey};
    const auto list = co_await self->m_run(gsettings, args);
    if (!self)
        co_return;
    if (!list || list->first != 0) {
        // No gsettings, or GNOME's settings daemon schema missing: nothing to offer.
        self->setState(MenuShortcut::notOffered);
        co_return;
    }
    // An entry is known by its command and not by its path, so one the user made under another
    // path counts too. An entry that cannot be read is passed over.
    for (const QString &path : parseList(list->second)) {
        args = QStringList{getVerb, entryAt(path), commandKey};
        const auto command = co_await self->m_run(gsettings, args);
        if (!self)
            co_return;
        // A single printed string is read as a list of one; value(0) gives an empty string where
        // nothing was found.
        if (command && command->first == 0 && parseList(command->second).value(0) == self->m_command) {
            self->setState(MenuShortcut::added);
            co_return;
        }
    }
    self->setState(before == MenuShortcut::failed ? MenuShortcut::failed : MenuShortcut::absent);
}

// The entry's three keys are written first and its path is listed last, so that the desktop is not
// pointed to an entry still lacking its command or binding.
QCoro::Task<> GnomeCustomShortcut::runAdd(QPointer<GnomeCustomShortcut> self)
{
    self->setState(MenuShortcut::adding);
    const QString path = QString::fromLatin1(entryPath);
    const QString entry = entryAt(path);
    const QList<std::pair<QString, QString>> keys{{nameKey, quoted(entryName)},
                                                  {commandKey, quoted(self->m_command)},
                                                  {bindingKey, quoted(QString::fromLatin1(binding))}};
    bool ok = true;
    for (const auto &[key, value] : keys) {
        QStringList args{setVerb, entry, key, value};
        const auto set = co_await self->m_run(gsettings, args);
        if (!self)
            co_return;
        // The remaining keys are still written after one has failed, but a single failure keeps
        // the path off the list.
        ok = ok && set && set->first == 0;
    }
    // Setting the list replaces all of it, so the present one is read first and the user's other
    // shortcuts are written back with ours.
    QStringList args{getVerb, mediaKeys, customKey};
    const auto list = co_await self->m_run(gsettings, args);
    if (!self)
        co_return;
    ok = ok && list && list->first == 0;
    if (ok) {
        QStringList paths = parseList(list->second);
        // After an earlier add the path may be listed already. It is not listed twice then, and
        // the rewritten keys are enough for success.
        if (!paths.contains(path)) {
            paths << path;
            args = QStringList{setVerb, mediaKeys, customKey, listValue(paths)};
            const auto set = co_await self->m_run(gsettings, args);
            if (!self)
                co_return;
            ok = set && set->first == 0;
        }
    }
    self->added(ok);
}

void GnomeCustomShortcut::added(bool ok)
{
    if (ok)
        qCDebug(lcDesktopShortcut, "Menu shortcut added to the desktop's keyboard shortcuts");
    else
        qCWarning(lcDesktopShortcut, "Could not add the menu shortcut to the desktop's keyboard shortcuts");
    // From failed, add() may be called again; from added it does nothing.
    setState(ok ? MenuShortcut::added : MenuShortcut::failed);
}

} // namespace qw
