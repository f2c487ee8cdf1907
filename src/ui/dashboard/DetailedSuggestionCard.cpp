#include "DetailedSuggestionCard.h"

#include <QPainter>

namespace qw {

namespace {
constexpr int minimumCardWidth = SuggestionCardLayout::minimumWidth;
constexpr int preferredCardWidth = 480;
constexpr int unwrappedWidth = 100000;
} // namespace

DetailedSuggestionCard::DetailedSuggestionCard(const Suggestion &suggestion,
                                               const std::function<QString(const QString &)> &suggestionName,
                                               QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DetailedSuggestionCard"));
    m_texts.typeName = suggestionName ? suggestionName(suggestion.model.suggestionType) : suggestion.model.suggestionType;
    m_texts.application = suggestion.model.application;
    m_texts.originalText = suggestion.model.originalText;
    m_texts.suggestedText = suggestion.model.suggestedText;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Painted, not made of labels: screen readers get the texts from the card itself.
    setAccessibleName(m_texts.accessibleName());
    setAccessibleDescription(m_texts.accessibleDescription());
}

QStringList DetailedSuggestionCard::shownTexts() const
{
    return {m_texts.typeName, m_texts.application, SuggestionCardLayout::originalCaption(), m_texts.originalText,
            SuggestionCardLayout::suggestionCaption(), m_texts.suggestedText};
}

const SuggestionCardLayout &DetailedSuggestionCard::currentLayout() const
{
    if (!m_laidOut || m_layout.width != width()) {
        m_layout = SuggestionCardLayout::forWidth(m_texts, width());
        m_laidOut = true;
    }
    return m_layout;
}

int DetailedSuggestionCard::heightForWidth(int width) const
{
    return int(SuggestionCardLayout::forWidth(m_texts, qMax(width, minimumCardWidth)).height);
}

QSize DetailedSuggestionCard::sizeHint() const { return {preferredCardWidth, heightForWidth(preferredCardWidth)}; }

QSize DetailedSuggestionCard::minimumSizeHint() const
{
    // As QLabel does: the least height is the unwrapped one. The height at the narrowest width
    // would make every list that holds the card as tall as that, empty below its cards.
    return {minimumCardWidth, heightForWidth(unwrappedWidth)};
}

void DetailedSuggestionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSuggestionCard(p, QPointF(0, 0), currentLayout());
}

} // namespace qw
