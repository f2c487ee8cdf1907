#include "XTestKeySynthesizer.h"

#include "core/Logging.h"

#include <QList>

#include <algorithm>

// Xlib's macros clash with Qt's names; it comes after every Qt header.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

QW_LOGGING_CATEGORY(lcKeys, "KeySynthesizer")

namespace qw {

struct XTestKeySynthesizer::Private {
    Display *dpy = nullptr;
    bool opened = false;

    // The connection is opened on the first key press: most sessions never paste by keys, and
    // an idle connection costs its buffers for the life of the process.
    Display *display()
    {
        if (opened)
            return dpy;
        opened = true;
        dpy = XOpenDisplay(nullptr);
        int ev, err, major, minor;
        if (dpy && !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
            qCDebug(lcKeys, "XTest is not available");
            XCloseDisplay(dpy);
            dpy = nullptr;
        }
        return dpy;
    }

    // A key code that gives the symbol at level 0 of the active group, else of any group.
    KeyCode keyCodeFor(KeySym sym)
    {
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(dpy, &minCode, &maxCode);
        XkbStateRec state;
        const int group = XkbGetState(dpy, XkbUseCoreKbd, &state) == Success ? state.group : 0;
        for (int code = minCode; code <= maxCode; ++code)
            if (XkbKeycodeToKeysym(dpy, KeyCode(code), group, 0) == sym)
                return KeyCode(code);
        return XKeysymToKeycode(dpy, sym);
    }

    // The modifier masks a shortcut does not read through: Caps Lock's, and Num Lock's where
    // the layout puts it.
    unsigned int ignoredModifiers()
    {
        unsigned int ignored = LockMask;
        const KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
        if (XModifierKeymap *map = XGetModifierMapping(dpy)) {
            for (int mod = 0; mod < 8; ++mod)
                for (int i = 0; i < map->max_keypermod; ++i)
                    if (numLock && map->modifiermap[mod * map->max_keypermod + i] == numLock)
                        ignored |= 1u << mod;
            XFreeModifiermap(map);
        }
        return ignored;
    }

    // The keys that are down now and set a modifier a shortcut reads (Shift, Control, Alt,
    // Super, AltGr...), in key code order.
    QList<KeyCode> heldModifierKeys()
    {
        char keys[32] = {};
        XQueryKeymap(dpy, keys);
        const unsigned int ignored = ignoredModifiers();
        QList<KeyCode> held;
        XModifierKeymap *map = XGetModifierMapping(dpy);
        if (!map)
            return held;
        for (int mod = 0; mod < 8; ++mod) {
            if (ignored & (1u << mod))
                continue;
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
                if (code && (keys[code >> 3] & (1 << (code & 7))) && !held.contains(code))
                    held.append(code);
            }
        }
        XFreeModifiermap(map);
        std::sort(held.begin(), held.end());
        return held;
    }

    // Whether no modifier a shortcut reads is in effect but `wanted`, asked once the keys sent so
    // far have been taken by the server (a release takes effect with the next request at the
    // latest).
    bool modifiersClear(unsigned int wanted)
    {
        const unsigned int ignored = ignoredModifiers();
        for (int attempt = 0; attempt < 3; ++attempt) {
            XSync(dpy, False);
            XkbStateRec state;
            if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
                return false;
            if ((state.mods & ~ignored & 0xff) == wanted)
                return true;
        }
        return false;
    }
};

namespace {

// A window-valued or cardinal property's first item, read from the server now.
std::optional<unsigned long> firstItem(Display *dpy, Window w, Atom property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const int rc = XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data);
    std::optional<unsigned long> out;
    if (rc == Success && data && count >= 1 && format == 32)
        out = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return out;
}

Window parentOf(Display *dpy, Window w)
{
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
        return 0;
    if (kids)
        XFree(kids);
    return parent == root ? 0 : parent;
}

// Whether `inner` is `outer` or lies inside it.
bool within(Display *dpy, Window inner, Window outer)
{
    for (Window w = inner; w; w = parentOf(dpy, w))
        if (w == outer)
            return true;
    return false;
}

} // namespace

XTestKeySynthesizer::XTestKeySynthesizer() : d(std::make_unique<Private>()) {}

XTestKeySynthesizer::~XTestKeySynthesizer()
{
    if (d->dpy)
        XCloseDisplay(d->dpy);
}

KeySynthesizer::Posted XTestKeySynthesizer::postKeystroke(quint16 virtualKeyCode, quint64 modifiers)
{
    if (!d->display())
        return Posted::no;
    KeySym sym;
    switch (virtualKeyCode) {
    case keyA: sym = XK_a; break;
    case keyZ: sym = XK_z; break;
    case keyV: sym = XK_v; break;
    default: return Posted::no;
    }
    const KeyCode key = d->keyCodeFor(sym);
    if (!key)
        return Posted::no;
    const bool command = (modifiers & commandModifier) != 0;
    const KeyCode control = XKeysymToKeycode(d->dpy, XK_Control_L);
    if (command && !control)
        return Posted::no;

    // The user's modifiers go up for the key and come back after it, as xdotool's
    // --clearmodifiers does: a Shift held over "Agree & Update" would turn Ctrl+V into
    // Ctrl+Shift+V (another command in most editors). Control goes down before they go up and
    // comes up after they are back, so that the application never sees an Alt pressed and let go
    // with no key between (a tap: Firefox's and Qt 5's menu bars take the keyboard on one).
    const QList<KeyCode> held = d->heldModifierKeys();
    const bool ownControl = command && !held.contains(control);
    QList<KeyCode> lifted = held;
    if (command)
        lifted.removeAll(control); // the user's own Control is the command's
    bool ok = true;
    if (ownControl)
        ok = XTestFakeKeyEvent(d->dpy, control, True, CurrentTime) && ok;
    for (const KeyCode k : lifted)
        XTestFakeKeyEvent(d->dpy, k, False, CurrentTime);
    const auto putBack = [&] {
        for (const KeyCode k : lifted)
            XTestFakeKeyEvent(d->dpy, k, True, CurrentTime);
        if (ownControl)
            XTestFakeKeyEvent(d->dpy, control, False, CurrentTime);
        XFlush(d->dpy);
    };
    if (!d->modifiersClear(command ? ControlMask : 0)) {
        // Latched, locked, or down on a key that did not come up: the key would carry it.
        qCDebug(lcKeys, "A modifier stays on, no key sent");
        putBack();
        return Posted::modifierHeld;
    }
    ok = XTestFakeKeyEvent(d->dpy, key, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(d->dpy, key, False, CurrentTime) && ok;
    if (!lifted.isEmpty())
        qCDebug(lcKeys, "Held modifiers let go of for the key and put back (%d)", int(lifted.size()));
    putBack();
    return ok ? Posted::yes : Posted::no;
}

std::optional<qint64> XTestKeySynthesizer::keyboardFocusProcess()
{
    Display *dpy = d->display();
    if (!dpy)
        return std::nullopt;
    const Window root = DefaultRootWindow(dpy);
    const Atom netActive = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    const Atom netPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return std::nullopt;
    // With a window manager the active window is its client; the input focus lies in it, or in
    // the frame around it.
    if (const auto active = firstItem(dpy, root, netActive, XA_WINDOW); active && *active) {
        const Window client = Window(*active);
        if (!within(dpy, focus, client) && !within(dpy, client, focus))
            return std::nullopt;
        const auto pid = firstItem(dpy, client, netPid, XA_CARDINAL);
        return pid && *pid ? std::optional<qint64>(qint64(*pid)) : std::nullopt;
    }
    // Without one: the top-level holding the focus names its process.
    for (Window w = focus; w; w = parentOf(dpy, w))
        if (const auto pid = firstItem(dpy, w, netPid, XA_CARDINAL); pid && *pid)
            return qint64(*pid);
    return std::nullopt;
}

} // namespace qw
