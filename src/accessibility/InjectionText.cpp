/*
 * Works out what a field should read after a replacement, and judges from the value read back what
 * happened. targetFor records the value before the write, the places where the selection may be
 * and the text expected for each; outcomeOf, landedWithSwappedSpaces and misplacedPaste compare a
 * later value with that record. Comparisons leave out the characters isArtefact picks, and
 * visibleOf keeps offsets so that a position in the reduced text leads back to the real one.
 */
#include "InjectionText.h"
#include "TextInjectionService.h"

#include <QTextBoundaryFinder>

namespace qw {

namespace injection {

// The two members stay the same length: offsets[k] is where text[k] stood in the input. For "a",
// an artefact and "b" the result is "ab" with offsets 0 and 2.
Visible visibleOf(const QString &text)
{
    Visible v;
    v.text.reserve(text.size());
    v.offsets.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isArtefact(c))
            continue;
        v.text.append(c == QChar(0x00A0) ? QChar(u' ') : c);
        v.offsets.append(i);
    }
    return v;
}

std::optional<QString> readValue(const AXElement &element, AXError *status)
{
    AXValue v;
    const AXError read = ax::copyAttribute(element, ax::Value, &v);
    const QString *s = read == AXError::success ? valueAs<QString>(v) : nullptr;
    // Tells a failed read, which keeps its own error, from one that succeeded without giving a
    // string, reported as noValue.
    if (status)
        *status = read != AXError::success ? read : s ? AXError::success : AXError::noValue;
    return s ? std::optional<QString>(*s) : std::nullopt;
}

} // namespace injection

using injection::Visible;
using injection::visibleOf;

DefaultTextInjectionService::Target DefaultTextInjectionService::targetFor(const std::optional<QString> &value,
                                                                           std::optional<AXRange> range,
                                                                           const QString &selection,
                                                                           const QString &text)
{
    Target target;
    target.before = value;
    // With no value or no selection the target has no places and no expected texts, so the later
    // comparisons cannot find a landing in it.
    if (!value || selection.isEmpty())
        return target;
    target.wholeText = *value == selection;
    // Where the selection is: its range when that holds it, else every place the text occurs.
    QList<qsizetype> at;
    // A range that no longer holds the selection is dropped for a search. For "ab ab" with "ab"
    // replaced by "x", the places are 0 and 3 and the expected texts "x ab" and "ab x". The search
    // steps by one, so overlapping occurrences count too.
    if (range && range->location >= 0 && value->mid(range->location, range->length) == selection)
        at.append(range->location);
    else
        for (qsizetype i = value->indexOf(selection); i >= 0; i = value->indexOf(selection, i + 1))
            at.append(i);
    for (const qsizetype i : at)
        target.expected.append(value->left(i) + text + value->mid(i + selection.size()));
    target.at = at;
    target.selectionLength = selection.size();
    target.inserted = text;
    return target;
}

QString DefaultTextInjectionService::visibleText(const QString &text) { return visibleOf(text).text; }

// Gives the replacement the whitespace the selection had at its ends: for " foo  " and "bar" the
// result is " bar  ". An end of the text that already has whitespace is left alone, and a blank
// text is returned unchanged.
QString DefaultTextInjectionService::withSelectionEdges(const QString &selection, const QString &text)
{
    if (text.trimmed().isEmpty())
        return text;
    qsizetype lead = 0;
    while (lead < selection.size() && selection.at(lead).isSpace())
        ++lead;
    qsizetype trail = 0;
    // Stops where the leading run ended, so a selection of three spaces counts as lead 3 and trail
    // 0, not as both.
    while (trail < selection.size() - lead && selection.at(selection.size() - 1 - trail).isSpace())
        ++trail;
    QString out = text;
    if (lead > 0 && !text.front().isSpace())
        out.prepend(selection.left(lead));
    if (trail > 0 && !text.back().isSpace())
        out.append(selection.right(trail));
    return out;
}

// Takes the inserted text out of the field and looks whether the rest is the old field. With "b"
// of "abc" replaced by "X", both "aXbc" and "acX" give true. So does the proper result "aXc", so
// true alone does not prove a wrong place.
bool DefaultTextInjectionService::misplacedPaste(const QString &before, const Target &target, const QString &now)
{
    const QString seen = visibleText(now);
    const QString text = visibleText(target.inserted);
    // An empty text would be found at every position, and an untouched field would then pass as a
    // paste.
    if (text.isEmpty())
        return false;
    const QString kept = visibleText(before);
    for (const qsizetype at : target.at) {
        const QString withoutSelection = visibleText(before.left(at) + before.mid(at + target.selectionLength));
        // The text once, anywhere; around it the field as before, with or without the selection.
        for (qsizetype i = seen.indexOf(text); i >= 0; i = seen.indexOf(text, i + 1)) {
            const QString rest = seen.left(i) + seen.mid(i + text.size());
            if (rest == withoutSelection || rest == kept)
                return true;
        }
    }
    return false;
}

// Both ends must fall between graphemes: in a text that is one surrogate pair, a range from 0 of
// length 2 passes, while one starting at 1 is refused.
bool DefaultTextInjectionService::onCharacterBoundaries(const QString &text, AXRange range)
{
    if (range.location < 0 || range.length < 0 || range.location + range.length > text.size())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (const qsizetype at : {qsizetype(range.location), qsizetype(range.location + range.length)}) {
        finder.setPosition(at);
        if (!finder.isAtBoundary())
            return false;
    }
    return true;
}

// Finds what now stands between the unchanged head and tail. For "abcd" with location 1 and length
// 2, and "aXYZd" now, the head is "a" and the tail "d", giving location 1 and length 3.
std::optional<AXRange> DefaultTextInjectionService::replacedRange(const QString &before, qsizetype location,
                                                                  qsizetype length, const QString &now)
{
    if (location < 0 || location + length > before.size())
        return std::nullopt;
    const QString head = visibleText(before.left(location));
    const QString tail = visibleText(before.mid(location + length));
    const Visible v = visibleOf(now);
    // The size test keeps head and tail from sharing characters: with "a" on both sides, a field
    // reading just "a" would otherwise match both.
    if (v.text.size() < head.size() + tail.size() || !v.text.startsWith(head) || !v.text.endsWith(tail))
        return std::nullopt;
    // Artefacts between the parts kept and the new text go with the new text.
    const qsizetype start = head.isEmpty() ? 0 : v.offsets.at(head.size() - 1) + 1;
    const qsizetype end = tail.isEmpty() ? now.size() : v.offsets.at(v.text.size() - tail.size());
    return AXRange{start, end - start};
}

namespace {

// The text without the browsers' invisible characters, no-break spaces kept; offsets as in
// visibleOf.
Visible withoutArtefacts(const QString &text)
{
    Visible v;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!injection::isArtefact(text.at(i))) {
            v.text.append(text.at(i));
            v.offsets.append(i);
        }
    return v;
}

// Whether `seen` reads as `kept` (no artefacts in either), a no-break space where `kept` has a
// space noted in `swapped` (offsets into the text read), anything else a difference.
bool keptAsItWas(const Visible &seen, qsizetype from, const QString &kept, QList<qsizetype> *swapped)
{
    // The caller makes sure that from + kept.size() lies within the text. The exchange is accepted
    // one way: a plain space where a no-break one was kept is a difference.
    for (qsizetype k = 0; k < kept.size(); ++k) {
        const QChar c = seen.text.at(from + k);
        if (c == kept.at(k))
            continue;
        if (c != QChar(0x00A0) || kept.at(k) != QLatin1Char(' '))
            return false;
        swapped->append(seen.offsets.at(from + k));
    }
    return true;
}

} // namespace

// No value means the text did not land at any place; an empty list means it landed with its
// surroundings intact. With "b" of "a b" replaced by "X", a field reading "a", U+00A0, "X" gives
// the list {1}.
std::optional<QList<qsizetype>> DefaultTextInjectionService::landedWithSwappedSpaces(const QString &now,
                                                                                     const Target &target)
{
    if (!target.before)
        return std::nullopt;
    const Visible seen = withoutArtefacts(now);
    const QString inserted = visibleText(target.inserted);
    std::optional<QList<qsizetype>> best;
    for (const qsizetype at : target.at) {
        const QString head = withoutArtefacts(target.before->left(at)).text;
        const QString tail = withoutArtefacts(target.before->mid(at + target.selectionLength)).text;
        if (seen.text.size() < head.size() + tail.size())
            continue;
        const qsizetype middle = seen.text.size() - head.size() - tail.size();
        // The suggestion itself as a person reads it: a space typed in it may come as U+00A0.
        if (visibleText(seen.text.mid(head.size(), middle)) != inserted)
            continue;
        QList<qsizetype> swapped;
        // Several places may fit when the selection occurs more than once; the one with the fewest
        // swapped spaces is kept, and the earlier one on a tie.
        if (keptAsItWas(seen, 0, head, &swapped) && keptAsItWas(seen, head.size() + middle, tail, &swapped) &&
            (!best || swapped.size() < best->size()))
            best = swapped;
    }
    return best;
}

// Outside the suggestion the field must read exactly as before (its invisible characters
// aside): a space the browser turned into a no-break one there is a change.
DefaultTextInjectionService::Outcome DefaultTextInjectionService::outcomeOf(const std::optional<QString> &now,
                                                                            const Target &target)
{
    if (!now || !target.before)
        return Outcome::unanswered; // nothing proves the write either way
    // Tested before the comparison with the old value, so a replacement equal to the selection
    // counts as landed, not as unchanged.
    if (const auto swapped = landedWithSwappedSpaces(*now, target); swapped && swapped->isEmpty())
        return Outcome::landed;
    return visibleText(*now) == visibleText(*target.before) ? Outcome::unchanged : Outcome::changedOtherwise;
}

} // namespace qw
