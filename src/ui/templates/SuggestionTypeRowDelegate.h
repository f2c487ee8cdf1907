#pragma once

#include "domain/SuggestionType.h"

#include <QAbstractItemDelegate>

#include <memory>

class QLabel;

namespace qw {

class SuggestionTypeRow;

// Draws and measures the entries of the suggestion-type list, and makes the widgets of the
// entries that have one: a section's title, or a type's row with its switch and edit button.
// An entry's band is its widget plus the space that follows it (or, for a title after the
// first, the space before it too); a type's band is its part of the section's card, which the
// delegate paints behind the row.
class SuggestionTypeRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit SuggestionTypeRowDelegate(QObject *parent = nullptr);
    ~SuggestionTypeRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The band's height at the width of `option.rect`, measured on widgets kept off screen.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    // The width the rows need at least, and would like.
    int minimumWidth() const;
    int preferredWidth() const;

signals:
    void toggleRequested(const qw::SuggestionType &type, bool requested);
    void editRequested(const qw::SuggestionType &type);

private:
    std::unique_ptr<SuggestionTypeRow> m_rowSizer;
    std::unique_ptr<QLabel> m_titleSizer;
};

} // namespace qw
