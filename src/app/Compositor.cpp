#include "Compositor.h"

#include <QByteArray>
#include <QGuiApplication>

// Xlib's macros clash with Qt's names; it comes after every Qt header.
#include <X11/Xlib.h>

namespace qw {

bool hasCompositor()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    Display *display = x11->display();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, atom) != 0;
}

} // namespace qw
