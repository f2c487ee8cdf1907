// Interposes the libdbus calls the accessibility library makes; the executable exports these
// symbols (ENABLE_EXPORTS), so libatspi's calls reach them first and they forward to libdbus.
// Qt's own D-Bus module resolves libdbus by dlsym on its handle and is not counted here.
#include "AtspiCounter.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<std::int64_t> calls{0}, sent{0}, received{0}, signalsReceived{0};
thread_local int depth = 0; // calls libdbus makes to itself are counted once

// QW_BENCH_TRACE=1 writes each call to standard error, to see where a pass's calls go.
void trace(DBusMessage *m)
{
    static const bool on = qEnvironmentVariableIsSet("QW_BENCH_TRACE");
    if (!on || !m)
        return;
    const char *iface = nullptr, *property = nullptr;
    DBusError e;
    dbus_error_init(&e);
    if (!dbus_message_get_args(m, &e, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID))
        property = "";
    dbus_error_free(&e);
    std::fprintf(stderr, "dbus %s.%s %s %s\n", dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "",
                 dbus_message_get_member(m) ? dbus_message_get_member(m) : "",
                 dbus_message_get_path(m) ? dbus_message_get_path(m) : "", property ? property : "");
}

std::int64_t sizeOf(DBusMessage *m)
{
    char *buffer = nullptr;
    int length = 0;
    if (!m || !dbus_message_marshal(m, &buffer, &length))
        return 0;
    dbus_free(buffer);
    return length;
}

template<class F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The library's message filter, which sees every message its connections dispatch: the
// counting one stands before it.
struct Filter {
    DBusHandleMessageFunction function = nullptr;
    void *data = nullptr;
};
DBusHandlerResult countingFilter(DBusConnection *c, DBusMessage *m, void *data)
{
    if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL) {
        ++signalsReceived;
        trace(m);
    }
    const auto *f = static_cast<const Filter *>(data);
    return f->function(c, m, f->data);
}
} // namespace

extern "C" {

DBusMessage *dbus_connection_send_with_reply_and_block(DBusConnection *c, DBusMessage *m, int timeout, DBusError *e)
{
    static auto next = real<DBusMessage *(*)(DBusConnection *, DBusMessage *, int, DBusError *)>(
        "dbus_connection_send_with_reply_and_block");
    const bool outer = depth++ == 0;
    if (outer) {
        ++calls;
        sent += sizeOf(m);
        trace(m);
    }
    DBusMessage *reply = next(c, m, timeout, e);
    if (outer)
        received += sizeOf(reply);
    --depth;
    return reply;
}

dbus_bool_t dbus_connection_send_with_reply(DBusConnection *c, DBusMessage *m, DBusPendingCall **pending, int timeout)
{
    static auto next = real<dbus_bool_t (*)(DBusConnection *, DBusMessage *, DBusPendingCall **, int)>(
        "dbus_connection_send_with_reply");
    if (depth == 0) {
        ++calls;
        sent += sizeOf(m);
        trace(m);
    }
    ++depth;
    const dbus_bool_t ok = next(c, m, pending, timeout);
    --depth;
    return ok;
}

DBusMessage *dbus_pending_call_steal_reply(DBusPendingCall *pending)
{
    static auto next = real<DBusMessage *(*)(DBusPendingCall *)>("dbus_pending_call_steal_reply");
    DBusMessage *reply = next(pending);
    if (depth == 0)
        received += sizeOf(reply);
    return reply;
}

dbus_bool_t dbus_connection_send(DBusConnection *c, DBusMessage *m, dbus_uint32_t *serial)
{
    static auto next = real<dbus_bool_t (*)(DBusConnection *, DBusMessage *, dbus_uint32_t *)>("dbus_connection_send");
    if (depth == 0)
        sent += sizeOf(m);
    ++depth;
    const dbus_bool_t ok = next(c, m, serial);
    --depth;
    return ok;
}

dbus_bool_t dbus_connection_add_filter(DBusConnection *c, DBusHandleMessageFunction function, void *data,
                                       DBusFreeFunction free)
{
    static auto next = real<dbus_bool_t (*)(DBusConnection *, DBusHandleMessageFunction, void *, DBusFreeFunction)>(
        "dbus_connection_add_filter");
    // Kept for the life of the process, as the library's filter is.
    auto *f = new Filter{function, data};
    (void)free;
    return next(c, countingFilter, f, nullptr);
}

} // extern "C"

qw::bench::DbusTraffic qw::bench::atspiTraffic()
{
    return {calls.load(), sent.load(), received.load(), signalsReceived.load()};
}
