#pragma once

#include "AtspiText.h"
#include "AtspiTree.h"
#include "platform/origins/WindowOrigins.h"

#include <QRect>
#include <QRectF>

#include <chrono>
#include <functional>

namespace qw::atspi {

// Where elements and text ranges are on screen: the toolkit's extents, moved where its quirks
// say they are off, in the layer's accessibility coordinates. Main thread only.
class Geometry {
public:
    Geometry(Applications &applications, Elements &elements, Tree &tree)
        : m_applications(applications), m_elements(elements), m_tree(tree)
    {}

    // The frames of a process's top-level windows on screen (device pixels).
    void setWindowFrames(std::function<QList<QRect>(qint64)> frames) { m_windowFrames = std::move(frames); }
    // Whether a process is a native Wayland client, and where the compositor says its window is.
    void setNativeWindows(std::function<NativeWindow(qint64)> windows) { m_nativeWindows = std::move(windows); }

    // An element's extents as its toolkit reports them in screen coordinates (device pixels).
    static std::optional<QRect> screenExtents(AtspiAccessible *a);
    // A rectangle the element's toolkit reported (relative to its window where windowRelative)
    // in accessibility coordinates, where it is drawn. A native Wayland client reports relative
    // to its window whatever is asked: none where the compositor does not say where that is, or
    // its toolkit's origin is not known (nothing is placed at a guess).
    // `deviceUnits`: the rectangle is in device pixels whatever the toolkit's scale.
    std::optional<QRectF> toAccessibility(AtspiAccessible *a, const QRect &device, bool windowRelative = false,
                                          bool deviceUnits = false);
    // The rectangle of a range of the element's text; `known` are its offsets when the range is
    // the selection just read (`selection`, its memo): then only the text around its first line
    // is read, where the text read with it does not tell, never the whole text. `textChanges` counts the text changes
    // heard: where the range's place took more than one question to measure (its characters have no height, as
    // KTextEditor's), it is measured again only where the range's own extents moved or its text may have changed.
    // cannotComplete: the toolkit has not got its bounds yet.
    AXError boundsForRange(AtspiAccessible *a, AtspiText *t, const AXRange &range,
                           std::optional<std::pair<int, int>> known, const Selections::Memo *selection,
                           quint64 textChanges, QRectF *bounds);
    // Text may have changed unheard: no measurement is taken as it stands.
    void forgetMeasured() { m_measured = {}; }
    void forget(AtspiAccessible *a)
    {
        if (m_measured.acc.get() == a)
            forgetMeasured();
    }

    // Where the lines around a range begin, as offsets: its first line (-1: not known), the
    // next one and the one before (-1: none), and the line breaks inside the range.
    struct Lines {
        int start = -1;
        int next = -1;
        int previous = -1;
        int breaks = 0;
    };
    // Where the element's toolkit keeps its text's bounds only once asked
    // (ToolkitQuirks::boundsKeptOnceAsked) and has not been asked yet, asks for its first
    // character's: a selection made there later finds them kept.
    void askTextBounds(AtspiAccessible *a);

private:
    bool stillFetching(AtspiAccessible *a, AtspiText *t, const AXRange &range,
                       std::optional<std::pair<int, int>> known);
    // How long a toolkit that had no bounds at its first answer is taken to be fetching them: its
    // content processes send them within milliseconds, a loaded machine's within a second.
    static constexpr std::chrono::milliseconds boundsKeptWithin{1000};
    QPoint windowOffset(AtspiAccessible *a, double scale);
    double toolkitScale(AtspiAccessible *a);
    QPoint rootPaneOffset(AtspiAccessible *a);
    using LinesOf = std::function<const Lines &()>;
    static std::optional<QRect> ownExtents(AtspiText *t, int start, int end, int endShortening);
    static std::optional<QRect> rangeExtents(AtspiText *t, int start, int end, const std::optional<QRect> &own,
                                             const LinesOf &lines, bool *windowRelative);
    static int lineHeight(AtspiText *t, int start, int end, const QRect &first, const QRect &last, const Lines &lines,
                          bool *windowRelative);
    int borderShift(AtspiAccessible *a, AtspiText *t, int lineStart);
    static double pixelRatio();

    Applications &m_applications;
    Elements &m_elements;
    Tree &m_tree;
    std::function<QList<QRect>(qint64)> m_windowFrames;
    // The last range measured from its characters: while its own extents and the text stand, so
    // does its place.
    struct Measured {
        Acc acc;
        int start = 0, end = 0;
        quint64 textChanges = 0;
        std::optional<QRect> raw;
        QRect box;
        bool windowRelative = false;
    } m_measured;
    std::function<NativeWindow(qint64)> m_nativeWindows;
};

} // namespace qw::atspi
