#pragma once

// libatspi pulls in GLib, whose headers use the word "signals"; they come before any Qt header.
#include <atspi/atspi.h>

#include "AXTypes.h"

#include <QString>

#include <chrono>
#include <string>
#include <utility>

// Owning handles for what libatspi hands out, and the facts of one of its objects that cost no
// round trip. Private to the AT-SPI backend's files.
namespace qw::atspi {

template<typename T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T *p) : m_p(p) {} // takes ownership
    GRef(const GRef &o) : m_p(o.m_p)
    {
        if (m_p)
            g_object_ref(m_p);
    }
    GRef(GRef &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    GRef &operator=(GRef o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~GRef()
    {
        if (m_p)
            g_object_unref(m_p);
    }
    T *get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    static GRef retain(T *p)
    {
        if (p)
            g_object_ref(p);
        return GRef(p);
    }

private:
    T *m_p = nullptr;
};

struct GErr {
    GError *e = nullptr;
    GErr() = default;
    GErr(const GErr &) = delete;
    GErr &operator=(const GErr &) = delete;
    ~GErr()
    {
        if (e)
            g_error_free(e);
    }
    GError **out()
    {
        if (e) {
            g_error_free(e);
            e = nullptr;
        }
        return &e;
    }
    explicit operator bool() const { return e != nullptr; }
};

struct GStr {
    gchar *p = nullptr;
    explicit GStr(gchar *s) : p(s) {}
    GStr(const GStr &) = delete;
    GStr &operator=(const GStr &) = delete;
    ~GStr() { g_free(p); }
    QString toQString() const { return p ? QString::fromUtf8(p) : QString(); }
};

template<typename T>
struct GFreeBox { // AtspiRect, AtspiRange, AtspiPoint: plain g_free'd structs
    T *p;
    explicit GFreeBox(T *v) : p(v) {}
    GFreeBox(const GFreeBox &) = delete;
    GFreeBox &operator=(const GFreeBox &) = delete;
    ~GFreeBox() { g_free(p); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

using Acc = GRef<AtspiAccessible>;

// One reference handed out by the layer: the element's libatspi object, kept alive by it.
class AtspiRef final : public AXElementRef {
public:
    AtspiRef(AXBackend *b, Acc a) : m_backend(b), acc(std::move(a)) {}
    AXBackend *backend() const override { return m_backend; }
    AXBackend *m_backend;
    Acc acc;
};

inline AtspiAccessible *accOf(const AXElement &e)
{
    const auto *r = dynamic_cast<const AtspiRef *>(e.get());
    return r ? r->acc.get() : nullptr;
}

// The layer's status for a libatspi error: a departed application or element is an invalid one.
inline AXError statusOf(const GErr &err)
{
    if (!err)
        return AXError::success;
    const QString msg = QString::fromUtf8(err.e->message ? err.e->message : "");
    if (msg.contains(QLatin1String("UnknownObject")) || msg.contains(QLatin1String("ServiceUnknown")) ||
        msg.contains(QLatin1String("defunct"), Qt::CaseInsensitive))
        return AXError::invalidUIElement;
    // libatspi's own timeout ("timeout from dbind"), or the bus's NoReply.
    if (msg.contains(QLatin1String("timeout"), Qt::CaseInsensitive) || msg.contains(QLatin1String("NoReply")) ||
        msg.contains(QLatin1String("Did not receive a reply")))
        return AXError::notResponding;
    return AXError::cannotComplete;
}

// The unique bus name of the element's application; empty once libatspi let it go.
inline std::string busOf(AtspiAccessible *a)
{
    if (!a)
        return {};
    const AtspiApplication *app = ATSPI_OBJECT(a)->app;
    return app && app->bus_name ? std::string(app->bus_name) : std::string();
}

// libatspi waits this long for an answer to a call (its own default), and only this long also
// of an application that joined in the last seconds (it waits up to 15 s there by default: a
// pass over a browser still starting took minutes).
inline constexpr int callTimeoutMs = 800;

// The time one entry into the layer may spend before its walks and piecewise reads give up: a
// call to an application that stopped answering returns only at libatspi's timeout, and a walk
// of its tree would wait that long for each element. Set by the entry (AtspiBackend), main
// thread only; outside an entry it never runs out.
struct EntryDeadline {
    static inline std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
    static bool passed() { return std::chrono::steady_clock::now() >= at; }
};

// Whether libatspi dropped the element: it drops an application's objects when its bus name
// loses its owner (NameOwnerChanged) and an element the application removes from its cache
// (RemoveAccessible); a dropped object has no application.
inline bool isDropped(AtspiAccessible *a)
{
    const AtspiApplication *app = ATSPI_OBJECT(a)->app;
    return !app || !app->bus;
}

} // namespace qw::atspi
