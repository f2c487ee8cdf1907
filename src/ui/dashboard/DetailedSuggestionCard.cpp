#include "DetailedSuggestionCard.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qw {


namespace {
// A caption over a text on a lightly tinted, rounded box.
void addTextBlock(QVBoxLayout *into, const QString &caption, const QString &text, QColor tint, QWidget *parent)
{
    auto *block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(kit::plainLabel(caption, kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), parent));
    tint.setAlphaF(0.1);
    auto *box = new kit::RoundedPanel(tint, 4, QColor(), parent);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 4, 8, 4);
    QLabel *body = kit::plainLabel(text, kit::font(kit::TextStyle::body), kit::palette::ink(), box, true);
    body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    boxLayout->addWidget(body);
    block->addWidget(box);
    into->addLayout(block);
}

// A symbol followed by a text, both in the caption style and the secondary colour.
QWidget *captionLabel(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(kit::symbolLabel(symbol, 13, kit::palette::secondaryLabel(), w));
    row->addWidget(kit::plainLabel(text, kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), w));
    return w;
}
} // namespace

DetailedSuggestionCard::DetailedSuggestionCard(const Suggestion &suggestion,
                                               const std::function<QString(const QString &)> &suggestionName,
                                               QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DetailedSuggestionCard"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    stack->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(kit::defaultSpacing);
    const QString typeName = suggestionName ? suggestionName(suggestion.model.suggestionType) : suggestion.model.suggestionType;
    header->addWidget(captionLabel(QStringLiteral("textformat.abc.dottedunderline"), typeName, this));
    header->addWidget(captionLabel(QStringLiteral("apple.terminal"), suggestion.model.application, this));
    header->addStretch(1);
    stack->addLayout(header);
    addTextBlock(stack, tr("Original"), suggestion.model.originalText, kit::palette::systemRed(), this);
    addTextBlock(stack, tr("Suggestion"), suggestion.model.suggestedText, kit::palette::systemGreen(), this);
}

void DetailedSuggestionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, kit::palette::controlBackground());
}

} // namespace qw
