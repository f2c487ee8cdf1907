#pragma once

#include "domain/Suggestion.h"

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QLabel;
class QListView;
class QStackedLayout;

namespace qw {

class SuggestionCardDelegate;
class SuggestionsPageModel;
struct ViewEnvironment;

// The suggestion history page: a spinner while the first page loads, the empty state, or the
// cards (a list over the stored history, each card painted by a delegate) with a spinner row
// under the last one while more are to come.
class SuggestionsView : public QWidget {
    Q_OBJECT
public:
    // Starts the first-page load at once.
    explicit SuggestionsView(const ViewEnvironment &env, QWidget *parent = nullptr);

    SuggestionsPageModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    QAbstractScrollArea *scrollArea() const;
    QWidget *spinnerRow() const;
    // The cards in the list: the stored suggestions it has read so far.
    int shownCards() const;
    // Where the card of a row is painted, in the list's viewport; empty when it is not laid out.
    QRect cardRect(int row) const;
    // Which of the page's areas shows: "loading", "empty", "error" or "list".
    QString shownArea() const;

protected:
    void showEvent(QShowEvent *) override;

private:
    void refresh();
    void syncSpinnerWidget();
    void checkSpinnerRow();
    // A step by keyboard past the last card read: the next page, as scrolling would ask.
    void askForNextPage();

    SuggestionsPageModel *m_model;
    QStackedLayout *m_areas = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_error = nullptr;
    QListView *m_list = nullptr;
    SuggestionCardDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_spinnerRow;
};

} // namespace qw
