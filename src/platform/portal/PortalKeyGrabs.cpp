/*
 * Takes global keys through the desktop portal, or through another KeyGrabs while the portal does
 * not serve. m_wanted holds what the caller asked for, and apply() brings the two portal sessions
 * or the fallback in line with it; it runs after new keys, after the portal's version is read, and
 * after a session is opened or refused. The waits are coroutines holding a QPointer, since the
 * object may be destroyed meanwhile. A portal press comes back through activated(), which emits
 * pressed() for keys still wanted.
 */
#include "PortalKeyGrabs.h"

#include "PortalRequest.h"
#include "core/Logging.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QKeySequence>

Q_DECLARE_LOGGING_CATEGORY(lcPortal)

namespace qw {

QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcut &shortcut)
{
    // The reading operator below has to keep this field order, id then options.
    arg.beginStructure();
    arg << shortcut.id << shortcut.options;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcut &shortcut)
{
    arg.beginStructure();
    arg >> shortcut.id >> shortcut.options;
    arg.endStructure();
    return arg;
}

namespace {
const QString globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString createSession = QStringLiteral("CreateSession");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString sessionHandle = QStringLiteral("session_handle");
const QString sessionHandleToken = QStringLiteral("session_handle_token");
const QString shortcutsKey = QStringLiteral("shortcuts");
// Fixed: the desktop keeps what the user set for a shortcut under its session's name.
const QString sessionTokens[2] = {QStringLiteral("quillderwaven_open"), QStringLiteral("quillderwaven_menu")};

// activated() rebuilds the id to recognise a press, so it must depend on the key alone:
// Ctrl+Alt+Space gives key_c000000_20.
QString idOf(const QKeyCombination &key)
{
    return QStringLiteral("key_%1_%2").arg(int(key.keyboardModifiers()), 0, 16).arg(int(key.key()), 0, 16);
}

QString descriptionOf(const QKeyCombination &key, bool open)
{
    return open ? QStringLiteral("Show suggestions")
                : QStringLiteral("Suggestions menu: %1").arg(QKeySequence(key).toString(QKeySequence::NativeText));
}

// The portal's a(sa{sv}) of shortcuts.
QList<PortalShortcut> shortcutList(const QList<QKeyCombination> &keys, bool open)
{
    QList<PortalShortcut> out;
    for (const QKeyCombination &key : keys)
        out.append({idOf(key), QVariantMap{{QStringLiteral("description"), descriptionOf(key, open)},
                                           {QStringLiteral("preferred_trigger"), PortalKeyGrabs::triggerOf(key)}}});
    return out;
}
} // namespace

PortalKeyGrabs::PortalKeyGrabs(std::shared_ptr<KeyGrabs> fallback, QDBusConnection bus, QObject *parent)
    : KeyGrabs(parent), m_fallback(std::move(fallback)), m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Presses of the fallback pass on only while the portal is not serving, so a key is not
    // reported from both sides.
    if (m_fallback)
        connect(m_fallback.get(), &KeyGrabs::pressed, this, [this](QKeyCombination key) {
            if (!m_portal)
                emit pressed(key);
        });
    m_bus.connect(QString::fromLatin1(portal::service), QString::fromLatin1(portal::objectPath), globalShortcuts,
                  QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    findPortal(this);
}

PortalKeyGrabs::~PortalKeyGrabs()
{
    for (Session &s : m_sessions)
        close(s);
}

QString PortalKeyGrabs::triggerOf(const QKeyCombination &key)
{
    // Names are XKB key symbols, hence the lower-case space and KP_Enter for Qt's keypad Enter.
    static const QHash<int, QString> names{
        {Qt::Key_Up, QStringLiteral("Up")},          {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_Left, QStringLiteral("Left")},      {Qt::Key_Right, QStringLiteral("Right")},
        {Qt::Key_Tab, QStringLiteral("Tab")},        {Qt::Key_Home, QStringLiteral("Home")},
        {Qt::Key_End, QStringLiteral("End")},        {Qt::Key_Return, QStringLiteral("Return")},
        {Qt::Key_Enter, QStringLiteral("KP_Enter")}, {Qt::Key_Escape, QStringLiteral("Escape")},
        {Qt::Key_Space, QStringLiteral("space")},
    };
    const auto name = names.constFind(int(key.key()));
    if (name == names.cend())
        return {};
    QString out;
    const Qt::KeyboardModifiers mods = key.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        out += QStringLiteral("CTRL+");
    if (mods & Qt::AltModifier)
        out += QStringLiteral("ALT+");
    if (mods & Qt::ShiftModifier)
        out += QStringLiteral("SHIFT+");
    if (mods & Qt::MetaModifier)
        out += QStringLiteral("LOGO+");
    return out + *name;
}

QCoro::Task<> PortalKeyGrabs::findPortal(QPointer<PortalKeyGrabs> self)
{
    const uint version = co_await portal::interfaceVersion(self->m_bus, globalShortcuts);
    if (!self)
        co_return;
    self->m_portal = version >= 1;
    // The fallback must let go here: once m_portal is set, apply() no longer touches it and its
    // grabs would stay.
    if (self->m_portal && self->m_fallback)
        self->m_fallback->setGrabbed({});
    self->apply();
}

QList<QKeyCombination> PortalKeyGrabs::taken() const
{
    if (!m_portal)
        return m_fallback ? m_fallback->taken() : QList<QKeyCombination>{};
    QList<QKeyCombination> out;
    // Walks the wanted keys, so an open shortcut kept bound while unwanted is not listed.
    for (const QKeyCombination &key : std::as_const(m_wanted))
        for (const Session &s : m_sessions)
            if (!s.handle.isEmpty() && s.keys.contains(key)) {
                out << key;
                break;
            }
    return out;
}

void PortalKeyGrabs::setGrabbed(const QList<QKeyCombination> &keys)
{
    m_wanted = keys;
    apply();
}

void PortalKeyGrabs::apply()
{
    if (!m_portal) {
        if (m_fallback)
            m_fallback->setGrabbed(m_wanted);
        return;
    }
    // The open shortcut is bound once and stays; the menu's keys follow what is wanted. Those
    // are its navigation keys (Return, Escape, Tab, the arrows...), plain or with modifiers held:
    // one with Ctrl or Alt bound among the kept ones would close and bind again the session of
    // the open shortcut each time the menu opens and closes, and a press meanwhile is lost.
    QList<QKeyCombination> wanted[2];
    for (const QKeyCombination &key : std::as_const(m_wanted)) {
        // Compares Qt key values without modifiers: Escape (0x01000000) to PageDown (0x01000017)
        // takes in Return, Tab and the arrows, so Ctrl+Up is a menu key too, while Space (0x20)
        // and F1 (0x01000030) go to the open session.
        const bool menuKey = key.key() >= Qt::Key_Escape && key.key() <= Qt::Key_PageDown;
        wanted[menuKey ? 1 : 0].append(key);
    }
    for (int which = 0; which < 2; ++which) {
        Session &s = m_sessions[which];
        if (s.opening)
            continue; // looked at again once it is open
        // Nothing to do when the session already has these keys, or when none are wanted and none
        // bound. Lists compare in order, so the same keys rearranged make the session close and
        // open again.
        if (wanted[which] == s.keys && (!s.handle.isEmpty() || wanted[which].isEmpty()))
            continue;
        if (which == 0 && !s.handle.isEmpty() && wanted[0].isEmpty())
            continue; // kept for the run: pressed while not wanted, it is ignored
        // A changed key set replaces the whole session. open() runs up to its first wait at once,
        // so its opening flag is set before apply() returns and a second call cannot start
        // another.
        close(s);
        if (!wanted[which].isEmpty())
            open(this, which, wanted[which]);
    }
}

void PortalKeyGrabs::close(Session &session)
{
    // The reply is not waited for. Clearing the handle at once makes activated() ignore presses
    // still on their way from this session.
    if (!session.handle.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(portal::service), session.handle,
                                                       sessionInterface, QStringLiteral("Close")));
    session.handle.clear();
    session.keys.clear();
}

QCoro::Task<> PortalKeyGrabs::open(QPointer<PortalKeyGrabs> self, int which, QList<QKeyCombination> keys)
{
    self->m_sessions[which].opening = true;
    QVariantMap options;
    options.insert(sessionHandleToken, sessionTokens[which]);
    options.insert(shortcutsKey, QVariant::fromValue(shortcutList(keys, which == 0)));
    QVariantList arguments;
    arguments << options;
    const portal::Response created =
        co_await portal::request(self->m_bus, globalShortcuts, createSession, arguments, std::chrono::seconds(20));
    if (!self)
        co_return;
    Session &s = self->m_sessions[which];
    s.opening = false;
    if (created.granted()) {
        s.handle = created.results.value(sessionHandle).toString();
        // Records the keys this request carried, not m_wanted, which may have changed during the
        // wait; apply() then compares the two. If the menu closed meanwhile, its keys are no
        // longer wanted and the new session is closed again.
        s.keys = keys;
        self->apply();
        co_return;
    }
    sessionRefused(created.code);
    // The interface is there without a backend that serves it (xdg-desktop-portal 1.16 hands
    // it to another desktop's backend): the X grabs take the keys for the rest of the run.
    self->m_portal = false;
    // With m_portal already false, apply() below hands m_wanted to the fallback instead of opening
    // sessions anew.
    for (Session &other : self->m_sessions)
        self->close(other);
    self->apply();
}

void PortalKeyGrabs::sessionRefused(uint code) { qCWarning(lcPortal, "Shortcut session not created (%u)", code); }

void PortalKeyGrabs::activated(const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
{
    if (!m_portal)
        return;
    const QString handle = session.path();
    // Searching the wanted keys keeps the bound open shortcut silent while it is not asked for.
    // The handle has to match as well, which drops a press from a session since replaced.
    for (const QKeyCombination &key : std::as_const(m_wanted))
        if (idOf(key) == id) {
            for (const Session &s : m_sessions)
                if (s.handle == handle && s.keys.contains(key)) {
                    emit pressed(key);
                    return;
                }
        }
}

} // namespace qw
