#include "SuggestionsView.h"

#include "SuggestionCardDelegate.h"
#include "SuggestionsPageModel.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Style.h"

#include <QListView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace qw {

namespace {
constexpr qreal spinnerDiameter = 20;

QWidget *loadingRow(QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *box = new QVBoxLayout(w);
    box->addWidget(new kit::Spinner(spinnerDiameter, w), 0, Qt::AlignCenter);
    return w;
}

bool isCard(const QModelIndex &index)
{
    return index.isValid() &&
           index.data(SuggestionHistoryModel::RowKindRole).value<SuggestionHistoryModel::RowKind>() ==
               SuggestionHistoryModel::RowKind::card;
}

// Cards wrap to the list's width: a new width lays every row out again. By keyboard the
// focus moves from card to card; a step past the last card read asks for more and lands on
// the next card once it is there (never on the spinner row).
class HistoryListView final : public QListView {
public:
    HistoryListView(std::function<void()> askForMore, QWidget *parent)
        : QListView(parent), m_askForMore(std::move(askForMore))
    {}
    // The row the focus goes to once it is read; -1 when none waits.
    int awaitedRow() const { return m_awaitedRow; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            scheduleDelayedItemsLayout();
    }
    // Rows that come in are laid out at once: the list forgets where its rows are until it
    // lays them out, and a scroll paints what comes into view at once (a page coming in at
    // the end of a scroll would show the background alone for a frame).
    void rowsInserted(const QModelIndex &parent, int start, int end) override
    {
        QListView::rowsInserted(parent, start, end);
        executeDelayedItemsLayout();
        const QModelIndex awaited = model()->index(m_awaitedRow, 0);
        if (m_awaitedRow >= 0 && isCard(awaited)) {
            m_awaitedRow = -1;
            setCurrentIndex(awaited);
            scrollTo(awaited);
        }
    }
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex here = currentIndex();
        const QModelIndex next = QListView::moveCursor(action, modifiers);
        if ((isCard(next) && next != here) || !isCard(here))
            return next;
        const bool forward = action == MoveDown || action == MoveNext || action == MovePageDown || action == MoveEnd;
        if (forward && here.row() == lastCard()) {
            m_awaitedRow = here.row() + 1;
            if (model()->canFetchMore({}))
                model()->fetchMore({});
            else if (m_askForMore)
                m_askForMore();
        }
        // Rows already read may have come in while asking, and the focus moved on with them.
        return currentIndex();
    }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QListView::currentChanged(current, previous);
        if (isCard(current) && current.row() != m_awaitedRow - 1)
            m_awaitedRow = -1;
    }

private:
    int lastCard() const
    {
        int row = model()->rowCount() - 1;
        while (row >= 0 && !isCard(model()->index(row, 0)))
            --row;
        return row;
    }

    std::function<void()> m_askForMore;
    int m_awaitedRow = -1;
};
} // namespace

SuggestionsView::SuggestionsView(const ViewEnvironment &env, QWidget *parent)
    : QWidget(parent), m_model(new SuggestionsPageModel(env.suggestions, env.persistence, env.sleeper, this))
{
    setObjectName(QStringLiteral("SuggestionsView"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    page->setSpacing(kit::largeSpacing);
    m_areas = new QStackedLayout;
    page->addLayout(m_areas);

    m_loading = loadingRow(this);
    m_areas->addWidget(m_loading);

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(kit::largeSpacing);
    empty->addStretch(1);
    empty->addWidget(
        kit::symbolLabel(QStringLiteral("tools-check-spelling"), 48, kit::palette::secondaryLabel(), m_empty), 0,
        Qt::AlignHCenter);
    empty->addWidget(kit::plainLabel(tr("No Suggestions"), kit::font(kit::TextStyle::title2, QFont::Medium),
                                     kit::palette::ink(), m_empty),
                     0, Qt::AlignHCenter);
    QLabel *hint = kit::plainLabel(tr("Start typing in any text field to see writing suggestions."),
                                   kit::font(kit::TextStyle::body), kit::palette::secondaryLabel(), m_empty, true);
    hint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(hint);
    empty->addStretch(1);
    m_areas->addWidget(m_empty);

    // A store that cannot be read is said so, never shown as an empty history.
    m_error = kit::plainLabel(QString(), kit::font(kit::TextStyle::body), kit::palette::ink(), this, true);
    m_error->setObjectName(QStringLiteral("historyError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_areas->addWidget(m_error);

    m_list = new HistoryListView([this] { askForNextPage(); }, this);
    m_list->setObjectName(QStringLiteral("suggestionList"));
    m_list->setAccessibleName(tr("Suggestion history"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(20);
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The page's own background, filled by the viewport: an opaque viewport scrolls by moving
    // what it shows, and only the strip that comes into view is painted (a see-through one is
    // painted whole, every card in view, at each step of the wheel).
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    m_list->viewport()->setAutoFillBackground(true);
    m_delegate = new SuggestionCardDelegate(m_list, kit::Spinner(spinnerDiameter).sizeHint().height());
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model->history());
    m_areas->addWidget(m_list);

    // The spinner row's coming into view is what loads the next page.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &SuggestionsView::checkSpinnerRow);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SuggestionsView::checkSpinnerRow);
    SuggestionHistoryModel *rows = m_model->history();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, signal, this, &SuggestionsView::syncSpinnerWidget);
    connect(rows, &QAbstractItemModel::modelReset, this, &SuggestionsView::syncSpinnerWidget);
    connect(m_model, &SuggestionsPageModel::changed, this, &SuggestionsView::refresh);
    refresh();
    m_model->start();
}

QAbstractScrollArea *SuggestionsView::scrollArea() const { return m_list; }

QWidget *SuggestionsView::spinnerRow() const
{
    return m_model->history()->hasSpinnerRow() ? m_spinnerRow.data() : nullptr;
}

int SuggestionsView::shownCards() const { return m_model->history()->cardRows(); }

QRect SuggestionsView::cardRect(int row) const
{
    const QModelIndex index = m_model->history()->index(row);
    if (!index.isValid() || row >= shownCards())
        return {};
    return SuggestionCardDelegate::cardRect(m_list->visualRect(index), index);
}

QString SuggestionsView::shownArea() const
{
    if (!m_model->hasSuggestions()) {
        if (m_model->isLoading())
            return QStringLiteral("loading");
        return m_model->loadError().isEmpty() ? QStringLiteral("empty") : QStringLiteral("error");
    }
    return m_model->isLoading() ? QStringLiteral("loading") : QStringLiteral("list");
}

void SuggestionsView::refresh()
{
    // Stored suggestions wait until the first-page load has finished.
    m_error->setText(m_model->loadError());
    m_error->setAccessibleName(m_model->loadError());
    if (m_model->isLoading())
        m_areas->setCurrentWidget(m_loading);
    else if (m_model->hasSuggestions())
        m_areas->setCurrentWidget(m_list);
    else
        m_areas->setCurrentWidget(m_model->loadError().isEmpty() ? m_empty : static_cast<QWidget *>(m_error));
    // After the layout has settled the row's place is known.
    QTimer::singleShot(0, this, &SuggestionsView::checkSpinnerRow);
}

void SuggestionsView::syncSpinnerWidget()
{
    const QModelIndex at = m_model->history()->spinnerIndex();
    if (at.isValid() && !m_list->indexWidget(at)) {
        auto *spinner = new kit::Spinner(spinnerDiameter);
        spinner->setObjectName(QStringLiteral("spinnerRow"));
        spinner->setAccessibleName(tr("Loading more suggestions"));
        m_list->setIndexWidget(at, spinner);
        m_spinnerRow = spinner;
    }
    QTimer::singleShot(0, this, &SuggestionsView::checkSpinnerRow);
}

void SuggestionsView::askForNextPage()
{
    const QModelIndex at = m_model->history()->spinnerIndex();
    if (!at.isValid())
        return;
    // The row in view is what loads a page; asked again, it comes into view afresh.
    m_list->scrollTo(at);
    m_model->setSpinnerRowVisible(false);
    checkSpinnerRow();
}

void SuggestionsView::checkSpinnerRow()
{
    bool inView = false;
    const QModelIndex at = m_model->history()->spinnerIndex();
    if (at.isValid() && m_areas->currentWidget() == m_list && m_list->isVisibleTo(this))
        inView = m_list->visualRect(at).intersects(m_list->viewport()->rect());
    m_model->setSpinnerRowVisible(inView);
}

void SuggestionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &SuggestionsView::checkSpinnerRow);
}

} // namespace qw
