#include "AtspiGeometry.h"

#include "platform/Coordinates.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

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
QPoint Geometry::windowOffset(AtspiAccessible *a, double scale)
{
    if (!m_windowFrames || m_applications.quirksOf(a).extentsOrigin != ToolkitQuirks::ExtentsOrigin::window)
        return {};
    Acc top = m_tree.topLevelOf(a);
    const std::optional<QRect> reported = screenExtents(top ? top.get() : a);
    if (!reported || reported->x() != 0 || reported->y() != 0)
        return {};
    const std::optional<QRect> r =
        QRect(0, 0, int(std::lround(reported->width() * scale)), int(std::lround(reported->height() * scale)));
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

// LibreOffice (ToolkitQuirks::rootPaneOffset): its GTK 3 plug-in places its own objects from the
// top of its X window, leaving out the native menu bar GTK draws there. Its root pane is listed
// as the child of a panel of GTK's own (its own parent is an office frame outside the window's
// tree), whose extents GTK gets right: the root pane is drawn where that panel is, so the
// difference, where the two are of one size, is how far off its objects are. Where the root pane
// says it is where the panel is, nothing is moved. Measured again once the application sent a
// notice, or for another root pane.
QPoint Geometry::rootPaneOffset(AtspiAccessible *a)
{
    if (!m_applications.quirksOf(a).rootPaneOffset)
        return {};
    ApplicationRecord *record = m_applications.recordOf(a);
    if (!record)
        return {};
    if (record->rootPaneFor.get() != a) {
        Acc pane;
        Acc cur = Acc::retain(a);
        for (int i = 0; i < Tree::windowSearchDepth && cur; ++i) {
            GErr err;
            const AtspiRole role = m_elements.roleOf(cur.get(), err);
            if (err || role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_FRAME)
                break;
            if (role == ATSPI_ROLE_ROOT_PANE) {
                pane = cur;
                break;
            }
            cur = m_tree.parentOf(cur.get());
        }
        if (pane.get() != record->rootPane.get()) {
            record->rootPaneCheckedAt.reset();
            record->rootPaneHolder = pane ? m_tree.holderOf(pane.get()) : Acc{};
        }
        record->rootPane = pane;
        record->rootPaneFor = Acc::retain(a);
    }
    if (!record->rootPane || !record->rootPaneHolder)
        return {};
    const quint64 notices = record->notices; // before the calls: one may dispatch events
    if (record->rootPaneCheckedAt != notices) {
        record->rootPaneShift = {};
        const std::optional<QRect> pane = screenExtents(record->rootPane.get());
        const std::optional<QRect> panel =
            pane && !pane->isEmpty() ? screenExtents(record->rootPaneHolder.get()) : std::nullopt;
        if (panel && std::abs(panel->width() - pane->width()) <= 1 && std::abs(panel->height() - pane->height()) <= 1)
            record->rootPaneShift = panel->topLeft() - pane->topLeft();
        record->rootPaneCheckedAt = notices;
    }
    return record->rootPaneShift;
}

// A toolkit drawing at a scale of its own (GDK_SCALE, QT_SCALE_FACTOR) may report its own
// pixels: told by its top level's size against its X windows'. Measured once per application,
// once it has a window.
double Geometry::toolkitScale(AtspiAccessible *a)
{
    if (!m_windowFrames)
        return 1.0;
    ApplicationRecord *record = m_applications.recordOf(a);
    if (record && record->toolkitScale)
        return *record->toolkitScale;
    Acc top = m_tree.topLevelOf(a);
    const std::optional<QRect> reported = screenExtents(top ? top.get() : a);
    const QList<QRect> windows = m_windowFrames(m_applications.pidOf(a));
    // An empty or -1 answer (a toolkit still fetching its bounds) tells no scale: asked again.
    if (!reported || reported->isEmpty() || windows.isEmpty())
        return 1.0;
    const double scale = coords::toolkitScale(reported->size(), windows).value_or(1.0);
    if (record)
        record->toolkitScale = scale;
    return scale;
}

std::optional<QRectF> Geometry::toAccessibility(AtspiAccessible *a, const QRect &device, bool windowRelative,
                                                bool deviceUnits)
{
    if (m_nativeWindows) {
        const qint64 pid = m_applications.pidOf(a);
        if (const NativeWindow native = m_nativeWindows(pid); native.native) {
            if (!native.place)
                return std::nullopt;
            Acc top = m_tree.topLevelOf(a);
            const std::optional<QRect> content = screenExtents(top ? top.get() : a);
            const std::optional<QPoint> origin = coords::nativeWindowOrigin(native.place->buffer, native.place->frame,
                                                                            content ? content->size() : QSize(),
                                                                            m_applications.quirksOf(a).nativeOrigin);
            if (!origin)
                return std::nullopt;
            return coords::toolkitToAccessibility(device.translated(rootPaneOffset(a)), 1.0, *origin, pixelRatio());
        }
    }
    const double scale = deviceUnits ? 1.0 : toolkitScale(a);
    QPoint offset = rootPaneOffset(a);
    if (windowRelative) {
        // Relative to the top level: add where it is.
        if (const auto top = screenExtents(m_tree.topLevelOf(a).get()))
            offset += top->topLeft();
    }
    return coords::toolkitToAccessibility(device.translated(offset), scale, windowOffset(a, scale), pixelRatio());
}

AXError Geometry::boundsForRange(AtspiAccessible *a, AtspiText *t, const AXRange &range,
                                 std::optional<std::pair<int, int>> known, QRectF *bounds)
{
    GErr err;
    bool windowRelative = false;
    std::optional<QRect> box;
    const ToolkitQuirks quirks = m_applications.quirksOf(a);
    // A toolkit still fetching its text's bounds may give a part of them: none is taken meanwhile.
    if (quirks.boundsKeptOnceAsked && stillFetching(a, t, range, known))
        return AXError::cannotComplete;
    const bool shifted = quirks.charactersShiftedByBorder;
    const int endShortening = quirks.rangeExtentsIncludeEnd ? 1 : 0;
    if (known && !shifted && known->second - endShortening > known->first) {
        // The selection just read: its own offsets, no conversion and no text read.
        GFreeBox<AtspiRect> r(atspi_text_get_range_extents(t, known->first, known->second - endShortening,
                                                           ATSPI_COORD_TYPE_SCREEN, err.out()));
        if (!err && r && r->width > 0 && r->height > 0)
            box = QRect(r->x, r->y, r->width, r->height);
    }
    if (!box) {
        const QString full = fullText(t, err);
        if (err)
            return statusOf(err);
        const TextUnits units(t, full);
        const auto [start, end] = units.offsetsOf(range);
        box = rangeExtents(t, units, start, end, endShortening, &windowRelative);
        if (box && shifted && !windowRelative)
            box->translate(-borderShift(a, t, units, start), 0);
    }
    if (!box)
        return AXError::noValue;
    const std::optional<QRectF> placed = toAccessibility(a, *box, windowRelative, quirks.textExtentsInDevicePixels);
    if (!placed)
        return AXError::cannotComplete;
    *bounds = *placed;
    return AXError::success;
}

// ToolkitQuirks::boundsKeptOnceAsked: its first answer for a range of an element tells whether it
// had that text's bounds then; an empty one begins boundsKeptWithin of fetching them. Asked again
// for another element: a browser's own fields have theirs at once, its pages' not.
bool Geometry::stillFetching(AtspiAccessible *a, AtspiText *t, const AXRange &range,
                             std::optional<std::pair<int, int>> known)
{
    ApplicationRecord *record = m_applications.recordOf(a);
    if (!record)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (record->textBoundsFor.get() != a) {
        std::pair<int, int> offsets;
        if (known) {
            offsets = *known;
        } else {
            GErr err;
            const QString full = fullText(t, err);
            if (err)
                return false;
            offsets = TextUnits(t, full).offsetsOf(range);
        }
        if (offsets.second <= offsets.first)
            return false; // nothing to measure tells nothing
        GErr err;
        GFreeBox<AtspiRect> r(
            atspi_text_get_range_extents(t, offsets.first, offsets.second, ATSPI_COORD_TYPE_SCREEN, err.out()));
        const bool had = !err && r && r->width > 0 && r->height > 0;
        record->textBoundsFor = Acc::retain(a);
        record->textBoundsFetchedSince = had ? now - boundsKeptWithin : now;
    }
    return now - record->textBoundsFetchedSince < boundsKeptWithin;
}

void Geometry::askTextBounds(AtspiAccessible *a)
{
    if (!a || !m_applications.quirksOf(a).boundsKeptOnceAsked)
        return;
    ApplicationRecord *record = m_applications.recordOf(a);
    if (!record || record->textBoundsFor.get() == a)
        return;
    AtspiText *t = atspi_accessible_get_text_iface(a);
    if (!t)
        return;
    if (atspi_text_get_character_count(t, nullptr) > 0)
        (void)stillFetching(a, t, AXRange{0, 1}, std::pair{0, 1});
    g_object_unref(t);
}

namespace {
// The extents of one character (device pixels), or none where the toolkit gives nothing usable.
// GTK 4 gives characters only relative to the window: then *windowRelative is set, and stays.
std::optional<QRect> characterExtents(AtspiText *t, int offset, bool *windowRelative)
{
    GErr e;
    GFreeBox<AtspiRect> c(atspi_text_get_character_extents(
        t, offset, *windowRelative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN, e.out()));
    if (e && !*windowRelative) {
        *windowRelative = true;
        GFreeBox<AtspiRect> w(atspi_text_get_character_extents(t, offset, ATSPI_COORD_TYPE_WINDOW, e.out()));
        std::swap(c.p, w.p);
    }
    if (e || !c || c->x < -100000)
        return std::nullopt;
    return QRect(c->x, c->y, c->width, c->height);
}

// A line is at least this high: a smaller distance between two lines' tops is a toolkit's
// placeholder, not a line.
constexpr int minimumLineHeight = 6;
// A font's line is about this many times its characters' average width (DejaVu Sans, Noto Sans
// and their monospace kin at the usual sizes): the height when nothing else tells it.
constexpr double lineHeightPerAdvance = 2.15;
} // namespace

// The height of the selection's lines where the toolkit gives its characters none (KTextEditor):
// the distance to the next line's top (also the line after a final line break) or the previous
// one's; else, in a selection over several lines, their distance over the line breaks between;
// else estimated from the selection's own characters' widths.
int Geometry::lineHeight(AtspiText *t, const TextUnits &units, int start, int end, const QRect &first,
                         const QRect &last, bool *windowRelative)
{
    const QString &full = units.full;
    const int at = units.toIndex(start);
    const qsizetype next = full.indexOf(QLatin1Char('\n'), at);
    if (next >= 0)
        if (const auto o = characterExtents(t, units.toOffset(int(next + 1)), windowRelative);
            o && o->y() - first.y() >= minimumLineHeight)
            return o->y() - first.y();
    const qsizetype prev = at > 0 ? full.lastIndexOf(QLatin1Char('\n'), at - 1) : -1;
    if (prev > 0)
        if (const auto o = characterExtents(t, units.toOffset(int(full.lastIndexOf(QLatin1Char('\n'), prev - 1) + 1)),
                                            windowRelative);
            o && first.y() - o->y() >= minimumLineHeight)
            return first.y() - o->y();
    const qsizetype breaks = full.mid(at, units.toIndex(end) - at).count(QLatin1Char('\n'));
    if (breaks > 0 && last.y() - first.y() >= breaks * minimumLineHeight)
        return int((last.y() - first.y()) / breaks);
    const int characters = std::max(end - start, 1);
    const int width = std::max(first.x() + first.width(), last.x() + last.width()) - std::min(first.x(), last.x());
    return width > 0 ? int(std::lround(lineHeightPerAdvance * width / characters)) : 0;
}

// The selection's rectangle in device pixels: the range's extents, or, where those fail or are
// degenerate, the first and last characters' (with the lines' height where the toolkit gives
// none).
std::optional<QRect> Geometry::rangeExtents(AtspiText *t, const TextUnits &units, int start, int end, int endShortening,
                                            bool *windowRelative)
{
    *windowRelative = false;
    if (end - endShortening > start) {
        GErr err;
        GFreeBox<AtspiRect> r(
            atspi_text_get_range_extents(t, start, end - endShortening, ATSPI_COORD_TYPE_SCREEN, err.out()));
        if (!err && r && r->width > 0 && r->height > 0)
            return QRect(r->x, r->y, r->width, r->height);
    }
    const auto usable = [](const std::optional<QRect> &c) -> std::optional<QRect> {
        if (!c || (c->width() <= 0 && c->height() <= 0))
            return std::nullopt;
        return QRect(c->x(), c->y(), std::max(c->width(), 0), std::max(c->height(), 0));
    };
    const auto first = usable(characterExtents(t, start, windowRelative));
    const auto last = usable(characterExtents(t, std::max(start, end - 1), windowRelative));
    if (!first || !last)
        return std::nullopt;
    QRect box(QPoint(std::min(first->left(), last->left()), std::min(first->top(), last->top())),
              QPoint(std::max(first->x() + first->width(), last->x() + last->width()) - 1,
                     std::max(first->y() + first->height(), last->y() + last->height()) - 1));
    if (box.height() <= 0 || first->height() == 0) {
        const int height = lineHeight(t, units, start, end, *first, *last, windowRelative);
        if (height <= 0)
            return std::nullopt;
        box.setBottom(std::max(first->top(), last->top()) + height - 1);
    }
    if (box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    return box;
}

// KTextEditor (ToolkitQuirks::charactersShiftedByBorder) counts its characters' x from its view
// with the line-number border in: the first column of a line is drawn at the text element's left
// edge, and reported that border's width further right.
int Geometry::borderShift(AtspiAccessible *a, AtspiText *t, const TextUnits &units, int start)
{
    const int at = units.toIndex(start);
    const qsizetype lineStart = at > 0 ? units.full.lastIndexOf(QLatin1Char('\n'), at - 1) + 1 : 0;
    bool windowRelative = false;
    const auto column0 = characterExtents(t, units.toOffset(int(lineStart)), &windowRelative);
    const auto element = screenExtents(a);
    if (!column0 || windowRelative || !element)
        return 0;
    const int shift = column0->x() - element->x();
    return shift > 0 && shift < element->width() ? shift : 0;
}

double Geometry::pixelRatio()
{
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return gui && gui->primaryScreen() ? gui->primaryScreen()->devicePixelRatio() : 1.0;
}

} // namespace qw::atspi
