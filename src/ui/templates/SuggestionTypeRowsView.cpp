/*
 * Lists titles and rows at full height inside an outer scroll area, and keeps real widgets only
 * for the entries near the visible part. `tops()` turns the delegate's heights into positions,
 * which layout, painting, hit testing and `place()` all share. Model changes go through
 * `relayout()`, which drops those positions and places again, while scrolling, moving and resizing
 * only call `place()`. A model reset destroys the row widgets, so keyboard focus is noted before
 * it and given back after the new ones exist.
 */
#include "SuggestionTypeRowsView.h"

#include "SuggestionTypeListModel.h"
#include "SuggestionTypeRow.h"
#include "SuggestionTypeRowDelegate.h"
#include "ui/kit/Keyboard.h"
#include "ui/kit/Style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace qw {

namespace {
// Beyond the viewport, this much of the page above and below it has its widgets ready (and at
// least a tall screen's worth, for a page not laid out yet).
constexpr int minimumLead = 1080;

} // namespace

SuggestionTypeRowsView::SuggestionTypeRowsView(SuggestionTypeListModel *model, QWidget *parent)
    : QAbstractItemView(parent), m_delegate(new SuggestionTypeRowDelegate(this))
{
    // With no frame and no scroll bars the viewport covers the whole view, so one set of positions
    // serves for both.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own in the keyboard order: the rows' switches and buttons are.
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(false);
    // What lies behind the page shows between the cards.
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the page's layout ask `heightForWidth()`, as names wrap differently at each width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setItemDelegate(m_delegate);
    connect(m_delegate, &SuggestionTypeRowDelegate::toggleRequested, this, &SuggestionTypeRowsView::toggleRequested);
    connect(m_delegate, &SuggestionTypeRowDelegate::editRequested, this, &SuggestionTypeRowsView::editRequested);
    setModel(model);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &SuggestionTypeRowsView::relayout);
    connect(model, &QAbstractItemModel::layoutChanged, this, &SuggestionTypeRowsView::relayout);
    // Connected to the signal before the reset, while the old rows still exist and can be searched
    // for the focus.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &SuggestionTypeRowsView::holdFocus);
    relayout();
}

// Notes which type's row has the focus, its position and which of its two controls it was. Does
// nothing when the focus is outside the rows.
void SuggestionTypeRowsView::holdFocus()
{
    // The window's own focus widget, which is also known while the window is not the active one.
    QWidget *focus = window()->focusWidget();
    if (!focus || !viewport()->isAncestorOf(focus))
        return;
    for (int i = 0; model() && i < model()->rowCount(rootIndex()); ++i) {
        auto *row = qobject_cast<SuggestionTypeRow *>(indexWidget(model()->index(i, 0, rootIndex())));
        if (!row || !row->isAncestorOf(focus))
            continue;
        m_heldFocus = HeldFocus{row->type().id(), i, focus == row->toggle()};
        // Here until the rows are back: a hidden control would hand it to the window's next.
        setFocus(Qt::OtherFocusReason);
        return;
    }
}

// Looks for the same type first, then for a row near the old position, then takes the tab anchor.
// If the row at 2 was removed, the one now at 2 gets the focus; if it was the last, the search
// goes backwards from the new end.
void SuggestionTypeRowsView::giveBackFocus()
{
    if (!m_heldFocus)
        return;
    const HeldFocus held = *m_heldFocus;
    // Cleared before any return below, so an old note cannot move the focus after a later reset.
    m_heldFocus.reset();
    if (window()->focusWidget() != this)
        return; // the user has gone elsewhere meanwhile
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // Gives null for titles and for rows too far away to have a widget, so the searches pass over
    // them.
    auto rowAt = [&](int i) {
        return i >= 0 && i < rows ? qobject_cast<SuggestionTypeRow *>(indexWidget(model()->index(i, 0, rootIndex())))
                                  : nullptr;
    };
    SuggestionTypeRow *target = nullptr;
    for (int i = 0; i < rows && !target; ++i)
        if (SuggestionTypeRow *row = rowAt(i); row && row->type().id() == held.uuid)
            target = row;
    // The row that took its place, else the nearest before it.
    for (int i = held.row; i < rows && !target; ++i)
        target = rowAt(i);
    for (int i = std::min(held.row, rows) - 1; i >= 0 && !target; --i)
        target = rowAt(i);
    QWidget *next =
        target ? (held.onToggle ? static_cast<QWidget *>(target->toggle()) : target->edit()) : m_tabAnchor.data();
    if (next)
        next->setFocus(kit::movedFocusReason());
}

SuggestionTypeRowsView::~SuggestionTypeRowsView() = default;

// Scrolling moves the page, not this view's own contents, so the area's scroll bar and viewport
// size have to be watched from here.
void SuggestionTypeRowsView::followScrollArea(QScrollArea *area)
{
    m_area = area;
    m_viewport = area->viewport();
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &SuggestionTypeRowsView::place);
    area->viewport()->installEventFilter(this);
    place();
}

// Gives each entry's top and, at the end, the bottom of the last one. With a first top of 10 and
// heights 30 and 50 the list is 10, 40, 90, so an entry's height is the next top minus its own. It
// is kept for one width; asking for another width measures all entries again and changes the list
// behind references handed out earlier.
const QList<int> &SuggestionTypeRowsView::tops(int width) const
{
    if (width == m_topsWidth)
        return m_tops;
    m_topsWidth = width;
    m_tops.clear();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    m_tops.reserve(rows + 1);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The same inner width that `visualRect()` gives the entries, so they are measured as wide as
    // they are placed.
    option.rect = QRect(0, 0, std::max(0, width - 2 * kit::defaultPadding), 0);
    int y = kit::defaultPadding;
    for (int i = 0; i < rows; ++i) {
        m_tops.append(y);
        y += m_delegate->sizeHint(option, model()->index(i, 0, rootIndex())).height();
    }
    // Added even without entries, so `last()` has something to return.
    m_tops.append(y);
    return m_tops;
}

int SuggestionTypeRowsView::heightForWidth(int width) const { return tops(width).last() + kit::defaultPadding; }

QSize SuggestionTypeRowsView::sizeHint() const
{
    const int width = m_delegate->preferredWidth() + 2 * kit::defaultPadding;
    // Measured no narrower than the preferred width, so an early call on a view still without its
    // real size does not wrap names too much.
    return {width, heightForWidth(std::max(width, this->width()))};
}

QSize SuggestionTypeRowsView::minimumSizeHint() const
{
    return {m_delegate->minimumWidth() + 2 * kit::defaultPadding, 0};
}

QRect SuggestionTypeRowsView::visualRect(const QModelIndex &index) const
{
    const QList<int> &top = tops(width());
    // Also turns down an index past the measured entries, because its bottom would be read beyond
    // the list.
    if (!index.isValid() || index.row() + 1 >= int(top.size()))
        return {};
    return {kit::defaultPadding, top[index.row()], std::max(0, width() - 2 * kit::defaultPadding),
            top[index.row() + 1] - top[index.row()]};
}

QModelIndex SuggestionTypeRowsView::indexAt(const QPoint &point) const
{
    const QList<int> &top = tops(width());
    if (point.x() < kit::defaultPadding || point.x() >= width() - kit::defaultPadding || top.size() < 2 ||
        point.y() < top.first() || point.y() >= top.last())
        return {};
    // Finds the first top below the point; the entry before it holds the point. With tops 10, 40,
    // 90 a point at 40 finds 90 at position 2 and so gives entry 1. The checks above keep the
    // result in range.
    const auto after = std::upper_bound(top.begin(), top.end(), point.y());
    return model()->index(int(after - top.begin()) - 1, 0, rootIndex());
}

void SuggestionTypeRowsView::scrollTo(const QModelIndex &index, ScrollHint)
{
    const QRect rect = visualRect(index);
    if (!m_area || !m_area->widget() || rect.isEmpty())
        return;
    const QPoint centre = mapTo(m_area->widget(), rect.center());
    // Centre plus half the size as margins asks for the whole band to be seen. The scroll hint is
    // not used.
    m_area->ensureVisible(centre.x(), centre.y(), rect.width() / 2, rect.height() / 2);
}

QModelIndex SuggestionTypeRowsView::moveCursor(CursorAction, Qt::KeyboardModifiers) { return {}; }

// The order is fixed: the base class removes the old widgets, `relayout()` opens the new ones, and
// only then is there a row to focus.
void SuggestionTypeRowsView::reset()
{
    QAbstractItemView::reset();
    relayout();
    giveBackFocus();
}

void SuggestionTypeRowsView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                         const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // A new name or description can change the height, which moves everything below it.
    relayout();
}

void SuggestionTypeRowsView::relayout()
{
    // No real width equals -1, so the next `tops()` measures anew.
    m_topsWidth = -1;
    updateGeometry();
    place();
    viewport()->update();
}

// Opens widgets for entries near the visible part, closes those far away, and restores stacking
// and tab order.
void SuggestionTypeRowsView::place()
{
    // Opening and moving widgets can lead back here through resize and scroll events; the inner
    // call is dropped.
    if (m_placing || !model())
        return;
    m_placing = true;
    const QList<int> &top = tops(width());
    // The part of this view near what the scroll area shows.
    int visibleTop = 0;
    int visibleHeight = 0;
    if (m_area && m_area->widget()) {
        // Scroll position minus this view's offset in the page. Scrolled to 500 with the view
        // starting at 120, the visible part begins at 380.
        visibleTop = m_area->verticalScrollBar()->value() - mapTo(m_area->widget(), QPoint(0, 0)).y();
        visibleHeight = m_area->viewport()->height();
    }
    // With a viewport of 600 the lead is 1080, so from 380 the range runs from -700 to 2060.
    const int lead = std::max(visibleHeight, minimumLead);
    const int from = visibleTop - lead;
    const int to = visibleTop + visibleHeight + lead;

    QList<QWidget *> near;
    bool opened = false;
    for (int i = 0; i + 1 < int(top.size()); ++i) {
        const QModelIndex index = model()->index(i, 0, rootIndex());
        if (top[i + 1] <= from || top[i] >= to) {
            if (isPersistentEditorOpen(index))
                closePersistentEditor(index);
            continue;
        }
        if (!isPersistentEditorOpen(index)) {
            openPersistentEditor(index);
            opened = true;
        }
        if (QWidget *widget = indexWidget(index))
            near.append(widget);
    }
    // Entries that kept their widget may have a new position or width too.
    updateEditorGeometries();
    // The chain starts at the anchor and goes switch, pencil, next row's switch. It is set on each
    // pass, as rows come and go at both ends.
    QWidget *previous = m_tabAnchor;
    for (QWidget *widget : std::as_const(near)) {
        // The widgets in list order, as a screen reader walks them.
        if (opened)
            widget->raise();
        if (auto *row = qobject_cast<SuggestionTypeRow *>(widget)) {
            if (previous) {
                setTabOrder(previous, row->toggle());
                setTabOrder(row->toggle(), row->edit());
            }
            previous = row->edit();
        }
    }
    m_placing = false;
}

void SuggestionTypeRowsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QList<int> &top = tops(width());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect exposed = event->rect();
    // Starts with the entry that contains the top of the exposed area. Above the first entry the
    // search gives -1, which is raised to 0.
    auto first = std::upper_bound(top.begin(), top.end(), exposed.top());
    for (int i = std::max(0, int(first - top.begin()) - 1); i + 1 < int(top.size()) && top[i] <= exposed.bottom();
         ++i) {
        const QModelIndex index = model()->index(i, 0, rootIndex());
        option.rect = visualRect(index);
        m_delegate->paint(&painter, option, index);
    }
}

void SuggestionTypeRowsView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    place();
}

void SuggestionTypeRowsView::moveEvent(QMoveEvent *event)
{
    QAbstractItemView::moveEvent(event);
    // A view moved within its page has another part of itself on screen.
    place();
}

bool SuggestionTypeRowsView::eventFilter(QObject *watched, QEvent *event)
{
    // Compared with the viewport kept aside: while the area is being destroyed its events still
    // come here, and it is no scroll area any more.
    if (event->type() == QEvent::Resize && m_viewport && watched == m_viewport)
        place();
    return QAbstractItemView::eventFilter(watched, event);
}

// Keys, wheel turns and clicks that no row control takes are ignored, so they travel on to the
// parent widgets. The wheel thus scrolls the outer area, and the base class starts no selection or
// editing.
void SuggestionTypeRowsView::keyPressEvent(QKeyEvent *event) { event->ignore(); }

void SuggestionTypeRowsView::wheelEvent(QWheelEvent *event) { event->ignore(); }

void SuggestionTypeRowsView::mousePressEvent(QMouseEvent *event) { event->ignore(); }

void SuggestionTypeRowsView::mouseMoveEvent(QMouseEvent *event) { event->ignore(); }

void SuggestionTypeRowsView::mouseReleaseEvent(QMouseEvent *event) { event->ignore(); }

void SuggestionTypeRowsView::mouseDoubleClickEvent(QMouseEvent *event) { event->ignore(); }

} // namespace qw
