#include "AtspiText.h"

#include "core/Helpers.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace qw::atspi {

namespace {
bool hasSurrogates(const QString &s)
{
    return std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.isSurrogate(); });
}

bool isPairAt(const QString &s, int i)
{
    return s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
}

AXError failure(const GErr &err) { return err ? statusOf(err) : AXError::cannotComplete; }

// The text from `start` on, read a piece at a time until it is over the bound or `end` is
// reached (*whole then: all of it was read).
QString leadingText(AtspiText *t, int start, int end, GErr &err, bool *whole)
{
    constexpr int piece = int(ax::selectionLengthBound) + 1;
    QString text;
    int from = start;
    while (from < end && !exceedsGraphemes(text, ax::selectionLengthBound)) {
        const int to = end - from > piece ? from + piece : end;
        text += textRange(t, from, to, err);
        if (err)
            return {};
        from = to;
    }
    *whole = from >= end;
    return text;
}
// The UTF-16 length of the text between two offsets, read a piece at a time: a long stretch
// is never held whole.
qint64 utf16Length(AtspiText *t, int from, int to, GErr &err)
{
    constexpr int piece = 1 << 16;
    qint64 units = 0;
    for (int at = from; at < to && !err; at += piece) {
        const int end = std::min(to, at + piece);
        const qsizetype got = textRange(t, at, end, err).size();
        // Fewer units than characters is no answer (libatspi gives an empty text on a timeout),
        // as is a read past the entry's time: nothing is counted from it.
        if (!err && (got < end - at || EntryDeadline::passed()))
            g_set_error_literal(err.out(), g_quark_from_static_string("qw-atspi"), 0, "the text did not come");
        units += got;
    }
    return units;
}
// The ends of a selection its toolkit recounted, put right where its caret proves them.
bool recount(AtspiText *t, int *start, int *end, GErr &err)
{
    const QString leading = textRange(t, 0, *end, err);
    const int caret = err ? 0 : atspi_text_get_caret_offset(t, err.out());
    if (err)
        return false;
    const auto ends = ToolkitQuirks::recountedSelection(leading, *start, *end, caret);
    if (!ends)
        return false;
    std::tie(*start, *end) = *ends;
    return true;
}
} // namespace

QString fullText(AtspiText *t, GErr &err)
{
    GStr s(atspi_text_get_text(t, 0, -1, err.out()));
    return s.toQString();
}

QString textRange(AtspiText *t, int from, int to, GErr &err)
{
    if (to <= from)
        return {};
    GStr s(atspi_text_get_text(t, from, to, err.out()));
    return s.toQString();
}

bool selection(AtspiText *t, int *start, int *end, GErr &err, bool recounted)
{
    const int n = atspi_text_get_n_selections(t, err.out());
    if (err)
        return false;
    if (n > 0) {
        GFreeBox<AtspiRange> r(atspi_text_get_selection(t, 0, err.out()));
        if (err || !r)
            return false;
        *start = std::min(r->start_offset, r->end_offset);
        *end = std::max(r->start_offset, r->end_offset);
        if (!recounted)
            return true;
        if (*end > *start)
            return recount(t, start, end, err);
        // An empty one is also what an end inside a pair gives: the caret says where it is.
    }
    const int caret = atspi_text_get_caret_offset(t, err.out());
    if (err)
        return false;
    *start = *end = std::max(caret, 0);
    return true;
}

std::optional<bool> countsUtf16(const QString &piece, int offsets)
{
    const qsizetype pairs = std::count_if(piece.cbegin(), piece.cend(), [](QChar c) { return c.isHighSurrogate(); });
    if (pairs == 0)
        return std::nullopt;
    if (piece.size() - pairs == offsets)
        return false;
    if (piece.size() == offsets)
        return true;
    return std::nullopt;
}

TextUnits::TextUnits(AtspiText *t, const QString &text) : full(text)
{
    // Without a pair the two counts are one: no walk of the text.
    if (!hasSurrogates(full)) {
        utf16 = true;
        return;
    }
    GErr err;
    const int count = atspi_text_get_character_count(t, err.out());
    if (!err)
        utf16 = count == full.size();
}

int TextUnits::toIndex(int offset) const
{
    if (utf16)
        return std::clamp(offset, 0, int(full.size()));
    int i = 0;
    for (int c = 0; i < full.size() && c < offset; ++c)
        i += isPairAt(full, i) ? 2 : 1;
    return i;
}

int TextUnits::toOffset(int index) const
{
    if (utf16)
        return index;
    int c = 0;
    for (int i = 0; i < index && i < full.size(); ++c)
        i += isPairAt(full, i) ? 2 : 1;
    return c;
}

AXError Selections::read(AtspiAccessible *a, AtspiText *t, AXRange *range, QString *text, const ToolkitQuirks &quirks)
{
    GErr err;
    int start = 0, end = 0;
    if (!selection(t, &start, &end, err, quirks.selectionOffsetsRecounted))
        return failure(err);
    const bool same = m_memo.acc.get() == a;
    if (!same || m_memo.start != start || m_memo.end != end) {
        bool whole = true;
        QString selected;
        if (end - start > ax::selectionLengthBound)
            selected = leadingText(t, start, end, err, &whole);
        if (err) {
            m_memo = {};
            return statusOf(err);
        }
        if (!whole) {
            m_memo = Memo{};
            m_memo.acc = Acc::retain(a);
            m_memo.start = start;
            m_memo.end = end;
            m_memo.range = AXRange{start, end - start};
            m_memo.text = selected;
            m_memo.overLong = true;
            *range = m_memo.range;
            *text = m_memo.text;
            return AXError::success;
        }
        // UTF-16 location of the start: the offset itself where the toolkit counts UTF-16 units;
        // else counted from the previous start of this element when there is one, else from the
        // text's start.
        const bool known = same && !m_memo.overLong;
        qint64 location = 0;
        if (quirks.offsetsCountUtf16)
            location = start;
        else if (known && start >= m_memo.start)
            location = m_memo.range.location + utf16Length(t, m_memo.start, start, err);
        else if (known)
            location = m_memo.range.location - utf16Length(t, start, m_memo.start, err);
        else
            location = utf16Length(t, 0, start, err);
        // The selection with its neighbourhood, in one piece.
        Memo memo;
        memo.acc = Acc::retain(a);
        memo.start = start;
        memo.end = end;
        memo.text = selected;
        memo.utf16 = quirks.offsetsCountUtf16;
        if (!err && selected.isNull()) {
            memo.aroundFrom = std::max(0, start - Memo::neighbourhood);
            memo.aroundAfter = quirks.textEndCutsPieces;
            const int aroundTo = end + (memo.aroundAfter ? Memo::neighbourhood : 0);
            memo.around = textRange(t, memo.aroundFrom, aroundTo, err);
            // Which offsets the toolkit counts shows in the piece where it holds a pair.
            if (const auto units = countsUtf16(memo.around, aroundTo - memo.aroundFrom);
                units && !quirks.offsetsCountUtf16)
                memo.utf16 = *units;
            const qsizetype from = memo.indexAt(start), to = memo.indexAt(end);
            if (!err && (from < 0 || to < 0)) // fewer characters than the selection holds: no answer
                g_set_error_literal(err.out(), g_quark_from_static_string("qw-atspi"), 0, "the text did not come");
            if (!err) {
                selected = memo.text = memo.around.mid(from, to - from);
                memo.aroundToEnd = memo.aroundAfter && memo.indexAt(end + Memo::neighbourhood) < 0;
            }
        }
        if (err) {
            m_memo = {};
            return statusOf(err);
        }
        memo.range = AXRange{location, selected.size()};
        m_memo = std::move(memo);
    }
    *range = m_memo.range;
    *text = m_memo.text;
    return AXError::success;
}

qsizetype Selections::Memo::indexAt(int offset) const
{
    const int n = offset - aroundFrom;
    if (n < 0)
        return -1;
    if (utf16)
        return n <= around.size() ? n : -1;
    qsizetype i = 0;
    for (int c = 0; c < n; ++c) {
        if (i >= around.size())
            return -1;
        i += isPairAt(around, i) ? 2 : 1;
    }
    return i;
}

std::optional<std::pair<int, int>> Selections::offsetsOf(AtspiAccessible *a, const AXRange &range) const
{
    if (m_memo.acc.get() != a || m_memo.range != range)
        return std::nullopt;
    return std::pair{m_memo.start, m_memo.end};
}

void Selections::forget(AtspiAccessible *a)
{
    if (m_memo.acc.get() == a)
        m_memo = {};
}

AXError stringForRange(AtspiText *t, const Selections::Memo *selection, const AXRange &range, QString *text)
{
    if (range.location < 0 || range.length < 0)
        return AXError::illegalArgument;
    GErr err;
    const int wanted = int(std::min<qint64>(range.length, std::numeric_limits<int>::max() / 2));
    if (selection && !selection->overLong) {
        // As many offsets as units are wanted: a character is one or two units.
        const qint64 selectionEnd = selection->range.location + selection->range.length;
        // From the text read around it, where that holds as much as is wanted or the text ends there.
        if (const qsizetype from = selection->indexAt(selection->start), to = selection->indexAt(selection->end);
            !selection->around.isEmpty() && from >= 0 && to >= 0) {
            if (range.location + range.length == selection->range.location &&
                (from >= wanted || selection->aroundFrom == 0)) {
                *text = selection->around.left(from).right(wanted);
                return AXError::success;
            }
            if (range.location == selectionEnd && selection->aroundAfter &&
                (selection->around.size() - to >= wanted || selection->aroundToEnd)) {
                *text = selection->around.mid(to, wanted);
                return AXError::success;
            }
        }
        if (range.location + range.length == selection->range.location) {
            const QString before = textRange(t, std::max(0, selection->start - wanted), selection->start, err);
            if (err)
                return statusOf(err);
            *text = before.right(wanted);
            return AXError::success;
        }
        if (range.location == selectionEnd) {
            const int count = atspi_text_get_character_count(t, err.out());
            if (err)
                return statusOf(err);
            const int to = int(std::min<qint64>(count, qint64(selection->end) + wanted));
            const QString after = textRange(t, selection->end, to, err);
            if (err)
                return statusOf(err);
            *text = after.left(wanted);
            return AXError::success;
        }
    }
    const QString full = fullText(t, err);
    if (err)
        return statusOf(err);
    *text = range.location < full.size() ? full.mid(range.location, wanted) : QString();
    return AXError::success;
}

AXError setSelectedRange(AtspiText *t, const AXRange &range)
{
    GErr err;
    const QString full = fullText(t, err);
    if (err)
        return statusOf(err);
    const auto [start, end] = TextUnits(t, full).offsetsOf(range);
    bool ok;
    if (start == end)
        ok = atspi_text_set_caret_offset(t, start, err.out());
    else if (atspi_text_get_n_selections(t, err.out()) > 0) {
        ok = atspi_text_set_selection(t, 0, start, end, err.out());
        // GTK 4 moves no selection it has: it is taken away and the new one added.
        if (!ok && !err && atspi_text_remove_selection(t, 0, err.out()) && !err)
            ok = atspi_text_add_selection(t, start, end, err.out());
    } else
        ok = atspi_text_add_selection(t, start, end, err.out());
    return err ? statusOf(err) : ok ? AXError::success : AXError::cannotComplete;
}

AXError replaceContents(AtspiEditableText *e, const QString &text)
{
    GErr err;
    const bool ok = atspi_editable_text_set_text_contents(e, text.toUtf8().constData(), err.out());
    return err ? statusOf(err) : ok ? AXError::success : AXError::cannotComplete;
}

AXError replaceSelection(AtspiText *t, AtspiEditableText *e, const QString &text, const ToolkitQuirks &quirks)
{
    GErr err;
    int start = 0, end = 0;
    if (!selection(t, &start, &end, err, quirks.selectionOffsetsRecounted))
        return failure(err);
    const QString full = fullText(t, err);
    if (err)
        return statusOf(err);
    const TextUnits units(t, full);
    if (end > start && (!atspi_editable_text_delete_text(e, start, end, err.out()) || err))
        return failure(err);
    const QByteArray utf8 = text.toUtf8();
    const int length =
        quirks.insertLength == ToolkitQuirks::LengthUnit::utf16Units ? int(text.size()) : int(utf8.size());
    if (!atspi_editable_text_insert_text(e, start, utf8.constData(), length, err.out()) || err)
        return failure(err);
    // The caret after the inserted text, counted in the text as it is now.
    GErr caretErr;
    const QString now = fullText(t, caretErr);
    if (!caretErr) {
        const TextUnits after(t, now);
        atspi_text_set_caret_offset(t, after.toOffset(units.toIndex(start) + int(text.size())), caretErr.out());
    }
    return AXError::success;
}

} // namespace qw::atspi
