#pragma once

#include <optional>

namespace qw {

// What one pass of the monitor reads, from what the last pass saw, what the focused
// application announced since and what its toolkit is known to do. A plain value: the monitor
// fills in what it knows at each step of the pass (before the lookup, once the focused element
// is found, once its selection's offsets are read) and asks again. A pass reads nothing only
// where an answer names what proves that nothing changed.
struct PassDecision {
    // What the last pass concluded.
    enum class Saw {
        nothing,    // no conclusion to stand on (a pass found nothing, or it was cleared)
        unselected, // an element with nothing selected in it
        selection,  // a selection, published
    };
    // The next thing the pass reads; `stop`: the pass concludes, nothing more is read.
    // `place`: the held selection's place alone, its offsets standing on the silence.
    enum class Read { stop, lookup, place, hasSelectedText, selectionRange, detection };
    // What a stop stands on.
    enum class Proof {
        none,
        // No focus, selection or caret event of an application whose toolkit sends one for
        // every such move, and no new selection told by the window system, since its element
        // was found with nothing selected; the same application in front.
        noEventSinceUnselected,
        // No notice of the held selection's application since its selection was read where it
        // was published: no focus, selection, caret or text event, no scroll, bounds or visible
        // data change, and no move of its window told by the window system, while all those were
        // listened to; the same application in front, and its toolkit announces every one of them.
        noEventSinceHeld,
        // The same where the toolkit moves its view without a notice (KTextEditor's zoom): its
        // place, read again alone, is where it was published.
        samePlace,
        nothingSelected, // the offsets read: nothing is selected
        sameSelection,   // the offsets and the place read: those the published selection has
    };

    struct Limits {
        // Passes in a row that stand on that proof before one asks all the same, for an
        // application whose toolkit breaks its promise (it is then examined every pass).
        int unselectedSilencePasses = 19;
        // The same over a held selection.
        int heldSilencePasses = 19;
    };

    // What the last pass saw.
    Saw saw = Saw::nothing;
    int passesSkipped = 0; // passes in a row that stood on the proof without a read

    // The events since, as far as they are known at this step.
    bool sameFront = false;    // the same application is active as when it concluded
    bool frontKnown = true;    // whether the active application is known at all
    bool noticesStood = false; // no notice of the element's application since (none counted: false)
    // Once the lookup ran: whether it found the element the last pass concluded about.
    std::optional<bool> sameElement;
    // Once the offsets are read: whether something is selected, and whether it is the very
    // selection of the last pass (same offsets, same place, no text change under it).
    std::optional<bool> selected;
    bool sameOffsets = false;   // the same offsets in the same element as the last pass's selection
    bool sameSelection = false; // and at the same place, with no text change under it

    // The application's quirks and what was learnt of its process.
    bool announces = false; // its toolkit announces its focus, caret and selection moves
    // and also every move of a held selection's place (scroll, zoom, relayout, new text); and
    // those events were listened to since the held selection was last read.
    bool announcesViewMoves = false;
    bool viewMovesHeard = false;
    // Once its place alone is read (Read::place): whether it is where it was published.
    std::optional<bool> samePlace;
    bool caughtSilent = false; // its process was found moving them without a notice

    struct Answer {
        Read read = Read::lookup;
        // The focus or the selection moved without a notice: the process is not trusted again.
        bool caughtSilent = false;
        Proof proof = Proof::none; // with `stop`
        friend bool operator==(const Answer &, const Answer &) = default;
    };
    Answer decide(const Limits &limits) const;
    // Before the lookup: whether this pass checks a silence the passes before stood on (it would
    // stand on it but for the limit). The check doubts what the layer kept on the same silence.
    bool checksSilence(const Limits &limits) const;

private:
    // Before the lookup: the proof the last pass's conclusion stands on, the limit aside.
    Proof silence() const;
    // Whether a held selection's offsets stand on the silence, its place not.
    bool placeOnly() const;
};

} // namespace qw
