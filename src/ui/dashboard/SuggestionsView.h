#pragma once

#include "domain/Suggestion.h"

#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace qw {

class SuggestionsPageModel;
struct ViewEnvironment;

// The suggestion history page: a spinner while the first page loads, the empty state, or the
// cards with a spinner row under the last one while more are to come.
class SuggestionsView : public QWidget {
    Q_OBJECT
public:
    // Starts the first-page load at once.
    explicit SuggestionsView(const ViewEnvironment &env, QWidget *parent = nullptr);

    SuggestionsPageModel *model() const { return m_model; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *spinnerRow() const { return m_spinnerRow; }
    int shownCards() const { return int(m_shown.size()); }
    // Which of the page's areas shows: "loading", "empty" or "list".
    QString shownArea() const;

protected:
    void showEvent(QShowEvent *) override;

private:
    void refresh();
    void rebuildList();
    void checkSpinnerRow();

    SuggestionsPageModel *m_model;
    QStackedLayout *m_areas = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listLoading = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_spinnerRow = nullptr;
    QList<Suggestion> m_shown;
    QStringList m_shownNames;
};

} // namespace qw
