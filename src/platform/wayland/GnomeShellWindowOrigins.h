#pragma once

#include "WindowOrigins.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace qw {

// The place of the focused window under GNOME Shell, from our extension (shipped in the package,
// installed to share/gnome-shell/extensions/), which serves it on the session bus and tells of
// every change. Where the extension does not run, GNOME Shell's own account of it
// (org.gnome.Shell.Extensions) says why: not installed, installed after the session began (on
// Wayland the shell loads a new extension at the next login), switched off, out of date, failed.
// Only GNOME Shell's own connection is believed, and the extension asked for is the one for the
// shell's version.
class GnomeShellWindowOrigins final : public WindowOrigins {
    Q_OBJECT
public:
    // `extensionFolders`: where installed extensions are looked for (by default the
    // gnome-shell/extensions folders of $XDG_DATA_HOME and $XDG_DATA_DIRS).
    explicit GnomeShellWindowOrigins(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     QStringList extensionFolders = {}, QObject *parent = nullptr);
    ~GnomeShellWindowOrigins() override;

    Compositor compositor() const override { return Compositor::gnomeShell; }
    WindowOriginStatus status() const override { return m_status; }
    std::optional<WindowPlace> activeWindow() const override { return m_place; }
    qint64 compositorPid() const override { return m_shellPid; }
    // Asks GNOME Shell to switch the extension on (EnableExtension).
    bool enable() override;

    // The status while the extension serves nothing, from GNOME Shell's information on it
    // (GetExtensionInfo: empty where the shell knows no such extension) and whether its files
    // are installed.
    static WindowOriginStatus statusWithout(const QVariantMap &extensionInfo, bool installed);
    // Whether the extension for this shell's version is installed; false while that is unknown.
    bool isInstalled() const;
    // The extension for this shell's version; empty while that is unknown.
    QString extensionUuid() const { return m_uuid; }

private slots:
    void onChanged(const QDBusMessage &message);
    void onExtensionStateChanged(const QString &uuid, const QVariantMap &state);

private:
    void setStatus(WindowOriginStatus status);
    void findExtension();
    void askShellPid();
    void askShellVersion(int asked);
    void askExtension(int asked);
    void loseExtension();
    void askShell();
    void take(const QVariantList &report);

    QDBusConnection m_bus;
    QStringList m_folders;
    WindowOriginStatus m_status = WindowOriginStatus::starting;
    std::optional<WindowPlace> m_place;
    QString m_shellOwner; // GNOME Shell's connection
    qint64 m_shellPid = 0;
    QString m_uuid;         // our extension for its version
    bool m_serving = false; // GNOME Shell owns the extension's name
    int m_asked = 0;        // counts the questions to the extension, so that a late answer is told apart
};

} // namespace qw
