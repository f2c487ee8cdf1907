#include "PassDecision.h"

namespace qw {

PassDecision::Answer PassDecision::decide(const Limits &limits) const
{
    // Before the lookup: nothing was selected, the same application is in front and it said
    // nothing since, its focus included: the lookup would find the same element, still without
    // a selection. Trusted for a number of passes, then checked.
    if (!sameElement) {
        const bool stands = saw == Saw::unselected && frontKnown && sameFront && noticesStood && announces &&
                            !caughtSilent && passesSkipped < limits.unselectedSilencePasses;
        return {stands ? Read::stop : Read::lookup};
    }
    const bool quiet = announces && noticesStood;
    // The element of the last pass again, without a notice since.
    const bool unannounced = quiet && saw == Saw::unselected && *sameElement;
    const bool held = quiet && saw == Saw::selection && windowStood && *sameElement;
    // Another element focused while its application said nothing: its focus moves unannounced.
    const bool focusMovedSilently = quiet && saw == Saw::unselected && (!frontKnown || sameFront) && !*sameElement;
    const bool trusted = !caughtSilent && !focusMovedSilently;
    if (!selected) {
        // The silence at the check: one question tells whether anything is selected now.
        if (unannounced && trusted)
            return {Read::hasSelectedText};
        if (held && trusted && passesSkipped < limits.unannouncedSelectionPasses)
            return {Read::stop};
        return {Read::selectionRange, focusMovedSilently};
    }
    if (!*selected)
        return {Read::stop}; // nothing selected: the pass concludes that
    // A selection no notice came with: this application's silence is not trusted again.
    const bool caught = unannounced || (held && !sameOffsets);
    return {sameSelection ? Read::stop : Read::detection, caught};
}

} // namespace qw
