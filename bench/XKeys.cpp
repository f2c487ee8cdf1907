#include "XKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace qw::bench {

bool pressChord(std::initializer_list<unsigned long> keysyms)
{
    // One connection for the whole run: opening one per key would be part of what is timed.
    static Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    std::vector<KeyCode> codes;
    for (unsigned long sym : keysyms) {
        const KeyCode code = XKeysymToKeycode(display, KeySym(sym));
        if (!code)
            return false;
        codes.push_back(code);
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    return true;
}

} // namespace qw::bench
