// libatspi first: glib's headers use the word Qt makes a macro.
#include <atspi/atspi.h>

#include "BusElements.h"

#include <functional>

namespace qw::test::bus {
namespace {
// A reference of the library's, given back when it goes.
struct Ref {
    AtspiAccessible *p = nullptr;
    explicit Ref(AtspiAccessible *accessible = nullptr) : p(accessible) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    // Moving empties the source, so its destructor releases nothing. Copying is deleted because
    // two owners of one pointer would unref it twice.
    Ref(Ref &&other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~Ref()
    {
        if (p)
            g_object_unref(p);
    }
};

// Takes ownership of a string the library allocated: copies it, then frees it. Null gives a null
// QString, and g_free accepts null.
QString taken(gchar *text)
{
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

Ref applicationOf(qint64 pid)
{
    // A function-local static, so the library is initialised once, at the first search, however
    // many follow.
    static const bool initialised = [] {
        atspi_init();
        return true;
    }();
    Q_UNUSED(initialised);
    Ref desktop(atspi_get_desktop(0));
    if (!desktop.p)
        return Ref();
    const gint count = atspi_accessible_get_child_count(desktop.p, nullptr);
    for (gint i = 0; i < count; ++i) {
        Ref app(atspi_accessible_get_child_at_index(desktop.p, i, nullptr));
        GError *error = nullptr;
        const guint id = app.p ? atspi_accessible_get_process_id(app.p, &error) : 0;
        // Clears the error within the loop, since each call needs a null GError to start with. An
        // application that fails to answer is passed over and the search goes on.
        g_clear_error(&error);
        if (app.p && qint64(id) == pid)
            return app;
    }
    return Ref();
}

bool isButton(AtspiAccessible *node)
{
    switch (atspi_accessible_get_role(node, nullptr)) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON: return true;
    default: return false;
    }
}

// The state set is a reference of the caller's and is given back here. An element without one
// counts as not showing.
bool showing(AtspiAccessible *node)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(node);
    const bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return shown;
}

// Depth first under `node` (bounded: a list of thousands is not searched whole) until `visit`
// keeps one; the kept reference is returned.
Ref walk(AtspiAccessible *node, const std::function<bool(AtspiAccessible *)> &visit, int depth)
{
    if (depth > 40)
        return Ref();
    // Looks at no more than the first 400 children of a node; a negative count simply skips the
    // loop. With the depth check, a walk started at 0 reaches 41 levels below its start, and the
    // start node itself is never visited.
    const gint count = std::min(atspi_accessible_get_child_count(node, nullptr), 400);
    for (gint i = 0; i < count; ++i) {
        Ref child(atspi_accessible_get_child_at_index(node, i, nullptr));
        if (!child.p)
            continue;
        // The child is tried before its own descendants, so an outer element wins over a match
        // nested inside it.
        if (visit(child.p))
            return child;
        if (Ref found = walk(child.p, visit, depth + 1); found.p)
            return found;
    }
    return Ref();
}

Ref named(qint64 pid, const QString &name, Match match)
{
    Ref app = applicationOf(pid);
    if (!app.p)
        return Ref();
    auto matches = [&](AtspiAccessible *node) {
        const QString own = taken(atspi_accessible_get_name(node, nullptr));
        // With `part`, "Save" also matches "Save as"; without it, the name must be equal, case
        // included. An empty name with `part` matches every element.
        return (match.part ? own.contains(name) : own == name) && (!match.button || isButton(node));
    };
    const auto shownMatch = [&](AtspiAccessible *node) { return matches(node) && showing(node); };
    // The whole tree is searched for a showing match first. Only when there is none does a second
    // walk accept a hidden one, so a hidden element earlier in the tree does not mask a visible
    // one.
    if (Ref shown = walk(app.p, shownMatch, 0); shown.p)
        return shown;
    return walk(app.p, matches, 0);
}
} // namespace

std::optional<Element> find(qint64 pid, const QString &name, Match match)
{
    const Ref node = named(pid, name, match);
    if (!node.p)
        return std::nullopt;
    Element e;
    e.name = taken(atspi_accessible_get_name(node.p, nullptr));
    e.role = taken(atspi_accessible_get_role_name(node.p, nullptr));
    e.button = isButton(node.p);
    // The states are read anew, after the search. If there are none, checked and showing keep
    // their default of false.
    AtspiStateSet *states = atspi_accessible_get_state_set(node.p);
    if (states) {
        e.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        e.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
    }
    return e;
}

bool press(qint64 pid, const QString &name)
{
    // The whole name, and buttons only: a label with the same text is passed over. named() may
    // fall back to a button that is not showing, so a press can reach a hidden one.
    const Ref node = named(pid, name, Match{false, true});
    if (!node.p)
        return false;
    AtspiAction *action = atspi_accessible_get_action_iface(node.p);
    if (!action)
        return false;
    GError *error = nullptr;
    const bool done = atspi_action_do_action(action, 0, &error);
    g_clear_error(&error);
    // The action interface is a reference of its own, apart from the node's, and is released
    // separately.
    g_object_unref(action);
    return done;
}

} // namespace qw::test::bus
