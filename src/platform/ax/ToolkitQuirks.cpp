/*
 * Works out an application's departures by running through a constant table and letting every
 * matching row write its fields into a default-built ToolkitQuirks. Rows add up, and a later one
 * overwrites what an earlier one set, so the table goes from a whole toolkit to its versions and
 * applications. A separate function mends selection offsets from the text and the caret. Nothing
 * is kept between calls.
 */
#include "ToolkitQuirks.h"

#include <QStringList>

namespace qw {

namespace {

using Q = ToolkitQuirks;

// One row per departure: every row whose toolkit, version and application match applies, in
// order. Empty columns match anything.
struct Row {
    // Compared whole, not as a prefix; an unused column must be "", not null, since matching reads
    // its first character.
    const char *toolkit;
    const char *versionPrefix;
    QStringList applications;
    void (*apply)(ToolkitQuirks &);
};

const QStringList officeApplications{QStringLiteral("soffice"), QStringLiteral("libreoffice")};
// Applications whose text views are KTextEditor's.
const QStringList ktextEditorApplications{QStringLiteral("kwrite"), QStringLiteral("kate"), QStringLiteral("kdevelop"),
                                          QStringLiteral("kile")};

// GTK with a version starting "3." and the application "soffice" takes three rows: GTK's undo
// fields, the buffer origin, then the office fields.
const Row rows[] = {
    {"Qt",
     "",
     {},
     [](Q &q) {
         q.insertLength = Q::LengthUnit::utf16Units;
         q.offsetsCountUtf16 = true;
         q.rangeExtentsIncludeEnd = true;
         q.pasteUndoesAsOne = true;
         q.accessibleReplaceUndoesAsOne = false;
         q.nativeOrigin = {Q::WindowRect::contentInFrame, {}};
     }},
    {"GTK",
     "",
     {},
     [](Q &q) {
         q.pasteUndoesAsOne = true;
         q.accessibleReplaceUndoesAsOne = false;
     }},
    {"GTK",
     "3.",
     {},
     [](Q &q) {
         q.nativeOrigin = {Q::WindowRect::buffer, {}};
     }},
    {"GTK",
     "4.",
     {},
     [](Q &q) {
         q.extentsOrigin = Q::ExtentsOrigin::window;
         q.nativeOrigin = {Q::WindowRect::frame, {}};
     }},
    {"GTK", "3.", officeApplications,
     [](Q &q) {
         q.rootPaneOffset = true;
         q.wholeTextWriteUndoesAsOne = true;
     }},
    {"Qt", "", ktextEditorApplications,
     [](Q &q) {
         q.announcesSelections = false;
         q.announcesViewMoves = false;
         q.textEndCutsPieces = true;
         q.caretAnnouncesSelections = true;
         q.charactersShiftedByBorder = true;
         // Its view offers no editable text (only reading): the paste is its one write, one
         // undo step, as in Qt's own text edits.
     }},
    {"Gecko",
     "",
     {},
     [](Q &q) {
         q.rendersWebContent = q.pasteFirst = q.textExtentsInDevicePixels = true;
         q.announcesRestoredSelection = false;
         q.boundsKeptOnceAsked = true;
     }},
    {"Chromium",
     "",
     {},
     [](Q &q) {
         q.rendersWebContent = q.pasteFirst = q.textExtentsInDevicePixels = true;
         q.selectionOffsetsRecounted = true;
     }},
};

bool matches(const Row &row, const QString &toolkit, const QString &version, const QString &application)
{
    if (*row.toolkit && toolkit.compare(QLatin1String(row.toolkit), Qt::CaseInsensitive) != 0)
        return false;
    if (*row.versionPrefix && !version.startsWith(QLatin1String(row.versionPrefix)))
        return false;
    // Names match as whole list entries, so "kate" does not match a longer name containing it.
    return row.applications.isEmpty() || row.applications.contains(application, Qt::CaseInsensitive);
}

} // namespace

// Example: one emoji followed by "abc", given as [1, 3), becomes [2, 4), because the emoji takes
// two units. A caret at 2 or 4 confirms that, one at 1 or 3 keeps [1, 3), and one at 0 leaves it
// unset.
std::optional<std::pair<int, int>> ToolkitQuirks::recountedSelection(const QString &text, int start, int end, int caret)
{
    if (start < 0 || end < start)
        return std::nullopt;
    // The UTF-16 length of the first n characters (code points) of the text.
    const auto unitsOf = [&](int n) {
        qsizetype i = 0;
        // A lone surrogate counts as one unit, and a count past the end of the text stops at its
        // size.
        for (int c = 0; c < n && i < text.size(); ++c)
            i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        return int(i);
    };
    const int from = unitsOf(start), to = unitsOf(end);
    if (from == start && to == end)
        return std::pair{start, end}; // nothing outside the BMP before its ends
    // Tested before the ends as given, so a caret that fits both readings picks the mended one.
    if (caret == from || caret == to)
        return std::pair{from, to};
    if (caret == start || caret == end)
        return std::pair{start, end};
    return std::nullopt;
}

ToolkitQuirks ToolkitQuirks::resolve(const QString &toolkitName, const QString &toolkitVersion,
                                     const QString &applicationName)
{
    ToolkitQuirks quirks;
    // No stop at the first match; with no match the defaults stand.
    for (const Row &row : rows)
        if (matches(row, toolkitName.trimmed(), toolkitVersion.trimmed(), applicationName.trimmed()))
            row.apply(quirks);
    return quirks;
}

} // namespace qw
