#include "TextEditors.h"

#include "Palette.h"
#include "WindowLook.h"

#include <QAbstractTextDocumentLayout>
#include <QPainterPath>
#include <QRegion>
#include <QTextDocument>
#include <QtMath>

namespace qw::kit {

namespace {
constexpr qreal editorCornerRadius = 4;
constexpr int minimumLines = 2;
} // namespace

ResizableTextView::ResizableTextView(const QString &placeholderText, const QColor &placeholderColor, QWidget *parent)
    : PlaceholderTextView(parent)
{
    setReadOnly(false);
    setPlaceholder(placeholderText);
    setPlaceholderTextColor(placeholderColor);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first character stands where the placeholder begins.
    document()->setDocumentMargin(placeholderInset);
    setFont(fonts::regular16());
    QPalette pal = palette();
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Base, Qt::transparent);
    setOwnPalette(this, pal);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_applying)
            emit textEdited(plainText());
    });
}

void ResizableTextView::setText(const QString &text)
{
    // Equal text leaves the caret and the selection where they are.
    if (text == plainText())
        return;
    m_applying = true;
    setPlainText(text);
    m_applying = false;
}

ExpandingTextEditor::ExpandingTextEditor(QWidget *parent)
    : ResizableTextView(tr("Enter text or a prompt to check"), palette::mutedText(), parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Wrapped lines are known only once the layout has run at the editor's width.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &QWidget::updateGeometry);
}

int ExpandingTextEditor::contentHeight(int lines) const
{
    return lines * fontMetrics().lineSpacing() + 2 * placeholderInset + contentsMargins().top() +
           contentsMargins().bottom();
}

QSize ExpandingTextEditor::sizeHint() const
{
    // The plain-text layout measures its height in lines, wrapped lines included.
    const int lines = qMax(minimumLines, qCeil(document()->size().height()));
    return {PlaceholderTextView::sizeHint().width(), contentHeight(lines)};
}

QSize ExpandingTextEditor::minimumSizeHint() const
{
    return {PlaceholderTextView::minimumSizeHint().width(), contentHeight(1)};
}

void ExpandingTextEditor::resizeEvent(QResizeEvent *event)
{
    ResizableTextView::resizeEvent(event);
    if (isWindow())
        return; // a window's shape is the window manager's
    QPainterPath corners;
    corners.addRoundedRect(QRectF(rect()), editorCornerRadius, editorCornerRadius);
    setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

} // namespace qw::kit
