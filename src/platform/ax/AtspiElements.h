#pragma once

#include "AtspiApplications.h"

#include <map>

namespace qw::atspi {

// The states of an element as it tells them now (a new reference), or null where it did not
// answer in time.
AtspiStateSet *askStates(AtspiAccessible *a);
// The states of an element, read once per turn of the event loop: one pass asks several
// questions of them (focused, editable, multi-line) without a round trip for each. Forgotten
// as soon as the loop runs again, so no state is older than the code that asked.
AtspiStateSet *stateSetOf(AtspiAccessible *a);
bool hasState(AtspiAccessible *a, AtspiStateType state);

// What is known of single elements: their roles, looked up once and kept while the element
// lives (the reference held keeps libatspi's object, and so its address), and whether each is
// still there. Main thread only.
class Elements {
public:
    explicit Elements(Applications &applications) : m_applications(applications) {}

    AtspiRole roleOf(AtspiAccessible *a, GErr &err);
    // Whether the element is gone, known without a round trip while nothing happened in its
    // application since it was last found alive.
    bool isStale(AtspiAccessible *a);
    // A read of it failed: it is asked about again on the next pass.
    void doubt(AtspiAccessible *a) { m_aliveAt.erase(a); }
    void forget(AtspiAccessible *a);

private:
    Applications &m_applications;
    std::map<AtspiAccessible *, std::pair<Acc, AtspiRole>> m_roles;
    static constexpr size_t rolesKept = 256;
    // The elements found alive since their application's last notice. GTK 3 and Qt destroy a
    // text view without a word (GTK 3 then answers its states with "defunct", Qt with "no such
    // object"), but not without moving the focus or the text, or failing the next read: an
    // element asked about again before its application sent anything, and read without a
    // failure, is the one it was.
    std::map<AtspiAccessible *, std::pair<Acc, quint64>> m_aliveAt;
    static constexpr size_t aliveKept = 64;
};

} // namespace qw::atspi
