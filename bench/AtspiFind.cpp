// qw-bench-find: where a person would click on a control of another process, found on the
// accessibility bus by its accessible name.
//   qw-bench-find PID NAME [TIMEOUT_MS]
// Prints the centre of the first showing control of that process named NAME, in screen
// pixels ("x y"), once it exists; exits with 1 when none appears within the timeout (10 s).
#include <atspi/atspi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool showing(AtspiAccessible *a)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(a);
    const bool on = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states)
        g_object_unref(states);
    return on;
}

// Depth-first; the caller unrefs what is returned.
AtspiAccessible *findNamed(AtspiAccessible *node, const char *name, int depth)
{
    if (depth > 40)
        return nullptr;
    gchar *own = atspi_accessible_get_name(node, nullptr);
    const bool match = own && std::strcmp(own, name) == 0;
    g_free(own);
    if (match && showing(node))
        return static_cast<AtspiAccessible *>(g_object_ref(node));
    const gint n = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < n; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        AtspiAccessible *found = findNamed(child, name, depth + 1);
        g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

AtspiAccessible *findInProcess(guint pid, const char *name)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *found = nullptr;
    const gint n = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < n && !found; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (atspi_accessible_get_process_id(app, nullptr) == pid)
            found = findNamed(app, name, 0);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PID NAME [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    const guint pid = guint(std::strtoul(argv[1], nullptr, 10));
    const char *name = argv[2];
    const long timeoutMs = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 10000;
    if (atspi_init() < 0) {
        std::fprintf(stderr, "qw-bench-find: no accessibility bus\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (AtspiAccessible *control = findInProcess(pid, name)) {
            AtspiRect *r = atspi_component_get_extents(ATSPI_COMPONENT(control), ATSPI_COORD_TYPE_SCREEN, nullptr);
            g_object_unref(control);
            if (r && r->width > 0 && r->height > 0) {
                std::printf("%d %d\n", r->x + r->width / 2, r->y + r->height / 2);
                g_free(r);
                return 0;
            }
            g_free(r);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return 1;
}
