// libatspi pulls in GLib, whose headers use the word "signals"; they come before any Qt header.
#include <atspi/atspi.h>

#include "AtspiBackend.h"
#include "ToolkitQuirks.h"

#include "core/Helpers.h"
#include "core/Logging.h"
#include "platform/Coordinates.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>

QW_LOGGING_CATEGORY(lcAtspi, "AtspiBackend")

namespace qw {

namespace {

// Owning handles for everything libatspi hands out.
template <typename T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T *p) : m_p(p) {}   // takes ownership
    GRef(const GRef &o) : m_p(o.m_p) { if (m_p) g_object_ref(m_p); }
    GRef(GRef &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    GRef &operator=(GRef o) noexcept { std::swap(m_p, o.m_p); return *this; }
    ~GRef() { if (m_p) g_object_unref(m_p); }
    T *get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    static GRef retain(T *p) { if (p) g_object_ref(p); return GRef(p); }

private:
    T *m_p = nullptr;
};

struct GErr {
    GError *e = nullptr;
    ~GErr() { if (e) g_error_free(e); }
    GError **out() { if (e) { g_error_free(e); e = nullptr; } return &e; }
    explicit operator bool() const { return e != nullptr; }
};

struct GStr {
    gchar *p = nullptr;
    explicit GStr(gchar *s) : p(s) {}
    ~GStr() { g_free(p); }
    QString toQString() const { return p ? QString::fromUtf8(p) : QString(); }
};

template <typename T>
struct GFreeBox {   // AtspiRect, AtspiRange, AtspiPoint: plain g_free'd structs
    T *p;
    explicit GFreeBox(T *v) : p(v) {}
    ~GFreeBox() { g_free(p); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

using Acc = GRef<AtspiAccessible>;

class AtspiRef final : public AXElementRef {
public:
    AtspiRef(AXBackend *b, Acc a) : m_backend(b), acc(std::move(a)) {}
    AXBackend *backend() const override { return m_backend; }
    AXBackend *m_backend;
    Acc acc;
};

AtspiAccessible *accOf(const AXElement &e)
{
    const auto *r = dynamic_cast<const AtspiRef *>(e.get());
    return r ? r->acc.get() : nullptr;
}

AXError statusOf(const GErr &err)
{
    if (!err)
        return AXError::success;
    const QString msg = QString::fromUtf8(err.e->message ? err.e->message : "");
    if (msg.contains(QLatin1String("UnknownObject")) || msg.contains(QLatin1String("ServiceUnknown"))
        || msg.contains(QLatin1String("defunct"), Qt::CaseInsensitive))
        return AXError::invalidUIElement;
    return AXError::cannotComplete;
}

bool hasSurrogates(const QString &s)
{
    for (const QChar c : s)
        if (c.isSurrogate())
            return true;
    return false;
}

// Text offsets as one application counts them. AT-SPI defines characters (code points); Qt's
// bridge counts UTF-16 units. Which one shows only in a text with characters outside the BMP,
// by the character count the application reports. This layer counts UTF-16 units.
struct TextUnits {
    const QString &full;
    bool utf16 = false;

    TextUnits(AtspiText *t, const QString &text) : full(text)
    {
        if (!hasSurrogates(full))
            return;
        GError *err = nullptr;
        const int count = atspi_text_get_character_count(t, &err);
        if (err)
            g_error_free(err);
        else
            utf16 = count == full.size();
    }
    // Offset → index into `full`.
    int toIndex(int offset) const
    {
        if (utf16)
            return std::clamp(offset, 0, int(full.size()));
        int i = 0;
        for (int c = 0; i < full.size() && c < offset; ++c)
            i += (full.at(i).isHighSurrogate() && i + 1 < full.size() && full.at(i + 1).isLowSurrogate()) ? 2 : 1;
        return i;
    }
    // Index into `full` → offset.
    int toOffset(int index) const
    {
        if (utf16)
            return index;
        int c = 0;
        for (int i = 0; i < index && i < full.size(); ++c)
            i += (full.at(i).isHighSurrogate() && i + 1 < full.size() && full.at(i + 1).isLowSurrogate()) ? 2 : 1;
        return c;
    }
};

// The states of an element, read once per turn of the event loop: one pass asks several
// questions of them (focused, editable, multi-line) without a round trip for each.
// Forgotten as soon as the loop runs again, so no state is older than the code that asked.
AtspiStateSet *stateSetOf(AtspiAccessible *a)
{
    static std::map<AtspiAccessible *, std::pair<GRef<AtspiAccessible>, GRef<AtspiStateSet>>> turn;
    if (const auto it = turn.find(a); it != turn.end())
        return it->second.second.get();
    AtspiStateSet *set = atspi_accessible_get_state_set(a);
    if (!set)
        return nullptr;
    if (turn.empty())
        QTimer::singleShot(0, [] { turn.clear(); });
    turn.emplace(a, std::pair{GRef<AtspiAccessible>::retain(a), GRef<AtspiStateSet>(set)});
    return set;
}

bool hasState(AtspiAccessible *a, AtspiStateType state)
{
    AtspiStateSet *set = stateSetOf(a);
    return set && atspi_state_set_contains(set, state);
}

bool isProtectedRole(AtspiRole role) { return role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_TERMINAL; }

QString roleName(AtspiAccessible *a, AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
        return hasState(a, ATSPI_STATE_MULTI_LINE) ? ax::RoleTextArea : ax::RoleTextField;
    case ATSPI_ROLE_PASSWORD_TEXT: return ax::RoleSecureTextField;
    case ATSPI_ROLE_TERMINAL: return ax::RoleTerminal;
    case ATSPI_ROLE_COMBO_BOX: return ax::RoleComboBox;
    case ATSPI_ROLE_DOCUMENT_WEB: return ax::RoleWebArea;
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return hasState(a, ATSPI_STATE_EDITABLE) ? ax::RoleTextArea : ax::RoleGroup;
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_GROUPING:
        return ax::RoleGroup;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
        return ax::RoleStaticText;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_ALERT:
        return ax::RoleWindow;
    case ATSPI_ROLE_APPLICATION: return ax::RoleApplication;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX: return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON: return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_MENU_BAR: return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_MENU: return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_ITEM: return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_SCROLL_PANE: return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return QStringLiteral("AXList");
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_TREE:
        return QStringLiteral("AXTable");
    case ATSPI_ROLE_TOOL_BAR: return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_PAGE_TAB_LIST: return QStringLiteral("AXTabGroup");
    case ATSPI_ROLE_IMAGE: return QStringLiteral("AXImage");
    case ATSPI_ROLE_LINK: return QStringLiteral("AXLink");
    case ATSPI_ROLE_SCROLL_BAR: return QStringLiteral("AXScrollBar");
    default: return ax::RoleUnknown;
    }
}

// Bounds of the element tree walks the layer makes on its own.
constexpr int focusSearchDepth = 30;
constexpr int focusSearchNodes = 4000;
constexpr int containerSearchNodes = 1500;
constexpr int windowSearchDepth = 50;
constexpr int childrenLimit = 2000;

// Qt 5 applications find the accessibility bus through the root window's AT_SPI_BUS property;
// without it, one started while accessibility is on registers before its connection is up and
// stays off the bus for its lifetime. The bus launcher sets the property unless it was started
// without the display; then it is set here, with the launcher's address, only where none is.
void publishBusAddress(const QString &address)
{
    if (address.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    const Atom atom = XInternAtom(dpy, "AT_SPI_BUS", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    const bool present = XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1024, False, XA_STRING, &type,
                                            &format, &n, &after, &data) == Success
                         && data && n > 0;
    if (data)
        XFree(data);
    if (!present) {
        const QByteArray bytes = address.toUtf8();
        XChangeProperty(dpy, DefaultRootWindow(dpy), atom, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
        qCDebug(lcAtspi, "Accessibility bus address published on the root window");
    }
    XCloseDisplay(dpy);
}

} // namespace

struct AtspiBackend::Private {
    AtspiBackend *q = nullptr;
    bool available = false;
    AtspiEventListener *listener = nullptr;
    std::function<QList<QRect>(qint64)> windowFrames;

    // Everything known of one application, kept under its bus name (unique names are never
    // reused while the bus lives). Its events update it as they come.
    struct ApplicationRecord {
        qint64 pid = 0;   // 0 until read
        // Its events (caret, selection, focus, text, defunct) and this backend's writes into
        // it: while the count stands, nothing happened there.
        quint64 notices = 0;
        Acc focused;                              // from focus events, or found by a search
        std::optional<quint64> focusCheckedAt;    // `notices` when `focused` was last seen focused
        Acc textSource;                           // the latest caret or selection move's element
        bool identified = false;                  // toolkit and name read
        QString toolkitName, toolkitVersion, name;
        ToolkitQuirks quirks;
    };
    std::map<std::string, ApplicationRecord> records;
    // The record of the element's application; null for an element whose application is gone.
    ApplicationRecord *recordOf(AtspiAccessible *a)
    {
        const std::string bus = busOf(a);
        return bus.empty() ? nullptr : &records[bus];
    }
    quint64 noticesOf(AtspiAccessible *a)
    {
        const ApplicationRecord *r = recordOf(a);
        return r ? r->notices : 0;
    }
    QObject context;   // owns the pending bus-address call

    // The selection last read, of one element: while its offsets stay, its range and text are
    // not read again. A text change of the element (an event), or a write, forgets it.
    struct SelectionMemo {
        Acc acc;
        int start = 0, end = 0;   // as the application counts
        AXRange range;            // UTF-16 units
        QString text;
    } memo;
    // The top-level window of one element, kept while that element is the one asked about.
    Acc topLevelFor, topLevel;
    // Looked up once and kept while the element lives: the application of a process and the
    // role of an element (the reference held keeps libatspi's object, and so its address).
    std::map<qint64, Acc> applications;
    std::map<AtspiAccessible *, std::pair<Acc, AtspiRole>> roles;
    static constexpr size_t rolesKept = 256;
    // Whether libatspi dropped the element: it drops an application's objects when its bus
    // name loses its owner (NameOwnerChanged) and an element the application removes from
    // its cache (RemoveAccessible); a dropped object has no application.
    static bool isDropped(AtspiAccessible *a)
    {
        const AtspiApplication *app = ATSPI_OBJECT(a)->app;
        return !app || !app->bus;
    }

    // The elements found alive since their application's last notice. GTK 3 and Qt destroy a
    // text view without a word (GTK 3 then answers its states with "defunct", Qt with "no
    // such object"), but not without moving the focus or the text, or failing the next read:
    // an element asked about again before its application sent anything, and read without a
    // failure, is the one it was.
    std::map<AtspiAccessible *, std::pair<Acc, quint64>> aliveAt;
    static constexpr size_t aliveKept = 64;

    bool isStale(AtspiAccessible *a)
    {
        if (isDropped(a))
            return true;
        const quint64 events = noticesOf(a);
        if (const auto it = aliveAt.find(a); it != aliveAt.end() && it->second.second == events)
            return false;
        if (hasState(a, ATSPI_STATE_DEFUNCT))
            return true;
        if (aliveAt.size() >= aliveKept)
            aliveAt.clear();
        aliveAt.insert_or_assign(a, std::pair{Acc::retain(a), events});
        return false;
    }

    AtspiRole roleOf(AtspiAccessible *a, GErr &err)
    {
        if (const auto it = roles.find(a); it != roles.end())
            return it->second.second;
        const AtspiRole found = atspi_accessible_get_role(a, err.out());
        if (!err) {
            if (roles.size() >= rolesKept)
                roles.clear();
            roles.emplace(a, std::pair{Acc::retain(a), found});
        }
        return found;
    }

    // An element found stale: nothing kept about it is used again.
    void forget(AtspiAccessible *a)
    {
        roles.erase(a);
        aliveAt.erase(a);
        std::erase_if(applications, [a](const auto &entry) { return entry.second.get() == a; });
        if (topLevelFor.get() == a || topLevel.get() == a)
            topLevelFor = topLevel = Acc{};
        if (rootPaneFor.get() == a || rootPane.get() == a)
            rootPaneFor = rootPane = Acc{};
        if (memo.acc.get() == a)
            memo = {};
    }

    static QString textRange(AtspiText *t, int from, int to, GErr &err)
    {
        if (to <= from)
            return {};
        GStr s(atspi_text_get_text(t, from, to, err.out()));
        return s.toQString();
    }

    // The selection of `a` (the caret as an empty one): its offsets are read on every call;
    // the text only where they moved, and only between the old and the new place.
    AXError readSelection(AtspiAccessible *a, AtspiText *t, AXRange *range, QString *text)
    {
        GErr err;
        int start = 0, end = 0;
        if (!selection(t, &start, &end, err)) {
            aliveAt.erase(a);   // asked again on the next pass
            return err ? statusOf(err) : AXError::cannotComplete;
        }
        const bool known = memo.acc.get() == a;
        if (!known || memo.start != start || memo.end != end) {
            // UTF-16 location of the start: counted from the previous start of this element
            // when there is one, else from the text's start.
            qint64 location = 0;
            if (known && start >= memo.start)
                location = memo.range.location + textRange(t, memo.start, start, err).size();
            else if (known)
                location = memo.range.location - textRange(t, start, memo.start, err).size();
            else
                location = textRange(t, 0, start, err).size();
            const QString selected = err ? QString() : textRange(t, start, end, err);
            if (err) {
                memo = {};
                aliveAt.erase(a);
                return statusOf(err);
            }
            memo = SelectionMemo{Acc::retain(a), start, end, AXRange{location, selected.size()}, selected};
        }
        *range = memo.range;
        *text = memo.text;
        return AXError::success;
    }

    // The application's toolkit and name, read once; the quirks follow from them.
    ApplicationRecord *identified(AtspiAccessible *a)
    {
        ApplicationRecord *record = recordOf(a);
        if (!record || record->identified)
            return record;
        GErr err;
        Acc app(atspi_accessible_get_application(a, err.out()));
        if (!app)
            return record;
        GStr toolkit(atspi_accessible_get_toolkit_name(app.get(), err.out()));
        GStr version(err ? nullptr : atspi_accessible_get_toolkit_version(app.get(), err.out()));
        GStr name(err ? nullptr : atspi_accessible_get_name(app.get(), err.out()));
        if (err)
            return record;
        record->identified = true;
        record->toolkitName = toolkit.toQString();
        record->toolkitVersion = version.toQString();
        record->name = name.toQString();
        record->quirks = ToolkitQuirks::resolve(record->toolkitName, record->toolkitVersion, record->name);
        return record;
    }

    ToolkitQuirks quirksOf(AtspiAccessible *a)
    {
        const ApplicationRecord *record = identified(a);
        return record && record->identified ? record->quirks : ToolkitQuirks{};
    }

    // The process of the element's application; 0 when it cannot be read.
    qint64 pidOf(AtspiAccessible *a)
    {
        ApplicationRecord *record = recordOf(a);
        if (record && record->pid > 0)
            return record->pid;
        GErr err;
        const qint64 pid = atspi_accessible_get_process_id(a, err.out());
        if (err || pid <= 0)
            return 0;
        if (record)
            record->pid = pid;
        return pid;
    }

    AXElement wrap(Acc a) { return a ? std::make_shared<AtspiRef>(q, std::move(a)) : AXElement{}; }

    // Runs inside libatspi's dispatch, possibly while one of our own calls waits for a reply:
    // it must not make a D-Bus call itself, or the connection deadlocks.
    static void onEvent(AtspiEvent *event, void *data)
    {
        auto *d = static_cast<Private *>(data);
        ApplicationRecord *record = d->recordOf(event->source);
        if (record)
            ++record->notices;
        if (g_str_has_prefix(event->type, "object:state-changed:defunct")) {
            // Counted above: its element is asked about again.
            g_boxed_free(ATSPI_TYPE_EVENT, event);
            return;
        }
        if (g_str_has_prefix(event->type, "object:text-changed")) {
            if (event->source == d->memo.acc.get())
                d->memo = {};
            ++d->q->m_textChanges;
            g_boxed_free(ATSPI_TYPE_EVENT, event);
            return;
        }
        if (record) {
            if (g_str_has_prefix(event->type, "object:text-")) {
                // The latest caret or selection move: where the text is when the focused
                // element is a container.
                record->textSource = Acc::retain(event->source);
            } else {
                const bool gained = event->detail1 != 0 || g_str_has_prefix(event->type, "focus:");
                if (gained)
                    record->focused = Acc::retain(event->source);
                else if (record->focused.get() == event->source)
                    record->focused = Acc{};
            }
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    static std::string busOf(AtspiAccessible *a)
    {
        if (!a)
            return {};
        AtspiApplication *app = ATSPI_OBJECT(a)->app;
        return app && app->bus_name ? std::string(app->bus_name) : std::string();
    }

    bool isOwnProcess(AtspiAccessible *a) { return pidOf(a) == ownProcessId(); }

    Acc application(qint64 pid)
    {
        if (!available || pid <= 0 || pid == ownProcessId())
            return {};
        if (const auto it = applications.find(pid); it != applications.end()) {
            if (!isDropped(it->second.get()))
                return it->second;
            applications.erase(it);
        }
        Acc desktop(atspi_get_desktop(0));
        if (!desktop)
            return {};
        GErr err;
        const int n = atspi_accessible_get_child_count(desktop.get(), err.out());
        for (int i = 0; i < n; ++i) {
            Acc app(atspi_accessible_get_child_at_index(desktop.get(), i, err.out()));
            if (!app || err)
                continue;
            const qint64 p = pidOf(app.get());
            // libatspi keeps its cache of states and children correct from the application's
            // events, which the event loop dispatches.
            if (p == pid) {
                applications[pid] = app;
                return app;
            }
        }
        return {};
    }

    Acc parentOf(AtspiAccessible *a)
    {
        GErr err;
        Acc p(atspi_accessible_get_parent(a, err.out()));
        if (err || !p)
            return {};
        const AtspiRole role = roleOf(p.get(), err);
        if (err || role == ATSPI_ROLE_DESKTOP_FRAME)
            return {};
        return p;
    }

    Acc cachedTopLevelOf(AtspiAccessible *a)
    {
        if (topLevelFor.get() != a || !topLevel) {
            topLevel = topLevelOf(a);
            topLevelFor = Acc::retain(a);
        }
        return topLevel;
    }

    Acc topLevelOf(AtspiAccessible *a)
    {
        Acc cur = Acc::retain(a);
        for (int i = 0; i < windowSearchDepth && cur; ++i) {
            Acc parent = parentOf(cur.get());
            if (!parent)
                return {};
            GErr err;
            if (roleOf(parent.get(), err) == ATSPI_ROLE_APPLICATION)
                return cur;
            cur = parent;
        }
        return {};
    }

    QList<Acc> children(AtspiAccessible *a)
    {
        QList<Acc> out;
        GErr err;
        const int n = std::min(atspi_accessible_get_child_count(a, err.out()), childrenLimit);
        for (int i = 0; i < n; ++i) {
            Acc c(atspi_accessible_get_child_at_index(a, i, err.out()));
            if (c && !err)
                out.append(c);
        }
        return out;
    }

    Acc activeWindow(AtspiAccessible *app)
    {
        for (const Acc &w : children(app))
            if (hasState(w.get(), ATSPI_STATE_ACTIVE))
                return w;
        return {};
    }

    static bool hasText(AtspiAccessible *a)
    {
        AtspiText *t = atspi_accessible_get_text_iface(a);
        if (t)
            g_object_unref(t);
        return t != nullptr;
    }

    bool isBelow(AtspiAccessible *a, AtspiAccessible *ancestor)
    {
        Acc cur = Acc::retain(a);
        for (int i = 0; i < focusSearchDepth && cur; ++i) {
            if (cur.get() == ancestor)
                return true;
            cur = parentOf(cur.get());
        }
        return false;
    }

    // Breadth-first, bounded by depth and by the number of elements looked at. A focused
    // element counts when showing or visible (GTK 4 leaves SHOWING off); every subtree is
    // looked into, since Qt leaves both off on some containers of what is shown. A focused element with text wins over a focused container;
    // below each focused container (Qt marks several focused) a text element is looked for.
    Acc searchFocused(AtspiAccessible *root, int maxNodes, bool intoContainers = true)
    {
        std::deque<std::pair<Acc, int>> queue{{Acc::retain(root), 0}};
        Acc container;
        int seen = 0;
        while (!queue.empty() && seen < maxNodes) {
            auto [cur, depth] = queue.front();
            queue.pop_front();
            ++seen;
            AtspiStateSet *set = atspi_accessible_get_state_set(cur.get());
            const bool focusedHere = set && atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
            const bool shown = !set || atspi_state_set_contains(set, ATSPI_STATE_SHOWING)
                               || atspi_state_set_contains(set, ATSPI_STATE_VISIBLE);
            if (set)
                g_object_unref(set);
            if (focusedHere && depth > 0 && shown) {
                if (hasText(cur.get()))
                    return cur;
                if (intoContainers)
                    if (Acc inner = searchFocused(cur.get(), containerSearchNodes, false); inner && hasText(inner.get()))
                        return inner;
                if (!container)
                    container = cur;
            }
            if (depth + 1 >= focusSearchDepth)
                continue;
            for (const Acc &c : children(cur.get()))
                queue.emplace_back(c, depth + 1);
        }
        return container;
    }

    // The element with the caret or selection below a focused container: the latest caret or
    // selection event's, else a bounded search below it.
    Acc textBelow(AtspiAccessible *container, const ApplicationRecord *record)
    {
        if (record && record->textSource) {
            AtspiAccessible *t = record->textSource.get();
            if (!hasState(t, ATSPI_STATE_DEFUNCT) && hasText(t)
                && (hasState(t, ATSPI_STATE_FOCUSED) || isBelow(t, container)))
                return record->textSource;
        }
        Acc found = searchFocused(container, containerSearchNodes, false);
        return found && hasText(found.get()) ? found : Acc{};
    }

    Acc focusedElement(AtspiAccessible *app)
    {
        ApplicationRecord *record = recordOf(app);
        const quint64 events = record ? record->notices : 0;   // before any call: one may dispatch events
        Acc found;
        if (record && record->focused) {
            // The focus moves only with an event of the application: without one since the
            // element was found focused, it still is.
            if (!isDropped(record->focused.get())
                && (record->focusCheckedAt == events || hasState(record->focused.get(), ATSPI_STATE_FOCUSED)))
                found = record->focused;
            else
                record->focused = Acc{};
        }
        if (!found) {
            Acc window = activeWindow(app);
            found = window ? searchFocused(window.get(), focusSearchNodes) : Acc{};
            if (found && record)
                record->focused = found;
        }
        if (found && record)
            record->focusCheckedAt = events;
        if (found && !hasText(found.get()))
            if (Acc text = textBelow(found.get(), record))
                return text;
        return found;
    }

    // GTK 4 on X11 gives extents relative to its window whatever the coordinate type asked
    // for: its top level then reports the origin (0, 0) while its X window is elsewhere.
    // An element's extents as its toolkit reports them in screen coordinates.
    static std::optional<QRect> screenExtents(AtspiAccessible *a)
    {
        AtspiComponent *c = a ? atspi_accessible_get_component_iface(a) : nullptr;
        if (!c)
            return std::nullopt;
        GErr err;
        GFreeBox<AtspiRect> r(atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, err.out()));
        g_object_unref(c);
        if (err || !r)
            return std::nullopt;
        return QRect(r->x, r->y, r->width, r->height);
    }

    QPoint windowOffset(AtspiAccessible *a)
    {
        if (!windowFrames || quirksOf(a).extentsOrigin != ToolkitQuirks::ExtentsOrigin::window)
            return {};
        Acc top = topLevelOf(a);
        const std::optional<QRect> r = screenExtents(top ? top.get() : a);
        if (!r || r->x() != 0 || r->y() != 0)
            return {};
        // The X window of the same size; else the smallest larger one, whose extra is an
        // equal margin all round (GTK 4 keeps a border of its own around the window).
        const QList<QRect> windows = windowFrames(pidOf(a));
        std::optional<QRect> best;
        for (const QRect &w : windows) {
            if (std::abs(w.width() - r->width()) <= 2 && std::abs(w.height() - r->height()) <= 2)
                return w.topLeft();
            if (w.width() >= r->width() && w.height() >= r->height() && (!best || w.width() < best->width()))
                best = w;
        }
        if (!best)
            return windows.size() == 1 ? windows.first().topLeft() : QPoint();
        return best->topLeft() + QPoint((best->width() - r->width()) / 2, (best->height() - r->height()) / 2);
    }

    // LibreOffice (ToolkitQuirks::rootPaneOffset): its root pane starts at the window's top, as
    // wide as the window and shorter by the bar, while what it shows ends at the window's bottom.
    Acc rootPaneFor, rootPane;
    QPoint rootPaneOffset(AtspiAccessible *a)
    {
        if (!windowFrames || !quirksOf(a).rootPaneOffset)
            return {};
        if (rootPaneFor.get() != a) {
            rootPane = {};
            Acc cur = Acc::retain(a);
            for (int i = 0; i < windowSearchDepth && cur; ++i) {
                GErr err;
                const AtspiRole role = roleOf(cur.get(), err);
                if (err || role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_FRAME)
                    break;
                if (role == ATSPI_ROLE_ROOT_PANE) {
                    rootPane = cur;
                    break;
                }
                cur = parentOf(cur.get());
            }
            rootPaneFor = Acc::retain(a);
        }
        const std::optional<QRect> r = screenExtents(rootPane.get());
        if (!r || r->isEmpty())
            return {};
        for (const QRect &w : windowFrames(pidOf(a)))
            if (w.topLeft() == r->topLeft() && w.width() == r->width() && w.height() > r->height())
                return QPoint(0, w.height() - r->height());
        return {};
    }

    QRectF toAccessibility(AtspiAccessible *a, const AtspiRect &r, bool windowRelative = false)
    {
        QPoint offset = windowOffset(a) + rootPaneOffset(a);
        if (windowRelative) {
            // Relative to the top level: add where it is.
            if (const auto top = screenExtents(topLevelOf(a).get()))
                offset += top->topLeft();
        }
        const QRect device = QRect(r.x, r.y, r.width, r.height).translated(offset);
        return coords::deviceToAccessibility(device, pixelRatio());
    }

    // The selection's rectangle in device pixels: the range's extents, or, where those fail
    // or are degenerate, the first and last characters' (with the line's height where the
    // toolkit gives none). GTK 4 gives characters only relative to the window: then
    // *windowRelative is set.
    static std::optional<QRect> rangeExtents(AtspiText *t, const TextUnits &units, int start, int end,
                                             bool *windowRelative)
    {
        *windowRelative = false;
        GErr err;
        GFreeBox<AtspiRect> r(atspi_text_get_range_extents(t, start, end, ATSPI_COORD_TYPE_SCREEN, err.out()));
        if (!err && r && r->width > 0 && r->height > 0)
            return QRect(r->x, r->y, r->width, r->height);
        const auto charRect = [t, windowRelative](int offset) -> std::optional<QRect> {
            GErr e;
            GFreeBox<AtspiRect> c(atspi_text_get_character_extents(
                t, offset, *windowRelative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN, e.out()));
            if (e && !*windowRelative) {
                *windowRelative = true;
                GFreeBox<AtspiRect> w(atspi_text_get_character_extents(t, offset, ATSPI_COORD_TYPE_WINDOW, e.out()));
                std::swap(c.p, w.p);
            }
            if (e || !c || (c->width <= 0 && c->height <= 0) || c->x < -100000)
                return std::nullopt;
            return QRect(c->x, c->y, std::max(c->width, 0), std::max(c->height, 0));
        };
        const auto first = charRect(start);
        const auto last = charRect(std::max(start, end - 1));
        if (!first || !last)
            return std::nullopt;
        QRect box(QPoint(std::min(first->left(), last->left()), std::min(first->top(), last->top())),
                  QPoint(std::max(first->x() + first->width(), last->x() + last->width()) - 1,
                         std::max(first->y() + first->height(), last->y() + last->height()) - 1));
        if (box.height() <= 0 || first->height() == 0) {
            // No height (Qt 5 text views): the distance to the next (or previous) line's top.
            const QString &full = units.full;
            const int at = units.toIndex(start);
            const qsizetype next = full.indexOf(QLatin1Char('\n'), at);
            const qsizetype prev = at > 0 ? full.lastIndexOf(QLatin1Char('\n'), at - 1) : -1;
            int lineHeight = 0;
            for (const qsizetype other : {next >= 0 && next + 1 < full.size() ? next + 1 : qsizetype(-1),
                                          prev > 0 ? full.lastIndexOf(QLatin1Char('\n'), prev - 1) + 1 : qsizetype(-1)})
                if (other >= 0)
                    if (const auto o = charRect(units.toOffset(int(other))); o && o->y() != first->y()) {
                        lineHeight = std::abs(o->y() - first->y());
                        break;
                    }
            if (lineHeight <= 0)
                return std::nullopt;
            box.setBottom(box.top() + lineHeight - 1);
        }
        if (box.width() <= 0 || box.height() <= 0)
            return std::nullopt;
        return box;
    }

    static AtspiText *textOf(AtspiAccessible *a) { return atspi_accessible_get_text_iface(a); }

    static QString fullText(AtspiText *t, GErr &err)
    {
        GStr s(atspi_text_get_text(t, 0, -1, err.out()));
        return s.toQString();
    }

    // The first selection, or the caret as an empty range, in characters.
    static bool selection(AtspiText *t, int *start, int *end, GErr &err)
    {
        const int n = atspi_text_get_n_selections(t, err.out());
        if (err)
            return false;
        if (n > 0) {
            GFreeBox<AtspiRange> r(atspi_text_get_selection(t, 0, err.out()));
            if (err || !r)
                return false;
            *start = std::min(r->start_offset, r->end_offset);
            *end = std::max(r->start_offset, r->end_offset);
            return true;
        }
        const int caret = atspi_text_get_caret_offset(t, err.out());
        if (err)
            return false;
        *start = *end = std::max(caret, 0);
        return true;
    }

    static double pixelRatio()
    {
        auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        return gui && gui->primaryScreen() ? gui->primaryScreen()->devicePixelRatio() : 1.0;
    }
};

AtspiBackend::AtspiBackend() : d(std::make_unique<Private>())
{
    d->q = this;
    const int rc = atspi_init();
    d->available = rc >= 0 && atspi_get_a11y_bus() != nullptr;
    if (!d->available) {
        qCDebug(lcAtspi, "Accessibility bus unavailable");
        return;
    }
    if (QCoreApplication::instance()) {
        const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        auto *watcher = new QDBusPendingCallWatcher(call, &d->context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &d->context, [watcher] {
            const QDBusPendingReply<QString> reply = *watcher;
            if (reply.isValid())
                publishBusAddress(reply.value());
            watcher->deleteLater();
        });
    }
    d->listener = atspi_event_listener_new(&Private::onEvent, d.get(), nullptr);
    GErr err;
    atspi_event_listener_register(d->listener, "object:state-changed:focused", err.out());
    atspi_event_listener_register(d->listener, "object:state-changed:defunct", err.out());
    atspi_event_listener_register(d->listener, "focus:", err.out());
    atspi_event_listener_register(d->listener, "object:text-changed", err.out());
    atspi_event_listener_register(d->listener, "object:text-caret-moved", err.out());
    atspi_event_listener_register(d->listener, "object:text-selection-changed", err.out());
}

AtspiBackend::~AtspiBackend()
{
    if (d->listener) {
        GErr err;
        atspi_event_listener_deregister(d->listener, "object:state-changed:focused", err.out());
        atspi_event_listener_deregister(d->listener, "object:state-changed:defunct", err.out());
        atspi_event_listener_deregister(d->listener, "focus:", err.out());
        atspi_event_listener_deregister(d->listener, "object:text-changed", err.out());
        atspi_event_listener_deregister(d->listener, "object:text-caret-moved", err.out());
        atspi_event_listener_deregister(d->listener, "object:text-selection-changed", err.out());
        g_object_unref(d->listener);
    }
}

bool AtspiBackend::isAvailable() const { return d->available; }

void AtspiBackend::setWindowFrames(std::function<QList<QRect>(qint64)> frames) { d->windowFrames = std::move(frames); }

AXElement AtspiBackend::createApplication(qint64 pid) { return d->wrap(d->application(pid)); }

// libatspi keeps one object per element of an application while it is referenced.
bool AtspiBackend::isSameElement(const AXElement &a, const AXElement &b) { return accOf(a) && accOf(a) == accOf(b); }

// Toolkits announce caret and selection moves (screen readers follow them): the count of the
// events of the element's application, our writes included, stands for them. Where a move may
// come without one, its quirks say so (KTextEditor's select-all), or the monitor learns it.
std::optional<quint64> AtspiBackend::selectionNoticeSerial(const AXElement &element)
{
    AtspiAccessible *a = accOf(element);
    const Private::ApplicationRecord *record = a && !Private::isDropped(a) ? d->recordOf(a) : nullptr;
    if (!record)
        return std::nullopt;
    return record->notices;
}

ToolkitQuirks AtspiBackend::toolkitQuirks(const AXElement &element)
{
    AtspiAccessible *a = accOf(element);
    return a && !Private::isDropped(a) ? d->quirksOf(a) : ToolkitQuirks{};
}

AXError AtspiBackend::getPid(const AXElement &element, qint64 *pid)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    // An element whose application left the bus, or that the application dropped, is stale;
    // known without a round trip while nothing happened in the application.
    if (d->isStale(a)) {
        d->forget(a);
        return AXError::invalidUIElement;
    }
    const qint64 p = d->pidOf(a);
    if (p <= 0) {
        d->forget(a);
        return AXError::invalidUIElement;
    }
    *pid = p;
    return AXError::success;
}

AXError AtspiBackend::copyAttributeValue(const AXElement &element, const QString &attribute, AXValue *value)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    if (d->isOwnProcess(a))
        return AXError::cannotComplete;
    GErr err;
    const AtspiRole role = d->roleOf(a, err);
    if (err)
        return statusOf(err);
    const bool isApp = role == ATSPI_ROLE_APPLICATION;

    if (attribute == ax::Role) {
        *value = roleName(a, role);
        return AXError::success;
    }
    if (attribute == ax::Subrole) {
        if (role != ATSPI_ROLE_PASSWORD_TEXT)
            return AXError::noValue;
        *value = ax::RoleSecureTextField;
        return AXError::success;
    }
    if (attribute == ax::Toolkit || attribute == ax::ToolkitVersion) {
        const Private::ApplicationRecord *record = d->identified(a);
        if (!record || !record->identified)
            return AXError::cannotComplete;
        *value = attribute == ax::Toolkit ? record->toolkitName : record->toolkitVersion;
        return AXError::success;
    }
    if (attribute == ax::Children) {
        AXElementList list;
        for (const Acc &c : d->children(a))
            list.append(d->wrap(c));
        *value = list;
        return AXError::success;
    }
    if (attribute == ax::Parent) {
        if (isApp)
            return AXError::noValue;
        Acc p = d->parentOf(a);
        if (!p)
            return AXError::noValue;
        *value = d->wrap(p);
        return AXError::success;
    }
    if (attribute == ax::Window) {
        if (isApp)
            return AXError::attributeUnsupported;
        Acc w = d->cachedTopLevelOf(a);
        if (!w)
            return AXError::noValue;
        *value = d->wrap(w);
        return AXError::success;
    }
    if (attribute == ax::FocusedUIElement || attribute == ax::FocusedWindow) {
        if (!isApp)
            return AXError::attributeUnsupported;
        if (attribute == ax::FocusedUIElement) {
            Acc f = d->focusedElement(a);
            if (!f)
                return AXError::noValue;
            *value = d->wrap(f);
            return AXError::success;
        }
        Acc w = d->activeWindow(a);
        if (!w)
            if (const Private::ApplicationRecord *record = d->recordOf(a); record && record->focused)
                w = d->topLevelOf(record->focused.get());
        if (!w)
            return AXError::noValue;
        *value = d->wrap(w);
        return AXError::success;
    }
    if (attribute == ax::Editable || attribute == ax::Focused) {
        AtspiStateSet *set = atspi_accessible_get_state_set(a);
        if (!set)
            return AXError::cannotComplete;
        if (atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT)) {
            g_object_unref(set);
            return AXError::invalidUIElement;
        }
        const bool on = atspi_state_set_contains(
            set, attribute == ax::Editable ? ATSPI_STATE_EDITABLE : ATSPI_STATE_FOCUSED);
        g_object_unref(set);
        *value = attribute == ax::Editable ? on && !isProtectedRole(role) : on;
        return AXError::success;
    }
    if (attribute == ax::Title || attribute == ax::Description) {
        GStr s(attribute == ax::Title ? atspi_accessible_get_name(a, err.out())
                                      : atspi_accessible_get_description(a, err.out()));
        if (err)
            return statusOf(err);
        if (!s.p || !*s.p)
            return AXError::noValue;
        *value = s.toQString();
        return AXError::success;
    }
    if (attribute == ax::PlaceholderValue) {
        GHashTable *attrs = atspi_accessible_get_attributes(a, err.out());
        if (!attrs)
            return err ? statusOf(err) : AXError::noValue;
        const auto *p = static_cast<const gchar *>(g_hash_table_lookup(attrs, "placeholder-text"));
        const QString text = p ? QString::fromUtf8(p) : QString();
        g_hash_table_unref(attrs);
        if (text.isEmpty())
            return AXError::noValue;
        *value = text;
        return AXError::success;
    }
    if (attribute == ax::Position || attribute == ax::Size) {
        AtspiComponent *c = atspi_accessible_get_component_iface(a);
        if (!c)
            return AXError::attributeUnsupported;
        GFreeBox<AtspiRect> r(atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, err.out()));
        g_object_unref(c);
        if (err || !r)
            return err ? statusOf(err) : AXError::noValue;
        const QRectF rect = d->toAccessibility(a, *r.p);
        if (attribute == ax::Position)
            *value = rect.topLeft();
        else
            *value = rect.size();
        return AXError::success;
    }
    if (attribute == ax::Value || attribute == ax::SelectedText || attribute == ax::SelectedTextRange) {
        if (isProtectedRole(role))
            return AXError::attributeUnsupported;
        AtspiText *t = Private::textOf(a);
        if (!t)
            return AXError::attributeUnsupported;
        GRef<AtspiText> text(t);
        if (attribute == ax::Value) {
            const QString full = Private::fullText(t, err);
            if (err)
                return statusOf(err);
            *value = full;
            return AXError::success;
        }
        AXRange range;
        QString selected;
        if (const AXError status = d->readSelection(a, t, &range, &selected); status != AXError::success)
            return status;
        if (attribute == ax::SelectedText)
            *value = selected;
        else
            *value = range;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

AXError AtspiBackend::copyParameterizedAttributeValue(const AXElement &element, const QString &attribute,
                                                      const AXValue &parameter, AXValue *value)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    if (attribute != ax::BoundsForRange)
        return AXError::attributeUnsupported;
    const AXRange *range = valueAs<AXRange>(parameter);
    if (!range)
        return AXError::illegalArgument;
    if (d->isOwnProcess(a))
        return AXError::cannotComplete;
    GErr err;
    if (isProtectedRole(d->roleOf(a, err)))
        return AXError::attributeUnsupported;
    AtspiText *t = Private::textOf(a);
    if (!t)
        return AXError::attributeUnsupported;
    GRef<AtspiText> text(t);
    bool windowRelative = false;
    std::optional<QRect> box;
    if (d->memo.acc.get() == a && d->memo.range == *range) {
        // The selection just read: its own offsets, no conversion and no text read.
        GFreeBox<AtspiRect> r(
            atspi_text_get_range_extents(t, d->memo.start, d->memo.end, ATSPI_COORD_TYPE_SCREEN, err.out()));
        if (!err && r && r->width > 0 && r->height > 0)
            box = QRect(r->x, r->y, r->width, r->height);
    }
    if (!box) {
        const QString full = Private::fullText(t, err);
        if (err)
            return statusOf(err);
        const TextUnits units(t, full);
        const int start = units.toOffset(int(range->location));
        const int end = units.toOffset(int(range->location + range->length));
        box = Private::rangeExtents(t, units, start, end, &windowRelative);
    }
    if (!box)
        return AXError::noValue;
    const AtspiRect r{box->x(), box->y(), box->width(), box->height()};
    *value = d->toAccessibility(a, r, windowRelative);
    return AXError::success;
}

AXError AtspiBackend::setAttributeValue(const AXElement &element, const QString &attribute, const AXValue &value)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    d->memo = {};   // a write may change the text under an unchanged selection
    if (Private::ApplicationRecord *record = d->recordOf(a))
        ++record->notices;   // and move the selection before its events come
    if (d->isOwnProcess(a))
        return AXError::cannotComplete;
    GErr err;
    const AtspiRole role = d->roleOf(a, err);
    if (err)
        return statusOf(err);

    if (attribute == ax::Focused) {
        const bool *on = valueAs<bool>(value);
        if (!on || !*on)
            return AXError::illegalArgument;
        AtspiComponent *c = atspi_accessible_get_component_iface(a);
        if (!c)
            return AXError::attributeUnsupported;
        const bool ok = atspi_component_grab_focus(c, err.out());
        g_object_unref(c);
        return err ? statusOf(err) : ok ? AXError::success : AXError::cannotComplete;
    }
    if (isProtectedRole(role))
        return AXError::cannotComplete;

    if (attribute == ax::SelectedTextRange) {
        const AXRange *range = valueAs<AXRange>(value);
        if (!range)
            return AXError::illegalArgument;
        AtspiText *t = Private::textOf(a);
        if (!t)
            return AXError::attributeUnsupported;
        GRef<AtspiText> text(t);
        const QString full = Private::fullText(t, err);
        if (err)
            return statusOf(err);
        const TextUnits units(t, full);
        const int start = units.toOffset(int(range->location));
        const int end = units.toOffset(int(range->location + range->length));
        bool ok;
        if (start == end) {
            ok = atspi_text_set_caret_offset(t, start, err.out());
        } else if (atspi_text_get_n_selections(t, err.out()) > 0) {
            ok = atspi_text_set_selection(t, 0, start, end, err.out());
        } else {
            ok = atspi_text_add_selection(t, start, end, err.out());
        }
        return err ? statusOf(err) : ok ? AXError::success : AXError::cannotComplete;
    }
    if (attribute == ax::Value || attribute == ax::SelectedText) {
        const QString *s = valueAs<QString>(value);
        if (!s)
            return AXError::illegalArgument;
        if (!hasState(a, ATSPI_STATE_EDITABLE))
            return AXError::cannotComplete;
        AtspiEditableText *e = atspi_accessible_get_editable_text_iface(a);
        if (!e)
            return AXError::attributeUnsupported;
        GRef<AtspiEditableText> editable(e);
        const QByteArray utf8 = s->toUtf8();
        if (attribute == ax::Value) {
            const bool ok = atspi_editable_text_set_text_contents(e, utf8.constData(), err.out());
            return err ? statusOf(err) : ok ? AXError::success : AXError::cannotComplete;
        }
        AtspiText *t = Private::textOf(a);
        if (!t)
            return AXError::attributeUnsupported;
        GRef<AtspiText> text(t);
        int start = 0, end = 0;
        if (!Private::selection(t, &start, &end, err))
            return err ? statusOf(err) : AXError::cannotComplete;
        const QString full = Private::fullText(t, err);
        if (err)
            return statusOf(err);
        const TextUnits units(t, full);
        if (end > start) {
            const bool deleted = atspi_editable_text_delete_text(e, start, end, err.out());
            if (err || !deleted)
                return err ? statusOf(err) : AXError::cannotComplete;
        }
        const int length = d->quirksOf(a).insertLength == ToolkitQuirks::LengthUnit::utf16Units ? int(s->size())
                                                                                                  : int(utf8.size());
        const bool ok = atspi_editable_text_insert_text(e, start, utf8.constData(), length, err.out());
        if (err || !ok)
            return err ? statusOf(err) : AXError::cannotComplete;
        // The caret after the inserted text, counted in the text as it is now.
        GErr caretErr;
        const QString now = Private::fullText(t, caretErr);
        if (!caretErr) {
            const TextUnits after(t, now);
            atspi_text_set_caret_offset(t, after.toOffset(units.toIndex(start) + int(s->size())), caretErr.out());
        }
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

AXError AtspiBackend::isAttributeSettable(const AXElement &element, const QString &attribute, bool *settable)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    if (attribute == ax::Value || attribute == ax::SelectedText)
        *settable = hasState(a, ATSPI_STATE_EDITABLE);
    else
        *settable = attribute == ax::Focused || attribute == ax::SelectedTextRange;
    return AXError::success;
}

} // namespace qw
