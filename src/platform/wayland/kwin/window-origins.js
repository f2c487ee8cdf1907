// Tells QuillderWaven where the active window is: its process, whether it is a native Wayland
// client, and its buffer and frame rectangles, on every activation and whenever that window moves
// or changes size. Loaded by the program itself over D-Bus (org.kde.kwin.Scripting), which puts
// the name of its own D-Bus connection in place of @SERVICE@. KWin 5.27 and 6.
"use strict";

const service = "@SERVICE@";
const path = "/org/quillderwaven/QuillderWaven/WindowOrigins";
const iface = "org.quillderwaven.QuillderWaven.WindowOrigins";

function rectangle(r) {
    return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
}

function report(w) {
    if (!w) {
        callDBus(service, path, iface, "ActiveWindowChanged", 0, "", [0, 0, 0, 0], [0, 0, 0, 0]);
        return;
    }
    // Only X11 clients have an X window id.
    const x11 = typeof w.windowId === "number" && w.windowId > 0;
    callDBus(service, path, iface, "ActiveWindowChanged", w.pid, x11 ? "x11" : "wayland",
             rectangle(w.bufferGeometry), rectangle(w.frameGeometry));
}

let watched = null;

function moved() {
    report(watched);
}

function follow(w) {
    if (watched)
        watched.frameGeometryChanged.disconnect(moved);
    watched = w;
    if (w)
        w.frameGeometryChanged.connect(moved);
    report(w);
}

// KWin 6 renamed the active client to the active window.
if (workspace.windowActivated !== undefined) {
    workspace.windowActivated.connect(follow);
    follow(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(follow);
    follow(workspace.activeClient);
}
