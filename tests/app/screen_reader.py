#!/usr/bin/python3
"""A long-lived AT-SPI client that keeps its cache as a screen reader does.

It listens to the events Orca listens to and runs libatspi's own main loop, so libatspi keeps
every accessible's states, name and role cached and brings them up to date only from the events
the application sends. libatspi keeps an accessible's children the same way, but only for
toolkits that hand it their tree (GTK); for the others it asks again each time. This client
keeps children as libatspi does for those: read once, then changed only by children-changed
events. What it reports is therefore what a client running all along believes, not a fresh
walk of the tree.

Started with the process id (or the name) of the application to follow. Commands come on standard input,
one JSON object a line; each answer is one line "reply <json>" on standard output:
  {"cmd": "tree"}                         the application's tree as cached
  {"cmd": "act", "role": R, "name": N, "action": A}
                                          the first showing node of role R named N does action A
  {"cmd": "quit"}
"""
import json
import sys

import pyatspi
from gi.repository import GLib

# What Orca subscribes to: enough for the application to send every event it has.
EVENTS = [
    "focus:",
    "window:activate",
    "window:deactivate",
    "window:create",
    "window:destroy",
    "object:children-changed:add",
    "object:children-changed:remove",
    "object:state-changed:",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-parent",
    "object:property-change:accessible-role",
    "object:text-changed:insert",
    "object:text-changed:delete",
    "object:text-caret-moved",
    "object:text-selection-changed",
    "object:active-descendant-changed",
    "object:selection-changed",
    "object:value-changed",
    "object:bounds-changed",
]

follow = sys.argv[1]
app = None
events = 0
# Children read once per accessible, then kept up to date from events alone.
children_of = {}


def key(node):
    # One application is followed: its paths name its accessibles.
    return node.path


def same(a, b):
    try:
        return key(a) == key(b)
    except Exception:
        return False


def on_children_changed(event):
    # What libatspi does with its own cache of children (atspi-event-listener.c).
    try:
        source = key(event.source)
    except Exception:
        return
    kept = children_of.get(source)
    child = event.any_data
    if kept is None or not isinstance(child, pyatspi.Accessible):
        return
    kept[:] = [c for c in kept if not same(c, child)]
    if event.type.startswith("object:children-changed:add"):
        if event.detail1 < 0 or event.detail1 > len(kept):
            del children_of[source]  # read again when next asked
        else:
            kept.insert(event.detail1, child)


def on_event(event):
    # As a screen reader does: it looks at the source, which reads it through the cache.
    global events
    events += 1
    if event.type.startswith("object:children-changed"):
        on_children_changed(event)
    try:
        event.source.getRole()
    except Exception:  # the source went away meanwhile
        pass


def children(node):
    try:
        k = key(node)
    except Exception:
        return []
    if k not in children_of:
        read = []
        try:
            for i in range(node.childCount):
                read.append(node.getChildAtIndex(i))
        except Exception:
            pass
        children_of[k] = read
    return list(children_of[k])


def matches(candidate):
    if follow.isdigit():
        return candidate.get_process_id() == int(follow)
    return (candidate.name or "").lower() == follow.lower()


def application():
    global app
    if app is not None:
        try:
            if matches(app):
                return app
        except Exception:
            pass
        app = None
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(i)
        try:
            if candidate is not None and matches(candidate):
                app = candidate
                return app
        except Exception:
            continue
    return None


def describe(node, depth=0):
    out = {"role": "", "name": "", "description": "", "states": [], "children": []}
    try:
        out["role"] = node.getRoleName()
        out["name"] = node.name or ""
        out["description"] = node.description or ""
        out["states"] = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
    except Exception as error:  # a node whose object is gone: what a reader would stumble on
        out["error"] = str(error)
        return out
    try:
        component = node.queryComponent()
        x, y, w, h = component.getExtents(pyatspi.DESKTOP_COORDS)
        out["extents"] = [x, y, w, h]
    except NotImplementedError:
        pass
    except Exception:
        pass
    try:
        action = node.queryAction()
        out["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    except Exception:
        pass
    if depth < 60:
        for child in children(node):
            if child is None:
                out["children"].append({"role": "", "name": "", "states": [], "children": [], "error": "null child"})
                continue
            out["children"].append(describe(child, depth + 1))
    return out


def find(node, role, name, depth=0):
    try:
        if node.getRoleName() == role and (node.name or "") == name and node.getState().contains(pyatspi.STATE_SHOWING):
            return node
    except Exception:
        return None
    if depth > 60:
        return None
    for child in children(node):
        if child is None:
            continue
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def reply(payload):
    sys.stdout.write("reply " + json.dumps(payload) + "\n")
    sys.stdout.flush()


def handle(line):
    request = json.loads(line)
    command = request.get("cmd")
    if command == "quit":
        pyatspi.Registry.stop()
        return
    target = application()
    if command == "tree":
        reply({"found": target is not None, "events": events, "tree": describe(target) if target else None})
    elif command == "act":
        node = find(target, request["role"], request["name"]) if target else None
        if node is None:
            reply({"done": False, "why": "not found"})
            return
        try:
            action = node.queryAction()
        except NotImplementedError:
            reply({"done": False, "why": "no action interface"})
            return
        for i in range(action.nActions):
            if action.getName(i) == request["action"]:
                reply({"done": bool(action.doAction(i))})
                return
        reply({"done": False, "why": "no such action"})
    else:
        reply({"error": "unknown command"})


def on_input(source, condition):
    if condition & GLib.IO_IN:
        line = sys.stdin.readline()
        if line:
            try:
                handle(line)
            except Exception as error:
                reply({"error": str(error)})
            return True
    pyatspi.Registry.stop()
    return False


def main():
    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_input)
    # Every event is delivered before the next command is read: the main loop of libatspi.
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    pyatspi.Registry.start()


main()
