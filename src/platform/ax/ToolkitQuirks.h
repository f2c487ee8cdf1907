#pragma once

#include <QPoint>
#include <QString>

#include <optional>
#include <utility>

namespace qw {

// How an application's toolkit departs from what the accessibility interfaces promise. Resolved
// once per application from what it reports of itself (its toolkit's name and version, and its
// own name); every check of such a departure reads a field here. A new departure is one field
// and its row in the table of ToolkitQuirks::resolve.
struct ToolkitQuirks {
    // What the length of an inserted text counts: ATK-based toolkits (GTK, LibreOffice, Gecko,
    // Chromium) take bytes of the UTF-8 text, Qt's bridge UTF-16 units.
    enum class LengthUnit { utf8Bytes, utf16Units };
    // Where extents are measured from: GTK 4 on X11 gives them relative to its window whatever
    // coordinate type was asked for.
    enum class ExtentsOrigin { screen, window };

    // In a Wayland session a native client's extents are relative to its own window, whatever
    // coordinate type was asked for: from which of the rectangles the compositor reports for
    // that window they count. `buffer`: its surface, client-side shadows included (GTK 3);
    // `frame`: the window as shown, shadows left out (GTK 4); `contentInFrame`: its top level's
    // content inside the frame, with margins of one width at the sides and the bottom and the
    // rest above (Qt, under its own title bar or the compositor's); `unknown`: not measured,
    // so nothing is placed.
    enum class WindowRect { unknown, buffer, frame, contentInFrame };
    struct NativeOrigin {
        WindowRect rect = WindowRect::unknown;
        QPoint offset; // added to that origin, device pixels
        friend bool operator==(const NativeOrigin &, const NativeOrigin &) = default;
    };

    LengthUnit insertLength = LengthUnit::utf8Bytes;
    ExtentsOrigin extentsOrigin = ExtentsOrigin::screen;
    NativeOrigin nativeOrigin;
    // Chromium converts a selection's offsets from UTF-16 units to characters once too often:
    // each end it gives is the number of characters in as many UTF-16 units as the true end
    // counts characters, so every character outside the BMP before an end pulls it one
    // character early, and an end that falls inside a pair reads as no selection at all. Its
    // caret, its text and the selection it is given are counted right.
    bool selectionOffsetsRecounted = false;
    // LibreOffice's GTK 3 plug-in places its own objects from the top of its X window, leaving
    // out the native menu bar GTK draws there: they are shifted by where GTK's panel that holds
    // them says it is.
    bool rootPaneOffset = false;
    // Every caret and selection move comes with a notice. KTextEditor selects all without one
    // when the caret stays.
    bool announcesSelections = true;
    // Its selection moves come only as caret moves (KTextEditor sends no selection event):
    // where the window system does not tell of selections, its caret moves are listened to
    // while it is in front, also with nothing selected, or a selection it makes would wait for
    // the periodic pass.
    bool caretAnnouncesSelections = false;
    // What moves a held selection's place on the screen comes with a notice: a scroll (its
    // scroll bar's value), a zoom or a relayout (bounds or visible data changed), new text (text
    // changed), a window moved (the window system's). KTextEditor zooms without one.
    bool announcesViewMoves = true;
    // A piece of text asked past the text's end comes cut at the end (elsewhere it may come
    // empty, as Qt's widgets give it): KTextEditor cuts it, and builds its whole document for
    // any piece asked, so what the selection's edges touch is read with it, past its end too.
    bool textEndCutsPieces = false;
    // Text offsets count UTF-16 units, as Qt's bridge counts them, where AT-SPI says characters:
    // a place in the text needs no text before it to be told in this layer's units.
    bool offsetsCountUtf16 = false;
    // Every focus move comes with a focus event. Where one may come without, the focused
    // element is asked for on every pass.
    bool announcesFocus = true;
    // A field the focus comes back to shows the selection it kept with a selection event.
    // Gecko puts it back without one (a textarea tabbed away from and back to).
    bool announcesRestoredSelection = true;
    // Its fields are web content: the focused input is looked for inside the web area.
    bool rendersWebContent = false;
    // A suggestion is pasted before an accessibility write is tried.
    bool pasteFirst = false;
    // Its accessible replacement of a selection is two undo steps (the delete, then the insert)
    // where a paste over the selection is one: a selection is pasted over before that write is
    // tried, so one undo gives the original back.
    bool pasteUndoesAsOne = false;
    // Its accessible replacement of a selection is one undo step. Where it is two (GtkSourceView
    // and GTK 4 record the delete and the insert apart, as Qt's text edits and LibreOffice do;
    // their SetTextContents is two as well, the first an empty field, LibreOffice's apart), that
    // write is not made: the first undo would leave the field without the selection's text.
    // A native Wayland client is the exception: pasted over where the desktop's keys come
    // without asking, else that write is its one way in, two undo steps as on X11.
    bool accessibleReplaceUndoesAsOne = true;
    // Setting the whole text of one of its fields (EditableText's SetTextContents) is one undo
    // step: LibreOffice's paragraphs. Made only where the paragraph has one format throughout,
    // which the write would give the whole of it.
    bool wholeTextWriteUndoesAsOne = false;
    // Qt's bridge measures a range up to and including the character at its end: the range is
    // asked for one character shorter.
    bool rangeExtentsIncludeEnd = false;
    // KTextEditor measures characters from its view with the line-number border in, and so
    // places them that border's width to the right of where they are drawn.
    bool charactersShiftedByBorder = false;
    // Browsers measure their text's ranges and characters in their own device pixels, where
    // their top level's extents (by which a toolkit's scale is told) are in GTK's logical ones:
    // at GDK_SCALE=2 the text is not scaled again.
    bool textExtentsInDevicePixels = false;
    // Gecko keeps its content's bounds only once a client has asked for some: until its content
    // process has sent them (a few milliseconds on), its text and element extents come back
    // empty or -1, and its characters' only for some. Such an answer means "not yet".
    bool boundsKeptOnceAsked = false;

    // The quirks of an application with this toolkit (as AT-SPI names it: "Qt", "gtk", "GTK",
    // "Gecko", "Chromium"), toolkit version and application name. Case does not matter.
    // Its silence proves that nothing moved: no selection, caret or focus moved unannounced.
    bool silenceIsTrusted() const { return announcesSelections && announcesFocus && announcesRestoredSelection; }
    // Under a held selection, with its caret moves heard: its silence proves that the selection
    // and the focus did not move (where its caret alone announces selections, too).
    bool heldSelectionMovesAnnounced() const
    {
        return (announcesSelections || caretAnnouncesSelections) && announcesFocus && announcesRestoredSelection;
    }
    // And also that a held selection's place did not.
    bool heldSilenceIsTrusted() const { return heldSelectionMovesAnnounced() && announcesViewMoves; }

    // The true ends of a selection given as [start, end) by a toolkit with
    // selectionOffsetsRecounted, from `text` (the element's text, at least its first `end`
    // characters) and the caret, which such a toolkit counts right and keeps at one end of its
    // selection. The ends are put right only where the caret stands at one of the ends put
    // right, kept where it stands at one of them as given (the toolkit mended); unset where it
    // proves neither: the selection cannot be told.
    static std::optional<std::pair<int, int>> recountedSelection(const QString &text, int start, int end, int caret);

    static ToolkitQuirks resolve(const QString &toolkitName, const QString &toolkitVersion,
                                 const QString &applicationName);

    friend bool operator==(const ToolkitQuirks &, const ToolkitQuirks &) = default;
};

} // namespace qw
