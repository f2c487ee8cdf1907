#pragma once

#include "AtspiText.h"
#include "AtspiTree.h"
#include "platform/wayland/WindowOrigins.h"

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
    // the selection just read. cannotComplete: the toolkit has not got its bounds yet.
    AXError boundsForRange(AtspiAccessible *a, AtspiText *t, const AXRange &range,
                           std::optional<std::pair<int, int>> known, QRectF *bounds);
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
    // `endShortening`: characters taken off the end of the range asked for (rangeExtentsIncludeEnd).
    static std::optional<QRect> rangeExtents(AtspiText *t, const TextUnits &units, int start, int end,
                                             int endShortening, bool *windowRelative);
    static int lineHeight(AtspiText *t, const TextUnits &units, int start, int end, const QRect &first,
                          const QRect &last, bool *windowRelative);
    int borderShift(AtspiAccessible *a, AtspiText *t, const TextUnits &units, int start);
    static double pixelRatio();

    Applications &m_applications;
    Elements &m_elements;
    Tree &m_tree;
    std::function<QList<QRect>(qint64)> m_windowFrames;
    std::function<NativeWindow(qint64)> m_nativeWindows;
};

} // namespace qw::atspi
