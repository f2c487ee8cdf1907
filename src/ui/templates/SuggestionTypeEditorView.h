/*
 * Declares the dialog around a suggestion type's editor state: the state holds the values and
 * decides what is allowed, and the dialog shows them and passes on input. The private builders
 * each make one part of the sheet and are meant to run once, from the constructor. After that,
 * refresh alone brings the widgets up to date.
 */
#pragma once

#include "SuggestionTypeEditorState.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qw {

struct ViewEnvironment;
namespace kit {
class PromptTemplateEditor;
}

// The sheet that creates, edits and deletes one suggestion type: 500 x 600, header, a
// scrolling column of sections, and the action bar.
class SuggestionTypeEditorView : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{500, 600};

    SuggestionTypeEditorView(const ViewEnvironment &env, std::optional<SuggestionType> existing = std::nullopt,
                             SuggestionTypeEditorState::SaveCallback onSave = {},
                             SuggestionTypeEditorState::DeleteCallback onDelete = {}, QWidget *parent = nullptr);

    // The reference is valid only as long as the dialog, which owns the state.
    SuggestionTypeEditorState &state() { return *m_state; }
    // The open delete confirmation, if any.
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildBasicInformation();
    QWidget *buildPromptTemplate();
    QWidget *buildSettings();
    QWidget *buildDangerZone();
    QWidget *buildActionBar();
    void showDeleteConfirmation();
    void refresh();

    // A child object of the dialog, created before the builders run and never replaced.
    SuggestionTypeEditorState *m_state;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_description = nullptr;
    kit::PromptTemplateEditor *m_template = nullptr;
    QPushButton *m_insert = nullptr;
    QWidget *m_confirmationBadge = nullptr;
    QWidget *m_hint = nullptr;
    QLabel *m_counter = nullptr;
    QCheckBox *m_enabled = nullptr;
    QLabel *m_sortOrder = nullptr;
    QToolButton *m_sortUp = nullptr;
    QToolButton *m_sortDown = nullptr;
    // Null unless the state is editing an existing type.
    QPushButton *m_delete = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
    // Not null only while the box is open. The box deletes itself on closing, and its signal
    // handlers reset this pointer.
    QMessageBox *m_confirmation = nullptr;
};

} // namespace qw
