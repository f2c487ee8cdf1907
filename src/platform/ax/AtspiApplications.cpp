/*
 * Answers which process owns an element, which application has the focus and which has the active
 * window, from one record per bus name. Events fill the records as they arrive, and the queries
 * read them first, falling back to a walk over the desktop's applications when they hold no
 * answer. Each event and each write raises a record's notice count, against which other cached
 * findings are dated. Walks make blocking bus calls, so they end at the entry deadline, and the
 * focus and active window searches pass over applications that do not answer and this process
 * itself.
 */
#include "AtspiApplications.h"
#include "AtspiElements.h"

#include "core/Helpers.h"

#include <algorithm>

namespace qw::atspi {

// Creates an empty record on the first question about a bus name. The pointer stays good while
// other records come and go, until noteLeft erases this one.
ApplicationRecord *Applications::recordOf(AtspiAccessible *a)
{
    const std::string bus = busOf(a);
    return bus.empty() ? nullptr : &m_records[bus];
}

// Looks up only, so asking about an unknown bus leaves no record behind.
ApplicationRecord *Applications::recordOfBus(const std::string &bus)
{
    const auto it = m_records.find(bus);
    return it == m_records.end() ? nullptr : &it->second;
}

quint64 Applications::noticesOf(AtspiAccessible *a)
{
    const ApplicationRecord *r = recordOf(a);
    return r ? r->notices : 0;
}

// Returns the record even when the reading failed, so a caller has to check its identified flag
// before using the toolkit, name or quirks.
ApplicationRecord *Applications::identified(AtspiAccessible *a)
{
    ApplicationRecord *record = recordOf(a);
    if (!record || record->identified)
        return record;
    GErr err;
    Acc app(atspi_accessible_get_application(a, err.out()));
    if (!app)
        return record;
    GStr toolkit(atspi_accessible_get_toolkit_name(app.get(), err.out()));
    // After a failed call the next ones are skipped, so an application that does not answer costs
    // one wait rather than three.
    GStr version(err ? nullptr : atspi_accessible_get_toolkit_version(app.get(), err.out()));
    GStr name(err ? nullptr : atspi_accessible_get_name(app.get(), err.out()));
    if (err)
        return record; // asked again next time
    // Set only once all three strings were read, since the quirks are resolved from them together
    // and not resolved again.
    record->identified = true;
    record->toolkitName = toolkit.toQString();
    record->toolkitVersion = version.toQString();
    record->name = name.toQString();
    record->quirks = ToolkitQuirks::resolve(record->toolkitName, record->toolkitVersion, record->name);
    return record;
}

ToolkitQuirks Applications::quirksOf(AtspiAccessible *a)
{
    const ApplicationRecord *record = identified(a);
    return record && record->identified ? record->quirks : ToolkitQuirks{};
}

qint64 Applications::pidOf(AtspiAccessible *a)
{
    ApplicationRecord *record = recordOf(a);
    if (record && record->pid > 0)
        return record->pid;
    GErr err;
    const qint64 pid = atspi_accessible_get_process_id(a, err.out());
    // A failure is not stored, so the process is asked for again at the next call.
    if (err || pid <= 0)
        return 0;
    if (record)
        record->pid = pid;
    return pid;
}

// Tries the objects already held, then walks the desktop. The walk stores the object of each
// application it can identify, so a later question about another process is usually answered
// without one.
Acc Applications::application(qint64 pid)
{
    if (pid <= 0 || pid == ownProcessId())
        return {};
    for (auto &[bus, record] : m_records)
        if (record.pid == pid && record.element) {
            if (!isDropped(record.element.get()))
                return record.element;
            // The held object is stale; the search goes on, as another record may have the same
            // process.
            record.element = Acc{};
        }
    // Every application on the bus was found by the last walk, and none joined since.
    if (m_registryFollowed && m_walkedAtJoin == m_joins)
        return {};
    Acc desktop(atspi_get_desktop(0));
    if (!desktop)
        return {};
    // Taken before the walk, because an application may join while its calls wait. If the count
    // goes from 7 to 8 meanwhile, 7 is stored and the next lookup walks again.
    const quint64 joins = m_joins;
    GErr err;
    const int n = atspi_accessible_get_child_count(desktop.get(), err.out());
    if (err)
        return {};
    Acc found;
    bool whole = true;
    for (int i = 0; i < n; ++i) {
        if (EntryDeadline::passed()) {
            whole = false;
            break;
        }
        GErr childErr;
        Acc app(atspi_accessible_get_child_at_index(desktop.get(), i, childErr.out()));
        if (!app || childErr) {
            whole = false;
            continue;
        }
        const qint64 appPid = pidOf(app.get());
        // An application with an unreadable process might be the one a later lookup wants, so this
        // walk cannot prove that one absent.
        if (appPid <= 0)
            whole = false;
        if (ApplicationRecord *record = recordOf(app.get()); record && appPid > 0)
            record->element = app;
        // The first match wins, but the loop runs on to fill the other records and to complete the
        // walk.
        if (appPid == pid && !found)
            found = app;
    }
    // A walk that missed an application proves nothing of the others.
    if (whole)
        m_walkedAtJoin = joins;
    return found;
}

// Erasing the record invalidates pointers to it that recordOf gave out. An m_activeHolder still
// naming this bus does no harm, as activeApplicationPid then finds no active frame under it.
void Applications::noteLeft(const std::string &bus)
{
    if (m_focusHolder == bus)
        m_focusHolder.clear();
    m_records.erase(bus);
}

bool Applications::isActivation(const AtspiEvent &event)
{
    return g_str_has_prefix(event.type, "window:activate") || g_str_has_prefix(event.type, "window:deactivate") ||
           g_str_has_prefix(event.type, "object:state-changed:active");
}

void Applications::noteEvent(const AtspiEvent &event)
{
    ApplicationRecord *record = recordOf(event.source);
    if (!record)
        return;
    // Counted before the event is sorted, so even those that change nothing else below make
    // earlier findings out of date.
    ++record->notices;
    if (isActivation(event)) {
        // GTK 3 and Qt send window:activate and window:deactivate, GTK 4 only the ACTIVE state.
        const bool on = g_str_has_prefix(event.type, "window:activate") ||
                        (g_str_has_prefix(event.type, "object:state-changed:active") && event.detail1 != 0);
        record->activationHeard = true;
        if (on) {
            record->activeFrame = Acc::retain(event.source);
            m_activeHolder = busOf(event.source);
        } else if (record->activeFrame.get() == event.source) {
            // Only the held frame is cleared. When window B is activated before window A reports
            // its deactivation, A's late event leaves B in place.
            record->activeFrame = Acc{};
        }
        return;
    }
    // Has to come before the test for object:text- below, whose prefix object:text-changed shares;
    // otherwise an edit would pass for a caret or selection move.
    if (g_str_has_prefix(event.type, "object:state-changed:defunct") ||
        g_str_has_prefix(event.type, "object:text-changed"))
        return;
    if (g_str_has_prefix(event.type, "object:text-")) {
        // The latest caret or selection move: where the text is when the focused element is a
        // container.
        record->textSource = Acc::retain(event.source);
        return;
    }
    // Of the rest only a focus event moves the focus (a scroll, a bounds change only counts).
    if (!g_str_has_prefix(event.type, "focus:") && !g_str_has_prefix(event.type, "object:state-changed:focused"))
        return;
    record->focusHeard = true;
    // A focus: event is always a gain, whatever its detail1; a state change is one only when
    // detail1 is not 0.
    const bool gained = event.detail1 != 0 || g_str_has_prefix(event.type, "focus:");
    if (gained) {
        record->focused = Acc::retain(event.source);
        m_focusHolder = busOf(event.source);
    } else if (record->focused.get() == event.source) {
        // As with frames, a loss reported late by the previous element does not clear the new one.
        record->focused = Acc{};
    }
}

// True also for a process without a record; one unanswered record is enough to make it false.
bool Applications::answers(qint64 pid) const
{
    return std::none_of(m_records.begin(), m_records.end(),
                        [pid](const auto &entry) { return entry.second.pid == pid && entry.second.unanswered(); });
}

// Keeps the elements but drops the counts at which they were confirmed, so they no longer pass as
// checked. All records are visited, as several may share a process.
void Applications::doubtFocus(qint64 pid)
{
    for (auto &[bus, record] : m_records)
        if (record.pid == pid) {
            record.focusCheckedAt.reset();
            record.textBelowAt.reset();
        }
}

// Unlike activeApplicationPid, stores no frame its search finds, so each call without a usable
// focus holder walks the desktop again.
qint64 Applications::focusedApplicationPid()
{
    const auto it = m_focusHolder.empty() ? m_records.end() : m_records.find(m_focusHolder);
    if (it != m_records.end() && it->second.focused)
        if (const qint64 pid = pidOf(it->second.focused.get()); pid > 0)
            return pid;
    // No focus event heard (a toolkit that sends none, or focus taken before we listened): the
    // application with an active window, as each says of its own.
    Acc desktop(atspi_get_desktop(0));
    if (!desktop)
        return 0;
    GErr err;
    const int apps = atspi_accessible_get_child_count(desktop.get(), err.out());
    for (int i = 0; i < apps && !err && !EntryDeadline::passed(); ++i) {
        Acc app(atspi_accessible_get_child_at_index(desktop.get(), i, err.out()));
        if (!app || err)
            continue;
        // Tested before pidOf, which may itself have to call the application.
        if (const ApplicationRecord *record = recordOf(app.get()); record && record->unanswered())
            continue; // not asked until it answers again
        // Its process from the bus itself; our own windows are never asked (a call to ourselves
        // would wait for an answer we cannot give).
        const qint64 pid = pidOf(app.get());
        if (pid <= 0 || pid == ownProcessId())
            continue;
        // A separate error for each application: one that fails ends only its own window loop,
        // while an error in err ends the whole walk.
        GErr appErr;
        const int windows = atspi_accessible_get_child_count(app.get(), appErr.out());
        for (int w = 0; w < windows && !appErr; ++w) {
            Acc window(atspi_accessible_get_child_at_index(app.get(), w, appErr.out()));
            if (!window)
                continue;
            GRef<AtspiStateSet> states(atspi_accessible_get_state_set(window.get()));
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE))
                return pid;
        }
    }
    return 0;
}

qint64 Applications::activeApplicationPid()
{
    const auto it = m_activeHolder.empty() ? m_records.end() : m_records.find(m_activeHolder);
    if (it != m_records.end() && it->second.activeFrame) {
        ApplicationRecord &record = it->second;
        AtspiAccessible *frame = record.activeFrame.get();
        // Where its toolkit tells of no activation, the frame is asked whether it still is active.
        if (isDropped(frame) || (!record.activationHeard && !hasState(frame, ATSPI_STATE_ACTIVE)))
            record.activeFrame = Acc{};
        else if (const qint64 pid = pidOf(frame); pid > 0)
            return pid;
    }
    ApplicationRecord *record = nullptr;
    const Acc frame = searchActiveFrame(&record);
    if (!frame || !record)
        return 0;
    // Kept so that the next call can check this one frame instead of walking all applications.
    record->activeFrame = frame;
    m_activeHolder = busOf(frame.get());
    return pidOf(frame.get());
}

// Can return a frame and still leave a null in found, when the window's bus name can no longer be
// read; the caller therefore tests both.
Acc Applications::searchActiveFrame(ApplicationRecord **found)
{
    Acc desktop(atspi_get_desktop(0));
    if (!desktop)
        return {};
    GErr err;
    const int apps = atspi_accessible_get_child_count(desktop.get(), err.out());
    for (int i = 0; i < apps && !err && !EntryDeadline::passed(); ++i) {
        Acc app(atspi_accessible_get_child_at_index(desktop.get(), i, err.out()));
        if (!app || err)
            continue;
        if (const ApplicationRecord *record = recordOf(app.get()); record && record->unanswered())
            continue; // not asked until it answers again
        const qint64 pid = pidOf(app.get());
        if (pid <= 0 || pid == ownProcessId())
            continue;
        GErr appErr;
        const int windows = atspi_accessible_get_child_count(app.get(), appErr.out());
        for (int w = 0; w < windows && !appErr; ++w) {
            Acc window(atspi_accessible_get_child_at_index(app.get(), w, appErr.out()));
            if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) {
                *found = recordOf(window.get());
                return window;
            }
        }
    }
    return {};
}

// Dates earlier findings at once: something checked at count 12 no longer matches when the write
// makes it 13, even if the application's own events are still on their way.
void Applications::noteWrite(AtspiAccessible *a)
{
    if (ApplicationRecord *record = recordOf(a))
        ++record->notices;
}

// Compares pointers in all records rather than going through recordOf, which gives nothing once
// the element's application is gone.
void Applications::forget(AtspiAccessible *a)
{
    for (auto &[bus, record] : m_records) {
        if (record.element.get() == a) {
            record.element = Acc{};
            m_walkedAtJoin.reset(); // the application is found by a walk again, not taken as gone
        }
        if (record.activeFrame.get() == a)
            record.activeFrame = Acc{};
        if (record.rootPaneFor.get() == a || record.rootPane.get() == a || record.rootPaneHolder.get() == a) {
            // The three go together, because the measured shift holds only for this element and
            // pane; without its count it is no longer taken as measured.
            record.rootPaneFor = record.rootPane = record.rootPaneHolder = Acc{};
            record.rootPaneCheckedAt.reset();
        }
        if (record.textBelow.get() == a || record.textBelowFor.get() == a) {
            // The text element is an answer for one container only, so losing either one voids the
            // pair.
            record.textBelow = record.textBelowFor = Acc{};
            record.textBelowAt.reset();
        }
    }
}

} // namespace qw::atspi
