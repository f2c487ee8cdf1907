/*
 * Shows the suggestion types held by a state object, and sends what the user does back to it. Each
 * `changed` signal leads to `refresh()`, which picks the loading, empty or list view, updates the
 * message lines and footer, and queues a rebuild of the rows when the types differ from those
 * shown. Switches, the editor sheet and the reset alert call the state, and the page redraws only
 * from its next signal. Rebuilds and scrolling to a message run from zero timers, so the pending
 * flag and the followed line carry the work over to the event loop.
 */
#include "SuggestionTypeListView.h"

#include "SuggestionTypeEditorView.h"
#include "SuggestionTypeListModel.h"
#include "SuggestionTypeRowsView.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Spinner.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qw {

// The build order matters. `buildHeader()` makes the add button that later serves as tab anchor,
// the model exists before the rows that read it, and the scroll area exists before the rows follow
// it. The first `refresh()` comes last because it writes to widgets from each build step.
SuggestionTypeListView::SuggestionTypeListView(const ViewEnvironment &env, QWidget *parent)
    : QWidget(parent), m_env(env),
      m_state(new SuggestionTypeListState(env.suggestions, env.persistence, env.sleeper, this))
{
    setAccessibleName(tr("Suggestion Types"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setSpacing(kit::noSpacing);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buildHeader());
    m_loadingView = buildLoading();
    column->addWidget(m_loadingView);
    m_emptyView = buildEmpty();
    column->addWidget(m_emptyView);
    m_model = new SuggestionTypeListModel(this);
    m_rows = new SuggestionTypeRowsView(m_model, page);
    // The rows' switches and buttons follow the add button in the keyboard order, and focus falls
    // back to it when no row is left to take it.
    m_rows->setTabAnchor(m_add);
    // A guarded pointer, so a toggle that arrives once the state is destroyed does nothing.
    QPointer<SuggestionTypeListState> state(m_state);
    connect(m_rows, &SuggestionTypeRowsView::toggleRequested, this,
            [state](const SuggestionType &type, bool requested) {
                if (state)
                    state->setSuggestionTypeEnabled(type, requested);
            });
    connect(m_rows, &SuggestionTypeRowsView::editRequested, this, &SuggestionTypeListView::openEditSheet);
    column->addWidget(m_rows);
    column->addWidget(buildBottom());
    column->addStretch(1);
    m_scroll = kit::verticalScrollArea(page, this);
    // The rows do not scroll themselves. They watch this area to know which of them need widgets.
    m_rows->followScrollArea(m_scroll);
    outer->addWidget(m_scroll);

    connect(m_state, &SuggestionTypeListState::changed, this, &SuggestionTypeListView::refresh);
    // No signal has come yet, so the first picture is drawn by hand.
    refresh();
}

QWidget *SuggestionTypeListView::sectionsView() const { return m_rows; }

void SuggestionTypeListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Only a show made by the program loads the types again.
    if (!event->spontaneous())
        m_state->loadSuggestionTypes();
}

QWidget *SuggestionTypeListView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(kit::lineSpacing);
    titles->addWidget(kit::plainLabel(tr("Suggestion Types"), kit::font(kit::TextStyle::headline), {}, header));
    titles->addWidget(kit::plainLabel(tr("Customize how your text is transformed"), kit::font(kit::TextStyle::caption),
                                      kit::palette::secondaryLabel(), header));
    row->addLayout(titles);
    row->addStretch(1);
    // Stored here because the constructor hands it to the rows as tab anchor right after the
    // header is built.
    m_add = kit::symbolButton(QStringLiteral("plus.circle.fill"), tr("Add new suggestion type"),
                              palette().color(QPalette::WindowText), 22, header);
    connect(m_add, &QToolButton::clicked, this, &SuggestionTypeListView::openAddSheet);
    row->addWidget(m_add);
    return header;
}

// The stretches above and below keep the spinner and its text in the middle of whatever height the
// page gives this view.
QWidget *SuggestionTypeListView::buildLoading()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    auto *spinner = new kit::Spinner(20, view);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(kit::defaultSpacing);
    column->addWidget(kit::plainLabel(tr("Loading suggestion types..."), kit::font(kit::TextStyle::caption),
                                      kit::palette::secondaryLabel(), view),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// Offers the two ways out of an empty list. Both buttons share their slots with the header's add
// button and the footer's reset link, so the guards against a second sheet or alert hold here too.
QWidget *SuggestionTypeListView::buildEmpty()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->setSpacing(kit::largeSpacing);
    column->setContentsMargins(16, 16, 16, 16);
    column->addStretch(1);
    auto *icon = new QLabel(view);
    icon->setPixmap(kit::tintedSymbol(QStringLiteral("lightbulb.slash"), QSizeF(48, 48), kit::palette::secondaryLabel(),
                                      devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(
        kit::plainLabel(tr("No Suggestion Types"), kit::font(kit::TextStyle::title2, QFont::Medium), {}, view), 0,
        Qt::AlignHCenter);
    auto *explanation = kit::plainLabel(tr("Add custom suggestion types or reset to defaults."),
                                        kit::font(kit::TextStyle::body), kit::palette::secondaryLabel(), view);
    // Wrapping lets the sentence break in a narrow window instead of setting the page's least
    // width.
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignHCenter);
    column->addWidget(explanation);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(kit::mediumSpacing);
    buttons->addStretch(1);
    auto *add = new QPushButton(tr("Add Custom Type"), view);
    add->setAccessibleName(tr("Add Custom Type"));
    kit::applyBorderedStyle(add, kit::BorderedStyle::prominent);
    connect(add, &QPushButton::clicked, this, &SuggestionTypeListView::openAddSheet);
    auto *reset = new QPushButton(tr("Reset to Defaults"), view);
    reset->setAccessibleName(tr("Reset to Defaults"));
    kit::applyBorderedStyle(reset, kit::BorderedStyle::bordered);
    connect(reset, &QPushButton::clicked, this, &SuggestionTypeListView::requestReset);
    buttons->addWidget(add);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return view;
}

// Makes the two message lines and the footer empty. `refresh()` gives them their texts and decides
// whether the lines show, so it must not run before this.
QWidget *SuggestionTypeListView::buildBottom()
{
    auto *bottom = new QWidget(this);
    auto *column = new QVBoxLayout(bottom);
    column->setSpacing(kit::defaultSpacing);
    column->setContentsMargins(0, 0, 0, 0);
    m_error = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), bottom);
    m_error->setContentsMargins(16, 0, 16, 0);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_error);
    m_success = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemGreen(), bottom);
    m_success->setContentsMargins(16, 0, 16, 0);
    m_success->setWordWrap(true);
    m_success->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_success);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    m_counts = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), bottom);
    footer->addWidget(m_counts);
    footer->addStretch(1);
    m_resetLink = new QPushButton(tr("Reset to Defaults"), bottom);
    m_resetLink->setAccessibleName(tr("Reset to Defaults"));
    m_resetLink->setFlat(true);
    m_resetLink->setFont(kit::font(kit::TextStyle::caption));
    m_resetLink->setCursor(Qt::PointingHandCursor);
    m_resetLink->setIcon(QIcon(kit::tintedSymbol(QStringLiteral("arrow.counterclockwise"), QSizeF(11, 11),
                                                 kit::palette::accent(), devicePixelRatioF())));
    m_resetLink->setStyleSheet(kit::linkButtonStyleSheet());
    connect(m_resetLink, &QPushButton::clicked, this, &SuggestionTypeListView::requestReset);
    footer->addWidget(m_resetLink);
    column->addLayout(footer);
    return bottom;
}

// No type means a new one is being made.
void SuggestionTypeListView::openAddSheet() { openEditor(std::nullopt); }

void SuggestionTypeListView::openEditSheet(const SuggestionType &type) { openEditor(type); }

void SuggestionTypeListView::openEditor(std::optional<SuggestionType> type)
{
    // One editor at a time. The pointer clears itself when the sheet is deleted, which allows the
    // next one to open.
    if (m_editor)
        return;
    // The callbacks hold the state, not this view, and check it first, so a save that finishes
    // late cannot reach a deleted object.
    QPointer<SuggestionTypeListState> state(m_state);
    auto reload = [state] {
        if (state)
            state->reload();
    };
    const bool editing = type.has_value();
    // Stays unset when adding, as there is nothing to delete yet. When editing, a deletion reloads
    // the list just as a save does.
    SuggestionTypeEditorState::DeleteCallback onDelete;
    if (editing)
        onDelete = reload;
    // The saved type passed to the callback is ignored: the list is read again as a whole, so its
    // order and counts come from one source.
    m_editor = new SuggestionTypeEditorView(
        m_env, std::move(type), [reload](const SuggestionType &) { reload(); }, std::move(onDelete), this);
    // Set before `open()`, since changing the flags of a window already on screen hides it.
    m_editor->setWindowFlag(Qt::Sheet);
    // Closing deletes the sheet, which empties `m_editor`.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->open();
}

void SuggestionTypeListView::requestReset()
{
    // A second click while the alert is up, from either reset button, opens nothing.
    if (m_resetConfirmation)
        return;
    // Built without standard buttons, so the two added below are the whole choice.
    m_resetConfirmation =
        new QMessageBox(QMessageBox::Warning, tr("Reset to Defaults"),
                        tr("This will delete all your custom suggestion types and restore the default "
                           "set. This action cannot be undone."),
                        QMessageBox::NoButton, this);
    m_resetConfirmation->setTextFormat(Qt::PlainText);
    QPushButton *cancel = m_resetConfirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *reset = m_resetConfirmation->addButton(tr("Reset"), QMessageBox::DestructiveRole);
    kit::applyBorderedStyle(reset, kit::BorderedStyle::prominent, kit::palette::systemRed());
    // Both Return and Escape land on Cancel, so the deletion needs a deliberate choice of the
    // other button.
    m_resetConfirmation->setDefaultButton(cancel);
    m_resetConfirmation->setEscapeButton(cancel);
    m_resetConfirmation->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<SuggestionTypeListState> state(m_state);
    // The answer arrives here because `open()` does not wait. The clicked button is compared by
    // pointer, so Cancel, or a state that is gone, changes nothing.
    connect(m_resetConfirmation, &QMessageBox::buttonClicked, this, [state, reset](QAbstractButton *clicked) {
        if (clicked == reset && state)
            state->resetToDefaults();
    });
    m_resetConfirmation->open();
}

// Brings the whole page in line with the state. It can run any number of times: lines that already
// show the same message are not scrolled to again, and unchanged types cause no rebuild.
void SuggestionTypeListView::refresh()
{
    // Read once, so exactly one value decides all three views and no two of them can show
    // together.
    const SuggestionTypeListState::Content content = m_state->content();
    m_loadingView->setVisible(content == SuggestionTypeListState::Content::loading);
    m_emptyView->setVisible(content == SuggestionTypeListState::Content::empty);
    m_rows->setVisible(content == SuggestionTypeListState::Content::sections);
    // A line that appears (or says something new) is the outcome the user waits for: it is
    // brought into view, wherever the page was scrolled and however its height changes.
    for (auto [line, message] :
         {std::pair{m_error, m_state->errorMessage()}, std::pair{m_success, m_state->successMessage()}}) {
        const QString text = message.value_or(QString());
        // Worked out before the text and visibility are overwritten below. A line showing "Saved"
        // that gets "Saved" again does not count as appearing; one that was hidden or said
        // something else does. `isHidden()` looks at the line's own flag, so it also works while
        // the page is off screen.
        const bool appears = message.has_value() && (line->isHidden() || line->text() != text);
        line->setText(text);
        // Read out as what it says.
        line->setAccessibleName(text);
        line->setVisible(message.has_value());
        if (appears) {
            // If both lines appear in one pass, the success line is handled second and is the one
            // followed.
            m_reveal = line;
            // The rows built again right after the outcome (the reload of a reset) move it:
            // it is followed for a moment, not for as long as it shows.
            m_revealUntil = QDeadlineTimer(revealFollowMs);
            // Runs after this pass, when the other texts and visibilities are set as well.
            QTimer::singleShot(0, this, &SuggestionTypeListView::revealMessage);
        }
    }
    m_counts->setText(m_state->countsText());
    // Keeps a second reset from being asked for while one is running.
    m_resetLink->setEnabled(!m_state->isResetting());
    scheduleSections();
}

// Queues at most one rebuild. Three changes within one event start one timer, and the rebuild then
// reads the latest types. The built flag lets the first rebuild through even for an empty list,
// which would otherwise equal the empty list of shown types.
void SuggestionTypeListView::scheduleSections()
{
    const QList<SuggestionType> types = m_state->sortedSuggestionTypes();
    if ((m_sectionsBuilt && types == m_shownTypes) || m_sectionsPending)
        return;
    // Built after the current event: a switch's click handler may still be running.
    m_sectionsPending = true;
    QTimer::singleShot(0, this, &SuggestionTypeListView::rebuildSections);
}

void SuggestionTypeListView::rebuildSections()
{
    // Cleared first, so a change that comes in during the rebuild can queue another.
    m_sectionsPending = false;
    // Read again instead of being passed along, as the types may have changed since the timer was
    // started.
    m_shownTypes = m_state->sortedSuggestionTypes();
    m_sectionsBuilt = true;
    m_model->setTypes(m_shownTypes);
    if (m_reveal) {
        revealMessage();
        // Once more when the rebuilt rows have their heights.
        QTimer::singleShot(0, this, &SuggestionTypeListView::revealMessage);
    }
}

// Scrolls to the followed line using fresh sizes. Qt would otherwise lay out the page and update
// the scroll range in later events, and the scroll would stop at the old end of the page.
void SuggestionTypeListView::revealMessage()
{
    if (!m_reveal || m_reveal->isHidden())
        return;
    // The page's new height first, then the scroll area's range, then the scroll.
    QWidget *page = m_scroll->widget();
    page->layout()->activate();
    QEvent request(QEvent::LayoutRequest);
    // Sent, not posted, so the scroll area takes in the page's new size before the next line runs.
    QCoreApplication::sendEvent(m_scroll, &request);
    // Once more, because the scroll area may just have resized the page.
    page->layout()->activate();
    m_scroll->ensureWidgetVisible(m_reveal, 0, kit::defaultPadding);
    // Only a call made after the deadline and with no rebuild waiting lets go of the line. Rows
    // rebuilt 400 ms after a reset, say, push the line down and still find it followed.
    if (m_revealUntil.hasExpired() && !m_sectionsPending)
        m_reveal.clear();
}

} // namespace qw
