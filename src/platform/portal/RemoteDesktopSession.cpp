/*
 * Opens a RemoteDesktop portal session and feeds key symbols through it in order. open() runs
 * openSession(), which reads the version and then calls CreateSession, SelectDevices and Start;
 * opened() stores the session's path, and isOpen() goes by that path. keysym() fills a queue that
 * sendNextKey() empties one D-Bus call at a time. warmUp() puts its Shift taps into the same
 * queue, so it has to be awaited before the first real keys. The coroutines watch the object
 * through a QPointer, because it may be destroyed while they wait.
 */
#include "RemoteDesktopSession.h"

#include "PortalRequest.h"
#include "core/Async.h"
#include "core/Logging.h"
#include "core/PrivateSettings.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusObjectPath>
#include <QSettings>

Q_DECLARE_LOGGING_CATEGORY(lcPortal)

namespace qw {

namespace {
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// A bit, not an index: sent in the types option and tested with & in the devices that Start
// returns.
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;
// Four tries have three pauses between them, 1.5 s in all at the default retry of 500 ms, besides
// the calls themselves.
constexpr int createAttempts = 4;
constexpr int warmUpTaps = 2;
constexpr int shiftL = 0xffe1;
const QString tokenKey = QStringLiteral("portal/remoteDesktopToken");
const QString createSession = QStringLiteral("CreateSession");
const QString selectDevices = QStringLiteral("SelectDevices");
const QString startMethod = QStringLiteral("Start");
const QString closeMethod = QStringLiteral("Close");
const QString closedSignal = QStringLiteral("Closed");
const QString sessionHandleToken = QStringLiteral("session_handle_token");
const QString sessionHandle = QStringLiteral("session_handle");
const QString typesKey = QStringLiteral("types");
const QString persistModeKey = QStringLiteral("persist_mode");
const QString restoreTokenKey = QStringLiteral("restore_token");
const QString devicesKey = QStringLiteral("devices");
// A function and not a constant, so that each attempt at CreateSession carries a token of its own.
QString sessionToken() { return portal::newToken("qws"); }

// What the opening came to, logged here: GCC 12 fails on the logging macros (their literals)
// inside the coroutine.
enum class Step { noPortal, notCreated, notSelected, asking, noAnswer, notStarted, noKeyboard, open };
void tell(Step step, uint code = 0)
{
    switch (step) {
    case Step::noPortal: qCWarning(lcPortal, "No RemoteDesktop portal on this desktop"); break;
    case Step::notCreated: qCWarning(lcPortal, "RemoteDesktop session not created (%u)", code); break;
    case Step::notSelected: qCWarning(lcPortal, "RemoteDesktop devices not selected (%u)", code); break;
    case Step::asking: qCDebug(lcPortal, "Asking the desktop for the keyboard"); break;
    case Step::noAnswer: qCDebug(lcPortal, "RemoteDesktop session not started: no answer"); break;
    case Step::notStarted: qCDebug(lcPortal, "RemoteDesktop session not started (%u)", code); break;
    case Step::noKeyboard: qCWarning(lcPortal, "RemoteDesktop session started without a keyboard"); break;
    case Step::open: qCDebug(lcPortal, "RemoteDesktop session open"); break;
    }
}

// Takes the bus and the path instead of the object, so that it can be used once the object is
// gone. The reply is not waited for.
void closeSession(QDBusConnection bus, const QString &session)
{
    bus.asyncCall(
        QDBusMessage::createMethodCall(QString::fromLatin1(portal::service), session, sessionInterface, closeMethod));
}
} // namespace

RemoteDesktopSession::RemoteDesktopSession()
    : RemoteDesktopSession(stateFileTokens(), QDBusConnection::sessionBus(), Limits{})
{}

RemoteDesktopSession::RemoteDesktopSession(TokenStore tokens, QDBusConnection bus, Limits limits, QObject *parent)
    : QObject(parent), m_tokens(std::move(tokens)), m_bus(std::move(bus)), m_limits(limits),
      m_sleeper(&RealSleeper::shared())
{
    // Lets openEnded carry its Access argument over queued connections too.
    qRegisterMetaType<Access>();
}

RemoteDesktopSession::~RemoteDesktopSession()
{
    // Covers a session that opened() has stored. One still being set up is closed by
    // openSession(), when it finds the object gone after SelectDevices or Start.
    if (isOpen())
        m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(portal::service), m_session,
                                                       sessionInterface, QStringLiteral("Close")));
}

RemoteDesktopSession::TokenStore RemoteDesktopSession::stateFileTokens()
{
    return {[] { return QSettings(programStateFilePath(), QSettings::IniFormat).value(tokenKey).toString(); },
            [](const QString &token) {
                QSettings state(programStateFilePath(), QSettings::IniFormat);
                // An empty token removes the key, so that a Start which returned none leaves no
                // old token to offer next time.
                if (token.isEmpty())
                    state.remove(tokenKey);
                else
                    state.setValue(tokenKey, token);
            }};
}

// m_version outlasts a closed session, so after one opening a stored token is enough to make this
// false.
bool RemoteDesktopSession::asksUser() const
{
    if (isOpen())
        return false;
    // A token is given back only from version 2 on; before the version is known it may ask.
    return !(m_version >= 2 && m_tokens.load && !m_tokens.load().isEmpty());
}

// Callers share one opening: the first sets m_opening and does the work, the others wait for
// openEnded and return the same result, a refusal included. The parentWindow of those others is
// not used.
QCoro::Task<RemoteDesktopSession::Access> RemoteDesktopSession::open(QString parentWindow)
{
    if (isOpen())
        co_return Access::granted;
    QPointer<RemoteDesktopSession> self(this);
    if (m_opening) {
        const Access ended = co_await qCoro(this, &RemoteDesktopSession::openEnded);
        if (!self)
            co_return Access::failed;
        co_return ended;
    }
    m_opening = true;
    const Access access = co_await openSession(self, parentWindow);
    if (!self)
        co_return access;
    // Cleared before the signal: a waiter it resumes may call open() again, and would otherwise
    // wait for an end that has already passed.
    m_opening = false;
    emit openEnded(access);
    co_return access;
}

QCoro::Task<RemoteDesktopSession::Access> RemoteDesktopSession::openSession(QPointer<RemoteDesktopSession> self,
                                                                            QString parentWindow)
{
    // Copies, because they are needed after waits at which self may have become null.
    QDBusConnection bus = self->m_bus;
    const Limits limits = self->m_limits;
    const uint version = co_await portal::interfaceVersion(bus, remoteDesktop);
    if (!self)
        co_return Access::failed;
    self->m_version = version;
    if (version == 0) {
        tell(Step::noPortal);
        co_return Access::failed;
    }
    // Argument lists are made before each co_await: GCC 12 fails on an initializer list inside one.
    QVariantList arguments;
    portal::Response created;
    // A backend the call itself started may not have its compositor connection yet (KDE's
    // refuses a session then): asked again a few times, a while apart.
    for (int attempt = 0; attempt < createAttempts; ++attempt) {
        if (attempt > 0) {
            co_await self->m_sleeper->sleep(limits.retry);
            if (!self)
                co_return Access::failed;
        }
        arguments.clear();
        arguments << QVariantMap{{sessionHandleToken, sessionToken()}};
        created = co_await portal::request(bus, remoteDesktop, createSession, arguments, limits.call);
        if (!self)
            co_return Access::failed;
        // Only an error or an answer of another code is tried again. The user's no and a wait that
        // ran out end the loop.
        if (created.granted() || created.cancelledByUser() || created.timedOut)
            break;
    }
    // The handle comes as a string, and the later calls wrap it as an object path. A grant without
    // one is treated as a failure, since nothing could be called on it.
    const QString session = created.results.value(sessionHandle).toString();
    if (!created.granted() || session.isEmpty()) {
        tell(Step::notCreated, created.code);
        co_return Access::failed;
    }
    QVariantMap devices{{typesKey, keyboardDevice}};
    if (version >= 2) {
        devices.insert(persistModeKey, persistUntilRevoked);
        const QString token = self->m_tokens.load ? self->m_tokens.load() : QString();
        if (!token.isEmpty())
            devices.insert(restoreTokenKey, token);
    }
    // From here until opened(), each early return closes the session itself: m_session does not
    // hold it yet, so the destructor would leave it open.
    arguments.clear();
    arguments << QVariant::fromValue(QDBusObjectPath(session)) << devices;
    const portal::Response selected =
        co_await portal::request(bus, remoteDesktop, selectDevices, arguments, limits.call);
    if (!self) {
        closeSession(bus, session);
        co_return Access::failed;
    }
    if (!selected.granted()) {
        tell(Step::notSelected, selected.code);
        closeSession(bus, session);
        co_return selected.cancelledByUser() ? Access::refused : Access::failed;
    }
    tell(Step::asking);
    // Start is the call that may show the dialog, so it waits for limits.dialog, three minutes by
    // default, instead of the twenty seconds of the calls before it.
    arguments.clear();
    arguments << QVariant::fromValue(QDBusObjectPath(session)) << parentWindow << QVariantMap();
    const portal::Response started =
        co_await portal::request(bus, remoteDesktop, startMethod, arguments, limits.dialog);
    if (!self) {
        closeSession(bus, session);
        co_return Access::failed;
    }
    if (!started.granted()) {
        if (started.timedOut)
            tell(Step::noAnswer);
        else
            tell(Step::notStarted, started.code);
        closeSession(bus, session);
        co_return started.cancelledByUser() ? Access::refused : Access::failed;
    }
    // A bit set: 3 & 1 is 1 and passes, 2 & 1 is 0 and fails. A missing value reads as 0 and fails
    // too.
    if (!(started.results.value(devicesKey).toUInt() & keyboardDevice)) {
        tell(Step::noKeyboard);
        closeSession(bus, session);
        co_return Access::failed;
    }
    // Saved even when empty, which makes the store from stateFileTokens() forget the token just
    // used.
    if (version >= 2 && self->m_tokens.save)
        self->m_tokens.save(started.results.value(restoreTokenKey).toString());
    self->opened(session);
    tell(Step::open);
    co_return Access::granted;
}

QCoro::Task<bool> RemoteDesktopSession::warmUp(std::function<bool()> targetFocused)
{
    // The work is in a static coroutine that holds a QPointer, so that nothing after a wait goes
    // through a this that may be gone.
    return runWarmUp(this, std::move(targetFocused));
}

QCoro::Task<bool> RemoteDesktopSession::runWarmUp(QPointer<RemoteDesktopSession> self,
                                                  std::function<bool()> targetFocused)
{
    if (!self || !self->isOpen())
        co_return false;
    // opened() clears the flag, so the taps are spent once for each session.
    if (self->m_warmedUp)
        co_return true;
    const Limits limits = self->m_limits;
    Sleeper *sleeper = self->m_sleeper;
    const std::chrono::milliseconds deadline = sleeper->now() + limits.focusWait;
    // A target that already has the keyboard costs no wait. With the defaults of 3 s and 50 ms it
    // is looked at some 60 times before this gives up, and m_warmedUp stays false so that a later
    // call tries again.
    while (!targetFocused()) {
        if (sleeper->now() >= deadline)
            co_return false; // no key sent; looked at again before the next keys
        co_await sleeper->sleep(limits.focusPoll);
        // The desktop may have ended the session during the sleep, not only the object its life.
        if (!self || !self->isOpen())
            co_return false;
    }
    // Two taps queue four events: down, up, down, up. Each press has its release right behind it,
    // so Shift is not left held for the keys that follow.
    for (int i = 0; i < warmUpTaps; ++i) {
        self->keysym(shiftL, true);
        self->keysym(shiftL, false);
    }
    // Set before the pause, so that a second call during it queues no further taps.
    self->m_warmedUp = true;
    // The pause runs from the queueing of the taps, not from the portal's answer to them. Later
    // keys still come after them, as they join the same queue.
    co_await sleeper->sleep(limits.settle);
    co_return self && self->isOpen();
}

void RemoteDesktopSession::opened(const QString &session)
{
    m_session = session;
    m_warmedUp = false;
    m_bus.connect(QString::fromLatin1(portal::service), session, sessionInterface, closedSignal, this,
                  SLOT(sessionClosed()));
}

void RemoteDesktopSession::sessionClosed()
{
    if (!isOpen())
        return;
    qCDebug(lcPortal, "RemoteDesktop session closed by the desktop");
    // Has to come before m_session is cleared, because the path names the subscription to undo.
    m_bus.disconnect(QString::fromLatin1(portal::service), m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed()));
    // Cleared before closed() goes out, so that a slot calling open() is not told the old session
    // is still there. Keys left in the queue are dropped by sendNextKey() if it finds no session
    // when the pending reply arrives.
    m_session.clear();
    emit closed();
}

bool RemoteDesktopSession::keysym(int symbol, bool pressed)
{
    if (!isOpen())
        return false;
    // True means queued, not delivered: an error from the portal comes later and is only logged.
    m_keys.append({symbol, pressed});
    // With a call under way, its finished handler will fetch this event; sending here as well
    // would put two calls out at once.
    if (!m_sending)
        sendNextKey();
    return true;
}

// One key event at a time, each sent once the portal has answered the one before: the portal
// handles its calls on threads of its own, and two sent together may reach the compositor the
// other way round (a Ctrl that comes after its V).
void RemoteDesktopSession::sendNextKey()
{
    if (m_keys.isEmpty() || !isOpen()) {
        m_keys.clear();
        m_sending = false;
        return;
    }
    m_sending = true;
    const auto [symbol, pressed] = m_keys.takeFirst();
    qCDebug(lcPortal, "Key 0x%x %s", unsigned(symbol), pressed ? "down" : "up");
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(portal::service), QString::fromLatin1(portal::objectPath),
                                       remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
    // The types must match the method's D-Bus signature: a signed symbol and an unsigned state, 1
    // for pressed and 0 for released.
    call.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), symbol, uint(pressed ? 1 : 0)});
    // The 5 s limit keeps a silent portal from holding up the queue for good. An event that fails
    // is not sent again; the next one follows.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError())
            qCWarning(lcPortal, "Key not taken by the portal: %s", qPrintable(watcher->error().name()));
        sendNextKey();
    });
}

// The event on its way has already left m_keys, so an empty queue alone does not mean that all
// were taken.
bool RemoteDesktopSession::keysSent() const { return m_keys.isEmpty() && !m_sending; }

} // namespace qw
