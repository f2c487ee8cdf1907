/*
 * Shows the page model's state as one of three stacked areas: a spinner, an empty text or a scroll
 * area with cards. The model's changed signal runs refresh, which picks the area, rebuilds the
 * cards if what they show differs and queues checkSpinnerRow. That check measures whether the
 * spinner row lies in the viewport and tells the model, which may load more and signal again.
 */
#include "SuggestionsView.h"

#include "DetailedSuggestionCard.h"
#include "SuggestionsPageModel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/kit/Style.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace qw {


namespace {
QWidget *loadingRow(QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *box = new QVBoxLayout(w);
    box->addWidget(new kit::Spinner(20, w), 0, Qt::AlignCenter);
    return w;
}
} // namespace

SuggestionsView::SuggestionsView(const ViewEnvironment &env, QWidget *parent)
    : QWidget(parent), m_model(new SuggestionsPageModel(env.suggestions, env.persistence, env.sleeper, this))
{
    setObjectName(QStringLiteral("SuggestionsView"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    page->setSpacing(16);
    m_areas = new QStackedLayout;
    page->addLayout(m_areas);

    m_loading = loadingRow(this);
    m_areas->addWidget(m_loading);

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(16);
    empty->addStretch(1);
    empty->addWidget(kit::symbolLabel(QStringLiteral("textformat.abc.dottedunderline"), 48, kit::palette::secondaryLabel(), m_empty),
                     0, Qt::AlignHCenter);
    empty->addWidget(kit::plainLabel(tr("No Suggestions"), kit::font(kit::TextStyle::title2, QFont::Medium), kit::palette::ink(), m_empty),
                     0, Qt::AlignHCenter);
    QLabel *hint = kit::plainLabel(tr("Start typing in any text field to see writing suggestions."), kit::font(kit::TextStyle::body),
                             kit::palette::secondaryLabel(), m_empty, true);
    hint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(hint);
    empty->addStretch(1);
    m_areas->addWidget(m_empty);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // A second spinner, inside the scroll content: with stored suggestions the scroll area is
    // current even while the first page loads, and this row then stands in for the hidden list.
    m_listLoading = loadingRow(content);
    contentLayout->addWidget(m_listLoading, 1);
    m_list = new QWidget(content);
    m_cards = new QVBoxLayout(m_list);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(12);
    contentLayout->addWidget(m_list);
    contentLayout->addStretch(1);
    m_scroll = kit::verticalScrollArea(content, this);
    m_areas->addWidget(m_scroll);

    // The spinner row's coming into view is what loads the next page.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &SuggestionsView::checkSpinnerRow);
    // New cards can change the range without moving the value, so both signals are needed to
    // notice that the row came into view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SuggestionsView::checkSpinnerRow);
    connect(m_model, &SuggestionsPageModel::changed, this, &SuggestionsView::refresh);
    refresh();
    // Started last, so that a change signalled during the start finds the connection made and
    // every area built.
    m_model->start();
}

// Both spinners, the page's own and the one in the scroll content, are reported as "loading".
QString SuggestionsView::shownArea() const
{
    if (!m_model->hasSuggestions())
        return m_model->isLoading() ? QStringLiteral("loading") : QStringLiteral("empty");
    return m_model->isLoading() ? QStringLiteral("loading") : QStringLiteral("list");
}

void SuggestionsView::refresh()
{
    if (!m_model->hasSuggestions()) {
        m_areas->setCurrentWidget(m_model->isLoading() ? m_loading : m_empty);
    } else {
        m_areas->setCurrentWidget(m_scroll);
        // Stored suggestions wait until the first-page load has finished.
        m_listLoading->setVisible(m_model->isLoading());
        m_list->setVisible(!m_model->isLoading());
        rebuildList();
    }
    // After the layout has settled the row's place is known.
    QTimer::singleShot(0, this, &SuggestionsView::checkSpinnerRow);
}

void SuggestionsView::rebuildList()
{
    const QList<Suggestion> &suggestions = m_model->suggestions();
    QStringList names;
    for (const Suggestion &s : suggestions)
        names.append(m_model->suggestionName(s.model.suggestionType));
    const bool wantsSpinner = m_model->showsSpinnerRow();
    // Changes that only flip a loading flag leave the cards alone. The names are compared too,
    // because a renamed type alters a card while the suggestions stay equal.
    if (suggestions == m_shown && names == m_shownNames && bool(m_spinnerRow) == wantsSpinner)
        return;
    kit::clearLayout(m_cards);
    // This pointer is the sign that a row exists, for the comparison above and for
    // checkSpinnerRow, so it must not outlast the row.
    m_spinnerRow = nullptr;
    m_shown = suggestions;
    m_shownNames = names;
    const SuggestionsPageModel *model = m_model;
    for (const Suggestion &s : suggestions)
        m_cards->addWidget(new DetailedSuggestionCard(
            s, [model](const QString &key) { return model->suggestionName(key); }, m_list));
    if (wantsSpinner) {
        m_spinnerRow = new kit::Spinner(20, m_list);
        m_spinnerRow->setObjectName(QStringLiteral("spinnerRow"));
        m_spinnerRow->setAccessibleName(tr("Loading more suggestions"));
        m_cards->addWidget(m_spinnerRow, 0, Qt::AlignHCenter);
    }
}

void SuggestionsView::checkSpinnerRow()
{
    bool inView = false;
    // isVisibleTo counts a row in a hidden list as out of view, but ignores whether this page is
    // itself hidden.
    if (m_spinnerRow && m_spinnerRow->isVisibleTo(this) && m_areas->currentWidget() == m_scroll) {
        // The row's rectangle in viewport coordinates. In a viewport 400 high, a row at y 390 is
        // in view by its upper part, while one at y 400 is not.
        const QRect inViewport(m_spinnerRow->mapTo(m_scroll->viewport(), QPoint(0, 0)), m_spinnerRow->size());
        inView = inViewport.intersects(m_scroll->viewport()->rect());
    }
    m_model->setSpinnerRowVisible(inView);
}

void SuggestionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &SuggestionsView::checkSpinnerRow);
}

} // namespace qw
