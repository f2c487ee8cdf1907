#include "PromptTemplateTextView.h"

#include "ui/kit/PlaceholderTextView.h"
#include "ui/kit/Style.h"
#include "core/Helpers.h"

#include <QApplication>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace qw::kit {

namespace {

// The kit sizes type in pixels, like its other measures.
constexpr int baseFontPixels = 13;
constexpr int tokenFontPixels = 11;
constexpr int textInset = 4;

const QString &placeholder() { return promptTemplatePlaceholder(); }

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

// Styles every token where it stands. Formats applied this way are part of the layout only:
// they are neither edits nor undo steps, and the document's text stays the display text.
class TokenHighlighter : public QSyntaxHighlighter {
public:
    TokenHighlighter(QTextDocument *document, const PromptTemplateTextView *view)
        : QSyntaxHighlighter(document), m_view(view), m_format(tokenFormat())
    {}

protected:
    void highlightBlock(const QString &text) override
    {
        const int block = currentBlock().blockNumber();
        for (const TextRange &token : promptTokenRanges(text))
            if (m_view->isToken(block, token))
                setFormat(int(token.location), int(token.length), m_format);
    }

private:
    const PromptTemplateTextView *m_view;
    QTextCharFormat m_format;
};

// The kind of the line break before a block, kept in its format (so undo and redo bring it
// back, and a block split off takes it along); none set: a line feed.
constexpr int breakKindProperty = QTextFormat::UserProperty + 1;
const QString lineFeed = QStringLiteral("\n");

QString breakBefore(const QTextBlock &block)
{
    const QString kind = block.blockFormat().stringProperty(breakKindProperty);
    return kind.isEmpty() ? lineFeed : kind;
}

// A line of the template longer than this is shown as several blocks joined by soft breaks,
// which stand for no character of the template: the toolkit lays a block out whole, and a
// long line without spaces takes it time that grows with the square of its length.
constexpr qsizetype displayChunk = 4000;
constexpr int softBreakProperty = QTextFormat::UserProperty + 2;

bool isSoft(const QTextBlock &block) { return block.isValid() && block.blockFormat().boolProperty(softBreakProperty); }

// Where a display line is cut into blocks: never inside a token, a surrogate pair or before
// a combining mark or joiner.
QList<qsizetype> chunkStarts(const QString &line, const QList<TextRange> &tokens)
{
    QList<qsizetype> starts{0};
    qsizetype from = 0;
    while (line.size() - from > displayChunk) {
        qsizetype at = from + displayChunk;
        for (const TextRange &token : tokens)
            if (at > token.location && at < token.end())
                at = token.location > from ? token.location : token.end();
        auto joined = [&](qsizetype i) {
            const QChar c = line.at(i);
            return c.isLowSurrogate() || c.isMark() || c == QChar(0x200D) || line.at(i - 1) == QChar(0x200D) ||
                   c.category() == QChar::Other_Format;
        };
        while (at > from + 1 && at < line.size() && joined(at))
            --at;
        if (at <= from)
            at = from + displayChunk;
        starts << at;
        from = at;
    }
    return starts;
}

// The lines of a template and the breaks between them, as the text document splits them.
struct Lines {
    QStringList lines;
    QStringList breaks; // breaks[i] stands between lines[i] and lines[i + 1]
};

Lines splitLines(const QString &text)
{
    Lines out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        qsizetype width = 0;
        if (c == u'\r')
            width = i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
        else if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1))
            width = 1;
        if (!width)
            continue;
        out.lines << text.mid(from, i - from);
        out.breaks << text.mid(i, width);
        i += width - 1;
        from = i + 1;
    }
    out.lines << text.mid(from);
    return out;
}

} // namespace

PromptTemplateTextView::PromptTemplateTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setAccessibleName(tr("Prompt template"));
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A field of a form: Tab and Shift+Tab move on (a tab character is pasted, if ever wanted).
    setTabChangesFocus(true);
    document()->setDocumentMargin(textInset);
    setFont(monospacedFont(baseFontPixels));
    // Ahead of the highlighter, which restyles an edited block as soon as it changes: from the
    // first edit on, every token text stands for a placeholder, and the rest is restyled after.
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (m_installing || !m_tokensAsInstalled)
            return;
        m_tokensAsInstalled = false;
        m_installedTokens.clear();
        QTimer::singleShot(0, this, [this] { m_highlighter->rehighlight(); });
    });
    m_highlighter = new TokenHighlighter(document(), this);
    connect(document(), &QTextDocument::contentsChanged, this, &PromptTemplateTextView::documentEdited);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PromptTemplateTextView::followSelection);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PromptTemplateTextView::followSelection);
}

bool PromptTemplateTextView::isToken(int block, TextRange range) const
{
    if (!m_tokensAsInstalled)
        return true;
    return block < m_installedTokens.size() && m_installedTokens.at(block).contains(range);
}

void PromptTemplateTextView::setTemplateText(const QString &templateText)
{
    if (templateText == m_template)
        return;
    // The caller's template replaces the text a paste was going into.
    finishInsertion();
    const TextRange kept = m_selection;
    const Lines lines = splitLines(templateText);
    QStringList shown;
    // Per block: the break kind before it, or empty for a soft break.
    QStringList kinds;
    m_installedTokens.clear();
    for (qsizetype i = 0; i < lines.lines.size(); ++i) {
        QList<TextRange> tokens;
        const QString line = promptDisplayText(lines.lines.at(i), &tokens);
        const QList<qsizetype> starts = chunkStarts(line, tokens);
        for (qsizetype c = 0; c < starts.size(); ++c) {
            const qsizetype from = starts.at(c);
            const qsizetype to = c + 1 < starts.size() ? starts.at(c + 1) : line.size();
            shown << line.mid(from, to - from);
            QList<TextRange> inChunk;
            for (const TextRange &token : tokens)
                if (token.location >= from && token.end() <= to)
                    inChunk.append({token.location - from, token.length});
            m_installedTokens << inChunk;
            kinds << (c > 0 ? QString() : i > 0 ? lines.breaks.at(i - 1) : lineFeed);
        }
    }
    const QString display = shown.join(QLatin1Char('\n'));
    m_tokensAsInstalled = templateText.contains(promptTemplateToken());
    m_installing = true;
    m_template = templateText;
    setPlainText(display);
    // Breaks other than line feeds, marked on the block after each; not an undo step.
    document()->setUndoRedoEnabled(false);
    QTextBlock block = document()->begin().next();
    for (qsizetype i = 1; i < kinds.size() && block.isValid(); ++i, block = block.next()) {
        const QString &kind = kinds.at(i);
        if (kind == lineFeed)
            continue;
        QTextBlockFormat format = block.blockFormat();
        if (kind.isEmpty())
            format.setProperty(softBreakProperty, true);
        else
            format.setProperty(breakKindProperty, kind);
        QTextCursor(block).setBlockFormat(format);
    }
    document()->setUndoRedoEnabled(true);
    m_installing = false;
    if (kept.end() <= display.size()) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(int(kept.location));
        cursor.setPosition(int(kept.end()), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    followSelection();
}

QString PromptTemplateTextView::templateFromDocument() const
{
    QString text;
    text.reserve(document()->characterCount());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && !isSoft(block))
            text += breakBefore(block);
        text += promptTemplateFromDisplay(block.text());
    }
    return text;
}

void PromptTemplateTextView::documentEdited()
{
    // A sliced paste reports itself once, when its last slice is in.
    if (m_installing || m_inserting)
        return;
    // The placeholders' turning into tokens is no edit of the user's: the notice stays.
    if (m_cutEditPending)
        m_cutEditPending = false;
    else if (!m_converting)
        setInputCut(false);
    const QString templateText = templateFromDocument();
    if (templateText != m_template) {
        m_template = templateText;
        emit templateTextChanged(m_template);
    }
    // A placeholder typed or pasted becomes a token once the edit has finished.
    if (!m_conversionQueued && templateText.contains(placeholder()) &&
        rawPlainText(*document()).contains(placeholder())) {
        m_conversionQueued = true;
        QTimer::singleShot(0, this, &PromptTemplateTextView::placeholdersToTokens);
    }
}

void PromptTemplateTextView::placeholdersToTokens()
{
    m_conversionQueued = false;
    // Undo and redo bring back what stood there; only new edits are converted.
    if (document()->availableRedoSteps() > 0)
        return;
    const QString display = rawPlainText(*document());
    const QString &token = promptTemplateToken();
    const qsizetype width = placeholder().size();
    QTextCursor cursor(document());
    // One undo step of its own, taken back first, like an automatic correction.
    const QScopedValueRollback converting(m_converting, true);
    cursor.beginEditBlock();
    for (qsizetype at = display.lastIndexOf(placeholder()); at >= 0;
         at = at >= width ? display.lastIndexOf(placeholder(), at - width) : -1) {
        cursor.setPosition(int(at));
        cursor.setPosition(int(at + width), QTextCursor::KeepAnchor);
        cursor.insertText(token);
    }
    cursor.endEditBlock();
    m_typingStartsAfresh = true;
}

QString PromptTemplateTextView::fitting(const QString &text)
{
    if (m_limit <= 0 || text.isEmpty())
        return text;
    // What the template keeps of itself once the selection is replaced, in its own terms (a
    // token counts as its placeholder, a line break as one character).
    const QTextCursor cursor = textCursor();
    QString selected = cursor.selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const qsizetype kept = graphemeCount(m_template) - graphemeCount(promptTemplateFromDisplay(selected));
    const qsizetype room = qMax<qsizetype>(0, m_limit - kept);
    // Only as much of the input is looked at as could fit: a huge paste costs no more.
    const qsizetype length = graphemePrefixLength(text, room);
    if (length < text.size()) {
        setInputCut(true);
        // The edit that inserts what fits keeps the notice.
        m_cutEditPending = length > 0;
        return text.left(length);
    }
    setInputCut(false);
    return text;
}

void PromptTemplateTextView::setInputCut(bool cut)
{
    if (cut == m_inputCut)
        return;
    m_inputCut = cut;
    emit inputCutChanged(cut);
}

QList<PromptTemplateTextView::Piece> PromptTemplateTextView::piecesOf(const QString &text)
{
    QList<Piece> pieces;
    const Lines lines = splitLines(text);
    for (qsizetype i = 0; i < lines.lines.size(); ++i) {
        const QString &line = lines.lines.at(i);
        // A placeholder stays in one piece, so that it turns into its token.
        QList<TextRange> placeholders;
        for (qsizetype at = line.indexOf(placeholder()); at >= 0; at = line.indexOf(placeholder(), at + 1))
            placeholders.append({at, placeholder().size()});
        const QList<qsizetype> starts = chunkStarts(line, placeholders);
        for (qsizetype c = 0; c < starts.size(); ++c) {
            const qsizetype to = c + 1 < starts.size() ? starts.at(c + 1) : line.size();
            pieces.append({i > 0 || c > 0, c > 0, c == 0 && i > 0 ? lines.breaks.at(i - 1) : QString(),
                           line.mid(starts.at(c), to - starts.at(c))});
        }
    }
    return pieces;
}

void PromptTemplateTextView::insertPiece(QTextCursor &cursor, const Piece &piece)
{
    // A block split off a soft one would take its mark along: each is set.
    if (piece.newBlock) {
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(softBreakProperty, piece.soft);
        if (!piece.soft && piece.kind != lineFeed)
            format.setProperty(breakKindProperty, piece.kind);
        else
            format.clearProperty(breakKindProperty);
        cursor.insertBlock(format);
    }
    cursor.insertText(piece.text);
}

void PromptTemplateTextView::insertChunked(QTextCursor &cursor, const QString &text)
{
    const Lines lines = splitLines(text);
    bool longLine = false;
    for (const QString &line : lines.lines)
        longLine = longLine || line.size() > displayChunk;
    if (!longLine && !isSoft(cursor.block())) {
        cursor.insertText(text);
        return;
    }
    // Each piece as its own block: a real break where the text has one, a soft one inside a
    // long line.
    for (const Piece &piece : piecesOf(text))
        insertPiece(cursor, piece);
}

void PromptTemplateTextView::insertSliced(QTextCursor cursor, const QString &text)
{
    m_pieces = piecesOf(text);
    m_nextPiece = 0;
    m_insertion = cursor;
    m_inserting = true;
    m_wasReadOnly = isReadOnly();
    setReadOnly(true);
    insertNextSlice();
}

// Each slice is an edit of its own, so the document lays out and highlights only its blocks;
// the slices after the first join the first's undo step.
void PromptTemplateTextView::insertNextSlice()
{
    if (!m_inserting)
        return;
    if (m_nextPiece == 0)
        m_insertion.beginEditBlock();
    else
        m_insertion.joinPreviousEditBlock();
    qsizetype taken = 0;
    while (m_nextPiece < m_pieces.size() && taken < sliceLength) {
        const Piece &piece = m_pieces.at(m_nextPiece++);
        insertPiece(m_insertion, piece);
        taken += piece.text.size() + 1;
    }
    m_insertion.endEditBlock();
    if (m_nextPiece < m_pieces.size()) {
        QTimer::singleShot(0, this, &PromptTemplateTextView::insertNextSlice);
        return;
    }
    // Mapping the whole text back to the template is a turn of its own.
    QTimer::singleShot(0, this, &PromptTemplateTextView::endSlicedInsertion);
}

void PromptTemplateTextView::endSlicedInsertion()
{
    if (!m_inserting)
        return;
    setTextCursor(m_insertion);
    finishInsertion();
    m_typingStartsAfresh = true;
    ensureCursorVisible();
    documentEdited();
}

void PromptTemplateTextView::finishInsertion()
{
    if (!m_inserting)
        return;
    m_inserting = false;
    m_pieces.clear();
    m_nextPiece = 0;
    m_insertion = QTextCursor();
    setReadOnly(m_wasReadOnly);
    emit insertionFinished();
}

void PromptTemplateTextView::keyPressEvent(QKeyEvent *event)
{
    // While a paste goes in the editor is read only: the keys below would edit it directly.
    if (m_inserting) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // A soft break stands for no character: the keys that would stop at it or delete it go
    // one character further, so no key press is lost on it.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ShiftModifier) {
        QTextCursor cursor = textCursor();
        const QTextCursor::MoveMode mode =
            event->modifiers() == Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        const bool atSoftStart = cursor.atBlockStart() && isSoft(cursor.block());
        const bool atSoftEnd = cursor.atBlockEnd() && isSoft(cursor.block().next());
        if (event->key() == Qt::Key_Backspace && atSoftStart && !cursor.hasSelection()) {
            cursor.movePosition(QTextCursor::PreviousCharacter);
            cursor.deletePreviousChar();
            setTextCursor(cursor);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Delete && atSoftEnd && !cursor.hasSelection()) {
            cursor.movePosition(QTextCursor::NextCharacter);
            cursor.deleteChar();
            setTextCursor(cursor);
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Left && atSoftStart) || (event->key() == Qt::Key_Right && atSoftEnd)) {
            const auto op = event->key() == Qt::Key_Left ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter;
            cursor.movePosition(op, mode, 2);
            setTextCursor(cursor);
            event->accept();
            return;
        }
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isSoft(textCursor().block()) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // A line break typed in a long line is a real one, whatever block it splits.
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        QTextBlockFormat format = cursor.blockFormat();
        format.clearProperty(softBreakProperty);
        format.clearProperty(breakKindProperty);
        cursor.insertBlock(format);
        cursor.endEditBlock();
        setTextCursor(cursor);
        m_typingStartsAfresh = true;
        event->accept();
        return;
    }

    const QString text =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ? QStringLiteral("\n") : event->text();
    const bool inserts = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == u'\t' || text.at(0) == u'\n') &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (inserts && m_limit > 0 && fitting(text).isEmpty()) {
        event->accept();
        return;
    }
    if (inserts && m_typingStartsAfresh) {
        // The first key after a paste, a drop or a conversion begins an undo step of its own;
        // the keys after it join it, as typing does.
        m_typingStartsAfresh = false;
        QTextCursor step(document());
        step.beginEditBlock();
        QPlainTextEdit::keyPressEvent(event);
        step.endEditBlock();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptTemplateTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_limit <= 0 || event->commitString().isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const QString commit = fitting(event->commitString());
    if (commit == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
}

QMimeData *PromptTemplateTextView::createMimeDataFromSelection() const
{
    // What is copied is what the lines hold: a soft break adds nothing to it.
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && !isSoft(block))
            text += lineFeed;
        const int start = qMax(from, block.position()) - block.position();
        const int end = qMin(to, block.position() + block.length() - 1) - block.position();
        text += block.text().mid(start, qMax(0, end - start));
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

bool PromptTemplateTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText();
}

void PromptTemplateTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText() || m_inserting)
        return;
    const QString text = fitting(source->text());
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    if (text.size() > sliceLength) {
        insertSliced(cursor, text);
        return;
    }
    // A paste is one undo step: neither the typing before it nor the typing after it joins.
    cursor.beginEditBlock();
    insertChunked(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    m_typingStartsAfresh = true;
    ensureCursorVisible();
}

void PromptTemplateTextView::followSelection()
{
    const QTextCursor cursor = textCursor();
    const TextRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    if (range == m_selection)
        return;
    m_selection = range;
    emit selectedRangeChanged(range);
}

} // namespace qw::kit
