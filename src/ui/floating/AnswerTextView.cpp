#include "AnswerTextView.h"

#include "ui/kit/WindowLook.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtMath>

namespace qw {

AnswerTextView::AnswerTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setCursor(Qt::ArrowCursor);
    document()->setDocumentMargin(0);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = palette();
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Base, Qt::transparent);
    kit::setOwnPalette(this, p);
    setAccessibleName(tr("Suggested text"));
}

QString AnswerTextView::shownText(const QString &text)
{
    // The view lays out whole blocks (paragraphs), so a long paragraph is shown as several,
    // each cut where a line may break anyway: a few lines end early, and no paint ever
    // lays out more than a piece.
    QString shown;
    shown.reserve(text.size() + text.size() / blockLength + 1);
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype lineEnd = [&] {
            const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
            return at < 0 ? text.size() : at;
        }();
        if (lineEnd - from <= blockLength) {
            shown += QStringView(text).mid(from, lineEnd - from + (lineEnd < text.size() ? 1 : 0));
            from = lineEnd + 1;
            continue;
        }
        // The last place at most blockLength in where a line may break; in a text without
        // one, the last boundary between characters.
        const QString window = text.mid(from, blockLength + 1);
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, window);
        lines.setPosition(int(blockLength));
        qsizetype cut = lines.isAtBoundary() ? blockLength : lines.toPreviousBoundary();
        if (cut <= 0) {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window);
            characters.setPosition(int(blockLength));
            cut = characters.isAtBoundary() ? blockLength : characters.toPreviousBoundary();
        }
        if (cut <= 0)
            cut = blockLength;
        shown += QStringView(text).mid(from, cut);
        shown += QLatin1Char('\n');
        from += cut;
    }
    return shown;
}

void AnswerTextView::setAnswer(const QString &text)
{
    if (text.isSharedWith(m_answer) || text == m_answer)
        return;
    m_answer = text;
    setPlainText(shownText(text));
}

int AnswerTextView::heightUpTo(int width, int limit) const
{
    // Laid out here as the view lays out its blocks, from the top until the limit is passed.
    // A text taller than the limit scrolls, and the scroll bar's width no longer matters then.
    const QTextOption option = document()->defaultTextOption();
    const QFont font = document()->defaultFont();
    qreal height = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && height <= limit; block = block.next()) {
        QTextLayout layout(block.text(), font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && height <= limit; line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    // The view scrolls unless its text stands a pixel clear of its bottom.
    return qMin(qCeil(height) + 1, limit);
}

} // namespace qw
