/*
 * Sizes and paints the rows of the suggestion history list without a widget for each card. The
 * view asks sizeHint for a row's height and later calls paint; both take the texts from the model
 * and share one cached layout, so the measured and the drawn card agree. The spinner row gets only
 * its space here, and its widget is placed by updateEditorGeometry.
 */
#include "SuggestionCardDelegate.h"

#include "SuggestionHistoryModel.h"

#include <QListView>
#include <QPainter>

namespace qw {

namespace {
bool isSpinner(const QModelIndex &index)
{
    return index.data(SuggestionHistoryModel::RowKindRole).value<SuggestionHistoryModel::RowKind>()
           == SuggestionHistoryModel::RowKind::spinner;
}
int spacingAbove(const QModelIndex &index) { return index.row() > 0 ? SuggestionCardDelegate::rowSpacing : 0; }
} // namespace

SuggestionCardDelegate::SuggestionCardDelegate(QListView *view, int spinnerHeight)
    : QStyledItemDelegate(view), m_view(view), m_spinnerHeight(spinnerHeight)
{
}

int SuggestionCardDelegate::cardWidth() const
{
    return qMax(m_view->viewport()->width(), SuggestionCardLayout::minimumWidth);
}

// The reference points into the hash, so use it before the next call, which may insert or clear.
// Width is part of the key: after a resize the same texts are laid out anew.
const SuggestionCardLayout &SuggestionCardDelegate::layoutOf(const SuggestionCardTexts &texts) const
{
    Key key{texts, cardWidth()};
    auto it = m_layouts.constFind(key);
    if (it != m_layouts.constEnd())
        return *it;
    // At 512 entries the whole cache is dropped, which also removes layouts for widths no longer
    // in use.
    if (m_layouts.size() >= cachedLayouts)
        m_layouts.clear();
    return *m_layouts.insert(key, SuggestionCardLayout::forWidth(texts, key.width));
}

QSize SuggestionCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int width = m_view->viewport()->width();
    if (isSpinner(index))
        return {width, spacingAbove(index) + m_spinnerHeight};
    const auto texts = index.data(SuggestionHistoryModel::CardTextsRole).value<SuggestionCardTexts>();
    return {width, spacingAbove(index) + int(layoutOf(texts).height)};
}

// Row 0 keeps its full rectangle; later rows lose their top 12, the amount sizeHint added.
QRect SuggestionCardDelegate::cardRect(const QRect &rowRect, const QModelIndex &index)
{
    return rowRect.adjusted(0, spacingAbove(index), 0, 0);
}

void SuggestionCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (isSpinner(index))
        return;   // its widget draws itself
    const auto texts = index.data(SuggestionHistoryModel::CardTextsRole).value<SuggestionCardTexts>();
    paintSuggestionCard(*painter, cardRect(option.rect, index).topLeft(), layoutOf(texts));
}

void SuggestionCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    const QRect below = cardRect(option.rect, index);
    const QSize size = editor->sizeHint();
    editor->setGeometry(below.left() + (below.width() - size.width()) / 2, below.top(), size.width(), size.height());
}

} // namespace qw
