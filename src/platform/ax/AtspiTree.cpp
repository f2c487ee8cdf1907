#include "AtspiTree.h"

#include <algorithm>
#include <deque>

namespace qw::atspi {

Acc Tree::parentOf(AtspiAccessible *a)
{
    GErr err;
    Acc p(atspi_accessible_get_parent(a, err.out()));
    if (err || !p)
        return {};
    const AtspiRole role = m_elements.roleOf(p.get(), err);
    if (err || role == ATSPI_ROLE_DESKTOP_FRAME)
        return {};
    return p;
}

Acc Tree::cachedTopLevelOf(AtspiAccessible *a)
{
    if (m_topLevelFor.get() != a || !m_topLevel) {
        m_topLevel = topLevelOf(a);
        m_topLevelFor = Acc::retain(a);
    }
    return m_topLevel;
}

Acc Tree::topLevelOf(AtspiAccessible *a)
{
    Acc cur = Acc::retain(a);
    for (int i = 0; i < windowSearchDepth && cur; ++i) {
        Acc parent = parentOf(cur.get());
        if (!parent)
            return {};
        GErr err;
        if (m_elements.roleOf(parent.get(), err) == ATSPI_ROLE_APPLICATION)
            return cur;
        cur = parent;
    }
    return {};
}

QList<Acc> Tree::children(AtspiAccessible *a)
{
    QList<Acc> out;
    GErr err;
    const int n = std::min(atspi_accessible_get_child_count(a, err.out()), childrenLimit);
    for (int i = 0; i < n && !EntryDeadline::passed(); ++i) {
        Acc c(atspi_accessible_get_child_at_index(a, i, err.out()));
        if (c && !err)
            out.append(c);
    }
    return out;
}

Acc Tree::activeWindow(AtspiAccessible *app)
{
    for (const Acc &w : children(app))
        if (hasState(w.get(), ATSPI_STATE_ACTIVE))
            return w;
    return {};
}

bool Tree::inActiveWindow(AtspiAccessible *a)
{
    Acc cur = Acc::retain(a);
    for (int i = 0; i < windowSearchDepth; ++i) {
        Acc parent = parentOf(cur.get());
        GErr err;
        if (!parent || m_elements.roleOf(parent.get(), err) == ATSPI_ROLE_APPLICATION)
            return !err && hasState(cur.get(), ATSPI_STATE_ACTIVE);
        cur = parent;
    }
    return false;
}

bool Tree::hasText(AtspiAccessible *a)
{
    AtspiText *t = atspi_accessible_get_text_iface(a);
    if (t)
        g_object_unref(t);
    return t != nullptr;
}

bool Tree::isBelow(AtspiAccessible *a, AtspiAccessible *ancestor)
{
    Acc cur = Acc::retain(a);
    for (int i = 0; i < focusSearchDepth && cur; ++i) {
        if (cur.get() == ancestor)
            return true;
        cur = parentOf(cur.get());
    }
    return false;
}

// Breadth-first, bounded by depth and by the number of elements looked at. A focused element
// counts when showing or visible (GTK 4 leaves SHOWING off); every subtree is looked into,
// since Qt leaves both off on some containers of what is shown. A focused element with text
// wins over a focused container; below each focused container (Qt marks several focused) a
// text element is looked for.
Acc Tree::searchFocused(AtspiAccessible *root, int maxNodes, bool intoContainers)
{
    std::deque<std::pair<Acc, int>> queue{{Acc::retain(root), 0}};
    Acc container;
    int seen = 0;
    while (!queue.empty() && seen < maxNodes && !EntryDeadline::passed()) {
        auto [cur, depth] = queue.front();
        queue.pop_front();
        ++seen;
        AtspiStateSet *set = atspi_accessible_get_state_set(cur.get());
        const bool focusedHere = set && atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
        const bool shown = !set || atspi_state_set_contains(set, ATSPI_STATE_SHOWING) ||
                           atspi_state_set_contains(set, ATSPI_STATE_VISIBLE);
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
Acc Tree::textBelow(AtspiAccessible *container, const ApplicationRecord *record)
{
    if (record && record->textSource) {
        AtspiAccessible *t = record->textSource.get();
        if (!hasState(t, ATSPI_STATE_DEFUNCT) && hasText(t) &&
            (hasState(t, ATSPI_STATE_FOCUSED) || isBelow(t, container)))
            return record->textSource;
    }
    Acc found = searchFocused(container, containerSearchNodes, false);
    return found && hasText(found.get()) ? found : Acc{};
}

Acc Tree::focusedElement(AtspiAccessible *app)
{
    ApplicationRecord *record = m_applications.recordOf(app);
    const quint64 events = record ? record->notices : 0; // before any call: one may dispatch events
    Acc found;
    // The focus moves only with an event of the application where its toolkit sends one for
    // every move and one was heard from it: without one since the element was found focused, it
    // still is. Where none was heard yet the element is asked whether it still has the focus;
    // where the toolkit sends none at all, the application is searched on every call (an element
    // it left may still say it is focused).
    const bool kept = m_applications.quirksOf(app).announcesFocus;
    const bool heard = record && record->focusHeard;
    if (record && record->focused && kept) {
        const bool stood = heard && record->focusCheckedAt == events;
        if (!isDropped(record->focused.get()) && (stood || hasState(record->focused.get(), ATSPI_STATE_FOCUSED)))
            found = record->focused;
        else
            record->focused = Acc{};
    } else if (record) {
        record->focused = Acc{};
    }
    if (!found) {
        Acc window = activeWindow(app);
        found = window ? searchFocused(window.get(), focusSearchNodes) : Acc{};
        if (found && record && kept)
            record->focused = found;
    }
    if (found && record)
        record->focusCheckedAt = events;
    if (!found || hasText(found.get()))
        return found;
    // A focused container: the text element below it, searched for once while no event of the
    // application says anything moved (a search costs dozens of calls, on every pass).
    const bool proven = record && kept && heard;
    if (proven && record->textBelowFor.get() == found.get() && record->textBelowAt == events && record->textBelow &&
        !isDropped(record->textBelow.get()))
        return record->textBelow;
    Acc text = textBelow(found.get(), record);
    if (!text) {
        // Nothing below it: where a toolkit says focused of every widget whose focus proxy has
        // the focus (Qt 5's, in Kate: tabs, fillers, the status bar's buttons), the one with
        // text among them in the window.
        Acc window = activeWindow(app);
        if (Acc inWindow = window ? searchFocused(window.get(), focusSearchNodes) : Acc{};
            inWindow && inWindow.get() != found.get() && hasText(inWindow.get()))
            text = inWindow;
    }
    if (record && text)
        record->textSource = text; // checked first next time: a few calls where the search costs dozens
    if (record) {
        record->textBelowFor = proven ? found : Acc{};
        record->textBelow = proven ? text : Acc{};
        record->textBelowAt = events;
    }
    return text ? text : found;
}

Acc Tree::holderOf(AtspiAccessible *a)
{
    GErr err;
    Acc app(atspi_accessible_get_application(a, err.out()));
    if (!app || err)
        return {};
    std::deque<std::pair<Acc, int>> queue{{app, 0}};
    int seen = 0;
    while (!queue.empty() && seen++ < holderSearchNodes && !EntryDeadline::passed()) {
        auto [cur, depth] = queue.front();
        queue.pop_front();
        for (const Acc &c : children(cur.get())) {
            if (c.get() == a)
                return cur;
            if (depth + 1 < holderSearchDepth)
                queue.emplace_back(c, depth + 1);
        }
    }
    return {};
}

bool Tree::selectionRunsBeyond(AtspiAccessible *a, AtspiText *t, AtspiRole role)
{
    if (role != ATSPI_ROLE_PARAGRAPH && role != ATSPI_ROLE_HEADING && role != ATSPI_ROLE_LIST_ITEM)
        return false;
    const quint64 notices = m_applications.noticesOf(a); // before the calls: one may dispatch events
    if (m_runsBeyond.acc.get() == a && m_runsBeyond.notices == notices)
        return m_runsBeyond.beyond;
    GErr err;
    int start = 0, end = 0;
    bool beyond = false;
    if (selection(t, &start, &end, err, m_applications.quirksOf(a).selectionOffsetsRecounted) && end > start) {
        const int count = atspi_text_get_character_count(t, err.out());
        const bool atEnd = !err && end >= count;
        if (start == 0 || atEnd)
            beyond = neighbourSelected(a, start == 0, atEnd);
    }
    m_runsBeyond = {Acc::retain(a), notices, beyond};
    return beyond;
}

// The nearest sibling with text on each side asked for, past empty paragraphs (an empty one
// inside a selection holds none of it), holds a selection.
bool Tree::neighbourSelected(AtspiAccessible *a, bool before, bool after)
{
    GErr err;
    Acc parent(atspi_accessible_get_parent(a, err.out()));
    const int index = parent && !err ? atspi_accessible_get_index_in_parent(a, err.out()) : -1;
    const int count = index >= 0 && !err ? atspi_accessible_get_child_count(parent.get(), err.out()) : 0;
    for (const int step : {-1, 1}) {
        if (step < 0 ? !before : !after)
            continue;
        for (int i = index + step, seen = 0; i >= 0 && i < count && seen < emptyNeighboursSkipped; i += step, ++seen) {
            Acc sibling(atspi_accessible_get_child_at_index(parent.get(), i, err.out()));
            const TextHandle text = sibling && !err ? textOf(sibling.get()) : TextHandle();
            if (!text)
                break;
            const int selections = atspi_text_get_n_selections(text.get(), err.out());
            if (err)
                break;
            if (selections > 0)
                return true;
            if (atspi_text_get_character_count(text.get(), err.out()) != 0 || err)
                break;
        }
    }
    return false;
}

void Tree::forget(AtspiAccessible *a)
{
    if (m_topLevelFor.get() == a || m_topLevel.get() == a)
        m_topLevelFor = m_topLevel = Acc{};
    if (m_runsBeyond.acc.get() == a)
        m_runsBeyond = {};
}

} // namespace qw::atspi
