// Tells QuillderWaven where the window in front is: its process, whether it is a Wayland or an
// X11 client, and its buffer and frame rectangles, when the focus moves and whenever that window
// moves or changes size. Nothing else is read or told.
// GNOME Shell 43 and 44; window-origins@quillderwaven.org is the same for GNOME Shell 45 and later
// (ES modules): keep the two in step.
/* exported init */
'use strict';

const {Gio, GLib, Meta} = imports.gi;

const BUS_NAME = 'org.quillderwaven.QuillderWaven.WindowOrigins';
const OBJECT_PATH = '/org/quillderwaven/QuillderWaven/WindowOrigins';
const VERSION = 1;
const INTERFACE = `
<node>
  <interface name="org.quillderwaven.QuillderWaven.WindowOrigins">
    <method name="GetActiveWindow">
      <arg type="u" direction="out" name="pid"/>
      <arg type="s" direction="out" name="client"/>
      <arg type="(iiii)" direction="out" name="buffer"/>
      <arg type="(iiii)" direction="out" name="frame"/>
    </method>
    <signal name="ActiveWindowChanged">
      <arg type="u" name="pid"/>
      <arg type="s" name="client"/>
      <arg type="(iiii)" name="buffer"/>
      <arg type="(iiii)" name="frame"/>
    </signal>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

function rectangle(r) {
    return [r.x, r.y, r.width, r.height];
}

class WindowOrigins {
    constructor() {
        this._window = null;
        this._windowSignals = [];
        this._focusSignal = 0;
        this._nameId = 0;
        this._object = null;
    }

    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._focusSignal = global.display.connect('notify::focus-window', () => this._follow());
        this._follow();
    }

    disable() {
        this._watch(null);
        if (this._focusSignal)
            global.display.disconnect(this._focusSignal);
        this._focusSignal = 0;
        if (this._nameId)
            Gio.bus_unown_name(this._nameId);
        this._nameId = 0;
        if (this._object)
            this._object.unexport();
        this._object = null;
    }

    get Version() {
        return VERSION;
    }

    GetActiveWindow() {
        return this._state();
    }

    _watch(window) {
        if (this._window)
            this._windowSignals.forEach(id => this._window.disconnect(id));
        this._windowSignals = [];
        this._window = window;
        if (!window)
            return;
        this._windowSignals = [
            window.connect('position-changed', () => this._report()),
            window.connect('size-changed', () => this._report()),
            // Gone: told as no window until the focus lands elsewhere.
            window.connect('unmanaged', () => {
                this._watch(null);
                this._report();
            }),
        ];
    }

    _follow() {
        const window = global.display.focus_window;
        if (window !== this._window)
            this._watch(window);
        this._report();
    }

    _state() {
        const window = this._window;
        if (!window)
            return [0, '', [0, 0, 0, 0], [0, 0, 0, 0]];
        const wayland = window.get_client_type() === Meta.WindowClientType.WAYLAND;
        return [Math.max(window.get_pid(), 0), wayland ? 'wayland' : 'x11',
            rectangle(window.get_buffer_rect()), rectangle(window.get_frame_rect())];
    }

    _report() {
        if (this._object)
            this._object.emit_signal('ActiveWindowChanged', new GLib.Variant('(us(iiii)(iiii))', this._state()));
    }
}

function init() {
    return new WindowOrigins();
}
