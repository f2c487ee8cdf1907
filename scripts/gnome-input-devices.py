#!/usr/bin/python3
"""Plugs a keyboard and a pointer into a headless GNOME Shell for as long as it runs.

A headless shell has no input device: its seat offers no keyboard, so no window ever gets the
keyboard focus (nor AT-SPI's ACTIVE state) and the first keys sent after one appears are lost.
A remote-desktop session of Mutter holds a virtual keyboard and pointer. Prints "ready" once
they are there. Started by test-desktop.sh --session gnome."""

import sys

from gi.repository import Gio, GLib

RD = "org.gnome.Mutter.RemoteDesktop"


def call(bus, path, interface, method, args=None, reply="(o)"):
    return bus.call_sync(RD, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session = call(bus, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession").unpack()[0]
    call(bus, session, RD + ".Session", "Start", reply=None)
    # The first key events of a new session do not arrive: they are spent here.
    for _ in range(2):
        for pressed in (True, False):
            call(bus, session, RD + ".Session", "NotifyKeyboardKeysym",
                 GLib.Variant("(ub)", (0xFFE1, pressed)), reply=None)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    bus.signal_subscribe(RD, RD + ".Session", "Closed", session, None, Gio.DBusSignalFlags.NONE,
                         lambda *args: loop.quit())
    loop.run()
    return 1  # the shell closed the session


if __name__ == "__main__":
    sys.exit(main())
