/*
 * Splits the wanted keys between a GNOME Shell extension, reached over D-Bus, and a fallback
 * grabber, and reports presses from both through one signal. The constructor asks the extension
 * for its version; until the answer comes, the fallback is given every wanted key. Each change of
 * the wanted list, and that answer too, goes through one step that divides the keys anew and sends
 * the shell a request if its share changed. Answers arrive a round trip later, so a generation
 * counter tells a current grab from one dropped meanwhile.
 */
#include "GnomeShellKeyGrabs.h"

#include "core/Logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <algorithm>

#include <QCoroDBusPendingCall>

QW_LOGGING_CATEGORY(lcShellKeys, "ShellKeyGrabs")

namespace qw {

namespace {
const QString service = QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins");
const QString objectPath = QStringLiteral("/org/quillderwaven/QuillderWaven/WindowOrigins");
const QString interfaceName = QStringLiteral("org.quillderwaven.QuillderWaven.WindowOrigins");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString getMethod = QStringLiteral("Get");
const QString versionProperty = QStringLiteral("Version");
const QString grabMethod = QStringLiteral("GrabKeys");
const QString ungrabMethod = QStringLiteral("UngrabKeys");
// The first version of the extension that grabs keys.
constexpr uint keysVersion = 2;
} // namespace

GnomeShellKeyGrabs::GnomeShellKeyGrabs(std::shared_ptr<KeyGrabs> fallback, QDBusConnection bus, QObject *parent)
    : KeyGrabs(parent), m_fallback(std::move(fallback)), m_bus(std::move(bus))
{
    if (m_fallback)
        connect(m_fallback.get(), &KeyGrabs::pressed, this, &KeyGrabs::pressed);
    m_bus.connect(service, objectPath, interfaceName, QStringLiteral("KeyPressed"), this, SLOT(keyPressed(uint)));
    // Runs up to its first co_await here and finishes later from the event loop; setGrabbed may be
    // called before that.
    findShell(this);
}

GnomeShellKeyGrabs::~GnomeShellKeyGrabs() { ungrabAll(); }

QString GnomeShellKeyGrabs::acceleratorOf(const QKeyCombination &key)
{
    static const QHash<int, QString> names{
        {Qt::Key_Up, QStringLiteral("Up")},          {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_Left, QStringLiteral("Left")},      {Qt::Key_Right, QStringLiteral("Right")},
        {Qt::Key_Tab, QStringLiteral("Tab")},        {Qt::Key_Backtab, QStringLiteral("Tab")},
        {Qt::Key_Home, QStringLiteral("Home")},      {Qt::Key_End, QStringLiteral("End")},
        {Qt::Key_Return, QStringLiteral("Return")},  {Qt::Key_Enter, QStringLiteral("KP_Enter")},
        {Qt::Key_Escape, QStringLiteral("Escape")},  {Qt::Key_Space, QStringLiteral("space")},
        {Qt::Key_PageUp, QStringLiteral("Page_Up")}, {Qt::Key_PageDown, QStringLiteral("Page_Down")},
    };
    // A key missing from the table gets no accelerator, which isMenuKey reads as not for the
    // shell, so it goes to the fallback.
    const auto name = names.constFind(int(key.key()));
    if (name == names.cend())
        return {};
    QString out;
    const Qt::KeyboardModifiers mods = key.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        out += QStringLiteral("<Control>");
    if (mods & Qt::AltModifier)
        out += QStringLiteral("<Alt>");
    // Backtab is what Qt reports for Shift+Tab, and the table names it Tab, so Shift is added even
    // when the modifier is not set.
    if ((mods & Qt::ShiftModifier) || key.key() == Qt::Key_Backtab)
        out += QStringLiteral("<Shift>");
    if (mods & Qt::MetaModifier)
        out += QStringLiteral("<Super>");
    return out + *name;
}

bool GnomeShellKeyGrabs::isMenuKey(const QKeyCombination &key)
{
    // Shift and Meta are let through: Shift+Up counts, Ctrl+Up does not.
    return !(key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !acceleratorOf(key).isEmpty();
}

QCoro::Task<> GnomeShellKeyGrabs::findShell(QPointer<GnomeShellKeyGrabs> self)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, propertiesInterface, getMethod);
    call.setArguments({interfaceName, versionProperty});
    // The object may be destroyed during this wait, hence the test of self right after it.
    const QDBusMessage reply = co_await self->m_bus.asyncCall(call, 10000);
    if (!self)
        co_return;
    // An error, a timeout or an empty answer leaves 0, which is below keysVersion, so the fallback
    // keeps all the keys.
    uint version = 0;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        version = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt();
    self->m_shell = version >= keysVersion;
    self->m_shellKnown = true;
    qCDebug(lcShellKeys, "Shell extension version %u", version);
    self->apply();
}

QList<QKeyCombination> GnomeShellKeyGrabs::taken() const
{
    const QList<QKeyCombination> byX = m_fallback ? m_fallback->taken() : QList<QKeyCombination>{};
    QList<QKeyCombination> out;
    // A key still waiting for the shell's answer is in m_shellKeys but not yet in m_actions, so it
    // is left out.
    for (const QKeyCombination &key : std::as_const(m_wanted))
        if (byX.contains(key) || std::find(m_actions.cbegin(), m_actions.cend(), key) != m_actions.cend())
            out << key;
    return out;
}

void GnomeShellKeyGrabs::setGrabbed(const QList<QKeyCombination> &keys)
{
    m_wanted = keys;
    apply();
}

void GnomeShellKeyGrabs::apply()
{
    QList<QKeyCombination> shellKeys, others;
    for (const QKeyCombination &key : std::as_const(m_wanted))
        (m_shell && isMenuKey(key) ? shellKeys : others).append(key);
    // Done before the shell is asked, so a key moving to the shell is first let go of by the
    // fallback.
    if (m_fallback)
        m_fallback->setGrabbed(others);
    // The same list in the same order has been asked for already; asking again would drop the keys
    // and take them anew.
    if (shellKeys == m_shellKeys)
        return;
    // This empties m_shellKeys and raises m_generation, so the new list must be stored, and the
    // generation for grab read, after it.
    ungrabAll();
    m_shellKeys = shellKeys;
    if (!shellKeys.isEmpty())
        grab(this, shellKeys, m_generation);
}

void GnomeShellKeyGrabs::ungrabAll()
{
    // A grab still on its way is given back when it answers.
    ++m_generation;
    m_shellKeys.clear();
    if (m_actions.isEmpty())
        return;
    QList<uint> actions = m_actions.keys();
    m_actions.clear();
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName, ungrabMethod);
    call.setArguments({QVariant::fromValue(actions)});
    m_bus.asyncCall(call);
}

// The parameters are values because the coroutine is still running after apply() has returned. The
// answer is read as one action number per accelerator, in the order sent, with 0 for a key that
// was not taken.
QCoro::Task<> GnomeShellKeyGrabs::grab(QPointer<GnomeShellKeyGrabs> self, QList<QKeyCombination> keys, int generation)
{
    QStringList accelerators;
    for (const QKeyCombination &key : std::as_const(keys))
        accelerators << acceleratorOf(key);
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName, grabMethod);
    call.setArguments({accelerators});
    // A copy of the connection, since the keys must be given back even when self is gone by the
    // time of the answer.
    QDBusConnection bus = self->m_bus;
    const QDBusMessage reply = co_await bus.asyncCall(call, 10000);
    QList<uint> actions;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        actions = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    if (!self || generation != self->m_generation) {
        // Not wanted any more: given back at once.
        actions.removeAll(0u);
        if (!actions.isEmpty()) {
            QDBusMessage back = QDBusMessage::createMethodCall(service, objectPath, interfaceName, ungrabMethod);
            back.setArguments({QVariant::fromValue(actions)});
            bus.asyncCall(back);
        }
        co_return;
    }
    // m_shellKeys keeps the list, so the same keys are not asked for again until the shell's share
    // changes.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcShellKeys, "The shell extension did not take the menu's keys");
        co_return;
    }
    // Matched by position: if Up, Down, Return are answered with 7, 0, 9, then 7 is stored for Up,
    // 9 for Return, and Down is not recorded.
    for (int i = 0; i < actions.size() && i < keys.size(); ++i)
        if (actions.at(i) != 0)
            self->m_actions.insert(actions.at(i), keys.at(i));
}

void GnomeShellKeyGrabs::keyPressed(uint action)
{
    // A press sent before an ungrab reached the shell may still arrive; its action is no longer in
    // the map and is dropped. The signal carries a copy of the key, so a slot may change the
    // grabs.
    const auto key = m_actions.constFind(action);
    if (key != m_actions.cend())
        emit pressed(*key);
}

} // namespace qw
