/*
 * Builds the modal sheet for one suggestion type and keeps its widgets in step with a
 * SuggestionTypeEditorState, which holds the edited values and the rules. Data runs in a circle:
 * widget signals call setters on the state, its changed signal runs refresh, and refresh writes
 * the values back into the widgets. The builders run first and fill the member pointers; the first
 * refresh must follow them because it uses those pointers unchecked. Closing requests also go
 * through the state, whose dismissRequested signal rejects the dialog. Deleting takes a second
 * step, a confirmation box that reports its answer to the state.
 */
#include "SuggestionTypeEditorView.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Images.h"
#include "ui/templates/PromptTemplateEditor.h"
#include "ui/kit/WindowLook.h"
#include "ui/env/ViewEnvironment.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace qw {

namespace {

// The container of one section: title first, then its content.
kit::RoundedPanel *sectionPanel(const QString &title, const QColor &fill, const QColor &titleColor, QWidget *parent,
                                QVBoxLayout **content)
{
    auto *panel = new kit::RoundedPanel(fill, 10, parent);
    // Giving the panel to the layout's constructor installs the layout there, so whatever the
    // caller later adds through content lands inside the panel, below the title. The content
    // pointer is written without a check and must not be null.
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(kit::mediumSpacing);
    column->setContentsMargins(kit::mediumSpacing, kit::mediumSpacing, kit::mediumSpacing, kit::mediumSpacing);
    column->addWidget(
        kit::plainLabel(title, kit::font(kit::TextStyle::subheadline, QFont::DemiBold), titleColor, panel));
    *content = column;
    return panel;
}

// Adds a caption with a line edit under it to the column and returns the edit, which starts empty.
// The label text also serves as the accessible name. The parent should be the widget that carries
// the column's layout.
QLineEdit *labelledField(QVBoxLayout *column, QWidget *parent, const QString &label, const QString &placeholder)
{
    // The inner layout keeps the caption close to its field, while the column's own spacing
    // separates one field group from the next.
    auto *group = new QVBoxLayout;
    group->setSpacing(kit::smallSpacing);
    group->addWidget(
        kit::plainLabel(label, kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), parent));
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(label);
    group->addWidget(field);
    column->addLayout(group);
    return field;
}

} // namespace

// The order in the body matters: the state exists before any builder reads it, the builders fill
// the widget pointers, and only then are the state's signals connected and the first refresh run.
// The callbacks are moved into the state; the view itself never calls them.
SuggestionTypeEditorView::SuggestionTypeEditorView(const ViewEnvironment &env, std::optional<SuggestionType> existing,
                                                   SuggestionTypeEditorState::SaveCallback onSave,
                                                   SuggestionTypeEditorState::DeleteCallback onDelete, QWidget *parent)
    : QDialog(parent), m_state(new SuggestionTypeEditorState(env.suggestions, env.profiles, std::move(existing),
                                                             std::move(onSave), std::move(onDelete), this))
{
    // The title is read once here and once in the header. Refresh does not touch it, so a title
    // that changed later would not show.
    setWindowTitle(m_state->title());
    setAccessibleName(m_state->title());
    setFixedSize(sheetSize);
    setModal(true);
    kit::applyWindowLook(this);

    auto *root = new QVBoxLayout(this);
    root->setSpacing(kit::noSpacing);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(buildHeader());
    root->addWidget(kit::separatorLine(this));

    auto *column = new QWidget;
    auto *sections = new QVBoxLayout(column);
    sections->setSpacing(kit::blockSpacing);
    sections->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    sections->addWidget(buildBasicInformation());
    sections->addWidget(buildPromptTemplate());
    sections->addWidget(buildSettings());
    // When no existing type is being edited this section is left out and m_delete stays null, so
    // code that uses the button must allow for that.
    if (m_state->isEditing())
        sections->addWidget(buildDangerZone());
    // The stretch takes up spare height, which keeps the sections at the top when they are shorter
    // than the scroll area.
    sections->addStretch(1);
    // Stretch factor 1 gives the remaining height to the scroll area, so the header and the action
    // bar stay in view while the sections scroll between them.
    root->addWidget(kit::verticalScrollArea(column, this), 1);

    root->addWidget(kit::separatorLine(this));
    root->addWidget(buildActionBar());

    // Connected after the builders, because a refresh that ran earlier would follow null widget
    // pointers.
    connect(m_state, &SuggestionTypeEditorState::changed, this, &SuggestionTypeEditorView::refresh);
    // A dismissal asked for by the state ends with the result Rejected whatever led to it, so the
    // dialog's result code says nothing about the reason for closing.
    connect(m_state, &SuggestionTypeEditorState::dismissRequested, this, &QDialog::reject);

    // Control-Return saves and Control-Escape cancels; Return and Escape alone do neither.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Qt has separate key codes for the main Return key and the keypad's Enter, hence one
        // shortcut for each.
        auto *save = new QShortcut(keys, this);
        save->setContext(Qt::WindowShortcut);
        // The shortcut does not pass through the primary button, so a disabled button would not
        // stop it. It therefore asks canSave itself.
        connect(save, &QShortcut::activated, this, [this] {
            if (m_state->canSave())
                m_state->saveSuggestionType();
        });
    }
    auto *cancel = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, m_state, &SuggestionTypeEditorState::dismiss);

    // The builders leave the name, description, counter, sort order and error text empty; this
    // call fills them and sets which parts are visible and enabled.
    refresh();
    // The sheet opens ready for typing the name, not on its close button.
    m_name->setFocus(Qt::OtherFocusReason);
}

QWidget *SuggestionTypeEditorView::buildHeader()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kit::defaultPadding, kit::mediumSpacing, kit::mediumSpacing, kit::mediumSpacing);
    row->addWidget(kit::plainLabel(m_state->title(), kit::font(kit::TextStyle::headline), {}, bar));
    row->addStretch(1);
    auto *close =
        kit::symbolButton(QStringLiteral("window-close"), tr("Close"), kit::palette::secondaryLabel(), 18, bar);
    close->setToolTip(QString());
    // The close button takes the same route through the state as Cancel and Control-Escape, so the
    // three ways out cannot drift apart.
    connect(close, &QToolButton::clicked, m_state, &SuggestionTypeEditorState::dismiss);
    row->addWidget(close);
    return bar;
}

QWidget *SuggestionTypeEditorView::buildBasicInformation()
{
    // Set by sectionPanel to the layout below the title; the same pattern is used in each section
    // builder.
    QVBoxLayout *column = nullptr;
    auto *panel = sectionPanel(tr("Basic Information"), kit::palette::controlBackground(),
                               kit::palette::secondaryLabel(), this, &column);
    m_name = labelledField(column, panel, tr("Name"), tr("Enter name (e.g., Simplify)"));
    m_description = labelledField(column, panel, tr("Description"), tr("Optional description"));
    // The signal textEdited fires for the user's edits only, unlike textChanged. When refresh
    // calls setText, nothing is sent back to the state, so the two cannot chase each other.
    connect(m_name, &QLineEdit::textEdited, m_state, &SuggestionTypeEditorState::setName);
    connect(m_description, &QLineEdit::textEdited, m_state, &SuggestionTypeEditorState::setDescription);
    return panel;
}

QWidget *SuggestionTypeEditorView::buildPromptTemplate()
{
    QVBoxLayout *column = nullptr;
    auto *panel = sectionPanel(tr("Prompt Template"), kit::palette::controlBackground(), kit::palette::secondaryLabel(),
                               this, &column);
    // A nested layout lets the parts of this section have their own spacing, apart from the gap
    // that sectionPanel sets below the title.
    auto *body = new QVBoxLayout;
    body->setSpacing(kit::defaultSpacing);
    auto *explanation = kit::plainLabel(tr("This template wraps around your selected text. Use the placeholder to "
                                           "indicate where your text will be inserted."),
                                        kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), panel);
    explanation->setWordWrap(true);
    body->addWidget(explanation);

    auto *placeholderRow = new QHBoxLayout;
    m_insert = new QPushButton(tr("Insert Text Placeholder"), panel);
    m_insert->setAccessibleName(tr("Insert Text Placeholder"));
    m_insert->setFont(kit::font(kit::TextStyle::caption));
    m_insert->setCursor(Qt::PointingHandCursor);
    // The click changes the state and not the editor. The new text reaches the editor when refresh
    // finds that it differs from the state's template.
    connect(m_insert, &QPushButton::clicked, m_state, &SuggestionTypeEditorState::insertTextPlaceholder);
    placeholderRow->addWidget(m_insert);
    // This badge and the hint below the editor are opposites: refresh shows exactly one of them,
    // depending on whether the template contains the placeholder.
    m_confirmationBadge = kit::symbolAndText(QStringLiteral("dialog-ok"), tr("Placeholder added"),
                                             kit::font(kit::TextStyle::caption), kit::palette::systemGreen(), panel);
    placeholderRow->addWidget(m_confirmationBadge);
    placeholderRow->addStretch(1);
    body->addLayout(placeholderRow);

    m_template = new kit::PromptTemplateEditor(panel);
    m_template->setAccessibleName(tr("Prompt Template"));
    m_template->textView()->setAccessibleName(tr("Prompt Template"));
    m_template->setMinimumHeight(150);
    // No limit while typing or pasting: the counter turns red and saving waits (isValid).
    m_template->setTemplateText(m_state->promptTemplate());
    connect(m_template, &kit::PromptTemplateEditor::templateTextChanged, m_state,
            &SuggestionTypeEditorState::setPromptTemplate);
    body->addWidget(m_template, 1);

    auto *counterRow = new QHBoxLayout;
    m_counter = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption2), kit::palette::secondaryLabel(), panel);
    counterRow->addWidget(m_counter);
    counterRow->addStretch(1);
    // The sentence is put together from three pieces so that the placeholder itself comes from
    // SuggestionType and is not part of any translated text.
    m_hint = kit::symbolAndText(QStringLiteral("dialog-information"),
                                tr("Add ") + SuggestionType::textPlaceholder() +
                                    tr(" to specify where your text will be inserted"),
                                kit::font(kit::TextStyle::caption2), kit::palette::systemOrange(), panel);
    counterRow->addWidget(m_hint);
    body->addLayout(counterRow);
    column->addLayout(body);
    return panel;
}

QWidget *SuggestionTypeEditorView::buildSettings()
{
    QVBoxLayout *column = nullptr;
    auto *panel =
        sectionPanel(tr("Settings"), kit::palette::controlBackground(), kit::palette::secondaryLabel(), this, &column);
    m_enabled = new QCheckBox(tr("Enabled"), panel);
    m_enabled->setAccessibleName(tr("Enabled"));
    // Set before the connection is made, so the starting value does not come back to the state as
    // a user's change.
    m_enabled->setChecked(m_state->isEnabled());
    connect(m_enabled, &QCheckBox::toggled, m_state, &SuggestionTypeEditorState::setEnabled);
    column->addWidget(m_enabled);

    auto *row = new QHBoxLayout;
    row->addWidget(kit::plainLabel(tr("Sort Order"), kit::font(kit::TextStyle::body), {}, panel));
    row->addStretch(1);
    // A plain label, so the number can't be typed; the two arrow buttons are the only controls
    // here that change it.
    m_sortOrder = kit::plainLabel(QString(), kit::font(kit::TextStyle::body), {}, panel);
    m_sortOrder->setAccessibleName(tr("Sort Order"));
    row->addWidget(m_sortOrder);
    // A stepper: it shows whatever value the type brings, and steps within 0 to 999.
    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(kit::noSpacing);
    m_sortUp = new QToolButton(panel);
    m_sortUp->setArrowType(Qt::UpArrow);
    m_sortUp->setAccessibleName(tr("Increase sort order"));
    m_sortUp->setFixedSize(18, 12);
    m_sortDown = new QToolButton(panel);
    m_sortDown->setArrowType(Qt::DownArrow);
    m_sortDown->setAccessibleName(tr("Decrease sort order"));
    m_sortDown->setFixedSize(18, 12);
    // Moves by one and then clamps, which also brings an outside value back into range: with 1500,
    // a step down computes 1499 and stores 999; with -5, a step up computes -4 and stores 0. The
    // result must be copied into next, as std::clamp returns a reference that may point to the
    // temporary sum.
    auto step = [this](qint64 by) {
        const qint64 next = std::clamp(m_state->sortOrder() + by, SuggestionTypeEditorState::minimumSortOrder,
                                       SuggestionTypeEditorState::maximumSortOrder);
        m_state->setSortOrder(next);
    };
    // The lambda is captured by copy because step is a local that is gone once this builder
    // returns. The copy holds only the view pointer, and the connection ends with the view.
    connect(m_sortUp, &QToolButton::clicked, this, [step] { step(1); });
    connect(m_sortDown, &QToolButton::clicked, this, [step] { step(-1); });
    arrows->addWidget(m_sortUp);
    arrows->addWidget(m_sortDown);
    row->addLayout(arrows);
    column->addLayout(row);
    return panel;
}

QWidget *SuggestionTypeEditorView::buildDangerZone()
{
    QVBoxLayout *column = nullptr;
    QColor fill = kit::palette::systemRed();
    // One tenth opacity turns the full red into a pale background on which the red title can still
    // be read.
    fill.setAlphaF(0.1);
    auto *panel = sectionPanel(tr("Danger Zone"), fill, kit::palette::systemRed(), this, &column);
    m_delete = new QPushButton(tr("Delete Suggestion Type"), panel);
    m_delete->setAccessibleName(tr("Delete Suggestion Type"));
    // The symbol is tinted white to stand out on the red button, and drawn once for the pixel
    // ratio at build time.
    m_delete->setIcon(
        QIcon(kit::tintedSymbol(QStringLiteral("edit-delete"), QSizeF(14, 14), Qt::white, devicePixelRatioF())));
    kit::applyBorderedStyle(m_delete, kit::BorderedStyle::prominent, kit::palette::systemRed());
    connect(m_delete, &QPushButton::clicked, this, &SuggestionTypeEditorView::showDeleteConfirmation);
    auto *row = new QHBoxLayout;
    row->addWidget(m_delete);
    row->addStretch(1);
    column->addLayout(row);
    return panel;
}

QWidget *SuggestionTypeEditorView::buildActionBar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kit::defaultPadding, kit::mediumSpacing, kit::defaultPadding, kit::mediumSpacing);
    // The message wraps and takes all the width the two buttons leave, so a long error grows in
    // height and does not push them aside.
    m_error = kit::plainLabel(QString(), kit::font(kit::TextStyle::caption), kit::palette::systemRed(), bar);
    m_error->setWordWrap(true);
    row->addWidget(m_error, 1);
    row->addStretch(0);
    m_cancel = new QPushButton(tr("Cancel"), bar);
    m_cancel->setAccessibleName(tr("Cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would then press
    // the focused one. Turning this off here and on the primary button leaves closing and saving
    // to a click, Space or the Control shortcuts.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, m_state, &SuggestionTypeEditorState::dismiss);
    row->addWidget(m_cancel);
    // The button text is fixed at build time. Refresh only switches the button on and off.
    m_primary = new QPushButton(m_state->primaryButtonText(), bar);
    m_primary->setAccessibleName(m_state->primaryButtonText());
    m_primary->setAutoDefault(false);
    m_primary->setDefault(false);
    kit::applyBorderedStyle(m_primary, kit::BorderedStyle::prominent);
    // No canSave check is needed here because refresh disables the button whenever saving is not
    // possible, and a disabled button sends no clicks.
    connect(m_primary, &QPushButton::clicked, this, [this] { m_state->saveSuggestionType(); });
    row->addWidget(m_primary);
    return bar;
}

// Puts the request to the state first and opens a box only if the state then says that a
// confirmation is showing. The answer comes back later through the box's signals.
void SuggestionTypeEditorView::showDeleteConfirmation()
{
    m_state->requestDelete();
    // A box that is already open is kept, so repeated requests cannot stack several of them or
    // overwrite the pointer to the first.
    if (!m_state->showingDeleteConfirmation() || m_confirmation)
        return;
    m_confirmation =
        new QMessageBox(QMessageBox::Warning, tr("Delete Suggestion Type"),
                        tr("Are you sure you want to delete this suggestion type? This action cannot be undone."),
                        QMessageBox::NoButton, this);
    m_confirmation->setTextFormat(Qt::PlainText);
    QPushButton *cancel = m_confirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *destroy = m_confirmation->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    kit::applyBorderedStyle(destroy, kit::BorderedStyle::prominent, kit::palette::systemRed());
    // Cancel is both the default and the escape button, so neither Return nor Escape on its own
    // deletes anything when the box opens.
    m_confirmation->setDefaultButton(cancel);
    m_confirmation->setEscapeButton(cancel);
    // The box deletes itself once closed, so m_confirmation must be cleared by the handlers below
    // or it would dangle and also block the next request.
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, destroy](QAbstractButton *clicked) {
        // Cleared before the state is called, so anything that runs in response already sees that
        // no confirmation is open.
        m_confirmation = nullptr;
        if (clicked == destroy)
            m_state->confirmDelete();
        else
            m_state->cancelDelete();
    });
    // Covers a box closed without a button click, for example from its title bar. Without this the
    // state would go on believing that the question is open.
    connect(m_confirmation, &QDialog::rejected, this, [this] {
        m_confirmation = nullptr;
        m_state->cancelDelete();
    });
    // Unlike exec, open returns at once and starts no nested event loop, so nothing after this
    // line may rely on an answer.
    m_confirmation->open();
}

void SuggestionTypeEditorView::keyPressEvent(QKeyEvent *event)
{
    // Escape alone would throw the edits away; Control-Escape is the way out.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    // Other keys keep the dialog's normal handling, including Escape combined with a modifier.
    QDialog::keyPressEvent(event);
}

// Copies the whole state into the widgets on each change, without tracking what changed. It must
// stay harmless when repeated, since typing one letter already brings it here through the setter
// and the changed signal.
void SuggestionTypeEditorView::refresh()
{
    const bool has = m_state->hasTextPlaceholder();
    m_confirmationBadge->setVisible(has);
    m_hint->setVisible(!has);
    // Once the placeholder is in the template the button is disabled, and it becomes available
    // again when the user removes the placeholder.
    m_insert->setEnabled(!has);
    const QColor fg = has ? kit::palette::secondaryLabel() : kit::palette::accent();
    QColor bg = has ? QColor(Qt::gray) : kit::palette::accent();
    m_insert->setIcon(QIcon(kit::tintedSymbol(QStringLiteral("insert-text"), QSizeF(12, 12), fg, devicePixelRatioF())));
    m_insert->setStyleSheet(kit::pillButtonStyleSheet(bg, has ? 0.3 : 0.2, fg));
    // Text is written only where it differs. After a keystroke the field normally matches the
    // state already, and setting it again would throw the cursor out of place. When a value does
    // come from the state, the cursor goes to the start so that a long text shows its beginning.
    for (auto [field, value] : {std::pair{m_name, m_state->name()}, std::pair{m_description, m_state->description()}}) {
        if (field->text() != value) {
            field->setText(value);
            field->setCursorPosition(0);
        }
    }
    // The same guard protects the template editor from having its text replaced while the user
    // types in it.
    if (m_template->templateText() != m_state->promptTemplate())
        m_template->setTemplateText(m_state->promptTemplate());
    m_counter->setText(m_state->counterText());
    kit::setTextColor(m_counter, m_state->isOverLimit() ? kit::palette::systemRed() : kit::palette::secondaryLabel());
    // The toggled signal fires only on a real change, so setting the current value again ends the
    // circle here.
    m_enabled->setChecked(m_state->isEnabled());
    m_sortOrder->setText(QString::number(m_state->sortOrder()));
    // Each arrow checks only the limit it moves towards. With a sort order of 1500 the up arrow is
    // off, while the down arrow stays on and leads back into range.
    m_sortUp->setEnabled(m_state->sortOrder() < SuggestionTypeEditorState::maximumSortOrder);
    m_sortDown->setEnabled(m_state->sortOrder() > SuggestionTypeEditorState::minimumSortOrder);
    m_error->setText(m_state->errorMessage().value_or(QString()));
    // Read out as what it says.
    m_error->setAccessibleName(m_error->text());
    // Hidden when there is no error, so an empty label is neither drawn nor offered to a screen
    // reader.
    m_error->setVisible(m_state->errorMessage().has_value());
    // This keeps the primary button in line with canSave, which its click handler relies on.
    m_primary->setEnabled(m_state->canSave());
}

} // namespace qw
