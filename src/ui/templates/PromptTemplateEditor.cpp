/*
 * Puts a template text view in a painted rounded box, with a notice below it that appears when
 * input is cut to the limit. The view does the text work; this class forwards its
 * templateTextChanged signal and lets inputCutChanged fill, show or hide the notice. The box is
 * painted here, behind a view made transparent.
 */
#include "PromptTemplateEditor.h"

#include "ui/kit/Palette.h"
#include "ui/kit/WindowLook.h"
#include "ui/kit/Style.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qw::kit {

namespace {
constexpr int editorPadding = 8;
constexpr qreal editorCornerRadius = 8;
} // namespace

QString PromptTemplateEditor::limitNoticeText(qsizetype limit)
{
    // QLocale formats the number for the user's locale, so 10000 reads "10,000" in US English.
    return tr("A template holds at most %1 characters; what did not fit was left out.").arg(QLocale().toString(limit));
}

PromptTemplateEditor::PromptTemplateEditor(QWidget *parent)
    : QWidget(parent), m_view(new PromptTemplateTextView(this)), m_notice(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(editorPadding, editorPadding, editorPadding, editorPadding);
    layout->addWidget(m_view);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(kit::font(TextStyle::caption));
    QPalette noticePalette = m_notice->palette();
    noticePalette.setColor(QPalette::WindowText, palette::systemRed());
    setOwnPalette(m_notice, noticePalette);
    m_notice->hide();
    layout->addWidget(m_notice);
    connect(m_view, &PromptTemplateTextView::inputCutChanged, this, [this](bool cut) {
        // The limit is read when the signal arrives, so the notice names the one then in force.
        m_notice->setText(cut ? limitNoticeText(m_view->characterLimit()) : QString());
        m_notice->setAccessibleName(m_notice->text());
        m_notice->setVisible(cut);
    });
    // Both the viewport's own fill and the Base colour must go, or they would cover the rounded
    // box.
    m_view->viewport()->setAutoFillBackground(false);
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setOwnPalette(m_view, pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_view, &PromptTemplateTextView::templateTextChanged, this, &PromptTemplateEditor::templateTextChanged);
}

void PromptTemplateEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, editorCornerRadius, editorCornerRadius);
    // This is the editor's own Base colour; only the view's was made transparent.
    painter.fillPath(outline, palette().color(QPalette::Base));
    painter.setPen(QPen(palette::separator(), 1));
    painter.drawPath(outline);
}

} // namespace qw::kit
