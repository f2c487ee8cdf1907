#pragma once

#include "domain/SuggestionType.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;

namespace qw {

class SuggestionTypeListModel;
class SuggestionTypeRow;

// The category sections of the suggestion-type list, drawn over its model as a windowed list:
// only the entries near the visible part of the page have widgets (titles and rows), taken up
// and let go as the page scrolls, so a long list costs what a screenful costs. Each section's
// card lies behind its rows.
class SuggestionTypeRowsView : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionTypeRowsView(SuggestionTypeListModel *model, QWidget *parent = nullptr);
    ~SuggestionTypeRowsView() override;

    // The scroll area that shows this view; its viewport decides which entries have widgets.
    void followScrollArea(QScrollArea *area);
    // The rows' controls follow `before` in the keyboard order.
    void setTabAnchor(QWidget *before) { m_tabAnchor = before; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Entries of the model that have a widget now.
    int realizedCount() const { return int(m_shown.size()); }

signals:
    void toggleRequested(const qw::SuggestionType &type, bool requested);
    void editRequested(const qw::SuggestionType &type);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Heights of the entries at the rows' width `width`, measured on widgets kept off screen.
    const QList<int> &heights(int width) const;
    // Tops of the entries and the whole height, for this view's width `width`.
    QList<int> tops(int width, int *total = nullptr) const;
    void modelReset();
    void modelChanged(int first, int last);
    void place();
    QWidget *take(int entry);
    void release(QWidget *widget);

    SuggestionTypeListModel *m_model;
    QPointer<QScrollArea> m_area;
    QPointer<QWidget> m_tabAnchor;
    std::unique_ptr<SuggestionTypeRow> m_rowSizer;
    std::unique_ptr<QLabel> m_titleSizer;
    mutable int m_heightsWidth = -1;
    mutable QList<int> m_heights;
    // Entry of the model -> its widget, for the entries that have one.
    QHash<int, QWidget *> m_shown;
    // Title entry of a section -> the card behind its rows, for the sections near the view.
    QHash<int, QWidget *> m_cards;
    QList<SuggestionTypeRow *> m_freeRows;
    QList<QLabel *> m_freeTitles;
    bool m_placing = false;
};

} // namespace qw
