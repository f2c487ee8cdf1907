#pragma once

#include "SuggestionCardLayout.h"
#include "domain/Suggestion.h"

#include <QWidget>

#include <functional>

namespace qw {

// One suggestion of the history: its type and application, then "Original" and "Suggestion"
// in tinted boxes. Read only; every text is shown as it is, whole: the card is as tall as its
// texts need at its width (laid out and drawn by SuggestionCardLayout).
class DetailedSuggestionCard : public QWidget {
    Q_OBJECT
public:
    DetailedSuggestionCard(const Suggestion &suggestion, const std::function<QString(const QString &)> &suggestionName,
                           QWidget *parent = nullptr);

    const SuggestionCardTexts &texts() const { return m_texts; }
    // The texts as drawn, in order: type name, application, the two captions and texts.
    QStringList shownTexts() const;
    // The layout at the card's current width.
    const SuggestionCardLayout &currentLayout() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    SuggestionCardTexts m_texts;
    mutable SuggestionCardLayout m_layout;
    mutable bool m_laidOut = false;
};

} // namespace qw
