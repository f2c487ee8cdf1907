#include "PassDecision.h"

namespace qw {

PassDecision::Answer PassDecision::decide(const Limits &limits) const
{
    // Before the lookup: nothing was selected, the same application is in front and it sent no
    // event since, though its toolkit sends one for every move: the lookup would find the same
    // element, still without a selection. A rare pass asks all the same.
    if (!sameElement) {
        const bool stands = saw == Saw::unselected && frontKnown && sameFront && noticesStood && announces &&
                            !caughtSilent && passesSkipped < limits.unselectedSilencePasses;
        if (stands)
            return {Read::stop, false, Proof::noEventSinceUnselected};
        return {Read::lookup};
    }
    const bool quiet = announces && noticesStood;
    // The element of the last pass again, without a notice since.
    const bool unannounced = quiet && saw == Saw::unselected && *sameElement;
    const bool held = quiet && saw == Saw::selection && *sameElement;
    // Another element focused while its application said nothing: its focus moves unannounced.
    const bool focusMovedSilently = quiet && saw == Saw::unselected && (!frontKnown || sameFront) && !*sameElement;
    if (!selected) {
        // The silence at the check: one question tells whether anything is selected now.
        if (unannounced && !caughtSilent)
            return {Read::hasSelectedText};
        // A held selection is read again on every pass: a scroll, a resize or new text in its
        // view moves it with no event the layer hears.
        return {Read::selectionRange, focusMovedSilently};
    }
    if (!*selected)
        return {Read::stop, false, Proof::nothingSelected};
    // A selection no notice came with: this application's silence is not trusted again.
    const bool caught = unannounced || (held && !sameOffsets);
    if (sameSelection)
        return {Read::stop, caught, Proof::sameSelection};
    return {Read::detection, caught};
}

} // namespace qw
