#pragma once

#include "SuggestionTypeListState.h"
#include "ui/env/ViewEnvironment.h"

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace qw {

class SuggestionTypeEditorView;
class SuggestionTypeListModel;
class SuggestionTypeRowsView;

// The settings page's list of suggestion types: header with the add button, the types by
// category with their switches (a model, drawn by a windowed list of rows), messages and the
// footer with the reset link. It loads each time it comes on screen.
class SuggestionTypeListView : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionTypeListView(const ViewEnvironment &env, QWidget *parent = nullptr);

    SuggestionTypeListState &state() { return *m_state; }

    // The sheets and the alert; each opens once and closes by its own buttons.
    void openAddSheet();
    void openEditSheet(const SuggestionType &type);
    void requestReset();
    SuggestionTypeEditorView *editor() const { return m_editor; }
    QWidget *loadingView() const { return m_loadingView; }
    QWidget *emptyView() const { return m_emptyView; }
    QWidget *sectionsView() const;
    SuggestionTypeListModel *model() const { return m_model; }
    QLabel *countsLabel() const { return m_counts; }
    QMessageBox *resetConfirmation() const { return m_resetConfirmation; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QLabel *errorLine() const { return m_error; }
    QLabel *successLine() const { return m_success; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildLoading();
    QWidget *buildEmpty();
    QWidget *buildBottom();
    void openEditor(std::optional<SuggestionType> type);
    void refresh();
    void scheduleSections();
    void rebuildSections();
    // Scrolls the message that just appeared into view once the page has its new height.
    void revealMessage();

    ViewEnvironment m_env;
    SuggestionTypeListState *m_state;
    // One of the three shows below the header; each is as tall as what it holds, so the
    // messages and the footer follow right after it.
    QWidget *m_loadingView = nullptr;
    QWidget *m_emptyView = nullptr;
    SuggestionTypeListModel *m_model = nullptr;
    SuggestionTypeRowsView *m_rows = nullptr;
    QToolButton *m_add = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_success = nullptr;
    QLabel *m_counts = nullptr;
    QPushButton *m_resetLink = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_resetLinkRefocus = false;
    QPointer<QLabel> m_reveal;
    static constexpr int revealFollowMs = 1500;
    QDeadlineTimer m_revealUntil;
    QList<SuggestionType> m_shownTypes;
    bool m_sectionsBuilt = false;
    bool m_sectionsPending = false;
    QPointer<SuggestionTypeEditorView> m_editor;
    QPointer<QMessageBox> m_resetConfirmation;
};

} // namespace qw
