#include "RemoteDesktopSession.h"

#include "PortalRequest.h"
#include "core/Logging.h"
#include "core/PrivateSettings.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusObjectPath>
#include <QSettings>

Q_DECLARE_LOGGING_CATEGORY(lcPortal)

namespace qw {

namespace {
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;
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
    : QObject(parent), m_tokens(std::move(tokens)), m_bus(std::move(bus)), m_limits(limits)
{
    qRegisterMetaType<Access>();
}

RemoteDesktopSession::~RemoteDesktopSession()
{
    if (isOpen())
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(QString::fromLatin1(portal::service), m_session, sessionInterface,
                                           QStringLiteral("Close")));
}

RemoteDesktopSession::TokenStore RemoteDesktopSession::stateFileTokens()
{
    return {[] { return QSettings(programStateFilePath(), QSettings::IniFormat).value(tokenKey).toString(); },
            [](const QString &token) {
                QSettings state(programStateFilePath(), QSettings::IniFormat);
                if (token.isEmpty())
                    state.remove(tokenKey);
                else
                    state.setValue(tokenKey, token);
            }};
}

bool RemoteDesktopSession::asksUser() const
{
    if (isOpen())
        return false;
    // A token is given back only from version 2 on; before the version is known it may ask.
    return !(m_version >= 2 && m_tokens.load && !m_tokens.load().isEmpty());
}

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
    m_opening = false;
    emit openEnded(access);
    co_return access;
}

QCoro::Task<RemoteDesktopSession::Access> RemoteDesktopSession::openSession(QPointer<RemoteDesktopSession> self,
                                                                           QString parentWindow)
{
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
    arguments << QVariantMap{{sessionHandleToken, sessionToken()}};
    const portal::Response created = co_await portal::request(bus, remoteDesktop, createSession, arguments, limits.call);
    if (!self)
        co_return Access::failed;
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
    arguments.clear();
    arguments << QVariant::fromValue(QDBusObjectPath(session)) << devices;
    const portal::Response selected = co_await portal::request(bus, remoteDesktop, selectDevices, arguments, limits.call);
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
    arguments.clear();
    arguments << QVariant::fromValue(QDBusObjectPath(session)) << parentWindow << QVariantMap();
    const portal::Response started = co_await portal::request(bus, remoteDesktop, startMethod, arguments, limits.dialog);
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
    if (!(started.results.value(devicesKey).toUInt() & keyboardDevice)) {
        tell(Step::noKeyboard);
        closeSession(bus, session);
        co_return Access::failed;
    }
    if (version >= 2 && self->m_tokens.save)
        self->m_tokens.save(started.results.value(restoreTokenKey).toString());
    self->opened(session);
    tell(Step::open);
    co_return Access::granted;
}

void RemoteDesktopSession::opened(const QString &session)
{
    m_session = session;
    m_bus.connect(QString::fromLatin1(portal::service), session, sessionInterface, closedSignal, this,
                  SLOT(sessionClosed()));
}

void RemoteDesktopSession::sessionClosed()
{
    if (!isOpen())
        return;
    qCDebug(lcPortal, "RemoteDesktop session closed by the desktop");
    m_bus.disconnect(QString::fromLatin1(portal::service), m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed()));
    m_session.clear();
    emit closed();
}

bool RemoteDesktopSession::keysym(int symbol, bool pressed)
{
    if (!isOpen())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portal::service),
                                                       QString::fromLatin1(portal::objectPath), remoteDesktop,
                                                       QStringLiteral("NotifyKeyboardKeysym"));
    // Messages from one connection reach the portal in the order sent.
    call.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), symbol, uint(pressed ? 1 : 0)});
    return m_bus.send(call);
}

} // namespace qw
