#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace qw {

// Where the desktop serves no shortcuts portal (GNOME 43), the menu's shortcut is a keyboard
// shortcut of the desktop's own that runs `quillderwaven --show-suggestions`. The program offers
// to add it (GNOME's custom shortcuts), and adds it only when the user says so.
enum class MenuShortcut {
    notOffered, // another desktop, or one whose portal takes the shortcut
    checking,
    absent, // offered: the user may add it
    adding,
    added,  // the desktop runs the command on the shortcut
    failed, // adding it did not work
};

class DesktopShortcut : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual MenuShortcut state() const = 0;
    // What the desktop runs on the shortcut, as the user would type it into its settings.
    virtual QString command() const = 0;
    // Looks again (at start, and when the user comes back to the page).
    virtual void check() = 0;
    // The user's consent: the shortcut added.
    virtual void add() = 0;

signals:
    void stateChanged(qw::MenuShortcut state);
};

// GNOME's custom keyboard shortcuts (org.gnome.settings-daemon.plugins.media-keys
// custom-keybindings), through the gsettings program: one named "QuillderWaven", its command the
// running program's own path with --show-suggestions, on Ctrl+Alt+Space. Offered on GNOME in a
// Wayland session where the desktop's portal has no GlobalShortcuts.
class GnomeCustomShortcut final : public DesktopShortcut {
    Q_OBJECT
public:
    // Runs a program with arguments, no shell; the exit code and standard output, unset when it
    // could not be run. Tests give their own.
    using Run = std::function<QCoro::Task<std::optional<std::pair<int, QString>>>(QString program, QStringList args)>;
    // `portalServesShortcuts` tells whether the GlobalShortcuts portal is there (then nothing is
    // offered).
    GnomeCustomShortcut(QString command, bool gnomeWayland, std::function<QCoro::Task<bool>()> portalServesShortcuts,
                        Run run = {}, QObject *parent = nullptr);
    MenuShortcut state() const override { return m_state; }
    QString command() const override { return m_command; }
    void check() override;
    void add() override;

    static constexpr const char *binding = "<Control><Alt>space";
    static constexpr const char *entryPath =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quillderwaven/";
    // The command GNOME runs: the program's path, quoted for its shell-like parsing.
    static QString commandFor(const QString &program);
    // The paths of a custom-keybindings value as gsettings prints it ("@as []", "['/a/', '/b/']").
    static QStringList parseList(const QString &printed);
    // A string as gsettings takes it: single-quoted, with ' and \ escaped.
    static QString quoted(const QString &text);
    // Whether the session's desktop portal serves GlobalShortcuts (GNOME 48 and later, KDE).
    static QCoro::Task<bool> portalServesShortcuts();
    // The offer for this session: GNOME in a Wayland session (XDG_CURRENT_DESKTOP), null elsewhere.
    static std::shared_ptr<DesktopShortcut> forThisSession(const QString &program, bool waylandSession);

private:
    static QCoro::Task<> runCheck(QPointer<GnomeCustomShortcut> self);
    static QCoro::Task<> runAdd(QPointer<GnomeCustomShortcut> self);
    void setState(MenuShortcut state);
    void added(bool ok);

    QString m_command;
    bool m_gnomeWayland;
    std::function<QCoro::Task<bool>()> m_portalServes;
    Run m_run;
    MenuShortcut m_state = MenuShortcut::notOffered;
};

} // namespace qw
