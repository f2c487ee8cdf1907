/*
 * Runs a chain of asynchronous questions on the bus: who owns the shell's name, which version it
 * is, whether that same connection owns the extension's name, and then either the extension's
 * report or the shell's reason for its absence. A change of owner of either name, a state change
 * of our extension or an answered enable request starts the chain again. The counter m_asked
 * numbers the runs, and an answer that carries an older number is dropped. The outcome is kept as
 * a status and a place, with a signal when one of them changes. Reports pushed by the extension
 * pass through the same reader as the one asked for.
 */
#include "GnomeShellWindowOrigins.h"

#include "DBusCalls.h"
#include "core/Logging.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>

Q_DECLARE_LOGGING_CATEGORY(lcOrigins)

namespace qw {

namespace {
const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");

// GNOME Shell's extension states (js/misc/extensionUtils.js).
enum ExtensionState {
    // The numbers come from the shell and are compared as they arrive, so they must stay equal to
    // its own.
    enabled = 1,
    disabled = 2,
    error = 3,
    outOfDate = 4,
    downloading = 5,
    initialized = 6,
    disabling = 7,
    enabling = 8,
    uninstalled = 99
};

// The user's folder comes first, then the system ones in their given order. With neither variable
// set and a home of /home/u, the list starts with /home/u/.local/share/gnome-shell/extensions and
// goes on with the two under /usr/local/share and /usr/share.
QStringList defaultFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList out;
    for (const QString &dir : QStringList{home} + system.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out.append(dir + QStringLiteral("/gnome-shell/extensions"));
    return out;
}

QDBusMessage extensions(const QString &method, const QVariantList &arguments)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface, method);
    msg.setArguments(arguments);
    return msg;
}
} // namespace

GnomeShellWindowOrigins::GnomeShellWindowOrigins(QDBusConnection bus, QStringList extensionFolders, QObject *parent)
    : WindowOrigins(parent), m_bus(std::move(bus)),
      m_folders(extensionFolders.isEmpty() ? defaultFolders() : std::move(extensionFolders))
{
    // The extension's reports, from whoever owns its name (QtDBus compares the sender with it).
    m_bus.connect(origins::service, origins::path, origins::interface, origins::changed, this,
                  SLOT(onChanged(QDBusMessage)));
    m_bus.connect(shellService, shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"), this,
                  SLOT(onExtensionStateChanged(QString, QVariantMap)));
    // Both watchers and the signal connections stand before the first question below, so a name
    // that changes hands while that question is under way still starts a new run.
    auto *extension = new QDBusServiceWatcher(origins::service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(extension, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { findExtension(); });
    auto *shell = new QDBusServiceWatcher(shellService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(shell, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { findExtension(); });
    findExtension();
}

GnomeShellWindowOrigins::~GnomeShellWindowOrigins() = default;

bool GnomeShellWindowOrigins::isInstalled() const
{
    // Without an id the path below would name the extensions folder itself and not an extension in
    // it.
    if (m_uuid.isEmpty())
        return false;
    for (const QString &folder : m_folders)
        if (QFileInfo::exists(folder + QLatin1Char('/') + m_uuid + QStringLiteral("/metadata.json")))
            return true;
    return false;
}

WindowOriginStatus GnomeShellWindowOrigins::statusWithout(const QVariantMap &info, bool installed)
{
    // An error reply reaches this point as an empty map too, so it counts as an extension the
    // shell does not know. The files on disk then decide between a missing installation and one
    // that waits for the next login.
    if (info.isEmpty() || !info.contains(QStringLiteral("state")))
        return installed ? WindowOriginStatus::gnomeExtensionNeedsLogin
                         : WindowOriginStatus::gnomeExtensionNotInstalled;
    // The number is read as a double and cut to an int: 4.0 becomes 4, outOfDate, and gives
    // gnomeExtensionOutdated. A number without a case of its own, such as 42, counts as disabled.
    switch (int(info.value(QStringLiteral("state")).toDouble())) {
    case enabled:
    case enabling:
    case downloading: return WindowOriginStatus::starting; // its name is to come
    case error: return WindowOriginStatus::gnomeExtensionFailed;
    case outOfDate: return WindowOriginStatus::gnomeExtensionOutdated;
    case uninstalled:
        return installed ? WindowOriginStatus::gnomeExtensionNeedsLogin
                         : WindowOriginStatus::gnomeExtensionNotInstalled;
    case disabled:
    case initialized:
    case disabling:
    default: return WindowOriginStatus::gnomeExtensionDisabled;
    }
}

void GnomeShellWindowOrigins::setStatus(WindowOriginStatus status)
{
    if (status == m_status)
        return;
    // Stored before the signal, so that a slot which calls status() reads the new value.
    m_status = status;
    emit statusChanged(status);
}

// Who GNOME Shell is (its connection, process and version, which says which of our extensions it
// loads), then whether that connection serves the extension's name; if so the extension's report
// is asked for, else the shell is asked why not.
void GnomeShellWindowOrigins::findExtension()
{
    // Taking a new number makes the answers of earlier runs stale. If run 3 still waits when this
    // is called again, the counter becomes 4 and the answer to 3 returns at its check.
    const int asked = ++m_asked;
    dbus::callAsync(this, m_bus, dbus::busMethod(QStringLiteral("GetNameOwner"), {shellService}),
                    [this, asked](const QDBusMessage &reply) {
                        if (asked != m_asked)
                            return;
                        // The bus answers with an error when nobody owns the name; that becomes an
                        // empty string here.
                        const QString shell = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                                  ? reply.arguments().constFirst().toString()
                                                  : QString();
                        // Another connection is another shell process, perhaps of another version,
                        // so its pid and the extension's id have to be found anew. With the same
                        // owner both are kept, and the run goes straight on to the extension.
                        if (shell != m_shellOwner) {
                            m_shellOwner = shell;
                            m_shellPid = 0;
                            m_uuid.clear();
                        }
                        if (shell.isEmpty()) {
                            loseExtension();
                            return; // the watcher tells when a shell comes
                        }
                        // The pid is fetched beside the chain, which does not wait for it; until
                        // the answer comes compositorPid() gives 0.
                        if (!m_shellPid)
                            askShellPid();
                        if (m_uuid.isEmpty())
                            askShellVersion(asked);
                        else
                            askExtension(asked);
                    });
}

void GnomeShellWindowOrigins::askShellPid()
{
    dbus::callAsync(this, m_bus, dbus::busMethod(QStringLiteral("GetConnectionUnixProcessID"), {m_shellOwner}),
                    [this, owner = m_shellOwner](const QDBusMessage &reply) {
                        // Checked against the owner and not the run number: a later run with the
                        // same shell leaves this answer valid, while the pid of a former shell
                        // must not be stored.
                        if (owner == m_shellOwner && reply.type() == QDBusMessage::ReplyMessage &&
                            !reply.arguments().isEmpty())
                            m_shellPid = reply.arguments().constFirst().toLongLong();
                    });
}

void GnomeShellWindowOrigins::askShellVersion(int asked)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        shellService, shellPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({extensionsInterface, QStringLiteral("ShellVersion")});
    dbus::callAsync(this, m_bus, get, [this, asked](const QDBusMessage &reply) {
        if (asked != m_asked)
            return;
        // The property's value comes wrapped in a variant, hence the cast before it is read as
        // text. After an error the version stays empty and the run goes on with the id chosen for
        // an empty version.
        QString version;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            version = qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
        m_uuid = origins::extensionUuidFor(version);
        qCDebug(lcOrigins, "GNOME Shell %s: extension %s", qPrintable(version), qPrintable(m_uuid));
        askExtension(asked);
    });
}

void GnomeShellWindowOrigins::askExtension(int asked)
{
    dbus::callAsync(
        this, m_bus, dbus::busMethod(QStringLiteral("GetNameOwner"), {origins::service}),
        [this, asked](const QDBusMessage &owner) {
            if (asked != m_asked)
                return;
            const QString server = owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty()
                                       ? owner.arguments().constFirst().toString()
                                       : QString();
            // Only GNOME Shell itself is believed: another program holding the name is not our extension.
            m_serving = !server.isEmpty() && server == m_shellOwner;
            // With the shell at :1.20, an owner of :1.20 leads on to the report, an owner of :1.35
            // ends in the failed status, and no owner at all leads to the question why.
            if (!m_serving) {
                loseExtension();
                if (!server.isEmpty()) {
                    qCWarning(lcOrigins, "The window positions' name is held by a program other than GNOME Shell");
                    setStatus(WindowOriginStatus::gnomeExtensionFailed);
                    return;
                }
                askShell();
                return;
            }
            // Addressed to the connection just checked and not to the extension's name, so that a
            // program taking over the name in between cannot answer in its place.
            QDBusMessage get = QDBusMessage::createMethodCall(m_shellOwner, origins::path, origins::interface,
                                                              QStringLiteral("GetActiveWindow"));
            dbus::callAsync(this, m_bus, get, [this, asked](const QDBusMessage &reply) {
                // A new run may have begun during this second wait, so the number is checked once
                // more.
                if (asked != m_asked)
                    return;
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    qCWarning(lcOrigins, "The GNOME Shell extension did not answer: %s", qPrintable(reply.errorName()));
                    setStatus(WindowOriginStatus::gnomeExtensionFailed);
                    return;
                }
                take(reply.arguments());
            });
        });
}

void GnomeShellWindowOrigins::loseExtension()
{
    // The last place is withdrawn with the extension, since nothing would update it any more.
    // Listeners hear of it once; a place that is already empty gives no signal.
    m_serving = false;
    if (m_place) {
        m_place.reset();
        emit activeWindowChanged(m_place);
    }
}

void GnomeShellWindowOrigins::askShell()
{
    // The number is read, not raised, because this question is the last step of the run that led
    // here.
    const int asked = m_asked;
    dbus::callAsync(this, m_bus, extensions(QStringLiteral("GetExtensionInfo"), {m_uuid}),
                    [this, asked](const QDBusMessage &reply) {
                        // A report that arrived in the meantime has set m_serving and raised the
                        // number. Without this check the older answer would replace the available
                        // status with a reason for absence.
                        if (asked != m_asked || m_serving)
                            return;
                        QVariantMap info;
                        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                            info = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
                        const WindowOriginStatus status = statusWithout(info, isInstalled());
                        // Compared before setStatus() stores the new value, so that a reason found
                        // again by a later run is not logged twice. A state of -1 in the log means
                        // that the shell gave none.
                        if (status != m_status)
                            qCInfo(lcOrigins, "GNOME Shell extension %s not running (state %d)", qPrintable(m_uuid),
                                   int(info.value(QStringLiteral("state"), -1).toDouble()));
                        setStatus(status);
                    });
}

void GnomeShellWindowOrigins::take(const QVariantList &report)
{
    const auto place = origins::parseReport(report);
    // An unreadable report changes nothing: the last place and status stand.
    if (!place) {
        qCWarning(lcOrigins, "A window report of the GNOME Shell extension could not be read");
        return;
    }
    // The status goes first, so that a slot on activeWindowChanged already finds it available.
    setStatus(WindowOriginStatus::available);
    if (*place != m_place) {
        m_place = *place;
        emit activeWindowChanged(m_place);
    }
}

void GnomeShellWindowOrigins::onChanged(const QDBusMessage &message)
{
    // Until the first run has found the shell, the owner is empty and reports are dropped. The
    // later GetActiveWindow call fetches the current place.
    if (m_shellOwner.isEmpty() || message.service() != m_shellOwner)
        return; // not from GNOME Shell
    if (!m_serving) {
        // Its name came with this report: found before the watcher says so.
        m_serving = true;
        // Answers still under way belong to a time when the extension was not seen to serve.
        // Raising the number keeps them from undoing this report.
        ++m_asked;
    }
    take(message.arguments());
}

void GnomeShellWindowOrigins::onExtensionStateChanged(const QString &uuid, const QVariantMap &)
{
    // The shell sends this signal for its other extensions too, hence the comparison. The state
    // that comes with it is not read, because the new run asks for what it needs.
    if (uuid == m_uuid)
        findExtension();
}

// True means that the request went out, not that the extension runs. Success shows later in the
// status, through the run that follows the reply; that run is started after a failure too.
bool GnomeShellWindowOrigins::enable()
{
    if (m_uuid.isEmpty())
        return false; // the shell's version is not known yet
    dbus::callAsync(
        this, m_bus, extensions(QStringLiteral("EnableExtension"), {m_uuid}), [this](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage)
                qCWarning(lcOrigins, "GNOME Shell did not switch the extension on: %s", qPrintable(reply.errorName()));
            findExtension();
        });
    return true;
}

} // namespace qw
