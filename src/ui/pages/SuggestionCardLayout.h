#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QStringList>

class QPainter;

namespace qw {

// What one history card shows: the type's name and the application in its header, then the
// original text and the suggested one, each under its caption.
struct SuggestionCardTexts {
    QString typeName;
    QString application;
    QString originalText;
    QString suggestedText;

    // What screen readers get for a card, which is painted, not made of labels.
    QString accessibleName() const;        // "type, application", without an empty part
    QString accessibleDescription() const; // "Original: …\nSuggestion: …"
};

// Where every piece of a history card goes at one width, and how tall the card is then. One
// function measures, one paints (the history list's delegate keeps the layouts). The two
// texts wrap at word boundaries, and inside a word that is longer than the line; nothing is
// cut off. The header's two labels share one line and are elided when they do not fit.
struct SuggestionCardLayout {
    static constexpr qreal padding = 16;       // the card's inset
    static constexpr qreal spacing = 12;       // between header and blocks
    static constexpr qreal captionSpacing = 4; // between a caption and its box
    static constexpr qreal boxInsetX = 8;
    static constexpr qreal boxInsetY = 4;
    static constexpr qreal cardRadius = 12;
    static constexpr qreal boxRadius = 4;
    static constexpr qreal headerSpacing = 8; // between the two header labels
    static constexpr qreal symbolSpacing = 4; // between a symbol and its text
    static constexpr qreal tintOpacity = 0.1;
    // Narrower than this a card stops shrinking and its parent scrolls or clips instead.
    static constexpr int minimumWidth = 160;

    // Each text that is painted is shaped once, when the card is laid out: a page of cards is
    // painted again on every scroll and on every page that comes.
    struct Label {
        QRectF symbol;
        QRectF text;
        QString shown; // the text, elided to its rectangle
        QStaticText painted;
    };
    struct Block {
        QRectF caption;
        QRectF box;
        QRectF text;
        QStringList lines; // the text as it is broken into lines
        QStaticText paintedCaption;
        QList<QStaticText> paintedLines;
        QList<qreal> lineStarts; // each line's start after text.left(): right-to-left lines end on the right
    };

    qreal width = 0;
    qreal height = 0;
    Label type;
    Label application;
    Block original;
    Block suggestion;

    static SuggestionCardLayout forWidth(const SuggestionCardTexts &texts, qreal width);
    static QFont captionFont();
    static QFont bodyFont();
    static QString originalCaption();   // "Original"
    static QString suggestionCaption(); // "Suggestion"
};

// Draws the card as laid out, its top-left corner at `origin`.
void paintSuggestionCard(QPainter &painter, const QPointF &origin, const SuggestionCardLayout &layout);

} // namespace qw
