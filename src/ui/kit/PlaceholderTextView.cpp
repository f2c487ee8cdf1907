/*
 * A plain text editor where Return runs an action and Ctrl+Return breaks the line. Pasted or
 * dropped content is reduced to its text, and a placeholder is painted while the document is
 * empty. The placeholder also serves as the accessible name until the owner sets another.
 */
#include "PlaceholderTextView.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextDocument>

namespace qw::kit {

QString rawPlainText(const QTextDocument &document)
{
    // The raw text keeps non-breaking spaces, which toPlainText would turn into ordinary ones. It
    // separates paragraphs with U+2029, hence the replacement.
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

PlaceholderTextView::PlaceholderTextView(QWidget *parent)
    : QPlainTextEdit(parent), m_placeholder(QStringLiteral("Enter your text here...")),
      m_placeholderColor(palette().color(QPalette::PlaceholderText))
{
    setAccessibleName(m_placeholder);
}

void PlaceholderTextView::runAction()
{
    if (m_action)
        m_action();
}

void PlaceholderTextView::setPlaceholder(const QString &text)
{
    // The placeholder is the field's label unless the owner named it otherwise.
    if (accessibleName() == m_placeholder)
        setAccessibleName(text);
    // Stored only after the comparison above, which needs the old placeholder.
    m_placeholder = text;
    viewport()->update();
}

void PlaceholderTextView::setPlaceholderTextColor(const QColor &color)
{
    m_placeholderColor = color;
    viewport()->update();
}

QString PlaceholderTextView::plainText() const { return rawPlainText(*document()); }

void PlaceholderTextView::keyPressEvent(QKeyEvent *event)
{
    // Only the main Return key; the keypad's Enter keeps the editor's own handling.
    if (event->key() != Qt::Key_Return) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Accepted in both cases, so that the key does not travel on to a parent such as a dialog.
    event->accept();
    // Other modifiers do not matter: Shift+Return runs the action too.
    if (event->modifiers() & Qt::ControlModifier)
        textCursor().insertText(QStringLiteral("\n"));
    else
        runAction();
}

// Qt asks this before a paste or drop, so it has to agree with what insertFromMimeData takes.
bool PlaceholderTextView::canInsertFromMimeData(const QMimeData *source) const { return source && source->hasText(); }

void PlaceholderTextView::insertFromMimeData(const QMimeData *source)
{
    // Rich text, pictures and files are never inserted; a selection is replaced.
    if (!source || !source->hasText())
        return;
    textCursor().insertText(source->text());
    // The insertion went through a copy of the cursor, so the view is scrolled to it explicitly.
    ensureCursorVisible();
}

void PlaceholderTextView::paintEvent(QPaintEvent *event)
{
    // The editor paints first, so that its background does not cover the placeholder.
    QPlainTextEdit::paintEvent(event);
    if (!document()->isEmpty() || m_placeholder.isEmpty())
        return;
    // A scroll area's contents are painted on its viewport, not on the widget itself.
    QPainter painter(viewport());
    painter.setPen(m_placeholderColor);
    painter.setFont(font());
    const QRect box =
        viewport()->rect().adjusted(placeholderInset, placeholderInset, -placeholderInset, -placeholderInset);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}

void PlaceholderTextView::focusInEvent(QFocusEvent *event)
{
    viewport()->update();
    QPlainTextEdit::focusInEvent(event);
}

void PlaceholderTextView::focusOutEvent(QFocusEvent *event)
{
    viewport()->update();
    QPlainTextEdit::focusOutEvent(event);
}

} // namespace qw::kit
