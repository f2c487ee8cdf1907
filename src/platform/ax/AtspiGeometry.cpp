#include "AtspiGeometry.h"

#include "platform/Coordinates.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace qw::atspi {

std::optional<QRect> Geometry::screenExtents(AtspiAccessible *a)
{
    AtspiComponent *c = a ? atspi_accessible_get_component_iface(a) : nullptr;
    if (!c)
        return std::nullopt;
    GErr err;
    GFreeBox<AtspiRect> r(atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, err.out()));
    g_object_unref(c);
    if (err || !r)
        return std::nullopt;
    return QRect(r->x, r->y, r->width, r->height);
}

// GTK 4 (ToolkitQuirks::ExtentsOrigin::window): its top level reports the origin (0, 0) while
// its X window is elsewhere.
QPoint Geometry::windowOffset(AtspiAccessible *a)
{
    if (!m_windowFrames || m_applications.quirksOf(a).extentsOrigin != ToolkitQuirks::ExtentsOrigin::window)
        return {};
    Acc top = m_tree.topLevelOf(a);
    const std::optional<QRect> r = screenExtents(top ? top.get() : a);
    if (!r || r->x() != 0 || r->y() != 0)
        return {};
    // The X window of the same size; else the smallest larger one, whose extra is an equal
    // margin all round (GTK 4 keeps a border of its own around the window).
    const QList<QRect> windows = m_windowFrames(m_applications.pidOf(a));
    std::optional<QRect> best;
    for (const QRect &w : windows) {
        if (std::abs(w.width() - r->width()) <= 2 && std::abs(w.height() - r->height()) <= 2)
            return w.topLeft();
        if (w.width() >= r->width() && w.height() >= r->height() && (!best || w.width() < best->width()))
            best = w;
    }
    if (!best)
        return windows.size() == 1 ? windows.first().topLeft() : QPoint();
    return best->topLeft() + QPoint((best->width() - r->width()) / 2, (best->height() - r->height()) / 2);
}

// LibreOffice (ToolkitQuirks::rootPaneOffset): its root pane starts at the window's top, as wide
// as the window and shorter by the bar, while what it shows ends at the window's bottom.
QPoint Geometry::rootPaneOffset(AtspiAccessible *a)
{
    if (!m_windowFrames || !m_applications.quirksOf(a).rootPaneOffset)
        return {};
    ApplicationRecord *record = m_applications.recordOf(a);
    if (!record)
        return {};
    if (record->rootPaneFor.get() != a) {
        record->rootPane = {};
        Acc cur = Acc::retain(a);
        for (int i = 0; i < Tree::windowSearchDepth && cur; ++i) {
            GErr err;
            const AtspiRole role = m_elements.roleOf(cur.get(), err);
            if (err || role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_FRAME)
                break;
            if (role == ATSPI_ROLE_ROOT_PANE) {
                record->rootPane = cur;
                break;
            }
            cur = m_tree.parentOf(cur.get());
        }
        record->rootPaneFor = Acc::retain(a);
    }
    const std::optional<QRect> r = screenExtents(record->rootPane.get());
    if (!r || r->isEmpty())
        return {};
    for (const QRect &w : m_windowFrames(m_applications.pidOf(a)))
        if (w.topLeft() == r->topLeft() && w.width() == r->width() && w.height() > r->height())
            return QPoint(0, w.height() - r->height());
    return {};
}

QRectF Geometry::toAccessibility(AtspiAccessible *a, const QRect &device, bool windowRelative)
{
    QPoint offset = windowOffset(a) + rootPaneOffset(a);
    if (windowRelative) {
        // Relative to the top level: add where it is.
        if (const auto top = screenExtents(m_tree.topLevelOf(a).get()))
            offset += top->topLeft();
    }
    return coords::deviceToAccessibility(device.translated(offset), pixelRatio());
}

AXError Geometry::boundsForRange(AtspiAccessible *a, AtspiText *t, const AXRange &range,
                                 std::optional<std::pair<int, int>> known, QRectF *bounds)
{
    GErr err;
    bool windowRelative = false;
    std::optional<QRect> box;
    if (known) {
        // The selection just read: its own offsets, no conversion and no text read.
        GFreeBox<AtspiRect> r(
            atspi_text_get_range_extents(t, known->first, known->second, ATSPI_COORD_TYPE_SCREEN, err.out()));
        if (!err && r && r->width > 0 && r->height > 0)
            box = QRect(r->x, r->y, r->width, r->height);
    }
    if (!box) {
        const QString full = fullText(t, err);
        if (err)
            return statusOf(err);
        const TextUnits units(t, full);
        const int start = units.toOffset(int(range.location));
        const int end = units.toOffset(int(range.location + range.length));
        box = rangeExtents(t, units, start, end, &windowRelative);
    }
    if (!box)
        return AXError::noValue;
    *bounds = toAccessibility(a, *box, windowRelative);
    return AXError::success;
}

// The selection's rectangle in device pixels: the range's extents, or, where those fail
// or are degenerate, the first and last characters' (with the line's height where the
// toolkit gives none). GTK 4 gives characters only relative to the window: then
// *windowRelative is set.
std::optional<QRect> Geometry::rangeExtents(AtspiText *t, const TextUnits &units, int start, int end,
                                            bool *windowRelative)
{
    *windowRelative = false;
    GErr err;
    GFreeBox<AtspiRect> r(atspi_text_get_range_extents(t, start, end, ATSPI_COORD_TYPE_SCREEN, err.out()));
    if (!err && r && r->width > 0 && r->height > 0)
        return QRect(r->x, r->y, r->width, r->height);
    const auto charRect = [t, windowRelative](int offset) -> std::optional<QRect> {
        GErr e;
        GFreeBox<AtspiRect> c(atspi_text_get_character_extents(
            t, offset, *windowRelative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN, e.out()));
        if (e && !*windowRelative) {
            *windowRelative = true;
            GFreeBox<AtspiRect> w(atspi_text_get_character_extents(t, offset, ATSPI_COORD_TYPE_WINDOW, e.out()));
            std::swap(c.p, w.p);
        }
        if (e || !c || (c->width <= 0 && c->height <= 0) || c->x < -100000)
            return std::nullopt;
        return QRect(c->x, c->y, std::max(c->width, 0), std::max(c->height, 0));
    };
    const auto first = charRect(start);
    const auto last = charRect(std::max(start, end - 1));
    if (!first || !last)
        return std::nullopt;
    QRect box(QPoint(std::min(first->left(), last->left()), std::min(first->top(), last->top())),
              QPoint(std::max(first->x() + first->width(), last->x() + last->width()) - 1,
                     std::max(first->y() + first->height(), last->y() + last->height()) - 1));
    if (box.height() <= 0 || first->height() == 0) {
        // No height (Qt 5 text views): the distance to the next (or previous) line's top.
        const QString &full = units.full;
        const int at = units.toIndex(start);
        const qsizetype next = full.indexOf(QLatin1Char('\n'), at);
        const qsizetype prev = at > 0 ? full.lastIndexOf(QLatin1Char('\n'), at - 1) : -1;
        int lineHeight = 0;
        for (const qsizetype other : {next >= 0 && next + 1 < full.size() ? next + 1 : qsizetype(-1),
                                      prev > 0 ? full.lastIndexOf(QLatin1Char('\n'), prev - 1) + 1 : qsizetype(-1)})
            if (other >= 0)
                if (const auto o = charRect(units.toOffset(int(other))); o && o->y() != first->y()) {
                    lineHeight = std::abs(o->y() - first->y());
                    break;
                }
        if (lineHeight <= 0)
            return std::nullopt;
        box.setBottom(box.top() + lineHeight - 1);
    }
    if (box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    return box;
}

double Geometry::pixelRatio()
{
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return gui && gui->primaryScreen() ? gui->primaryScreen()->devicePixelRatio() : 1.0;
}

} // namespace qw::atspi
