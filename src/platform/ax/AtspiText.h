#pragma once

#include "AtspiHandles.h"
#include "ToolkitQuirks.h"

#include <optional>

namespace qw::atspi {

using TextHandle = GRef<AtspiText>;

// The element's text interface; null when it has none.
inline TextHandle textOf(AtspiAccessible *a) { return TextHandle(atspi_accessible_get_text_iface(a)); }
QString fullText(AtspiText *t, GErr &err);
QString textRange(AtspiText *t, int from, int to, GErr &err);
// The first selection, or the caret as an empty range, in the application's offsets; with
// `recounted` (ToolkitQuirks::selectionOffsetsRecounted) its ends counted as they should be.
bool selection(AtspiText *t, int *start, int *end, GErr &err, bool recounted = false);

// Whether a piece of text read for `offsets` offsets shows them counted in UTF-16 units (true)
// or code points (false); nothing where it holds no pair or came short.
std::optional<bool> countsUtf16(const QString &piece, int offsets);

// Text offsets as one application counts them. AT-SPI defines characters (code points); Qt's
// bridge counts UTF-16 units. Which one shows only in a text with characters outside the BMP,
// by the character count the application reports. This layer counts UTF-16 units.
struct TextUnits {
    const QString &full;
    bool utf16 = false;

    TextUnits(AtspiText *t, const QString &text);
    // Offset → index into `full`.
    int toIndex(int offset) const;
    // Index into `full` → offset.
    int toOffset(int index) const;
    // A range of this layer (UTF-16 units) → the application's start and end offsets.
    std::pair<int, int> offsetsOf(const AXRange &range) const
    {
        return {toOffset(int(range.location)), toOffset(int(range.location + range.length))};
    }
};

// The selection of the element last read: while its offsets stay, its range and text are not
// read again. A text change of the element (an event), or a write, forgets it. Main thread only.
class Selections {
public:
    struct Memo {
        Acc acc;
        int start = 0, end = 0; // as the application counts
        AXRange range;          // UTF-16 units; characters for an over-long selection
        QString text;           // of an over-long selection, only its start
        bool overLong = false;
        // The text around it, read with it (none of an over-long one): from offset aroundFrom,
        // up to `neighbourhood` offsets before it, and after it as many where the toolkit cuts
        // a piece at the text's end (ToolkitQuirks::textEndCutsPieces; aroundToEnd: the text
        // ends within). Where its lines begin and what its edges touch are found there without
        // asking again.
        QString around;
        int aroundFrom = 0;
        bool aroundAfter = false; // it holds what follows the selection
        bool aroundToEnd = false;
        bool utf16 = false; // offsets count UTF-16 units (else code points)
        static constexpr int neighbourhood = 256;

        // The index in `around` of an offset; -1 where `around` does not reach it.
        qsizetype indexAt(int offset) const;
    };

    // The selection of `a` (the caret as an empty one): its offsets are read on every call;
    // the text only where they moved, and only between the old and the new place. Of a
    // selection over ax::selectionLengthBound user-perceived characters only enough is read to
    // show that (a megabyte takes a toolkit seconds to hand over): its text is its first part,
    // and its range counts characters from offsets, without the text before it. Where the
    // toolkit counts UTF-16 units (ToolkitQuirks::offsetsCountUtf16) no text before a selection
    // is read; elsewhere the first selection of an element reads it once, a piece at a time.
    AXError read(AtspiAccessible *a, AtspiText *t, AXRange *range, QString *text, const ToolkitQuirks &quirks);
    // The application's own offsets of `range` when it is the selection just read of `a`.
    std::optional<std::pair<int, int>> offsetsOf(AtspiAccessible *a, const AXRange &range) const;
    void forget(AtspiAccessible *a);
    void clear() { m_memo = {}; }
    // The selection just read of `a`; null when that was another element's.
    const Memo *memoOf(AtspiAccessible *a) const { return m_memo.acc.get() == a ? &m_memo : nullptr; }

private:
    Memo m_memo;
};

// The text of `range` (UTF-16 units), cut where the text ends. A range that ends where the
// selection just read begins, or begins where it ends (its neighbours, as a check of its edges
// asks), is read from the selection's own offsets: no more than it holds is handed over.
AXError stringForRange(AtspiText *t, const Selections::Memo *selection, const AXRange &range, QString *text);

// Writes into an element's text; where they change it, the caller made sure it is editable.
AXError setSelectedRange(AtspiText *t, const AXRange &range);
AXError replaceContents(AtspiEditableText *e, const QString &text);
// Replaces the selection (or inserts at the caret) and puts the caret after the new text.
AXError replaceSelection(AtspiText *t, AtspiEditableText *e, const QString &text, const ToolkitQuirks &quirks);

} // namespace qw::atspi
