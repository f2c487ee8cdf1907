// Tells QuillderWaven where the window in front is: its process, whether it is a Wayland or an
// X11 client, and its buffer and frame rectangles, when the focus moves and whenever that window
// moves or changes size; and, while QuillderWaven's menu is open over a native window (whose keys
// no X client sees), the keys that move in it, which it asks for and gives back (GrabKeys,
// UngrabKeys; given back when QuillderWaven leaves the bus): a press of one of them is told to
// QuillderWaven alone. Nothing else is read or told.

const BUS_NAME = 'org.quillderwaven.QuillderWaven.WindowOrigins';
const OBJECT_PATH = '/org/quillderwaven/QuillderWaven/WindowOrigins';
const VERSION = 2;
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
    <method name="GrabKeys">
      <arg type="as" direction="in" name="accelerators"/>
      <arg type="au" direction="out" name="actions"/>
    </method>
    <method name="UngrabKeys">
      <arg type="au" direction="in" name="actions"/>
    </method>
    <signal name="KeyPressed">
      <arg type="u" name="action"/>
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
        this._grabs = new Map(); // action -> the bus name that asked for it
        this._watches = new Map(); // bus name -> its watch
        this._acceleratorSignal = 0;
    }

    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._focusSignal = global.display.connect('notify::focus-window', () => this._follow());
        this._acceleratorSignal = global.display.connect('accelerator-activated',
            (display, action) => this._pressed(action));
        this._follow();
    }

    disable() {
        [...this._watches.keys()].forEach(name => this._release(name));
        if (this._acceleratorSignal)
            global.display.disconnect(this._acceleratorSignal);
        this._acceleratorSignal = 0;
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

    GrabKeysAsync([accelerators], invocation) {
        const sender = invocation.get_sender();
        const actions = accelerators.map(accelerator => {
            const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE)
                return 0; // held by another
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NORMAL);
            this._grabs.set(action, sender);
            return action;
        });
        if (sender && !this._watches.has(sender)) {
            this._watches.set(sender, Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
                Gio.BusNameWatcherFlags.NONE, null, () => this._release(sender)));
        }
        invocation.return_value(new GLib.Variant('(au)', [actions]));
    }

    UngrabKeysAsync([actions], invocation) {
        const sender = invocation.get_sender();
        actions.filter(action => this._grabs.get(action) === sender).forEach(action => this._ungrab(action));
        invocation.return_value(null);
    }

    _ungrab(action) {
        global.display.ungrab_accelerator(action);
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        this._grabs.delete(action);
    }

    // The caller left the bus (or the extension is switched off): its keys go back.
    _release(name) {
        [...this._grabs].filter(([, owner]) => owner === name).forEach(([action]) => this._ungrab(action));
        const watch = this._watches.get(name);
        if (watch)
            Gio.bus_unwatch_name(watch);
        this._watches.delete(name);
    }

    _pressed(action) {
        const owner = this._grabs.get(action);
        if (owner) {
            Gio.DBus.session.emit_signal(owner, OBJECT_PATH, 'org.quillderwaven.QuillderWaven.WindowOrigins',
                'KeyPressed', new GLib.Variant('(u)', [action]));
        }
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

