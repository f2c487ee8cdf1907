// Interposes the libdbus calls the accessibility library makes; the executable exports these
// symbols (ENABLE_EXPORTS), so libatspi's calls reach them first and they forward to libdbus.
// Qt's own D-Bus module resolves libdbus by dlsym on its handle and is not counted here.
#include "AtspiCounter.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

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
    DBusConnection *connection = nullptr;
    DBusHandleMessageFunction function = nullptr;
    void *data = nullptr;
    DBusFreeFunction free = nullptr;
};
// The filters standing in for the library's, so that its removal finds them.
std::mutex filtersMutex;
std::vector<Filter *> filters;

// Called by libdbus when the filter is removed or its connection goes: the library's own data
// is freed as the library asked, and the stand-in with it.
void freeFilter(void *data)
{
    auto *f = static_cast<Filter *>(data);
    {
        std::lock_guard lock(filtersMutex);
        std::erase(filters, f);
    }
    if (f->free)
        f->free(f->data);
    delete f;
}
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
    auto *f = new Filter{c, function, data, free};
    {
        std::lock_guard lock(filtersMutex);
        filters.push_back(f);
    }
    if (next(c, countingFilter, f, freeFilter))
        return TRUE;
    {
        std::lock_guard lock(filtersMutex);
        std::erase(filters, f);
    }
    delete f;
    return FALSE;
}

void dbus_connection_remove_filter(DBusConnection *c, DBusHandleMessageFunction function, void *data)
{
    static auto next =
        real<void (*)(DBusConnection *, DBusHandleMessageFunction, void *)>("dbus_connection_remove_filter");
    Filter *stand = nullptr;
    {
        std::lock_guard lock(filtersMutex);
        for (Filter *f : filters)
            if (f->connection == c && f->function == function && f->data == data)
                stand = f;
    }
    if (stand)
        next(c, countingFilter, stand); // frees it through freeFilter
    else
        next(c, function, data);
}

} // extern "C"

qw::bench::DbusTraffic qw::bench::atspiTraffic()
{
    return {calls.load(), sent.load(), received.load(), signalsReceived.load()};
}
