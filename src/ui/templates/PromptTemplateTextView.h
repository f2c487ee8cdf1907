#pragma once

#include "PromptTemplateText.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>

class QSyntaxHighlighter;
class QTextCursor;

namespace qw::kit {

// The editable text of a prompt template, shown with its placeholders as tokens. Every edit
// is mapped back to the template at once (templateTextChanged); a "{{TEXT}}" typed or pasted
// turns into a token right after the edit, as part of that edit for undo. Line breaks keep
// the kind they had in the template (LF, CR, CR LF); a new one takes the kind of the break
// above it. With a character limit, typing, pasting and dropping take only what fits.
class PromptTemplateTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PromptTemplateTextView(QWidget *parent = nullptr);

    QString templateText() const { return m_template; }
    // The caller's template. A value equal to the current one changes nothing; another one
    // replaces the shown text (and its undo history, which belonged to the old template) and
    // puts the selection back where it was when it still fits.
    void setTemplateText(const QString &templateText);
    TextRange selectedRange() const { return m_selection; }

    // The most user-perceived characters the template takes from input; 0: no limit. A template
    // given by the caller is shown whole, whatever its length.
    qsizetype characterLimit() const { return m_limit; }
    void setCharacterLimit(qsizetype limit) { m_limit = limit; }
    // Input was cut to the limit; cleared by the next edit that is taken whole.
    bool wasInputCut() const { return m_inputCut; }

    // Whether the token text at `range` of `block` stands for a placeholder.
    bool isToken(int block, TextRange range) const;

    // A paste or drop longer than this goes in slices of about this many characters, one per
    // turn of the event loop, so that the window keeps answering; the editor is read only
    // until the last slice is in, and the whole paste is one undo step and one change of the
    // template.
    static constexpr qsizetype sliceLength = 32 * 1024;
    bool isInserting() const { return m_inserting; }

signals:
    void templateTextChanged(const QString &templateText);
    void selectedRangeChanged(qw::kit::TextRange range);
    void inputCutChanged(bool cut);
    // A sliced paste has put its last slice in (or was given up for a new template).
    void insertionFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void documentEdited();
    void placeholdersToTokens();
    void followSelection();
    QString templateFromDocument() const;
    // What of `text` may replace the selection; sets or clears the cut notice.
    QString fitting(const QString &text);
    void setInputCut(bool cut);
    // Inserts `text` at `cursor`, a long line as soft-joined blocks.
    void insertChunked(QTextCursor &cursor, const QString &text);

    // One block of a paste, as it is inserted: after a new block (a real break of the given
    // kind, or a soft one) or into the block where the cursor stands.
    struct Piece {
        bool newBlock = false;
        bool soft = false;
        QString kind;
        QString text;
    };
    static QList<Piece> piecesOf(const QString &text);
    static void insertPiece(QTextCursor &cursor, const Piece &piece);
    void insertSliced(QTextCursor cursor, const QString &text);
    void insertNextSlice();
    void endSlicedInsertion();
    void finishInsertion();

    QString m_template;
    TextRange m_selection;
    bool m_installing = false;
    bool m_conversionQueued = false;
    qsizetype m_limit = 0;
    bool m_inputCut = false;
    bool m_cutEditPending = false;
    bool m_converting = false;
    bool m_typingStartsAfresh = false;
    // Until the first edit, the tokens are the placeholders the template was shown with, by
    // block: a token text that the template held as ordinary text shows as such.
    bool m_tokensAsInstalled = false;
    QList<QList<TextRange>> m_installedTokens;
    QSyntaxHighlighter *m_highlighter = nullptr;
    // The sliced paste under way.
    bool m_inserting = false;
    bool m_wasReadOnly = false;
    QList<Piece> m_pieces;
    qsizetype m_nextPiece = 0;
    QTextCursor m_insertion;
};

} // namespace qw::kit
