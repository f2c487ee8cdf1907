#include "XTestKeySynthesizer.h"

#include "core/Logging.h"

#include <X11/XKBlib.h>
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
};

XTestKeySynthesizer::XTestKeySynthesizer() : d(std::make_unique<Private>()) {}

XTestKeySynthesizer::~XTestKeySynthesizer()
{
    if (d->dpy)
        XCloseDisplay(d->dpy);
}

bool XTestKeySynthesizer::postKeystroke(quint16 virtualKeyCode, quint64 modifiers)
{
    if (!d->display())
        return false;
    KeySym sym;
    switch (virtualKeyCode) {
    case keyA: sym = XK_a; break;
    case keyZ: sym = XK_z; break;
    case keyV: sym = XK_v; break;
    default: return false;
    }
    const KeyCode key = d->keyCodeFor(sym);
    if (!key)
        return false;
    const bool command = (modifiers & commandModifier) != 0;
    const KeyCode control = XKeysymToKeycode(d->dpy, XK_Control_L);
    if (command && !control)
        return false;
    bool ok = true;
    if (command)
        ok = XTestFakeKeyEvent(d->dpy, control, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(d->dpy, key, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(d->dpy, key, False, CurrentTime) && ok;
    if (command)
        ok = XTestFakeKeyEvent(d->dpy, control, False, CurrentTime) && ok;
    XFlush(d->dpy);
    return ok;
}

} // namespace qw
