/*
 * Sends mouse and keyboard input to real applications in a desktop session and reads back what
 * they did through the accessibility tree, screenshots and the clipboard. sessionKind() chooses
 * the route: on GNOME input goes as D-Bus calls to Mutter, elsewhere through xdotool, which on KDE
 * is pointed at the outer display. Reading starts at the accessibility registry and goes from
 * applications to their frames and down to the focused text, each step a blocking call on one
 * shared connection. The waitFor functions repeat such reads until they match or time out. The
 * start functions launch an editor with its toolkit forced to Wayland or to X11, then wait for its
 * frame or window.
 */
#include "WaylandSession.h"

#include "support/Waits.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstdlib>

namespace qw::test {

namespace {
// As keys() of DesktopSession: between two combinations sent, and after the last one.
constexpr int keyGapMs = 60;
// scroll() and type() end with this pause too, so what a caller reads next is less likely to be
// the state before the input.
constexpr int keysTakenMs = 300;
// Limit of each blocking D-Bus call here. Tree walks make several calls per element, so an
// application that stops answering can cost this many milliseconds many times over.
constexpr int busCallMs = 3000;
// A drag moves the pointer in this many steps: toolkits follow a drag by its motion events.
constexpr int dragSteps = 8;
// The pointer rests where it went before a button goes down, as a person's does: GTK 3 under
// Mutter takes no press that comes with the motion onto its window (nothing tells when the
// motion has reached it).
constexpr int pointerRestMs = 100;

// Empty when the variable is not set; needed on KDE only, for input and for screenshots.
QString outerDisplay() { return qEnvironmentVariable("QW_DESKTOP_OUTER_DISPLAY"); }

// xdotool on the display the session takes input from: KWin's outer display on KDE.
QString xdotool(const QStringList &args)
{
    // X11 uses the DISPLAY this process already has. The functions in `input` do not come here on
    // GNOME, where they talk to Mutter.
    if (sessionKind() != SessionKind::kde)
        return run(QStringLiteral("xdotool"), args);
    // `env` changes DISPLAY for this one child, so the test process and the applications it starts
    // keep their own.
    return run(QStringLiteral("env"),
               QStringList{QStringLiteral("DISPLAY=") + outerDisplay(), QStringLiteral("xdotool")} + args);
}

// A program's whole standard output, the event loop turning meanwhile (run() reads text).
QByteArray runForBytes(const QString &program, const QStringList &args, int timeoutMs = 20000)
{
    // Waits in slices of 20 ms with the event loop turning between them, so this process still
    // answers others, for example when it owns the clipboard. Gives an empty array on a timeout or
    // a non-zero exit code.
    QProcess p;
    p.start(program, args);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        p.waitForFinished(20);
        out += p.readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    // Output read so far is dropped, so a caller never parses half a picture.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
        qWarning("%s took longer than %d ms", qPrintable(program), timeoutMs);
        return {};
    }
    // Takes what arrived between the last read in the loop and the end of the process.
    out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError().trimmed();
    if (p.exitCode() != 0)
        qWarning("%s failed (%d): %s", qPrintable(program), p.exitCode(), err.constData());
    return p.exitCode() == 0 ? out : QByteArray();
}

// ---- GNOME: Mutter's remote-desktop input -------------------------------------------------

// X keysyms of the key names the tests use (xdotool's names); a single character is its own.
quint32 keysymOf(const QString &name)
{
    // Looked up first, so a name listed here wins over the function-key and single-character rules
    // below.
    static const QHash<QString, quint32> named{
        {QStringLiteral("ctrl"), 0xffe3},      {QStringLiteral("control"), 0xffe3},
        {QStringLiteral("Control_L"), 0xffe3}, {QStringLiteral("shift"), 0xffe1},
        {QStringLiteral("Shift_L"), 0xffe1},   {QStringLiteral("alt"), 0xffe9},
        {QStringLiteral("Alt_L"), 0xffe9},     {QStringLiteral("super"), 0xffeb},
        {QStringLiteral("Super_L"), 0xffeb},   {QStringLiteral("Return"), 0xff0d},
        {QStringLiteral("KP_Enter"), 0xff8d},  {QStringLiteral("BackSpace"), 0xff08},
        {QStringLiteral("Tab"), 0xff09},       {QStringLiteral("Escape"), 0xff1b},
        {QStringLiteral("Delete"), 0xffff},    {QStringLiteral("Insert"), 0xff63},
        {QStringLiteral("Home"), 0xff50},      {QStringLiteral("End"), 0xff57},
        {QStringLiteral("Left"), 0xff51},      {QStringLiteral("Up"), 0xff52},
        {QStringLiteral("Right"), 0xff53},     {QStringLiteral("Down"), 0xff54},
        {QStringLiteral("Page_Up"), 0xff55},   {QStringLiteral("Prior"), 0xff55},
        {QStringLiteral("Page_Down"), 0xff56}, {QStringLiteral("Next"), 0xff56},
        {QStringLiteral("Menu"), 0xff67},      {QStringLiteral("space"), 0x20},
        {QStringLiteral("minus"), 0x2d},       {QStringLiteral("plus"), 0x2b},
        {QStringLiteral("equal"), 0x3d},       {QStringLiteral("period"), 0x2e},
        {QStringLiteral("comma"), 0x2c},       {QStringLiteral("slash"), 0x2f},
        {QStringLiteral("semicolon"), 0x3b},   {QStringLiteral("apostrophe"), 0x27},
    };
    if (const auto it = named.constFind(name); it != named.cend())
        return *it;
    // The length check keeps a plain "F" a letter. "F5" gives 0xffbe + 4 = 0xffc2, while "F13" or
    // "Foo" falls through to the warning.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('F'))) {
        bool number = false;
        const int f = name.mid(1).toInt(&number);
        if (number && f >= 1 && f <= 12)
            return 0xffbe + quint32(f - 1);
    }
    // Counted in code points, so a character that takes two UTF-16 units is still one. Below 0x100
    // the keysym equals the code point; above, 0x01000000 is added: U+20AC gives 0x010020ac.
    const QList<uint> ucs = name.toUcs4();
    if (ucs.size() == 1)
        return ucs.first() < 0x100 ? ucs.first() : 0x01000000 + ucs.first();
    qWarning("no keysym for the key name '%s'", qPrintable(name));
    // 0 means no key: gnomeCombination() leaves it out and still sends the rest of the
    // combination.
    return 0;
}

// For typed text rather than key names: a line break becomes Return and a tab becomes Tab, since
// those characters have no keysym equal to their code. Other characters follow the same rule as in
// keysymOf().
quint32 keysymOfCharacter(uint ucs)
{
    if (ucs == '\n')
        return 0xff0d;
    if (ucs == '\t')
        return 0xff09;
    return ucs < 0x100 ? ucs : 0x01000000 + ucs;
}

// One remote-desktop session for the test process, tied to a screen-cast stream of the monitor
// (absolute pointer moves are given in a stream's coordinates). Mutter ends it when the process
// leaves the bus.
class MutterInput {
public:
    // The session is opened by the first call, so nothing is asked of Mutter on the other
    // desktops, and the setup in start() runs once per process.
    static MutterInput &instance()
    {
        static MutterInput input;
        return input;
    }

    // The stream is stored only after Start has succeeded, so this covers the whole setup and not
    // just the first call.
    bool ready() const { return !m_stream.isEmpty(); }

    // Press and release are separate events: a caller that sends `true` has to send `false` later,
    // or the key stays down for whatever follows.
    void keysym(quint32 sym, bool pressed)
    {
        // The value has to travel as an unsigned 32-bit integer, because D-Bus matches a method's
        // argument types exactly; fromValue() on a quint32 keeps that type.
        call(QStringLiteral("NotifyKeyboardKeysym"), {QVariant::fromValue(sym), pressed});
    }
    void button(bool pressed)
    {
        constexpr int leftButton = 0x110; // BTN_LEFT of linux/input-event-codes.h
        call(QStringLiteral("NotifyPointerButton"), {leftButton, pressed});
    }
    // The point is relative to the recorded monitor, and the stream is named by its object path
    // passed as a plain string.
    void moveTo(const QPointF &at) { call(QStringLiteral("NotifyPointerMotionAbsolute"), {m_stream, at.x(), at.y()}); }
    // Positive steps turn the wheel down, matching button 5 in scroll().
    void wheel(int steps)
    {
        constexpr uint vertical = 0; // the axis of NotifyPointerAxisDiscrete
        call(QStringLiteral("NotifyPointerAxisDiscrete"), {vertical, steps});
    }

private:
    MutterInput() { start(); }

    // Blocks without running the event loop. A failure comes back as an error message and not as
    // an exception, so callers look at the reply's type.
    static QDBusMessage busCall(const QString &service, const QString &path, const QString &interface,
                                const QString &method, const QVariantList &args)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, path, interface, method);
        msg.setArguments(args);
        return QDBusConnection::sessionBus().call(msg, QDBus::Block, busCallMs);
    }

    // Gives an empty path after a warning when the call failed; start() takes that as the sign to
    // stop.
    static QString pathOf(const QDBusMessage &reply, const char *what)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qWarning("remote desktop: %s failed: %s", what, qPrintable(reply.errorMessage()));
            return {};
        }
        return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    }

    // Each step needs the one before: the session gives the id, the id ties the screen cast to it,
    // the cast gives the stream, and Start makes the session take input. A failed step returns
    // early and leaves m_stream empty.
    void start()
    {
        const QString rd = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
        const QString sc = QStringLiteral("org.gnome.Mutter.ScreenCast");
        m_session = pathOf(
            busCall(rd, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), rd, QStringLiteral("CreateSession"), {}),
            "CreateSession");
        if (m_session.isEmpty())
            return;
        const QDBusMessage id =
            busCall(rd, m_session, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {rd + QStringLiteral(".Session"), QStringLiteral("SessionId")});
        // Properties.Get wraps the value in a D-Bus variant, so it is unwrapped once more before
        // it becomes a string.
        const QString sessionId = id.arguments().isEmpty()
                                      ? QString()
                                      : qvariant_cast<QDBusVariant>(id.arguments().constFirst()).variant().toString();
        const QString cast =
            pathOf(busCall(sc, QStringLiteral("/org/gnome/Mutter/ScreenCast"), sc, QStringLiteral("CreateSession"),
                           {QVariantMap{{QStringLiteral("remote-desktop-session-id"), sessionId}}}),
                   "the screen-cast session");
        if (cast.isEmpty())
            return;
        // The primary monitor (the empty connector name).
        const QString stream = pathOf(busCall(sc, cast, sc + QStringLiteral(".Session"),
                                              QStringLiteral("RecordMonitor"), {QString(), QVariantMap{}}),
                                      "RecordMonitor");
        if (stream.isEmpty())
            return;
        const QDBusMessage started =
            busCall(rd, m_session, rd + QStringLiteral(".Session"), QStringLiteral("Start"), {});
        if (started.type() != QDBusMessage::ReplyMessage) {
            qWarning("remote desktop: Start failed: %s", qPrintable(started.errorMessage()));
            return;
        }
        // Set only now, so that ready() stays false if any earlier step failed.
        m_stream = stream;
        // The first two key events of a new session are dropped, however long after Start
        // they come: two Shift taps take them.
        for (int i = 0; i < 2; ++i) {
            // Shift by itself types nothing, so a tap that does get through leaves the
            // application's text alone.
            keysym(0xffe1, true);
            keysym(0xffe1, false);
        }
    }

    void call(const QString &method, const QVariantList &args)
    {
        // start() has already warned about a missing session, so events are dropped quietly here.
        // A call that fails later only warns, and the test goes on to fail where it reads the
        // result.
        if (m_session.isEmpty())
            return;
        const QString rd = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
        const QDBusMessage reply = busCall(rd, m_session, rd + QStringLiteral(".Session"), method, args);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning("remote desktop: %s failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
    }

    // Object path of the remote-desktop session; empty when it could not be created, which turns
    // call() into a no-op.
    QString m_session;
    // Object path of the monitor's stream, the frame of reference for moveTo().
    QString m_stream;
};

// Presses in the order written and releases in reverse, so modifiers are held around the key:
// "ctrl+shift+Left" goes ctrl, shift, Left down, then Left, shift, ctrl up. As "+" separates the
// parts, the plus key has to be written "plus".
void gnomeCombination(const QString &combination)
{
    QList<quint32> syms;
    for (const QString &part : combination.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        if (const quint32 sym = keysymOf(part))
            syms << sym;
    auto &mutter = MutterInput::instance();
    for (const quint32 sym : std::as_const(syms))
        mutter.keysym(sym, true);
    for (auto it = syms.crbegin(); it != syms.crend(); ++it)
        mutter.keysym(*it, false);
}

// ---- The accessibility bus, over D-Bus ----------------------------------------------------

struct AxRef {
    // Bus name of the application that owns the element. Paths are unique only within one
    // application, so both fields are needed to address or compare elements.
    QString service;
    QString path;
    bool operator==(const AxRef &o) const { return service == o.service && path == o.path; }
};

} // namespace
} // namespace qw::test

// Qt needs these declarations at global scope and ahead of the first use of the types as
// metatypes, which is why the namespaces close above and open again below.
Q_DECLARE_METATYPE(qw::test::AxRef)
Q_DECLARE_METATYPE(QList<qw::test::AxRef>)

namespace qw::test {
namespace {

// Reads the (name, object path) structure AT-SPI uses for a reference. The path has a D-Bus type
// of its own, so it is read as QDBusObjectPath and not straight into the string.
const QDBusArgument &operator>>(const QDBusArgument &arg, AxRef &ref)
{
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> ref.service >> path;
    arg.endStructure();
    ref.path = path.path();
    return arg;
}

// qDBusRegisterMetaType() requires both directions, although references are only read here.
QDBusArgument &operator<<(QDBusArgument &arg, const AxRef &ref)
{
    arg.beginStructure();
    arg << ref.service << QDBusObjectPath(ref.path);
    arg.endStructure();
    return arg;
}

// The connection to the accessibility bus, whose address the session bus's org.a11y.Bus gives.
QDBusConnection &axBus()
{
    // Runs once, on first use. The types are registered before any reply holding references is
    // read. Without an address the connection stays unconnected, and the readers below give empty
    // results instead of stopping the test.
    static QDBusConnection bus = [] {
        qDBusRegisterMetaType<AxRef>();
        qDBusRegisterMetaType<QList<AxRef>>();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, busCallMs);
        const QString address = reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
        if (address.isEmpty())
            qWarning("no accessibility bus: %s", qPrintable(reply.errorMessage()));
        return QDBusConnection::connectToBus(address, QStringLiteral("qw-test-accessibility"));
    }();
    return bus;
}

QDBusMessage axCall(const AxRef &ref, const QString &interface, const QString &method, const QVariantList &args = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    msg.setArguments(args);
    return axBus().call(msg, QDBus::Block, busCallMs);
}

// An invalid QVariant on failure, which callers turn into 0 or an empty string by converting it.
QVariant axProperty(const AxRef &ref, const QString &interface, const QString &name)
{
    const QDBusMessage reply =
        axCall(ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");

// An element that has gone away or does not answer counts as having no children, so a walk goes on
// with its siblings.
QList<AxRef> axChildren(const AxRef &ref)
{
    const QDBusMessage reply = axCall(ref, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QList<AxRef> children;
    // The array arrives still marshalled; Qt's list operator unpacks it with the operator for
    // AxRef above.
    qvariant_cast<QDBusArgument>(reply.arguments().constFirst()) >> children;
    return children;
}

// The state set comes as two 32-bit words, low word first, joined here into one mask: state number
// 34 is bit 2 of the second word and bit 34 of the result. No answer gives 0, an element with no
// states.
quint64 axStates(const AxRef &ref)
{
    const QDBusMessage reply = axCall(ref, accessibleInterface, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QVariant value = reply.arguments().constFirst();
    QList<uint> words;
    // The words may come still marshalled or already converted to a list, depending on what Qt
    // knows of the type, so both forms are accepted.
    if (value.canConvert<QDBusArgument>())
        qvariant_cast<QDBusArgument>(value) >> words;
    else
        words = value.value<QList<uint>>();
    return words.size() < 2 ? 0 : (quint64(words.at(1)) << 32 | words.at(0));
}

// The one is widened before the shift, as state numbers go past 31.
bool hasState(quint64 states, AtspiStateType state) { return states & (quint64(1) << state); }

// 0 when there is no usable answer; an error's message text converts to 0 as well.
uint axRole(const AxRef &ref)
{
    const QDBusMessage reply = axCall(ref, accessibleInterface, QStringLiteral("GetRole"));
    return reply.arguments().isEmpty() ? 0 : reply.arguments().constFirst().toUInt();
}

QStringList axInterfaces(const AxRef &ref)
{
    const QDBusMessage reply = axCall(ref, accessibleInterface, QStringLiteral("GetInterfaces"));
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().constFirst().toStringList();
}

// Takes both reply shapes, so text and component extents share it. An error gives an empty
// rectangle, which selectionExtents() uses to tell that a toolkit lacks a call.
QRect rectOfReply(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariantList &args = reply.arguments();
    if (args.size() >= 4) // four out-arguments (Text)
        return QRect(args.at(0).toInt(), args.at(1).toInt(), args.at(2).toInt(), args.at(3).toInt());
    int x = 0, y = 0, w = 0, h = 0; // one structure (Component)
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(args.constFirst());
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}

// Frames are asked for in SCREEN coordinates and controls in WINDOW ones; the two are not
// interchangeable.
QRect axExtents(const AxRef &ref, AtspiCoordType type)
{
    return rectOfReply(
        axCall(ref, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {uint(type)}));
}

// Asks the accessibility bus's own daemon, because the service names belong to that bus and mean
// nothing on the session bus. 0 when the name has no owner any more.
qint64 axPid(const QString &service)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    msg << service;
    const QDBusMessage pid = axBus().call(msg, QDBus::Block, busCallMs);
    return pid.arguments().isEmpty() ? 0 : pid.arguments().constFirst().toLongLong();
}

struct AxApplication {
    AxRef root;
    qint64 pid;
    QString name;
};

QList<AxApplication> axApplications()
{
    QList<AxApplication> apps;
    const AxRef desktop{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    // Not this process: it cannot answer its own blocking calls (a Qt test is on the bus too).
    const qint64 self = QCoreApplication::applicationPid();
    // An application whose process cannot be told stays in the list with pid 0.
    for (const AxRef &app : axChildren(desktop))
        if (const qint64 pid = axPid(app.service); pid != self)
            apps.append({app, pid, axProperty(app, accessibleInterface, QStringLiteral("Name")).toString()});
    return apps;
}

// The selection's extents: the range's where the toolkit gives them, else the first and last
// characters' together (GTK 4 has no range extents, and gives characters' in WINDOW
// coordinates only: in SCREEN ones, an error and so an empty rectangle here).
QRect selectionExtents(const AxRef &ref, int start, int end, AtspiCoordType type)
{
    // `end` is exclusive. A selection from 6 to 11 asks for the range 6..11 here, and for
    // characters 6 and 10 in the fallback.
    const QRect range =
        rectOfReply(axCall(ref, textInterface, QStringLiteral("GetRangeExtents"), {start, end, uint(type)}));
    if (range.width() > 0 && range.height() > 0)
        return range;
    const QRect first =
        rectOfReply(axCall(ref, textInterface, QStringLiteral("GetCharacterExtents"), {start, uint(type)}));
    const QRect last =
        rectOfReply(axCall(ref, textInterface, QStringLiteral("GetCharacterExtents"), {end - 1, uint(type)}));
    // One box alone would pass for a shorter selection, so a missing one makes the whole result
    // empty.
    if (first.isEmpty() || last.isEmpty())
        return {};
    return first.united(last);
}

// Collects one AxText over several calls, so the application can change between them; callers
// waiting for a state poll for it rather than trust one read.
AxText readText(const AxRef &ref, qint64 pid, quint64 states, const QStringList &interfaces)
{
    AxText t;
    t.pid = pid;
    t.editable = hasState(states, ATSPI_STATE_EDITABLE);
    t.editableTextInterface = interfaces.contains(QStringLiteral("org.a11y.atspi.EditableText"));
    const int count = axProperty(ref, textInterface, QStringLiteral("CharacterCount")).toInt();
    t.caret = axProperty(ref, textInterface, QStringLiteral("CaretOffset")).toInt();
    const QDBusMessage text = axCall(ref, textInterface, QStringLiteral("GetText"), {0, count});
    t.text = text.arguments().isEmpty() ? QString() : text.arguments().constFirst().toString();
    const QDBusMessage n = axCall(ref, textInterface, QStringLiteral("GetNSelections"));
    // Only the first selection is read. Without one, the selection fields keep their defaults.
    if (!n.arguments().isEmpty() && n.arguments().constFirst().toInt() > 0) {
        const QDBusMessage sel = axCall(ref, textInterface, QStringLiteral("GetSelection"), {0});
        if (sel.arguments().size() >= 2) {
            const int a = sel.arguments().at(0).toInt();
            const int b = sel.arguments().at(1).toInt();
            // Equal ends are just a caret and count as no selection.
            if (a != b) {
                // Ordered here because the two ends may come either way round; mid() and
                // selectionExtents() need start before end.
                t.selectionStart = std::min(a, b);
                t.selectionEnd = std::max(a, b);
                t.selected = t.text.mid(t.selectionStart, t.selectionEnd - t.selectionStart);
                t.screenExtents = selectionExtents(ref, t.selectionStart, t.selectionEnd, ATSPI_COORD_TYPE_SCREEN);
                t.windowExtents = selectionExtents(ref, t.selectionStart, t.selectionEnd, ATSPI_COORD_TYPE_WINDOW);
            }
        }
    }
    return t;
}

// Depth first through the shown part of the tree, at most `budget` elements.
void findFocusedText(const AxRef &ref, qint64 pid, int depth, int *budget, std::optional<AxText> *best)
{
    // The budget is shared by the whole walk through the pointer, so it bounds the number of
    // elements visited and not just one branch. The frame at depth 0 is searched even if it is not
    // marked as shown; deeper elements that are not shown are skipped with everything below them.
    if (depth > 40 || --*budget < 0)
        return;
    const quint64 states = axStates(ref);
    // The first focused text is kept, but an editable one replaces a read-only one and ends the
    // search. With a focused read-only document around a focused entry, the walk goes on down and
    // returns the entry.
    if (hasState(states, ATSPI_STATE_FOCUSED)) {
        const QStringList interfaces = axInterfaces(ref);
        if (interfaces.contains(textInterface) &&
            (!*best || (hasState(states, ATSPI_STATE_EDITABLE) && !(*best)->editable))) {
            *best = readText(ref, pid, states, interfaces);
            if ((*best)->editable)
                return;
        }
    }
    // GTK 4 marks its containers VISIBLE, not SHOWING.
    if (depth > 0 && !hasState(states, ATSPI_STATE_SHOWING) && !hasState(states, ATSPI_STATE_VISIBLE))
        return;
    for (const AxRef &child : axChildren(ref)) {
        findFocusedText(child, pid, depth + 1, budget, best);
        if (*best && (*best)->editable)
            return;
    }
}

} // namespace

// Read from the environment on each call. Unset or any other value means X11.
SessionKind sessionKind()
{
    const QString name = qEnvironmentVariable("QW_DESKTOP_SESSION");
    if (name == QLatin1String("gnome"))
        return SessionKind::gnome;
    if (name == QLatin1String("kde"))
        return SessionKind::kde;
    return SessionKind::x11;
}

bool waylandSession() { return sessionKind() != SessionKind::x11; }

QString sessionName(SessionKind kind)
{
    switch (kind) {
    case SessionKind::gnome: return QStringLiteral("GNOME Shell (Wayland)");
    case SessionKind::kde: return QStringLiteral("KWin (Wayland)");
    case SessionKind::x11: break;
    }
    return QStringLiteral("X11");
}

namespace input {

void moveTo(const QPoint &at)
{
    if (sessionKind() == SessionKind::gnome)
        MutterInput::instance().moveTo(at);
    else
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

// Leaves the button down; release() has to follow, as in drag().
void press(const QPoint &at)
{
    moveTo(at);
    QTest::qWait(pointerRestMs);
    if (sessionKind() == SessionKind::gnome)
        MutterInput::instance().button(true);
    else
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
}

// Moves first, so the button goes up at `at` even when the last motion ended elsewhere.
void release(const QPoint &at)
{
    moveTo(at);
    if (sessionKind() == SessionKind::gnome)
        MutterInput::instance().button(false);
    else
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

void click(const QPoint &at, int count)
{
    if (sessionKind() != SessionKind::gnome) {
        // Motion and clicks go in one command: a separate xdotool process per click could space
        // them too far apart for a double click.
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QString::number(count), QStringLiteral("1")});
        return;
    }
    auto &mutter = MutterInput::instance();
    mutter.moveTo(at);
    QTest::qWait(pointerRestMs);
    // No pause between the clicks, so that two of them count as a double click.
    for (int i = 0; i < count; ++i) {
        mutter.button(true);
        mutter.button(false);
    }
}

void drag(const QPoint &from, const QPoint &to)
{
    press(from);
    for (int i = 1; i <= dragSteps; ++i) {
        // Multiplying before dividing keeps rounding from adding up, and the last step lands
        // exactly on `to`. From (100, 200) to (180, 200) the pointer stops at x = 110, 120 and so
        // on up to 180.
        moveTo(from + (to - from) * i / dragSteps);
        QTest::qWait(20);
    }
    release(to);
}

// Positive steps scroll down and negative ones up. With 0 the pointer still moves but the wheel
// does not turn.
void scroll(const QPoint &at, int steps)
{
    moveTo(at);
    QTest::qWait(pointerRestMs);
    if (sessionKind() == SessionKind::gnome) {
        // One notch at a time, as a wheel turns.
        for (int i = 0; i < std::abs(steps); ++i)
            MutterInput::instance().wheel(steps > 0 ? 1 : -1);
    } else if (steps != 0) {
        // X has no wheel event in its core protocol: button 5 is a notch down and button 4 a notch
        // up, so the sign picks the button and the size the repeat count.
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(steps)),
                 steps > 0 ? QStringLiteral("5") : QStringLiteral("4")});
    }
    QTest::qWait(keysTakenMs);
}

void keys(const QStringList &combinations)
{
    // As DesktopSession's keys(): the application takes each key from its queue when it gets
    // there; callers that read a result back poll for it besides.
    for (const QString &c : combinations) {
        // Either way a combination is pressed and released in full, so no modifier carries over
        // into the next one.
        if (sessionKind() == SessionKind::gnome)
            gnomeCombination(c);
        else
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), c});
        QTest::qWait(keyGapMs);
    }
    QTest::qWait(keysTakenMs);
}

// Takes literal text, not key names: "+" is typed as a plus sign, whereas keys() reads it as a
// separator.
void type(const QString &text)
{
    if (sessionKind() != SessionKind::gnome) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    } else {
        auto &mutter = MutterInput::instance();
        // Goes by code point, so a character outside the basic plane becomes one key and not two
        // halves.
        for (const uint ucs : text.toUcs4()) {
            mutter.keysym(keysymOfCharacter(ucs), true);
            mutter.keysym(keysymOfCharacter(ucs), false);
        }
    }
    QTest::qWait(keysTakenMs);
}

} // namespace input

// Every route ends in RGB32, so two pictures can be compared pixel by pixel. A picture that could
// not be taken is a null image.
QImage screenshot()
{
    switch (sessionKind()) {
    case SessionKind::x11:
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    case SessionKind::kde:
        // Captures the root window of the outer display, the one xdotool moves the pointer on, so
        // its points match those given to `input`. The PNG comes over standard output and is read
        // as bytes, since decoding it as text would corrupt it.
        return QImage::fromData(runForBytes(QStringLiteral("import"),
                                            {QStringLiteral("-display"), outerDisplay(), QStringLiteral("-window"),
                                             QStringLiteral("root"), QStringLiteral("png:-")}),
                                "PNG")
            .convertToFormat(QImage::Format_RGB32);
    case SessionKind::gnome: {
        // The shell takes screenshots for gnome-screenshot only.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shot.png"));
        runForBytes(QStringLiteral("gnome-screenshot"), {QStringLiteral("-f"), file});
        // The image is loaded into memory here, before `dir` goes out of scope and deletes the
        // file. If the program wrote nothing, the image is null.
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }
    }
    return {};
}

QList<NativeEditor> nativeEditors(const QString &qtFixture)
{
    const QString gdk = QStringLiteral("GDK_BACKEND");
    const QString qpa = QStringLiteral("QT_QPA_PLATFORM");
    // Program to toolkit name and the variable that selects its display backend. Editors from
    // desktopEditors() that are not listed here are left out of the result.
    const QHash<QString, std::pair<QString, QString>> kinds{
        {QStringLiteral("mousepad"), {QStringLiteral("GTK 3"), gdk}},
        {QStringLiteral("gnome-text-editor"), {QStringLiteral("GTK 4"), gdk}},
        {qtFixture, {QStringLiteral("Qt 6"), qpa}},
        {QStringLiteral("kwrite"), {QStringLiteral("Qt 5"), qpa}},
    };
    QList<NativeEditor> editors;
    for (const DesktopEditor &e : desktopEditors(qtFixture))
        if (const auto it = kinds.constFind(e.program); it != kinds.cend())
            editors.append({e, it->first, it->second});
    return editors;
}

// The first editor of that toolkit; a default-constructed one when there is none, which a caller
// has to check for before starting it.
NativeEditor nativeEditorOf(const QString &qtFixture, const QString &toolkit)
{
    const QList<NativeEditor> editors = nativeEditors(qtFixture);
    const auto it =
        std::find_if(editors.cbegin(), editors.cend(), [&](const NativeEditor &e) { return e.toolkit == toolkit; });
    return it != editors.cend() ? *it : NativeEditor{};
}

QProcessEnvironment toolkitEnvironment(const NativeEditor &editor, bool native)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const bool gtk = editor.variable == QLatin1String("GDK_BACKEND");
    // Both toolkits call the native backend "wayland", but the X11 one is "x11" for GTK and "xcb"
    // for Qt. The rest of the environment is passed on unchanged.
    env.insert(editor.variable, native ? QStringLiteral("wayland")
                                : gtk  ? QStringLiteral("x11")
                                       : QStringLiteral("xcb"));
    return env;
}

// Every application's top-level elements, read afresh on each call. A property that cannot be read
// leaves an empty or zero field and does not drop the frame.
QList<AxFrame> axFrames()
{
    QList<AxFrame> frames;
    for (const AxApplication &app : axApplications())
        for (const AxRef &child : axChildren(app.root)) {
            AxFrame f;
            f.role = axRole(child);
            f.pid = app.pid;
            f.application = app.name;
            f.name = axProperty(child, accessibleInterface, QStringLiteral("Name")).toString();
            f.active = hasState(axStates(child), ATSPI_STATE_ACTIVE);
            f.extents = axExtents(child, ATSPI_COORD_TYPE_SCREEN);
            frames.append(f);
        }
    return frames;
}

std::optional<AxFrame> axActiveFrame()
{
    for (const AxFrame &f : axFrames())
        if (f.active)
            return f;
    return std::nullopt;
}

// Looks only in active frames of the process, so a field that still reports focus in a window
// behind does not count.
std::optional<AxText> axFocusedText(qint64 pid)
{
    for (const AxApplication &app : axApplications()) {
        // Goes on to the next entry rather than stopping, so several bus connections of one
        // process are all searched.
        if (app.pid != pid)
            continue;
        for (const AxRef &child : axChildren(app.root)) {
            if (!hasState(axStates(child), ATSPI_STATE_ACTIVE))
                continue;
            std::optional<AxText> found;
            // Fresh for each active frame, so a large window cannot use up the share of the next
            // one.
            int budget = 4000;
            findFocusedText(child, pid, 0, &budget, &found);
            if (found)
                return found;
        }
    }
    return std::nullopt;
}

namespace {
// Depth first, the first match wins. Unlike findFocusedText() it does not ask whether elements are
// shown, so a hidden control can match.
void findControl(const AxRef &ref, uint role, const QString &nameEnd, int depth, int *budget,
                 std::optional<AxControl> *found)
{
    // Testing *found here also ends the search in the callers' loops: their remaining calls return
    // at once without touching the bus.
    if (*found || depth > 16 || --*budget < 0)
        return;
    // The role is compared first, so the name costs a call only for elements of the right kind. An
    // empty nameEnd accepts any name.
    if (axRole(ref) == role &&
        (nameEnd.isEmpty() ||
         axProperty(ref, accessibleInterface, QStringLiteral("Name")).toString().endsWith(nameEnd))) {
        *found = AxControl{axExtents(ref, ATSPI_COORD_TYPE_WINDOW), hasState(axStates(ref), ATSPI_STATE_CHECKED)};
        return;
    }
    for (const AxRef &child : axChildren(ref))
        findControl(child, role, nameEnd, depth + 1, budget, found);
}
} // namespace

// Starts at the application itself, so its frames are at depth 1, and inactive windows are
// searched too.
std::optional<AxControl> axControl(qint64 pid, uint role, const QString &nameEnd)
{
    for (const AxApplication &app : axApplications()) {
        if (app.pid != pid)
            continue;
        std::optional<AxControl> found;
        int budget = 2000;
        findControl(app.root, role, nameEnd, 0, &budget, &found);
        if (found)
            return found;
    }
    return std::nullopt;
}

// Passes when the text merely contains `text`, where waitForText() wants it equal; an empty `text`
// therefore waits for any focused text.
bool waitForFocusedText(qint64 pid, const QString &text, int timeoutMs)
{
    return pollUntil(
        [&] {
            const std::optional<AxText> t = axFocusedText(pid);
            return t && t->text.contains(text);
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(250));
}

// 0 when no frame is active, or when the active one belongs to this process, which
// axApplications() leaves out.
qint64 axActivePid()
{
    const std::optional<AxFrame> front = axActiveFrame();
    return front ? front->pid : 0;
}

std::optional<AxText> waitForSelection(qint64 pid, const QString &selected, std::chrono::milliseconds timeout)
{
    std::optional<AxText> last;
    pollUntil(
        [&] {
            last = axFocusedText(pid);
            return last && last->selected == selected;
        },
        timeout, std::chrono::milliseconds(200));
    // Checked again because polling may have ended on the timeout, with `last` holding some other
    // selection.
    return last && last->selected == selected ? last : std::nullopt;
}

// Gives the last text read even on a timeout, so a test comparing it with `expected` shows what
// the field really held.
QString waitForText(qint64 pid, const QString &expected, std::chrono::milliseconds timeout)
{
    QString last;
    pollUntil(
        [&] {
            const std::optional<AxText> t = axFocusedText(pid);
            // Keeps a missing field distinguishable from an empty one in the result.
            last = t ? t->text : QStringLiteral("(no focused text)");
            return last == expected;
        },
        timeout, std::chrono::milliseconds(200));
    return last;
}

QByteArray clipboardBytes(const QString &owner, const QString &format)
{
    // This process may be the owner now (what it gave back): its loop runs meanwhile to serve it.
    QProcess p;
    p.start(owner, {QStringLiteral("print"), format});
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 15000) {
        p.waitForFinished(20);
        QCoreApplication::processEvents();
    }
    // On a timeout the result is empty, and the QProcess destructor ends the program.
    return p.state() == QProcess::NotRunning ? p.readAllStandardOutput() : QByteArray();
}

// Waits for a frame of the process on the accessibility bus, since xdotool does not see Wayland
// windows. The application is returned even when none appeared, after a warning, so the caller
// still owns the process and ends it.
std::unique_ptr<App> startNativeEditor(const NativeEditor &editor, const QStringList &args)
{
    auto app = std::make_unique<App>(editor.editor.program, args, toolkitEnvironment(editor, true));
    const qint64 pid = app->pid();
    const bool appeared = pollUntil(
        [pid] {
            const QList<AxFrame> frames = axFrames();
            return std::any_of(frames.cbegin(), frames.cend(), [pid](const AxFrame &f) { return f.pid == pid; });
        },
        std::chrono::milliseconds(editor.editor.startMs), std::chrono::milliseconds(200));
    if (!appeared)
        qWarning("%s showed no frame on the accessibility bus in %d ms", qPrintable(editor.editor.name),
                 editor.editor.startMs);
    return app;
}

// The same editor on its X11 backend, so its window has an X id that the xdotool helpers can use.
// `window` must not be null; it receives 0 when no window came in time.
std::unique_ptr<App> startXWaylandEditor(const NativeEditor &editor, const QStringList &args, quint64 *window)
{
    auto app = std::make_unique<App>(editor.editor.program, args, toolkitEnvironment(editor, false));
    *window = waitForWindow(app->pid(), editor.editor.startMs);
    return app;
}

} // namespace qw::test
