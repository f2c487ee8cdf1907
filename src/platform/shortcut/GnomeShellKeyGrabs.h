#pragma once

#include "KeyGrabs.h"

#include <QDBusConnection>
#include <QHash>
#include <QPointer>

#include <QCoroTask>
#include <memory>

namespace qw {

// The menu's own keys (arrows, Return, Escape...: no Ctrl or Alt) taken through our GNOME Shell
// extension while the menu wants them: with a native Wayland window in front no X client sees a
// key, and GNOME 43 serves no shortcuts portal. The extension grabs them in the shell and tells
// their presses to this program alone; it gives them back when asked, and when the program
// leaves the bus. The other keys (the shortcut that opens the menu), and every key where the
// extension does not offer this (not running, or older than version 2), go to `fallback`.
class GnomeShellKeyGrabs final : public KeyGrabs {
    Q_OBJECT
public:
    explicit GnomeShellKeyGrabs(std::shared_ptr<KeyGrabs> fallback, QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    ~GnomeShellKeyGrabs() override;

    void setGrabbed(const QList<QKeyCombination> &keys) override;
    QList<QKeyCombination> grabbed() const override { return m_wanted; }
    // Whether the extension takes the menu's keys (false until its version has been read).
    bool servedByShell() const { return m_shell; }
    // Whether the extension's version has been read (or found missing).
    bool shellKnown() const { return m_shellKnown; }
    QList<QKeyCombination> taken() const override;

    // The shell's accelerator of a key ("Up", "<Shift>Tab"); empty for one it cannot name.
    static QString acceleratorOf(const QKeyCombination &key);
    // Taken by the shell: no Ctrl or Alt (those the desktop's own shortcut or the X grabs take).
    static bool isMenuKey(const QKeyCombination &key);

private slots:
    void keyPressed(uint action);

private:
    static QCoro::Task<> findShell(QPointer<GnomeShellKeyGrabs> self);
    static QCoro::Task<> grab(QPointer<GnomeShellKeyGrabs> self, QList<QKeyCombination> keys, int generation);
    void apply();
    void ungrabAll();

    std::shared_ptr<KeyGrabs> m_fallback;
    QDBusConnection m_bus;
    bool m_shell = false;
    bool m_shellKnown = false;
    QList<QKeyCombination> m_wanted;
    QList<QKeyCombination> m_shellKeys;     // asked of the shell
    QHash<uint, QKeyCombination> m_actions; // the shell's action of each key it grabbed
    int m_generation = 0;
};

} // namespace qw
