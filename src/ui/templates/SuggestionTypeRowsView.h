#pragma once

#include "domain/SuggestionType.h"

#include <QAbstractItemView>
#include <QPointer>

#include <optional>

class QScrollArea;

namespace qw {

class SuggestionTypeListModel;
class SuggestionTypeRowDelegate;

// The category sections of the suggestion-type list: an item view over its model, laid out as
// one column of bands (SuggestionTypeRowDelegate) as tall as they need. It does not scroll
// itself: it lies on a page of the scroll area it follows, and only the entries near what
// that area shows have their widgets (persistent editors: a title, or a row with a named
// switch), made and let go as the page scrolls, so a long list costs what a screenful costs.
// An item view of its own, not a QListView: a list view offers a screen reader its model's
// cells, where the rows' switches are what is to be found and used.
class SuggestionTypeRowsView : public QAbstractItemView {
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

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void reset() override;

signals:
    void toggleRequested(const qw::SuggestionType &type, bool requested);
    void editRequested(const qw::SuggestionType &type);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Keys, the wheel and the mouse belong to the page's scroll area, as on any other part of
    // the page: the rows' own controls take what they use.
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The focus on a row's control when the rows are made anew (a reload after a create, a
    // delete, a reset): kept on the view meanwhile, then given to the same type's control, or
    // to the row now in its place (the next, else the one before), or to the anchor. It never
    // falls on the window's next control (the header's) or nowhere.
    struct HeldFocus {
        QString uuid;
        int row = -1;
        bool onToggle = false;
    };
    void holdFocus();
    void giveBackFocus();

    // Tops of the bands, and the end of the last, at this view's width `width`.
    const QList<int> &tops(int width) const;
    void relayout();
    void place();

    SuggestionTypeRowDelegate *m_delegate;
    QPointer<QScrollArea> m_area;
    QPointer<QWidget> m_viewport; // m_area's
    QPointer<QWidget> m_tabAnchor;
    mutable int m_topsWidth = -1;
    mutable QList<int> m_tops;
    bool m_placing = false;
    std::optional<HeldFocus> m_heldFocus;
};

} // namespace qw
