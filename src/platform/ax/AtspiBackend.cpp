// libatspi pulls in GLib, whose headers use the word "signals"; they come before any Qt header.
#include "AtspiHandles.h"

#include "AtspiApplications.h"
#include "AtspiBackend.h"
#include "AtspiBusAddress.h"
#include "AtspiElements.h"
#include "AtspiGeometry.h"
#include "AtspiRegistryWatch.h"
#include "AtspiRoles.h"
#include "AtspiText.h"
#include "AtspiTree.h"

#include "core/Helpers.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

QW_LOGGING_CATEGORY(lcAtspi, "AtspiBackend")

namespace qw {

using namespace atspi;

namespace {
// The events whose notices the layer keeps: focus moves, elements going, selection moves and
// top levels becoming active or inactive (the front application where the window system names
// none: a native Wayland client); text changes, caret moves and view moves only while they are
// wanted.
const char *const listenedEvents[] = {
    "object:state-changed:focused",
    "object:state-changed:defunct",
    "focus:",
    "object:text-selection-changed",
    "object:state-changed:active",
    "window:activate",
    "window:deactivate",
};
const char *const textChangedEvent = "object:text-changed";
const char *const caretMovedEvent = "object:text-caret-moved";
// Under a held selection, also what moves its place on the screen: a scroll (the scroll bar's
// value), a zoom or relayout (an element's bounds or its visible data changed).
const char *const viewMovedEvents[] = {
    "object:bounds-changed",
    "object:visible-data-changed",
    "object:property-change:accessible-value",
};

// An entry into the layer that took this long waited for an answer that did not come (or
// nearly): a question is sent aside to its application (ApplicationRecord::askedAside).
constexpr auto slowEntry = std::chrono::milliseconds(callTimeoutMs - 50);
// The most one entry's walks and piecewise reads may take (EntryDeadline).
constexpr auto entryBudget = std::chrono::seconds(3);
// The question sent aside waits this long before it is sent again.
constexpr int askTimeoutMs = 20000;

// libatspi asks the bus at its start for every state change of every application, for a cache
// of states that it keeps only when told to (nothing here does): an editor sends several per
// character typed (its buttons' "sensitive" and "enabled"), each a wake-up of ours for nothing.
// The state changes this layer listens to come through their own, narrower rules.
void dropStateChangeRule(DBusConnection *bus)
{
    static bool dropped = false; // the rule is added once per process, by atspi_init
    if (dropped || !bus)
        return;
    dropped = true;
    dbus_bus_remove_match(bus, "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'", nullptr);
}
} // namespace

// The AX operations over the parts that each keep one concern: the applications' records, what
// is known of single elements, tree walks, text and selection, and geometry.
struct AtspiBackend::Private {
    AtspiBackend *q = nullptr;
    bool available = false;
    AtspiEventListener *listener = nullptr;
    bool textEventsWanted = false;
    bool caretEventsWanted = false;
    bool caretListened = false;
    QObject context; // owns the pending bus-address call
    Applications applications;
    Elements elements{applications};
    Tree tree{applications, elements};
    Geometry geometry{applications, elements, tree};
    Selections selections;
    // Applications joining and leaving: one joined may be the one in front, still starting.
    RegistryWatch registryWatch{[this](bool joined, const QString &bus) {
        if (joined)
            applications.noteJoined();
        else
            applications.noteLeft(bus.toStdString());
        q->announce(0, Notice::focus);
    }};

    // One entry into the layer, for an element's application (none: the desktop's walks): its
    // walks give up past the entry's budget, and an entry that waited as long as a call's
    // timeout leaves its application unasked until it answers again. Entries do not nest (the
    // listeners make no call); an inner one only counts with the outer.
    class Entry {
    public:
        Entry(Private &d, AtspiAccessible *a)
            : m_d(d), m_bus(a ? busOf(a) : std::string()), m_start(std::chrono::steady_clock::now()),
              m_outer(EntryDeadline::at == std::chrono::steady_clock::time_point::max())
        {
            if (m_outer)
                EntryDeadline::at = m_start + entryBudget;
        }
        ~Entry()
        {
            if (!m_outer)
                return;
            EntryDeadline::at = std::chrono::steady_clock::time_point::max();
            if (!m_bus.empty() && std::chrono::steady_clock::now() - m_start >= slowEntry)
                m_d.noteUnanswered(m_bus);
        }
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;
        // False while its application is left unasked.
        bool answering() const
        {
            const ApplicationRecord *record = m_d.applications.recordOfBus(m_bus);
            return !record || !record->unanswered();
        }

    private:
        Private &m_d;
        std::string m_bus;
        std::chrono::steady_clock::time_point m_start;
        bool m_outer;
    };

    // A call into the application waited for libatspi's timeout: a question is sent aside, and
    // while it stays unanswered nothing more is asked of the application; its answer brings a
    // pass forward.
    void noteUnanswered(const std::string &bus)
    {
        ApplicationRecord *record = applications.recordOfBus(bus);
        if (!record || record->askedAside || !registryWatch.isReady())
            return;
        record->askedAside = std::chrono::steady_clock::now();
        qCWarning(lcAtspi,
                  "An application (%s, process %lld) did not answer within %d ms: asked aside whether it still answers",
                  bus.c_str(), static_cast<long long>(record->pid), callTimeoutMs);
        askUntilAnswered(bus);
    }
    void askUntilAnswered(const std::string &bus)
    {
        registryWatch.ask(QString::fromStdString(bus), askTimeoutMs, [this, bus](bool answered) {
            ApplicationRecord *record = applications.recordOfBus(bus);
            if (!record)
                return; // it left
            if (answered) {
                record->askedAside.reset();
                qCDebug(lcAtspi, "The application %s answers again", bus.c_str());
                q->announce(record->pid, Notice::focus);
                return;
            }
            QTimer::singleShot(1000, &context, [this, bus] { askUntilAnswered(bus); });
        });
    }

    AXElement wrap(Acc a) { return a ? std::make_shared<AtspiRef>(q, std::move(a)) : AXElement{}; }
    bool isOwnProcess(AtspiAccessible *a) { return applications.pidOf(a) == ownProcessId(); }

    // An element found stale: nothing kept about it is used again.
    void forget(AtspiAccessible *a)
    {
        elements.forget(a);
        applications.forget(a);
        tree.forget(a);
        selections.forget(a);
        geometry.forget(a);
    }

    // Runs inside libatspi's dispatch, possibly while one of our own calls waits for a reply:
    // it must not make a D-Bus call itself, or the connection deadlocks.
    static void onEvent(AtspiEvent *event, void *data)
    {
        auto *d = static_cast<Private *>(data);
        d->applications.noteEvent(*event);
        if (g_str_has_prefix(event->type, "object:text-changed")) {
            d->selections.forget(event->source);
            ++d->q->m_textChanges;
        }
        const bool focus =
            g_str_has_prefix(event->type, "focus:") || g_str_has_prefix(event->type, "object:state-changed:focused");
        const bool activation = Applications::isActivation(*event);
        const ApplicationRecord *record = d->applications.recordOf(event->source);
        const qint64 pid = record ? record->pid : 0; // known once asked; never asked here
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        d->q->announce(pid, activation ? Notice::activation : focus ? Notice::focus : Notice::content);
    }

    void listen(const char *event, bool on)
    {
        GErr err;
        if (on)
            atspi_event_listener_register(listener, event, err.out());
        else
            atspi_event_listener_deregister(listener, event, err.out());
    }

    // Caret moves are heard under a held selection, or for an application whose caret moves
    // alone announce its selections.
    void listenToCaret()
    {
        const bool wanted = textEventsWanted || caretEventsWanted;
        if (wanted != caretListened)
            listen(caretMovedEvent, caretListened = wanted);
    }

    AXError readStructure(AtspiAccessible *a, AtspiRole role, const QString &attribute, AXValue *value);
    AXError readState(AtspiAccessible *a, AtspiRole role, const QString &attribute, AXValue *value);
    AXError readDescription(AtspiAccessible *a, const QString &attribute, AXValue *value);
    AXError readText(AtspiAccessible *a, AtspiRole role, const QString &attribute, AXValue *value);
    AXError writeText(AtspiAccessible *a, AtspiRole role, const QString &attribute, const AXValue &value);
};

AtspiBackend::AtspiBackend() : d(std::make_unique<Private>())
{
    d->q = this;
    const int rc = atspi_init();
    atspi_set_timeout(callTimeoutMs, 0);
    d->available = rc >= 0 && atspi_get_a11y_bus() != nullptr;
    if (!d->available) {
        qCDebug(lcAtspi, "Accessibility bus unavailable");
        return;
    }
    if (QCoreApplication::instance()) {
        const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        auto *watcher = new QDBusPendingCallWatcher(call, &d->context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &d->context, [this, watcher] {
            const QDBusPendingReply<QString> reply = *watcher;
            if (reply.isValid()) {
                publishBusAddress(reply.value());
                d->registryWatch.start(reply.value(), [this] { d->applications.followRegistry(); });
            }
            watcher->deleteLater();
        });
    }
    d->listener = atspi_event_listener_new(&Private::onEvent, d.get(), nullptr);
    for (const char *event : listenedEvents)
        d->listen(event, true);
    dropStateChangeRule(atspi_get_a11y_bus());
}

AtspiBackend::~AtspiBackend()
{
    if (d->listener) {
        setTextEventsWanted(false);
        setCaretEventsWanted(false);
        for (const char *event : listenedEvents)
            d->listen(event, false);
        g_object_unref(d->listener);
    }
}

bool AtspiBackend::isAvailable() const { return d->available; }

void AtspiBackend::setTextEventsWanted(bool wanted)
{
    if (!d->listener || wanted == d->textEventsWanted)
        return;
    d->textEventsWanted = wanted;
    d->listen(textChangedEvent, wanted);
    for (const char *event : viewMovedEvents)
        d->listen(event, wanted);
    d->listenToCaret();
    // Text may have changed unheard: no text read or place measured before is taken as it stands.
    d->selections.clear();
    d->geometry.forgetMeasured();
}

void AtspiBackend::setCaretEventsWanted(bool wanted)
{
    if (!d->listener || wanted == d->caretEventsWanted)
        return;
    d->caretEventsWanted = wanted;
    d->listenToCaret();
}

bool AtspiBackend::hearsApplicationsJoin() { return d->available && d->applications.registryFollowed(); }

bool AtspiBackend::answers(qint64 pid) { return !d->available || d->applications.answers(pid); }

void AtspiBackend::doubtFocus(qint64 pid)
{
    if (d->available)
        d->applications.doubtFocus(pid);
}

qint64 AtspiBackend::focusedApplicationPid()
{
    if (!d->available)
        return 0;
    const Private::Entry entry(*d, nullptr);
    return d->applications.focusedApplicationPid();
}

qint64 AtspiBackend::activeApplicationPid()
{
    if (!d->available)
        return 0;
    const Private::Entry entry(*d, nullptr);
    return d->applications.activeApplicationPid();
}

void AtspiBackend::setWindowFrames(std::function<QList<QRect>(qint64)> frames)
{
    d->geometry.setWindowFrames(std::move(frames));
}

void AtspiBackend::setNativeWindows(std::function<NativeWindow(qint64)> windows)
{
    d->geometry.setNativeWindows(std::move(windows));
}

AXElement AtspiBackend::createApplication(qint64 pid)
{
    if (!d->available)
        return {};
    const Private::Entry entry(*d, nullptr);
    return d->wrap(d->applications.application(pid));
}

// libatspi keeps one object per element of an application while it is referenced.
bool AtspiBackend::isSameElement(const AXElement &a, const AXElement &b) { return accOf(a) && accOf(a) == accOf(b); }

// Toolkits announce caret and selection moves (screen readers follow them): the count of the
// events of the element's application, our writes included, stands for them. Where a move may
// come without one, its quirks say so (KTextEditor's select-all), or the monitor learns it.
std::optional<quint64> AtspiBackend::selectionNoticeSerial(const AXElement &element)
{
    AtspiAccessible *a = accOf(element);
    const ApplicationRecord *record = a && !isDropped(a) ? d->applications.recordOf(a) : nullptr;
    if (!record)
        return std::nullopt;
    return record->notices;
}

// Focus moves count as announced only once the application was heard announcing one: a
// toolkit that sends no event at all is asked where its focus is.
ToolkitQuirks AtspiBackend::toolkitQuirks(const AXElement &element)
{
    AtspiAccessible *a = accOf(element);
    if (!a || isDropped(a))
        return ToolkitQuirks{};
    const Private::Entry entry(*d, a); // its toolkit is read once, from what is kept after
    ToolkitQuirks quirks = d->applications.quirksOf(a);
    const ApplicationRecord *record = d->applications.recordOf(a);
    quirks.announcesFocus = quirks.announcesFocus && record && record->focusHeard;
    return quirks;
}

AXError AtspiBackend::getPid(const AXElement &element, qint64 *pid)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    // An element whose application left the bus, or that the application dropped, is stale;
    // known without a round trip while nothing happened in the application.
    if (d->elements.isStale(a)) {
        d->forget(a);
        return AXError::invalidUIElement;
    }
    const qint64 p = d->applications.pidOf(a);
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
    const Private::Entry entry(*d, a);
    if (!entry.answering())
        return AXError::cannotComplete; // it did not answer the last time; asked again once it does
    if (d->isOwnProcess(a))
        return AXError::cannotComplete;
    GErr err;
    const AtspiRole role = d->elements.roleOf(a, err);
    if (err)
        return statusOf(err);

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
        const ApplicationRecord *record = d->applications.identified(a);
        if (!record || !record->identified)
            return AXError::cannotComplete;
        *value = attribute == ax::Toolkit ? record->toolkitName : record->toolkitVersion;
        return AXError::success;
    }
    if (attribute == ax::Children || attribute == ax::Parent || attribute == ax::Window ||
        attribute == ax::FocusedUIElement || attribute == ax::FocusedWindow)
        return d->readStructure(a, role, attribute, value);
    if (attribute == ax::Editable || attribute == ax::Focused)
        return d->readState(a, role, attribute, value);
    if (attribute == ax::InActiveWindow) {
        *value = d->tree.inActiveWindow(a);
        return AXError::success;
    }
    if (attribute == ax::Title || attribute == ax::Description || attribute == ax::PlaceholderValue)
        return d->readDescription(a, attribute, value);
    if (attribute == ax::Position || attribute == ax::Size) {
        GRef<AtspiComponent> c(atspi_accessible_get_component_iface(a));
        if (!c)
            return AXError::attributeUnsupported;
        GFreeBox<AtspiRect> r(atspi_component_get_extents(c.get(), ATSPI_COORD_TYPE_SCREEN, err.out()));
        if (err || !r)
            return err ? statusOf(err) : AXError::noValue;
        const std::optional<QRectF> rect = d->geometry.toAccessibility(a, QRect(r->x, r->y, r->width, r->height));
        if (!rect)
            return AXError::cannotComplete; // a native Wayland window's place is not known
        if (attribute == ax::Position)
            *value = rect->topLeft();
        else
            *value = rect->size();
        return AXError::success;
    }
    if (attribute == ax::Value || attribute == ax::SelectedText || attribute == ax::SelectedTextRange ||
        attribute == ax::HasSelectedText || attribute == ax::InsertionPoint) {
        if (isProtectedRole(role))
            return AXError::attributeUnsupported;
        return d->readText(a, role, attribute, value);
    }
    if (attribute == ax::UniformFormat) {
        const TextHandle t = textOf(a);
        if (!t)
            return AXError::attributeUnsupported;
        const int count = atspi_text_get_character_count(t.get(), err.out());
        int start = 0, end = 0;
        GHashTable *run = err ? nullptr : atspi_text_get_attribute_run(t.get(), 0, false, &start, &end, err.out());
        if (run)
            g_hash_table_unref(run);
        if (err)
            return statusOf(err);
        *value = start <= 0 && end >= count;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

AXError AtspiBackend::Private::readStructure(AtspiAccessible *a, AtspiRole role, const QString &attribute,
                                             AXValue *value)
{
    const bool isApp = role == ATSPI_ROLE_APPLICATION;
    const auto give = [this, value](Acc found) {
        if (!found)
            return AXError::noValue;
        *value = wrap(std::move(found));
        return AXError::success;
    };
    if (attribute == ax::Children) {
        AXElementList list;
        for (const Acc &c : tree.children(a))
            list.append(wrap(c));
        *value = list;
        return AXError::success;
    }
    if (attribute == ax::Parent)
        return isApp ? AXError::noValue : give(tree.parentOf(a));
    if (attribute == ax::Window)
        return isApp ? AXError::attributeUnsupported : give(tree.cachedTopLevelOf(a));
    if (!isApp)
        return AXError::attributeUnsupported;
    if (attribute == ax::FocusedUIElement) {
        Acc focused = tree.focusedElement(a);
        // Asked when the focus is first seen, a browser has its text's bounds by the time a
        // selection is made there.
        geometry.askTextBounds(focused.get());
        return give(focused);
    }
    Acc w = tree.activeWindow(a);
    if (!w)
        if (const ApplicationRecord *record = applications.recordOf(a); record && record->focused)
            w = tree.topLevelOf(record->focused.get());
    return give(w);
}

AXError AtspiBackend::Private::readState(AtspiAccessible *a, AtspiRole role, const QString &attribute, AXValue *value)
{
    GRef<AtspiStateSet> set(askStates(a));
    if (!set)
        return AXError::cannotComplete; // no answer in time: nothing is known of it
    if (atspi_state_set_contains(set.get(), ATSPI_STATE_DEFUNCT))
        return AXError::invalidUIElement;
    const bool on =
        atspi_state_set_contains(set.get(), attribute == ax::Editable ? ATSPI_STATE_EDITABLE : ATSPI_STATE_FOCUSED);
    *value = attribute == ax::Editable ? on && !isProtectedRole(role) : on;
    return AXError::success;
}

AXError AtspiBackend::Private::readDescription(AtspiAccessible *a, const QString &attribute, AXValue *value)
{
    GErr err;
    QString text;
    if (attribute == ax::PlaceholderValue) {
        GHashTable *attrs = atspi_accessible_get_attributes(a, err.out());
        if (!attrs)
            return err ? statusOf(err) : AXError::noValue;
        const auto *p = static_cast<const gchar *>(g_hash_table_lookup(attrs, "placeholder-text"));
        text = p ? QString::fromUtf8(p) : QString();
        g_hash_table_unref(attrs);
    } else {
        GStr s(attribute == ax::Title ? atspi_accessible_get_name(a, err.out())
                                      : atspi_accessible_get_description(a, err.out()));
        if (err)
            return statusOf(err);
        text = s.toQString();
    }
    if (text.isEmpty())
        return AXError::noValue;
    *value = text;
    return AXError::success;
}

// A paragraph whose selection goes on into the next is not a field holding that selection: its
// text and selection are not given (nothing is offered for a part of the selection) and nothing
// is written into it (a suggestion for a part would land over that part only).
AXError AtspiBackend::Private::readText(AtspiAccessible *a, AtspiRole role, const QString &attribute, AXValue *value)
{
    const TextHandle t = textOf(a);
    if (!t)
        return AXError::attributeUnsupported;
    if (tree.selectionRunsBeyond(a, t.get(), role))
        return AXError::cannotComplete;
    if (attribute == ax::Value) {
        GErr err;
        const QString full = fullText(t.get(), err);
        if (err)
            return statusOf(err);
        *value = full;
        return AXError::success;
    }
    if (attribute == ax::InsertionPoint) {
        GErr err;
        const int caret = atspi_text_get_caret_offset(t.get(), err.out());
        const QString full = err ? QString() : fullText(t.get(), err);
        if (err)
            return statusOf(err);
        if (caret < 0)
            return AXError::noValue;
        *value = qint64(TextUnits(t.get(), full).toIndex(caret));
        return AXError::success;
    }
    if (attribute == ax::HasSelectedText) {
        GErr err;
        const int n = atspi_text_get_n_selections(t.get(), err.out());
        if (err) {
            elements.doubt(a);
            return statusOf(err);
        }
        *value = n > 0;
        return AXError::success;
    }
    AXRange range;
    QString selected;
    if (const AXError status = selections.read(a, t.get(), &range, &selected, applications.quirksOf(a));
        status != AXError::success) {
        elements.doubt(a); // asked again on the next pass
        return status;
    }
    if (attribute == ax::SelectedText)
        *value = selected;
    else
        *value = range;
    return AXError::success;
}

AXError AtspiBackend::copyParameterizedAttributeValue(const AXElement &element, const QString &attribute,
                                                      const AXValue &parameter, AXValue *value)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    const Private::Entry entry(*d, a);
    if (!entry.answering())
        return AXError::cannotComplete; // it did not answer the last time; asked again once it does
    if (attribute != ax::BoundsForRange && attribute != ax::StringForRange && attribute != ax::FormatChangesAtEdges)
        return AXError::attributeUnsupported;
    const AXRange *range = valueAs<AXRange>(parameter);
    if (!range)
        return AXError::illegalArgument;
    if (d->isOwnProcess(a))
        return AXError::cannotComplete;
    GErr err;
    if (isProtectedRole(d->elements.roleOf(a, err)))
        return AXError::attributeUnsupported;
    const TextHandle t = textOf(a);
    if (!t)
        return AXError::attributeUnsupported;
    if (attribute == ax::FormatChangesAtEdges) {
        const QString full = fullText(t.get(), err);
        if (err)
            return statusOf(err);
        const TextUnits units(t.get(), full);
        const auto [from, to] = units.offsetsOf(*range);
        const int count = atspi_text_get_character_count(t.get(), err.out());
        // The run of attributes around an offset, and whether it begins (or ends) at `edge`.
        const auto runEdge = [&](int offset, bool start, int edge) {
            int runStart = 0, runEnd = 0;
            if (GHashTable *run = atspi_text_get_attribute_run(t.get(), offset, false, &runStart, &runEnd, err.out()))
                g_hash_table_unref(run);
            return !err && (start ? runStart : runEnd) == edge;
        };
        const bool changes = !err && ((from > 0 && from < count && runEdge(from, true, from)) ||
                                      (to > from && to < count && runEdge(to - 1, false, to)));
        if (err)
            return statusOf(err);
        *value = changes;
        return AXError::success;
    }
    if (attribute == ax::StringForRange) {
        QString text;
        const AXError status = stringForRange(t.get(), d->selections.memoOf(a), *range, &text);
        if (status == AXError::success)
            *value = text;
        return status;
    }
    QRectF bounds;
    const std::optional<std::pair<int, int>> known = d->selections.offsetsOf(a, *range);
    const AXError status = d->geometry.boundsForRange(
        a, t.get(), *range, known, known ? d->selections.memoOf(a) : nullptr, m_textChanges, &bounds);
    if (status == AXError::success)
        *value = bounds;
    return status;
}

AXError AtspiBackend::setAttributeValue(const AXElement &element, const QString &attribute, const AXValue &value)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    const Private::Entry entry(*d, a);
    if (!entry.answering())
        return AXError::cannotComplete; // it did not answer the last time; asked again once it does
    d->selections.clear();              // a write may change the text under an unchanged selection
    d->geometry.forgetMeasured();
    d->applications.noteWrite(a); // and move the selection before its events come
    if (d->isOwnProcess(a))
        return AXError::cannotComplete;
    GErr err;
    const AtspiRole role = d->elements.roleOf(a, err);
    if (err)
        return statusOf(err);

    if (attribute == ax::Focused) {
        const bool *on = valueAs<bool>(value);
        if (!on || !*on)
            return AXError::illegalArgument;
        GRef<AtspiComponent> c(atspi_accessible_get_component_iface(a));
        if (!c)
            return AXError::attributeUnsupported;
        const bool ok = atspi_component_grab_focus(c.get(), err.out());
        return err ? statusOf(err) : ok ? AXError::success : AXError::cannotComplete;
    }
    if (isProtectedRole(role))
        return AXError::cannotComplete;
    if (attribute == ax::SelectedTextRange || attribute == ax::Value || attribute == ax::SelectedText)
        return d->writeText(a, role, attribute, value);
    return AXError::attributeUnsupported;
}

AXError AtspiBackend::Private::writeText(AtspiAccessible *a, AtspiRole role, const QString &attribute,
                                         const AXValue &value)
{
    if (attribute == ax::SelectedTextRange) {
        const AXRange *range = valueAs<AXRange>(value);
        if (!range)
            return AXError::illegalArgument;
        const TextHandle t = textOf(a);
        return t ? setSelectedRange(t.get(), *range) : AXError::attributeUnsupported;
    }
    const QString *s = valueAs<QString>(value);
    if (!s)
        return AXError::illegalArgument;
    if (!hasState(a, ATSPI_STATE_EDITABLE))
        return AXError::cannotComplete;
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(a));
    if (!editable)
        return AXError::attributeUnsupported;
    const TextHandle t = textOf(a);
    if (t && tree.selectionRunsBeyond(a, t.get(), role))
        return AXError::cannotComplete;
    if (attribute == ax::Value)
        return replaceContents(editable.get(), *s);
    if (!t)
        return AXError::attributeUnsupported;
    return replaceSelection(t.get(), editable.get(), *s, applications.quirksOf(a));
}

AXError AtspiBackend::isAttributeSettable(const AXElement &element, const QString &attribute, bool *settable)
{
    AtspiAccessible *a = accOf(element);
    if (!a)
        return AXError::illegalArgument;
    const Private::Entry entry(*d, a);
    if (!entry.answering())
        return AXError::cannotComplete; // it did not answer the last time; asked again once it does
    if (attribute == ax::Value || attribute == ax::SelectedText)
        *settable = hasState(a, ATSPI_STATE_EDITABLE);
    else
        *settable = attribute == ax::Focused || attribute == ax::SelectedTextRange;
    return AXError::success;
}

} // namespace qw
