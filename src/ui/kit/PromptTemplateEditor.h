#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>

namespace qw::kit {

// The text shown in place of every "{{TEXT}}" of a template: 14 UTF-16 code units.
const QString &promptTemplateToken();

// A range of text in UTF-16 code units, as QString and QTextCursor count them.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// Template to display: every placeholder, left to right without overlap, becomes the token.
// `tokens`, when given, receives where each token stands in the result.
QString promptDisplayText(const QString &templateText, QList<TextRange> *tokens = nullptr);
// Display to template: every exact token text becomes the placeholder again.
QString promptTemplateFromDisplay(const QString &displayText);
// Where the token text stands in a display text (matched by text alone).
QList<TextRange> promptTokenRanges(const QString &displayText);

// The editable text of a prompt template, shown with its placeholders as tokens. Every edit
// is mapped back to the template at once (templateTextChanged); a "{{TEXT}}" typed or pasted
// turns into a token right after the edit, as part of that edit for undo.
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

signals:
    void templateTextChanged(const QString &templateText);
    void selectedRangeChanged(qw::kit::TextRange range);

private:
    void documentEdited();
    void placeholdersToTokens();
    void followSelection();

    QString m_template;
    TextRange m_selection;
    bool m_installing = false;
    bool m_conversionQueued = false;
};

// The framed editor that screens place: 8-pixel padding on the text background, corners of
// radius 8 and a 1-pixel separator-coloured outline. It fills what its container gives it.
class PromptTemplateEditor : public QWidget {
    Q_OBJECT
public:
    explicit PromptTemplateEditor(QWidget *parent = nullptr);

    PromptTemplateTextView *textView() const { return m_view; }
    QString templateText() const { return m_view->templateText(); }
    void setTemplateText(const QString &text) { m_view->setTemplateText(text); }

signals:
    void templateTextChanged(const QString &templateText);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PromptTemplateTextView *m_view;
};

} // namespace qw::kit
