#include "TrayColors.h"

#include <QByteArray>
#include <QGuiApplication>

// Xlib's macros clash with Qt's names; it comes after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qw {

namespace {
// Twelve CARDINALs: foreground, error, warning and success colour, each red, green, blue in
// 0..65535.
constexpr unsigned long trayColorValues = 12;

// Xlib reports an error on a window that went away between the owner look-up and the read;
// that is no colour, not a fault.
int ignoreError(Display *, XErrorEvent *) { return 0; }
} // namespace

std::optional<QColor> systemTrayForeground()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return std::nullopt;
    Display *display = x11->display();
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const Window manager = XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False));
    if (manager == 0)
        return std::nullopt;

    XSync(display, False);
    auto *previous = XSetErrorHandler(ignoreError);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, manager, XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False), 0,
                                          trayColorValues, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    XSync(display, False);
    XSetErrorHandler(previous);

    std::optional<QColor> foreground;
    if (status == Success && data && type == XA_CARDINAL && format == 32 && count >= 3) {
        // Format 32 comes as longs, whatever their size.
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        foreground = QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                                        static_cast<quint16>(values[2]));
    }
    if (data)
        XFree(data);
    return foreground;
}

} // namespace qw
