#include "X11KeyGrabs.h"

#include "core/Logging.h"
#include "platform/QtXcbConnection.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>

QW_LOGGING_CATEGORY(lcKeyGrabs, "KeyGrabs")

namespace qw {

namespace {
// The lock keys (Caps Lock, and Num Lock on Mod2 as every common layout has it) must not make
// a grabbed key miss: each grab is made once per combination of them.
constexpr std::uint16_t lockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t meaningfulMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

std::uint16_t xModifiers(Qt::KeyboardModifiers modifiers)
{
    std::uint16_t out = 0;
    if (modifiers & Qt::ShiftModifier)
        out |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        out |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        out |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        out |= XCB_MOD_MASK_4;
    return out;
}
} // namespace

X11KeyGrabs::X11KeyGrabs(QObject *parent) : KeyGrabs(parent) {}

X11KeyGrabs::~X11KeyGrabs()
{
    // The connection ends with the application object.
    if (m_connection && QCoreApplication::instance()) {
        moveTo(m_root, {});
    }
}

std::uint32_t X11KeyGrabs::keySymbol(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Space: return 0x0020;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d; // the keypad's
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_End: return 0xff57;
    default: return 0;
    }
}

bool X11KeyGrabs::connectToDisplay()
{
    if (m_tried)
        return m_connection != nullptr;
    m_tried = true;
    const auto x11 = qtXcbConnection();
    if (!x11 || x11->root == XCB_WINDOW_NONE)
        return false;
    m_root = x11->root;
    m_window = x11->root;
    m_connection = x11->connection;
    qApp->installNativeEventFilter(this);
    return true;
}

QList<QKeyCombination> X11KeyGrabs::grabbed() const
{
    QList<QKeyCombination> out;
    for (const Grab &g : m_grabs)
        out << g.key;
    return out;
}

// The key code that gives each symbol unshifted, in the layout as it is now; 0 for none.
QList<std::uint8_t> X11KeyGrabs::keyCodes(const QList<QKeyCombination> &keys) const
{
    QList<std::uint8_t> codes(keys.size(), 0);
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
    if (!mapping)
        return codes;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const std::uint32_t symbol = keySymbol(keys.at(k).key());
        for (int i = 0; i < count && symbol && !codes[k]; ++i)
            if (symbols[i * perCode] == symbol)
                codes[k] = std::uint8_t(first + i);
    }
    free(mapping);
    return codes;
}

// Every grab is sent before any answer is read: one round trip for them all, not one each (the
// menu's keys with their modifiers are some three hundred grabs).
QList<X11KeyGrabs::Grab> X11KeyGrabs::grab(const QList<QKeyCombination> &keys)
{
    const QList<std::uint8_t> codes = keyCodes(keys);
    struct Sent {
        Grab grab;
        xcb_void_cookie_t cookies[std::size(lockMasks)];
    };
    QList<Sent> sent;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        if (!codes.at(k))
            continue;
        Sent s{{keys.at(k), codes.at(k), xModifiers(keys.at(k).keyboardModifiers())}, {}};
        for (std::size_t i = 0; i < std::size(lockMasks); ++i)
            s.cookies[i] = xcb_grab_key_checked(m_connection, 0, m_window, s.grab.modifiers | lockMasks[i],
                                                xcb_keycode_t(s.grab.code), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        sent << s;
    }
    QList<Grab> out;
    int refused = 0;
    for (const Sent &s : std::as_const(sent)) {
        bool taken = true;
        for (const xcb_void_cookie_t &cookie : s.cookies)
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                taken = false;
                free(error);
            }
        if (taken) {
            out << s.grab;
            continue;
        }
        // Another client holds the key (a window manager's Alt+Tab): it stays theirs.
        release(s.grab);
        if (s.grab.modifiers == 0)
            qCWarning(lcKeyGrabs, "Key grab refused by the display");
        else
            ++refused;
    }
    if (refused)
        qCDebug(lcKeyGrabs, "%d modified key grabs refused by the display (held by another client)", refused);
    return out;
}

void X11KeyGrabs::release(const Grab &grab)
{
    for (std::uint16_t locks : lockMasks)
        // Checked and let go of: a focus window may be gone already (its grabs with it).
        xcb_discard_reply(m_connection,
                          xcb_ungrab_key_checked(m_connection, grab.code, m_window, grab.modifiers | locks).sequence);
}

// The window with the input focus now; the root for none, the pointer's root, or a window of
// this connection (its event mask is Qt's, not to be changed here).
std::uint32_t X11KeyGrabs::focusWindow() const
{
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const std::uint32_t focus = reply ? reply->focus : std::uint32_t(XCB_WINDOW_NONE);
    free(reply);
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const bool ours = (focus & ~setup->resource_id_mask) == setup->resource_id_base;
    return focus == XCB_WINDOW_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || ours ? m_root : focus;
}

// The grabs move with the focus: the window that had them is no longer watched, the one that
// has it is, and every key is grabbed again there.
void X11KeyGrabs::moveTo(std::uint32_t window, const QList<QKeyCombination> &keys)
{
    for (const Grab &g : std::as_const(m_grabs))
        release(g);
    m_grabs.clear();
    if (m_window != m_root) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_discard_reply(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, m_window, XCB_CW_EVENT_MASK, &none).sequence);
    }
    m_window = window;
    if (m_window != m_root) {
        const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_discard_reply(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, m_window, XCB_CW_EVENT_MASK, &mask).sequence);
    }
    if (!keys.isEmpty())
        m_grabs = grab(keys);
    if (!keys.isEmpty())
        qCDebug(lcKeyGrabs, "Keys grabbed on the %s", m_window == m_root ? "root window" : "focus window");
    xcb_flush(m_connection);
}

void X11KeyGrabs::followFocus()
{
    if (!m_connection || !m_asked)
        return;
    const std::uint32_t window = m_asked->isEmpty() ? m_root : focusWindow();
    if (window != m_window)
        moveTo(window, *m_asked);
}

void X11KeyGrabs::setGrabbed(const QList<QKeyCombination> &keys)
{
    if (!connectToDisplay())
        return;
    const std::uint32_t window = keys.isEmpty() ? m_root : focusWindow();
    // Asked for already: a key refused then is not asked for again until the keys change.
    if (m_asked && keys == *m_asked && window == m_window)
        return;
    m_asked = keys;
    if (window != m_window) {
        moveTo(window, keys);
        return;
    }
    bool changed = false;
    for (qsizetype i = m_grabs.size() - 1; i >= 0; --i) {
        if (keys.contains(m_grabs.at(i).key))
            continue;
        release(m_grabs.at(i));
        m_grabs.removeAt(i);
        changed = true;
    }
    QList<QKeyCombination> wanted;
    for (const QKeyCombination &key : keys) {
        const bool held = std::any_of(m_grabs.cbegin(), m_grabs.cend(), [&](const Grab &g) { return g.key == key; });
        if (!held && !wanted.contains(key))
            wanted << key;
    }
    if (!wanted.isEmpty()) {
        m_grabs << grab(wanted);
        changed = true;
    }
    if (changed)
        xcb_flush(m_connection);
}

bool X11KeyGrabs::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || (m_grabs.isEmpty() && m_window == m_root))
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if ((type == XCB_FOCUS_OUT || type == XCB_FOCUS_IN) && m_window != m_root &&
        reinterpret_cast<xcb_focus_in_event_t *>(event)->event == m_window) {
        // Looked at out of the event filter, once the events queued now are through.
        if (!m_following) {
            m_following = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_following = false;
                    followFocus();
                },
                Qt::QueuedConnection);
        }
        return true;
    }
    if (type == XCB_DESTROY_NOTIFY && reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == m_window &&
        m_window != m_root) {
        m_grabs.clear(); // gone with the window
        m_window = m_root;
        QMetaObject::invokeMethod(this, &X11KeyGrabs::followFocus, Qt::QueuedConnection);
        return true;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (key->event != m_window)
        return false;
    const std::uint16_t modifiers = key->state & meaningfulMask;
    for (const Grab &g : std::as_const(m_grabs)) {
        if (g.code != key->detail || g.modifiers != modifiers)
            continue;
        if (type == XCB_KEY_PRESS) {
            // Out of the event filter: what the key does may change the grabs.
            QMetaObject::invokeMethod(
                this, [this, k = g.key] { emit pressed(k); }, Qt::QueuedConnection);
        }
        return true;
    }
    return false;
}

} // namespace qw
