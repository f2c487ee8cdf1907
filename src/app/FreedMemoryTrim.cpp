/*
 * Runs the trim callback once a run of schedule() calls has been quiet for settleDelay.
 */
#include "FreedMemoryTrim.h"

#include "StartUpSequence.h"

#include <QPointer>

namespace qw {

FreedMemoryTrim::FreedMemoryTrim(Sleeper &sleeper, std::function<void()> trim, QObject *parent)
    : QObject(parent), m_sleeper(sleeper), m_trim(std::move(trim))
{}

void FreedMemoryTrim::schedule()
{
    // Requests at 0 and 1500 ms: the first wakes at 2000, finds 2 instead of its 1 and stops; the
    // second trims at 3500.
    const quint64 request = ++m_latest;
    QPointer<FreedMemoryTrim> self(this);
    runAfter(
        m_sleeper, settleDelay,
        [self, request] {
            // A later request has its own trim coming.
            if (!self || request != self->m_latest)
                return;
            ++self->m_trims;
            self->m_trim();
        },
        this);
}

} // namespace qw
