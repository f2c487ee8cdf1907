/*
 * Measures and paints the cards of a suggestion list, and leaves drawing the spinner row to its
 * own widget. sizeHint() gets a card's height from heightOf(), which remembers heights for one
 * width at a time; on a miss it asks layoutOf(), whose cache holds whole layouts by texts and
 * width. paint() goes through layoutOf() as well, so drawing and measuring agree. A new card width
 * empties the heights, while a font change empties the layouts too and has the list measure again.
 */
#include "SuggestionCardDelegate.h"

#include "SuggestionHistoryModel.h"
#include "ui/kit/ButtonStyles.h"

#include <QEvent>
#include <functional>
#include <QListView>
#include <QPainter>

namespace qw {

namespace {
bool isSpinner(const QModelIndex &index)
{
    return index.data(SuggestionHistoryModel::RowKindRole).value<SuggestionHistoryModel::RowKind>() ==
           SuggestionHistoryModel::RowKind::spinner;
}
// The gap belongs to the lower row, so the first card starts at the top of the list. For a card
// 120 high, row 0 asks for 120 and row 3 for rowSpacing + 120; cardRect() takes the same gap off
// again.
int spacingAbove(const QModelIndex &index) { return index.row() > 0 ? SuggestionCardDelegate::rowSpacing : 0; }
} // namespace

namespace {
// Tells the delegate of the list's font changes. A filter of its own: a delegate that filters
// the list's events is taken for an item editor by it (Tab would end an edit, and never leave).
class FontWatch final : public QObject {
public:
    FontWatch(QListView *view, std::function<void()> changed) : QObject(view), m_changed(std::move(changed))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};
} // namespace

SuggestionCardDelegate::SuggestionCardDelegate(QListView *view, int spinnerHeight)
    : QStyledItemDelegate(view), m_view(view), m_spinnerHeight(spinnerHeight)
{
    new FontWatch(view, [this] { fontChanged(); });
}

void SuggestionCardDelegate::fontChanged()
{
    // The stores are emptied before the signal, or the list could be given old heights when it
    // asks again. A width of -1 matches no card, so the next followWidth() starts anew.
    m_layouts.clear();
    m_stampedHeights.clear();
    m_heights.clear();
    m_heightsWidth = -1;
    emit sizeHintChanged({}); // the list lays its rows out again
}

int SuggestionCardDelegate::cardWidth() const
{
    return qMax(m_view->viewport()->width(), SuggestionCardLayout::minimumWidth);
}

// The reference points into the cache: a later call can evict and delete that layout, so use it at
// once and don't keep it.
const SuggestionCardLayout &SuggestionCardDelegate::layoutOf(const SuggestionCardTexts &texts) const
{
    const Key key{texts, cardWidth()};
    if (const SuggestionCardLayout *kept = m_layouts.object(key))
        return *kept;
    ++m_layoutsMade;
    auto *made = new SuggestionCardLayout(SuggestionCardLayout::forWidth(texts, key.width));
    m_layouts.insert(key, made); // takes it; evicts the least recently used one when full
    return *made;
}

void SuggestionCardDelegate::followWidth() const
{
    const int width = cardWidth();
    if (width == m_heightsWidth)
        return;
    m_stampedHeights.clear(); // every card is as tall as its texts need at the new width
    m_heights.clear();
    m_heightsWidth = width;
}

int SuggestionCardDelegate::heightOf(const QModelIndex &index) const
{
    // Must come before the lookups: a stamp holds no width, so a height measured at the old width
    // would be found and returned.
    followWidth();
    const QVariant stamp = index.data(SuggestionHistoryModel::CardStampRole);
    const auto texts = [&] { return index.data(SuggestionHistoryModel::CardTextsRole).value<SuggestionCardTexts>(); };
    // The stamp stands for the card's texts, so equal stamps must mean equal texts. The texts are
    // fetched only on a miss; a row without a stamp is looked up by the texts themselves.
    if (stamp.isValid()) {
        const quint64 key = stamp.value<quint64>();
        if (const auto it = m_stampedHeights.constFind(key); it != m_stampedHeights.constEnd())
            return *it;
        const int height = int(layoutOf(texts()).height);
        m_stampedHeights.insert(key, height);
        return height;
    }
    const Key key{texts(), m_heightsWidth};
    if (const auto it = m_heights.constFind(key); it != m_heights.constEnd())
        return *it;
    const int height = int(layoutOf(key.texts).height);
    m_heights.insert(key, height);
    return height;
}

QSize SuggestionCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int width = m_view->viewport()->width();
    if (isSpinner(index))
        return {width, spacingAbove(index) + m_spinnerHeight};
    return {width, spacingAbove(index) + heightOf(index)};
}

QRect SuggestionCardDelegate::cardRect(const QRect &rowRect, const QModelIndex &index)
{
    return rowRect.adjusted(0, spacingAbove(index), 0, 0);
}

void SuggestionCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (isSpinner(index))
        return; // its widget draws itself
    const auto texts = index.data(SuggestionHistoryModel::CardTextsRole).value<SuggestionCardTexts>();
    const SuggestionCardLayout &layout = layoutOf(texts);
    const QPointF origin = cardRect(option.rect, index).topLeft();
    paintSuggestionCard(*painter, origin, layout);
    // The keyboard's card: the list has the focus and this is its current row.
    if (option.state & QStyle::State_HasFocus)
        kit::paintFocusRing(*painter, QRectF(origin, QSizeF(layout.width, layout.height)),
                            SuggestionCardLayout::cardRadius);
}

void SuggestionCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    const QRect below = cardRect(option.rect, index);
    // The widget keeps its own preferred size, centred in the row and below the gap: 40 wide in a
    // row of 400, it starts 180 from the left.
    const QSize size = editor->sizeHint();
    editor->setGeometry(below.left() + (below.width() - size.width()) / 2, below.top(), size.width(), size.height());
}

} // namespace qw
