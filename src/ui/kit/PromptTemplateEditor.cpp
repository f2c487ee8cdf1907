/*
 * Shows a prompt template with its placeholders as tokens and maps each edit back to template
 * text. setTemplateText sends a template through promptDisplayText into the document;
 * documentEdited takes the document's text the other way and emits templateTextChanged when the
 * template differs. Tokens carry no mark in the document: the highlighter and the way back both
 * find them by the same string. The frame widget forwards the signal and paints the box behind the
 * transparent view.
 */
#include "PromptTemplateEditor.h"

#include "Palette.h"
#include "PlaceholderTextView.h"
#include "Style.h"
#include "core/Constants.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace qw::kit {

namespace {

constexpr int baseFontPixels = 13;
constexpr int tokenFontPixels = 11;
constexpr int textInset = 4;
constexpr int editorPadding = 8;
constexpr qreal editorCornerRadius = 8;

// The kit sizes type in pixels, like its other measures.
const QString &placeholder()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QString text = qw::config::textPlaceholder();
    return text;
}

QTextCharFormat tokenFormat()
{
    QTextCharFormat format;
    format.setFont(systemFont(tokenFontPixels, QFont::DemiBold));
    format.setForeground(Qt::white);
    QColor blue(0, 122, 255);
    blue.setAlphaF(0.85);
    format.setBackground(blue);
    // Raised by one pixel; Qt takes the offset in percent of the font's height.
    format.setBaselineOffset(100.0 / tokenFontPixels);
    return format;
}

// Styles every token text where it stands. Formats applied this way are part of the layout
// only: they are neither edits nor undo steps, and the document's text stays the display text.
class TokenHighlighter : public QSyntaxHighlighter {
public:
    explicit TokenHighlighter(QTextDocument *document) : QSyntaxHighlighter(document), m_format(tokenFormat()) {}

protected:
    // Qt passes one block at a time, so the ranges count from the block's start. The token holds
    // no line break and cannot straddle two blocks.
    void highlightBlock(const QString &text) override
    {
        for (const TextRange &token : promptTokenRanges(text))
            setFormat(int(token.location), int(token.length), m_format);
    }

private:
    QTextCharFormat m_format;
};

} // namespace

const QString &promptTemplateToken()
{
    // The memo sign takes two code units: 1 + 2 + 1 + 4 + 1 + 4 + 1 = 14.
    static const QString token = QStringLiteral(" \U0001F4DD Your Text ");
    return token;
}

QString promptDisplayText(const QString &templateText, QList<TextRange> *tokens)
{
    const QString &token = promptTemplateToken();
    // n placeholders give n + 1 pieces, with a token between neighbours: "a{{TEXT}}b" splits into
    // "a" and "b", and its token is recorded at 1 with length 14.
    const QStringList pieces = templateText.split(placeholder());
    QString display;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        display += pieces[i];
        if (i + 1 < pieces.size()) {
            if (tokens)
                tokens->append({display.size(), token.size()});
            display += token;
        }
    }
    return display;
}

QString promptTemplateFromDisplay(const QString &displayText)
{
    QString text = displayText;
    return text.replace(promptTemplateToken(), placeholder());
}

QList<TextRange> promptTokenRanges(const QString &displayText)
{
    QList<TextRange> ranges;
    const QString &token = promptTemplateToken();
    // The search resumes behind each match, so ranges never overlap and come in ascending order.
    for (qsizetype at = displayText.indexOf(token); at >= 0; at = displayText.indexOf(token, at + token.size()))
        ranges.append({at, token.size()});
    return ranges;
}

PromptTemplateTextView::PromptTemplateTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setAccessibleName(tr("Prompt template"));
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    document()->setDocumentMargin(textInset);
    setFont(monospacedFont(baseFontPixels));
    // Owned by the document, which deletes it.
    new TokenHighlighter(document());
    connect(document(), &QTextDocument::contentsChanged, this, &PromptTemplateTextView::documentEdited);
    // Both signals can report one change; followSelection drops the repeat.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PromptTemplateTextView::followSelection);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PromptTemplateTextView::followSelection);
}

void PromptTemplateTextView::setTemplateText(const QString &templateText)
{
    // An owner may hand back the text it just received from templateTextChanged without losing
    // cursor or undo history.
    if (templateText == m_template)
        return;
    // Copied first, because setPlainText moves the cursor and followSelection then overwrites
    // m_selection.
    const TextRange kept = m_selection;
    const QString display = promptDisplayText(templateText);
    // Keeps documentEdited from reporting the caller's own text back as an edit.
    m_installing = true;
    m_template = templateText;
    setPlainText(display);
    m_installing = false;
    // A range ending exactly at the text's end still fits: with 16 units shown, an end of 16 is
    // restored and 17 is not.
    if (kept.end() <= display.size()) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(int(kept.location));
        cursor.setPosition(int(kept.end()), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    followSelection();
}

void PromptTemplateTextView::documentEdited()
{
    if (m_installing)
        return;
    const QString display = rawPlainText(*document());
    const QString templateText = promptTemplateFromDisplay(display);
    // Turning a placeholder into a token alters the display but not the template, so nothing is
    // emitted then.
    if (templateText != m_template) {
        m_template = templateText;
        emit templateTextChanged(m_template);
    }
    // A placeholder typed or pasted becomes a token once the edit has finished.
    if (display.contains(placeholder()) && !m_conversionQueued) {
        m_conversionQueued = true;
        // Runs from the event loop, outside the document's change signal; the flag keeps it to one
        // pending call.
        QTimer::singleShot(0, this, &PromptTemplateTextView::placeholdersToTokens);
    }
}

void PromptTemplateTextView::placeholdersToTokens()
{
    m_conversionQueued = false;
    // Undo and redo bring back what stood there; only new edits are converted.
    if (document()->availableRedoSteps() > 0)
        return;
    // Read afresh, since more edits may have come in since the call was queued.
    const QString display = rawPlainText(*document());
    const QString &token = promptTemplateToken();
    const qsizetype width = placeholder().size();
    QTextCursor cursor(document());
    // One undo step of its own, taken back first, like an automatic correction.
    cursor.beginEditBlock();
    // Goes from last to first, so a replacement of 8 units by 14 leaves the positions still to
    // visit unchanged. Below `width` no earlier match can fit, and a negative start would make
    // lastIndexOf count from the end.
    for (qsizetype at = display.lastIndexOf(placeholder()); at >= 0;
         at = at >= width ? display.lastIndexOf(placeholder(), at - width) : -1) {
        cursor.setPosition(int(at));
        cursor.setPosition(int(at + width), QTextCursor::KeepAnchor);
        cursor.insertText(token);
    }
    cursor.endEditBlock();
}

void PromptTemplateTextView::followSelection()
{
    const QTextCursor cursor = textCursor();
    const TextRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    if (range == m_selection)
        return;
    // Stored before the signal, so a slot calling selectedRange() gets the new range.
    m_selection = range;
    emit selectedRangeChanged(range);
}

PromptTemplateEditor::PromptTemplateEditor(QWidget *parent) : QWidget(parent), m_view(new PromptTemplateTextView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(editorPadding, editorPadding, editorPadding, editorPadding);
    layout->addWidget(m_view);
    m_view->viewport()->setAutoFillBackground(false);
    QPalette pal = m_view->palette();
    // Only the view's base turns transparent; paintEvent below still fills with this widget's own
    // base colour.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_view->setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_view, &PromptTemplateTextView::templateTextChanged, this, &PromptTemplateEditor::templateTextChanged);
}

void PromptTemplateEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the 1-pixel pen covers whole pixels and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, editorCornerRadius, editorCornerRadius);
    painter.fillPath(outline, palette().color(QPalette::Base));
    painter.setPen(QPen(palette::separator(), 1));
    painter.drawPath(outline);
}

} // namespace qw::kit
