#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qw {

class Sleeper;

// Keys sent through the desktop's RemoteDesktop portal: the one way a program reaches a native
// Wayland window with synthetic keys. One session for the program's run, asked for only when
// keys are first needed (the desktop may show a dialog then: GNOME asks every time a session
// starts, KDE grants at once); kept open after. Where the portal's version keeps a grant across
// runs (a restore token, version 2 and later) the token is kept in the program's state and given
// back, so the user is not asked again. Everything is asynchronous.
class RemoteDesktopSession : public QObject {
    Q_OBJECT
public:
    enum class Access {
        granted,
        refused, // the user dismissed the desktop's dialog
        failed,  // no portal, no keyboard offered, or an error
    };
    // Where a restore token is kept between runs (never logged).
    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString &)> save;
    };
    struct Limits {
        // How long the user may take over the desktop's dialog.
        std::chrono::milliseconds dialog{std::chrono::minutes(3)};
        std::chrono::milliseconds call{std::chrono::seconds(20)};
        // Between the attempts at a session a starting backend refused.
        std::chrono::milliseconds retry{500};
        // After a new session's first keys, before the caller's.
        std::chrono::milliseconds settle{300};
        // How long the first keys wait for the target to hold the keyboard (after the dialog),
        // and how often it is looked at meanwhile.
        std::chrono::milliseconds focusWait{std::chrono::seconds(3)};
        std::chrono::milliseconds focusPoll{50};
    };

    RemoteDesktopSession();
    RemoteDesktopSession(TokenStore tokens, QDBusConnection bus, Limits limits, QObject *parent = nullptr);
    ~RemoteDesktopSession() override;

    bool isOpen() const { return !m_session.isEmpty(); }
    // Whether opening may show the desktop's dialog (no session yet, no token to give back).
    bool asksUser() const;
    // Opens the session where none is open; callers that come while one is being asked for
    // wait for that one. `parentWindow` as the portals name windows ("x11:HEX"), or empty.
    QCoro::Task<Access> open(QString parentWindow = {});
    // A key by its key symbol in the active layout (X keysym), pressed or released; queued and
    // sent in this order, each after the portal took the one before. False where no session is
    // open.
    bool keysym(int symbol, bool pressed);
    // Whether every key queued has been taken by the portal.
    bool keysSent() const;
    // The first keys of a new session can be lost while the compositor sets its keyboard up (a
    // Ctrl lost makes Ctrl+V a typed "v"): Shift taps, which change nothing, are spent first, and
    // the keyboard given a moment. Sent only once `targetFocused` holds (looked at until the
    // limit): never to a window the keys are not for. True where the session is ready for keys.
    QCoro::Task<bool> warmUp(std::function<bool()> targetFocused);

    // The program's state file (QSettings), key "portal/remoteDesktopToken".
    static TokenStore stateFileTokens();

signals:
    // The desktop ended the session (the user stopped it): the next keys ask again.
    void closed();
    // An open() under way ended (for the callers waiting on it).
    void openEnded(qw::RemoteDesktopSession::Access access);

private slots:
    void sessionClosed();

private:
    void opened(const QString &session);
    static QCoro::Task<bool> runWarmUp(QPointer<RemoteDesktopSession> self, std::function<bool()> targetFocused);
    void sendNextKey();
    static QCoro::Task<Access> openSession(QPointer<RemoteDesktopSession> self, QString parentWindow);

    TokenStore m_tokens;
    QDBusConnection m_bus;
    Limits m_limits;
    QString m_session; // the session's object path while open
    uint m_version = 0;
    Sleeper *m_sleeper;
    bool m_warmedUp = false;
    QList<std::pair<int, bool>> m_keys;
    bool m_sending = false;
    bool m_opening = false;
};

} // namespace qw
