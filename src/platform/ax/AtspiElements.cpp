/*
 * Answers questions about elements from caches, calling the application only on a miss. State sets
 * last until the event loop next runs; roles and liveness stay in bounded maps, emptied whole when
 * full. Entries hold a reference to their element, so a key's address cannot be reused meanwhile.
 */
#include "AtspiElements.h"

#include <QTimer>

#include <chrono>

namespace qw::atspi {

AtspiStateSet *askStates(AtspiAccessible *a)
{
    const auto asked = std::chrono::steady_clock::now();
    AtspiStateSet *set = atspi_accessible_get_state_set(a);
    // libatspi gives the set of a defunct element for a question that got no answer (it takes
    // no error): an application that did not answer in time says nothing of its elements.
    if (set && std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(callTimeoutMs - 50) &&
        atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT)) {
        // With callTimeoutMs at 800, a defunct set is discarded once 750 ms have passed.
        g_object_unref(set);
        return nullptr;
    }
    return set;
}

AtspiStateSet *stateSetOf(AtspiAccessible *a)
{
    static std::map<AtspiAccessible *, std::pair<GRef<AtspiAccessible>, GRef<AtspiStateSet>>> turn;
    if (const auto it = turn.find(a); it != turn.end())
        return it->second.second.get();
    AtspiStateSet *set = askStates(a);
    if (!set)
        return nullptr;
    // Tested before the insertion, so one clearing is queued per batch; callers borrow the
    // returned set until then.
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

AtspiRole Elements::roleOf(AtspiAccessible *a, GErr &err)
{
    if (const auto it = m_roles.find(a); it != m_roles.end())
        return it->second.second;
    const AtspiRole found = atspi_accessible_get_role(a, err.out());
    if (!err) {
        if (m_roles.size() >= rolesKept)
            m_roles.clear();
        m_roles.emplace(a, std::pair{Acc::retain(a), found});
    }
    return found;
}

bool Elements::isStale(AtspiAccessible *a)
{
    if (isDropped(a))
        return true;
    // Read before the state call, which may dispatch events: a notice arriving meanwhile makes the
    // stored count outdated, and the next check asks again.
    const quint64 events = m_applications.noticesOf(a);
    if (const auto it = m_aliveAt.find(a); it != m_aliveAt.end() && it->second.second == events)
        return false;
    // No answer also reads as false, so a silent element counts as alive.
    if (hasState(a, ATSPI_STATE_DEFUNCT))
        return true;
    if (m_aliveAt.size() >= aliveKept)
        m_aliveAt.clear();
    m_aliveAt.insert_or_assign(a, std::pair{Acc::retain(a), events});
    return false;
}

void Elements::forget(AtspiAccessible *a)
{
    m_roles.erase(a);
    m_aliveAt.erase(a);
}

} // namespace qw::atspi
