#include "PassDecision.h"

namespace qw {

PassDecision::Proof PassDecision::silence() const
{
    if (sameElement || !frontKnown || !sameFront || !noticesStood || !announces || caughtSilent)
        return Proof::none;
    // Nothing was selected, the same application is in front and it sent no event since,
    // though its toolkit sends one for every move: the lookup would find the same element,
    // still without a selection.
    if (saw == Saw::unselected)
        return Proof::noEventSinceUnselected;
    // The same over a held selection: whatever moves it comes with a notice.
    if (saw == Saw::selection && announcesViewMoves && viewMovesHeard)
        return Proof::noEventSinceHeld;
    return Proof::none;
}

bool PassDecision::placeOnly() const
{
    return !sameElement && saw == Saw::selection && frontKnown && sameFront && noticesStood && announces &&
           !caughtSilent && viewMovesHeard && !announcesViewMoves;
}

bool PassDecision::checksSilence(const Limits &limits) const
{
    const Proof proof = silence();
    return (proof == Proof::noEventSinceUnselected && passesSkipped >= limits.unselectedSilencePasses) ||
           ((proof == Proof::noEventSinceHeld || placeOnly()) && passesSkipped >= limits.heldSilencePasses);
}

PassDecision::Answer PassDecision::decide(const Limits &limits) const
{
    // Before the lookup: the last pass's conclusion stands on a silence, until a rare pass
    // asks all the same.
    if (!sameElement) {
        const Proof proof = silence();
        if (proof != Proof::none && !checksSilence(limits))
            return {Read::stop, false, proof};
        // A held selection whose toolkit moves its view silently: its place alone is read.
        if (placeOnly() && !checksSilence(limits)) {
            if (!samePlace)
                return {Read::place};
            if (*samePlace)
                return {Read::stop, false, Proof::samePlace};
        }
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
        // Anything else reads the offsets: a held selection of a toolkit that moves its view
        // without an event (or of a process caught doing so) on every pass.
        return {Read::selectionRange, focusMovedSilently};
    }
    if (!*selected)
        return {Read::stop, false, Proof::nothingSelected};
    // A selection no notice came with, or a held one that moved where its toolkit promised a
    // notice for every move: this application's silence is not trusted again.
    const bool caught =
        unannounced || (held && !sameOffsets) || (held && announcesViewMoves && viewMovesHeard && !sameSelection);
    if (sameSelection)
        return {Read::stop, caught, Proof::sameSelection};
    return {Read::detection, caught};
}

} // namespace qw
