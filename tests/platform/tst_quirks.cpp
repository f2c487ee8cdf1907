// What each application's toolkit departs from, resolved from what it says of itself, without a
// desktop. The rows are the applications as the test desktop's accessibility bus names them.
#include "platform/ax/ToolkitQuirks.h"
#include "platform/fake/FakeAXBackend.h"

#include <QTest>

using namespace qw;

Q_DECLARE_METATYPE(qw::ToolkitQuirks)

namespace {
using Q = ToolkitQuirks;

Q quirks(Q::LengthUnit unit, Q::ExtentsOrigin origin = Q::ExtentsOrigin::screen)
{
    Q q;
    q.insertLength = unit;
    q.extentsOrigin = origin;
    return q;
}

Q with(Q q, bool Q::*field, bool on)
{
    q.*field = on;
    return q;
}

// Where a native Wayland client's window-relative extents count from, as measured against the
// highlight on screen under GNOME Shell 43 and KWin 5.27 (the same rule in both).
Q placedFrom(Q q, Q::WindowRect rect)
{
    q.nativeOrigin = {rect, {}};
    return q;
}
} // namespace

class QuirksTest : public QObject {
    Q_OBJECT
private slots:
    void resolve_data();
    void resolve();
    void recountedSelection_data();
    void recountedSelection();
    void fakeBackendResolvesPerApplication();
};

void QuirksTest::resolve_data()
{
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("application");
    QTest::addColumn<Q>("expected");
    // Where a paste over the selection is one undo step and the accessible replacement two.
    const auto pasteForOneUndo = [](Q q) {
        return with(with(q, &Q::pasteUndoesAsOne, true), &Q::accessibleReplaceUndoesAsOne, false);
    };
    const Q gtk = placedFrom(pasteForOneUndo(quirks(Q::LengthUnit::utf8Bytes)), Q::WindowRect::buffer);
    const Q qt =
        placedFrom(pasteForOneUndo(with(with(quirks(Q::LengthUnit::utf16Units), &Q::rangeExtentsIncludeEnd, true),
                                        &Q::offsetsCountUtf16, true)),
                   Q::WindowRect::contentInFrame);
    const Q web = with(with(with(quirks(Q::LengthUnit::utf8Bytes), &Q::rendersWebContent, true), &Q::pasteFirst, true),
                       &Q::textExtentsInDevicePixels, true);
    const Q chromium = with(web, &Q::selectionOffsetsRecounted, true);
    // Pasted over as Qt's own text edits are (its view has no editable text).
    Q ktextEditor = with(with(with(with(qt, &Q::announcesSelections, false), &Q::caretAnnouncesSelections, true),
                              &Q::charactersShiftedByBorder, true),
                         &Q::announcesViewMoves, false);
    ktextEditor.textEndCutsPieces = true;

    QTest::newRow("mousepad (GTK 3)") << "gtk"
                                      << "3.24.38"
                                      << "mousepad" << gtk;
    QTest::newRow("gedit (GTK 3)") << "gtk"
                                   << "3.24.38"
                                   << "gedit" << gtk;
    QTest::newRow("gnome-text-editor (GTK 4)")
        << "GTK"
        << "4.8.3"
        << "gnome-text-editor"
        << placedFrom(pasteForOneUndo(quirks(Q::LengthUnit::utf8Bytes, Q::ExtentsOrigin::window)),
                      Q::WindowRect::frame);
    QTest::newRow("LibreOffice (GTK 3 plug-in)")
        << "gtk"
        << "3.24.38"
        << "soffice" << with(with(gtk, &Q::rootPaneOffset, true), &Q::wholeTextWriteUndoesAsOne, true);
    QTest::newRow("FeatherPad (Qt 5)") << "Qt"
                                       << "5.15.8"
                                       << "FeatherPad" << qt;
    QTest::newRow("Qt fixture (Qt 6)") << "Qt"
                                       << "6.4.2"
                                       << "qw-text-fixture" << qt;
    QTest::newRow("KWrite (KTextEditor)") << "Qt"
                                          << "5.15.8"
                                          << "kwrite" << ktextEditor;
    QTest::newRow("Kate (KTextEditor)") << "Qt"
                                        << "5.15.8"
                                        << "Kate" << ktextEditor;
    QTest::newRow("Firefox (Gecko)") << "Gecko"
                                     << "115.6.0"
                                     << "Firefox"
                                     << with(with(web, &Q::announcesRestoredSelection, false), &Q::boundsKeptOnceAsked,
                                             true);
    QTest::newRow("Chromium") << "Chromium"
                              << "120.0"
                              << "Chromium" << chromium;
    QTest::newRow("Electron application") << "Chromium"
                                          << "118.0"
                                          << "Slack" << chromium;
    // Names that only look alike: the office name with another toolkit, a GTK 4 office, a
    // version that merely contains "4.".
    QTest::newRow("office name, Qt toolkit") << "Qt"
                                             << "5.15.8"
                                             << "soffice" << qt;
    QTest::newRow("GTK 3 with 4 in its version") << "gtk"
                                                 << "3.24.4"
                                                 << "mousepad" << gtk;
    QTest::newRow("KTextEditor name, GTK toolkit") << "gtk"
                                                   << "3.24.38"
                                                   << "kwrite" << gtk;
    // GTK 2 was never measured under Wayland (it has no Wayland back end): nothing placed.
    QTest::newRow("GTK 2") << "gtk"
                           << "2.24.33"
                           << "gimp" << pasteForOneUndo(quirks(Q::LengthUnit::utf8Bytes));
    QTest::newRow("unknown toolkit") << ""
                                     << ""
                                     << "" << Q{};
    QTest::newRow("spaces around the names") << " Qt "
                                             << " 5.15.8 "
                                             << " kwrite " << ktextEditor;
}

void QuirksTest::resolve()
{
    QFETCH(QString, toolkit);
    QFETCH(QString, version);
    QFETCH(QString, application);
    QFETCH(Q, expected);
    const Q got = Q::resolve(toolkit, version, application);
    QCOMPARE(got.insertLength, expected.insertLength);
    QCOMPARE(got.extentsOrigin, expected.extentsOrigin);
    QCOMPARE(got.nativeOrigin.rect, expected.nativeOrigin.rect);
    QCOMPARE(got.nativeOrigin.offset, expected.nativeOrigin.offset);
    QCOMPARE(got.rootPaneOffset, expected.rootPaneOffset);
    QCOMPARE(got.announcesSelections, expected.announcesSelections);
    QCOMPARE(got.caretAnnouncesSelections, expected.caretAnnouncesSelections);
    QCOMPARE(got.rendersWebContent, expected.rendersWebContent);
    QCOMPARE(got.pasteFirst, expected.pasteFirst);
    QCOMPARE(got.pasteUndoesAsOne, expected.pasteUndoesAsOne);
    QCOMPARE(got.accessibleReplaceUndoesAsOne, expected.accessibleReplaceUndoesAsOne);
    QCOMPARE(got.wholeTextWriteUndoesAsOne, expected.wholeTextWriteUndoesAsOne);
    QCOMPARE(got.charactersShiftedByBorder, expected.charactersShiftedByBorder);
    QCOMPARE(got.rangeExtentsIncludeEnd, expected.rangeExtentsIncludeEnd);
    QCOMPARE(got.selectionOffsetsRecounted, expected.selectionOffsetsRecounted);
    QCOMPARE(got.announcesRestoredSelection, expected.announcesRestoredSelection);
    QCOMPARE(got.silenceIsTrusted(), expected.silenceIsTrusted());
    QVERIFY(got == expected); // and no field the table above forgot
}

// Selections as Chromium 156 gave them over the bus, made by Shift+Right from each place of its
// textarea "a😀b😀😀c d" (characters: a 0, 😀 1, b 2, 😀 3, 😀 4, c 5) and of a second line
// after three emoji; its caret, counted right, at the selection's end.
void QuirksTest::recountedSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start"); // as given
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("trueStart"); // -1: cannot be told
    QTest::addColumn<int>("trueEnd");
    const QString row = QStringLiteral("a\U0001F600b\U0001F600\U0001F600c d");
    const QString lines = QStringLiteral("a\U0001F600 brave ok\nx\U0001F600\U0001F600 two");
    QTest::newRow("before any emoji") << row << 0 << 1 << 1 << 0 << 1;
    QTest::newRow("the emoji after b") << row << 2 << 3 << 4 << 3 << 4;
    QTest::newRow("from the second emoji to the end") << row << 2 << 5 << 8 << 3 << 8;
    QTest::newRow("from the third emoji to the end") << row << 3 << 5 << 8 << 4 << 8;
    QTest::newRow("word after one emoji") << lines << 2 << 7 << 8 << 3 << 8;
    QTest::newRow("word after three emoji") << lines << 14 << 16 << 19 << 16 << 19;
    QTest::newRow("caret at the start, selected backwards") << lines << 2 << 7 << 3 << 3 << 8;
    // Given right (a toolkit that mended it): the caret proves the ends as they are.
    QTest::newRow("given right") << lines << 3 << 8 << 8 << 3 << 8;
    QTest::newRow("given right, caret at the start") << lines << 16 << 19 << 16 << 16 << 19;
    // The caret at neither end, as given or put right: nothing is read.
    QTest::newRow("caret elsewhere") << lines << 2 << 7 << 11 << -1 << -1;
    QTest::newRow("beyond the text") << row << 2 << 40 << 3 << 3 << 11;
    QTest::newRow("ends reversed") << row << 5 << 2 << 8 << -1 << -1;
}

void QuirksTest::recountedSelection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, caret);
    QFETCH(int, trueStart);
    QFETCH(int, trueEnd);
    const auto got = Q::recountedSelection(text, start, end, caret);
    if (trueStart < 0) {
        QVERIFY(!got);
        return;
    }
    QVERIFY(got);
    QCOMPARE(got->first, trueStart);
    QCOMPARE(got->second, trueEnd);
}

// The layer's callers ask for an element's quirks: they are its application's.
void QuirksTest::fakeBackendResolvesPerApplication()
{
    FakeAXBackend backend;
    auto kwrite = backend.addApplication(7, QStringLiteral("kwrite"));
    kwrite->set(ax::Toolkit, QStringLiteral("Qt")).set(ax::ToolkitVersion, QStringLiteral("5.15.8"));
    auto view = kwrite->add(QStringLiteral("window"), ax::RoleWindow)->add(QStringLiteral("view"), ax::RoleTextArea);
    auto other = backend.addApplication(8, QStringLiteral("mousepad"));
    other->set(ax::Toolkit, QStringLiteral("gtk")).set(ax::ToolkitVersion, QStringLiteral("3.24.38"));

    QVERIFY(!ax::toolkitQuirks(backend.reference(view)).announcesSelections);
    QCOMPARE(ax::toolkitQuirks(backend.reference(view)).insertLength, Q::LengthUnit::utf16Units);
    QVERIFY(ax::toolkitQuirks(backend.reference(other)).announcesSelections);
    QVERIFY(ax::toolkitQuirks(AXElement{}) == Q{});
}

QTEST_GUILESS_MAIN(QuirksTest)
#include "tst_quirks.moc"
