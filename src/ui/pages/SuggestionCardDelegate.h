#pragma once

#include "SuggestionCardLayout.h"

#include <QCache>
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
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The width every card is laid out at now.
    int cardWidth() const;
    // Where the card of a row is painted inside the row's rectangle.
    static QRect cardRect(const QRect &rowRect, const QModelIndex &index);
    // The card's layout at the current width. The reference holds until the next call.
    const SuggestionCardLayout &layoutOf(const SuggestionCardTexts &texts) const;

    // Layouts kept for painting; the least recently used one goes when a new one comes. The
    // heights of the rows are kept apart, for every card, at the current width: the list asks
    // for every row's height whenever rows are added, and laying out each card again then
    // (or thrashing a cache smaller than the list) is what made long lists slow. They are kept
    // under the row's stamp (SuggestionHistoryModel::CardStampRole) where the model gives one,
    // so that asking them again reads no texts; else under the card's texts.
    static constexpr qsizetype cachedLayouts = 512;
    // How many layouts were made (each one a text layout of a card).
    qint64 layoutsMade() const { return m_layoutsMade; }

private:
    // The cards' fonts follow the application's: when it changes, every card measures anew.
    void fontChanged();

    struct Key {
        SuggestionCardTexts texts;
        int width;
        friend bool operator==(const Key &a, const Key &b)
        {
            return a.width == b.width && a.texts.typeName == b.texts.typeName &&
                   a.texts.application == b.texts.application && a.texts.originalText == b.texts.originalText &&
                   a.texts.suggestedText == b.texts.suggestedText;
        }
        friend size_t qHash(const Key &k, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, k.width, k.texts.typeName, k.texts.application, k.texts.originalText,
                              k.texts.suggestedText);
        }
    };
    int heightOf(const QModelIndex &index) const;
    void followWidth() const;

    QListView *m_view;
    int m_spinnerHeight;
    mutable QCache<Key, SuggestionCardLayout> m_layouts{cachedLayouts};
    // The heights at m_heightsWidth, by the row's stamp or the card's texts (the width part of
    // the key is that).
    mutable QHash<quint64, int> m_stampedHeights;
    mutable QHash<Key, int> m_heights;
    mutable int m_heightsWidth = -1;
    mutable qint64 m_layoutsMade = 0;
};

} // namespace qw
