/*
 * Writes an address into a property of the X root window unless a non-empty one is already there,
 * over a display connection opened and closed within the call.
 */
#include "AtspiBusAddress.h"

#include "core/Logging.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

QW_LOGGING_CATEGORY(lcBusAddress, "AtspiBackend")

namespace qw::atspi {

void publishBusAddress(const QString &address)
{
    if (address.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    const Atom atom = XInternAtom(dpy, "AT_SPI_BUS", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    // A property of another type also yields Success, but with no items, so it counts as absent
    // and is replaced.
    const bool present = XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1024, False, XA_STRING, &type,
                                            &format, &n, &after, &data) == Success &&
                         data && n > 0;
    if (data)
        XFree(data);
    if (!present) {
        const QByteArray bytes = address.toUtf8();
        XChangeProperty(dpy, DefaultRootWindow(dpy), atom, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
        qCDebug(lcBusAddress, "Accessibility bus address published on the root window");
    }
    // Closing also flushes the queued property change to the server.
    XCloseDisplay(dpy);
}

} // namespace qw::atspi
