#include "ToolkitQuirks.h"

#include <QStringList>

namespace qw {

namespace {

using Q = ToolkitQuirks;

// One row per departure: every row whose toolkit, version and application match applies, in
// order. Empty columns match anything.
struct Row {
    const char *toolkit;
    const char *versionPrefix;
    QStringList applications;
    void (*apply)(ToolkitQuirks &);
};

const QStringList officeApplications{QStringLiteral("soffice"), QStringLiteral("libreoffice")};
// Applications whose text views are KTextEditor's.
const QStringList ktextEditorApplications{QStringLiteral("kwrite"), QStringLiteral("kate"), QStringLiteral("kdevelop"),
                                          QStringLiteral("kile")};

const Row rows[] = {
    {"Qt",
     "",
     {},
     [](Q &q) {
         q.insertLength = Q::LengthUnit::utf16Units;
         q.rangeExtentsIncludeEnd = true;
         q.pasteUndoesAsOne = true;
     }},
    {"GTK", "", {}, [](Q &q) { q.pasteUndoesAsOne = true; }},
    {"GTK", "4.", {}, [](Q &q) { q.extentsOrigin = Q::ExtentsOrigin::window; }},
    {"GTK", "3.", officeApplications, [](Q &q) { q.rootPaneOffset = true; }},
    {"Qt", "", ktextEditorApplications,
     [](Q &q) {
         q.announcesSelections = false;
         q.charactersShiftedByBorder = true;
         q.pasteUndoesAsOne = false; // its accessible replacement is one undo step already
     }},
    {"Gecko", "", {}, [](Q &q) { q.rendersWebContent = q.pasteFirst = true; }},
    {"Chromium", "", {}, [](Q &q) { q.rendersWebContent = q.pasteFirst = true; }},
};

bool matches(const Row &row, const QString &toolkit, const QString &version, const QString &application)
{
    if (*row.toolkit && toolkit.compare(QLatin1String(row.toolkit), Qt::CaseInsensitive) != 0)
        return false;
    if (*row.versionPrefix && !version.startsWith(QLatin1String(row.versionPrefix)))
        return false;
    return row.applications.isEmpty() || row.applications.contains(application, Qt::CaseInsensitive);
}

} // namespace

ToolkitQuirks ToolkitQuirks::resolve(const QString &toolkitName, const QString &toolkitVersion,
                                     const QString &applicationName)
{
    ToolkitQuirks quirks;
    for (const Row &row : rows)
        if (matches(row, toolkitName.trimmed(), toolkitVersion.trimmed(), applicationName.trimmed()))
            row.apply(quirks);
    return quirks;
}

} // namespace qw
