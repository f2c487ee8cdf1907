#pragma once

#include "SuggestionCardLayout.h"

#include <QHash>
#include <QStyledItemDelegate>

class QListView;

namespace qw {

// Paints each card row of the history list with SuggestionCardLayout, as wide as the list's
// viewport and as tall as its texts need at that width; rows after the first keep the list's
// spacing above them. The spinner row's widget is placed under that spacing, centred.
class SuggestionCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 12;

    SuggestionCardDelegate(QListView *view, int spinnerHeight);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The width every card is laid out at now.
    int cardWidth() const;
    // Where the card of a row is painted inside the row's rectangle.
    static QRect cardRect(const QRect &rowRect, const QModelIndex &index);
    // The card's layout at the current width.
    const SuggestionCardLayout &layoutOf(const SuggestionCardTexts &texts) const;

private:
    struct Key {
        SuggestionCardTexts texts;
        int width;
        friend bool operator==(const Key &a, const Key &b)
        {
            return a.width == b.width && a.texts.typeName == b.texts.typeName && a.texts.application == b.texts.application
                   && a.texts.originalText == b.texts.originalText && a.texts.suggestedText == b.texts.suggestedText;
        }
        friend size_t qHash(const Key &k, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, k.width, k.texts.typeName, k.texts.application, k.texts.originalText,
                              k.texts.suggestedText);
        }
    };
    static constexpr qsizetype cachedLayouts = 512;

    QListView *m_view;
    int m_spinnerHeight;
    mutable QHash<Key, SuggestionCardLayout> m_layouts;
};

} // namespace qw
