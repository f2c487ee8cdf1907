/*
 * Shows the enabled suggestion types as clickable rows in a scroll area, with a notice above them
 * and a close button below. The constructor builds the fixed parts and no rows; rebuildRows()
 * makes the rows from the menu state's list, and refresh() then sets which of them are enabled and
 * how large the list is. New rows start enabled and the scroll area keeps its old size, so a
 * rebuild needs a refresh() after it. Clicks go straight to the menu state, which has to be alive
 * whenever either method runs.
 */
#include "ActionOptionsFace.h"

#include "ActionMenuState.h"
#include "ActionView.h"
#include "FacePieces.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/DisabledLook.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qw {

namespace {
constexpr int closeButtonTopPadding = 12;
// Counted twice in the row spacing, once below a row and once above the next, so neighbours stand
// 4 pixels apart.
constexpr int rowVerticalPadding = 2;

using face::makeClear;
using face::styledButton;

QScrollArea *clearScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    makeClear(scroll);
    // The viewport is a widget of its own with its own background, so clearing the scroll area
    // alone would leave it painted.
    makeClear(scroll->viewport());
    return scroll;
}
} // namespace

ActionOptionsFace::ActionOptionsFace(ActionMenuState &state, QObject *pressFilter, QWidget *parent)
    : QWidget(parent), m_state(&state), m_pressFilter(pressFilter)
{
    makeClear(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(ActionView::optionsPadding, ActionView::optionsPadding, ActionView::optionsPadding,
                               ActionView::optionsPadding);
    layout->setSpacing(kit::smallSpacing);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    m_optionsScroll = clearScrollArea(this);
    m_rowsBox = new QWidget;
    makeClear(m_rowsBox);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2 * rowVerticalPadding);
    m_selectionNotice = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), this);
    m_selectionNotice->setWordWrap(true);
    m_selectionNotice->setFixedWidth(ActionView::noticeWidth);
    m_selectionNotice->hide();
    layout->addWidget(m_selectionNotice);
    m_emptyLabel = kit::plainLabel(tr("No suggestions enabled"), kit::font(kit::TextStyle::caption),
                                   kit::palette::secondaryLabel(), m_rowsBox);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_rowsLayout->addWidget(m_emptyLabel, 0, Qt::AlignHCenter);
    // The stretch stays the last item of the layout: it keeps the rows at the top, and
    // rebuildRows() inserts just before it.
    m_rowsLayout->addStretch();
    m_optionsScroll->setWidget(m_rowsBox);
    makeClear(m_rowsBox); // the scroll area gives its widget a background
    layout->addWidget(m_optionsScroll);

    auto *closeRow = new QWidget(this);
    makeClear(closeRow);
    auto *closeLayout = new QHBoxLayout(closeRow);
    closeLayout->setContentsMargins(0, closeButtonTopPadding, 0, 0);
    m_close = styledButton(tr("Close suggestions"), kit::ButtonStyle::Red, closeRow);
    m_close->installEventFilter(m_pressFilter);
    closeLayout->addWidget(m_close, 0, Qt::AlignHCenter);
    layout->addWidget(closeRow);
    // refresh() leaves this button enabled, so the menu can be closed while a request runs or the
    // selection is too long.
    connect(m_close, &QAbstractButton::clicked, m_state, &ActionMenuState::closeSuggestions);
}

void ActionOptionsFace::rebuildRows()
{
    for (HoverHighlightButton *row : std::as_const(m_rows)) {
        // Out of the layout at once: a row waiting for deletion would still take its place.
        m_rowsLayout->removeWidget(row);
        row->hide();
        // Deletion waits for the event loop, so a row whose click is still being handled is not
        // destroyed under it. Until then it is still a child of the box, which is why it is hidden
        // first.
        row->deleteLater();
    }
    m_rows.clear();
    const QList<SuggestionType> types = m_state->enabledSuggestionTypes();
    // A hidden label takes no room in the layout, so it adds to the list's size only when there
    // are no rows.
    m_emptyLabel->setVisible(types.isEmpty());
    for (const SuggestionType &type : types) {
        auto *label = new QWidget;
        makeClear(label);
        auto *texts = new QVBoxLayout(label);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(kit::noSpacing);
        QLabel *name = kit::plainLabel(type.model.name, kit::font(kit::TextStyle::headline), Qt::black, label);
        QLabel *description =
            kit::plainLabel(type.model.description, kit::font(kit::TextStyle::subheadline), Qt::black, label);
        description->setWordWrap(true);
        // As wide as the longer text, up to the row's limit; the description wraps.
        const int width = qMin<int>(ActionView::rowLabelMaximumWidth,
                                    qMax(QFontMetrics(name->font()).horizontalAdvance(type.model.name),
                                         QFontMetrics(description->font()).horizontalAdvance(type.model.description)) +
                                        1);
        name->setFixedWidth(width);
        description->setFixedWidth(width);
        // A height in pixels, not a count: a line spacing of 15 with a limit of 2 lines would give
        // 30. A shorter description keeps its own height, a longer one is cut there.
        const int lines = QFontMetrics(description->font()).lineSpacing() * ActionView::descriptionMaximumLines;
        description->setFixedHeight(qMin(description->heightForWidth(width), lines));
        texts->addWidget(name);
        texts->addWidget(description);

        auto *row = new HoverHighlightButton(label, m_rowsBox);
        kit::followDisabledLook(row); // the rows are off while the selection is too long
        row->setAccessibleName(type.model.name);
        row->installEventFilter(m_pressFilter);
        // The type is captured by value because the list it comes from ends with this method.
        connect(row, &QAbstractButton::clicked, m_state, [state = m_state, type] {
            if (state)
                state->requestSuggestion(type);
        });
        // With the empty label and the stretch the count is 2, so the first row goes in at index
        // 1, the next at 2, and the types keep their order.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row, 0, Qt::AlignLeft);
        m_rows << row;
    }
}

void ActionOptionsFace::refresh()
{
    const std::optional<QString> notice = m_state->selectionNotice();
    m_selectionNotice->setText(notice.value_or(QString()));
    m_selectionNotice->setVisible(notice.has_value());
    m_selectionNotice->setFixedHeight(notice ? m_selectionNotice->heightForWidth(ActionView::noticeWidth) : 0);
    for (HoverHighlightButton *row : std::as_const(m_rows))
        row->setEnabled(!m_state->isProcessing() && !notice);
    const QSize content = m_rowsLayout->sizeHint();
    const bool scrolls = content.height() > ActionView::optionsListMaximumHeight;
    // The vertical bar takes its width from the viewport, and there is no horizontal scrolling, so
    // the width is added. Rows of 200 by 500 with a maximum of 300 and a bar of 14 give 214 by
    // 300.
    const int bar = scrolls ? m_optionsScroll->verticalScrollBar()->sizeHint().width() : 0;
    m_optionsScroll->setFixedSize(content.width() + bar, qMin(content.height(), ActionView::optionsListMaximumHeight));
}

QList<QAbstractButton *> ActionOptionsFace::choices() const
{
    QList<QAbstractButton *> out;
    for (HoverHighlightButton *row : m_rows)
        if (row->isEnabled() && !row->isHidden())
            out << row;
    out << m_close;
    return out;
}

} // namespace qw
