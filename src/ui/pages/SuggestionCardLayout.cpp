#include "SuggestionCardLayout.h"

#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>

namespace qw {

namespace {

const QString typeSymbol = QStringLiteral("tools-check-spelling");
const QString applicationSymbol = QStringLiteral("utilities-terminal");

// The text broken into the lines it takes at `width`: at its own line breaks, then at word
// boundaries, and inside a word that does not fit a line by itself. `rightToLeft` gets, per
// line, whether its paragraph reads from the right.
QStringList breakLines(const QString &text, const QFont &font, qreal width, QList<bool> *rightToLeft = nullptr)
{
    QString display = text;
    display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    display.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    display.replace(QChar::LineSeparator, QLatin1Char('\n'));
    display.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString &paragraph : display.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            lines << QString();
            if (rightToLeft)
                rightToLeft->append(false);
            continue;
        }
        const bool rtl = paragraph.isRightToLeft();
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
            if (rightToLeft)
                rightToLeft->append(rtl);
        }
        layout.endLayout();
    }
    return lines;
}

// Plain text shaped once in `font`, as it is painted with no transformation but a move.
QStaticText shaped(const QString &text, const QFont &font)
{
    QStaticText out(text);
    out.setTextFormat(Qt::PlainText);
    out.setPerformanceHint(QStaticText::AggressiveCaching);
    out.prepare(QTransform(), font);
    return out;
}

// The same, for the texts that come back on card after card (the captions, the type names and
// applications of the headers): shaped once per text and font, then shared.
QStaticText shapedOnce(const QString &text, const QFont &font)
{
    static QCache<QString, QStaticText> kept(256);
    const QString key = font.key() + QChar(0) + text;
    if (const QStaticText *known = kept.object(key))
        return *known;
    auto *made = new QStaticText(shaped(text, font));
    const QStaticText out = *made;
    kept.insert(key, made);
    return out;
}

// Where a line of `metrics` starts so that it sits centred in a row of its line spacing.
qreal lineTop(const QFontMetricsF &metrics, qreal rowTop, qreal rowHeight)
{
    return rowTop + (rowHeight - metrics.height()) / 2;
}

SuggestionCardLayout::Block layoutBlock(const QString &text, const QString &captionText, qreal top, qreal width)
{
    const QFontMetricsF caption(SuggestionCardLayout::captionFont());
    const QFontMetricsF body(SuggestionCardLayout::bodyFont());
    const qreal inner = width - 2 * SuggestionCardLayout::padding;
    SuggestionCardLayout::Block block;
    block.caption = QRectF(SuggestionCardLayout::padding, top, inner, caption.lineSpacing());
    const qreal textWidth = qMax<qreal>(1, inner - 2 * SuggestionCardLayout::boxInsetX);
    QList<bool> rightToLeft;
    block.lines = breakLines(text, SuggestionCardLayout::bodyFont(), textWidth, &rightToLeft);
    block.paintedCaption = shapedOnce(captionText, SuggestionCardLayout::captionFont());
    for (qsizetype i = 0; i < block.lines.size(); ++i) {
        block.paintedLines.append(shaped(block.lines.at(i), SuggestionCardLayout::bodyFont()));
        // A line of a right-to-left paragraph ends at the box's right edge.
        const qreal natural = block.paintedLines.last().size().width();
        block.lineStarts.append(rightToLeft.value(i) ? qMax<qreal>(0, textWidth - natural) : 0);
    }
    const qreal textHeight = block.lines.size() * body.lineSpacing();
    block.box = QRectF(SuggestionCardLayout::padding, block.caption.bottom() + SuggestionCardLayout::captionSpacing,
                       inner, textHeight + 2 * SuggestionCardLayout::boxInsetY);
    block.text = QRectF(block.box.left() + SuggestionCardLayout::boxInsetX,
                        block.box.top() + SuggestionCardLayout::boxInsetY, textWidth, textHeight);
    return block;
}

// The tint at its opacity over the card's background, as one opaque colour: the box looks the
// same as the translucent tint drawn over the card, and is filled without blending each pixel.
QColor tintOverCard(QColor tint)
{
    tint.setAlphaF(SuggestionCardLayout::tintOpacity);
    const QColor under = kit::palette::controlBackground();
    const int a = tint.alpha();
    auto mix = [a](int over, int below) { return (over * a + below * (255 - a) + 127) / 255; };
    return QColor(mix(tint.red(), under.red()), mix(tint.green(), under.green()), mix(tint.blue(), under.blue()));
}

void paintBlock(QPainter &painter, const SuggestionCardLayout::Block &block, const QColor &tint)
{
    const QFontMetricsF caption(SuggestionCardLayout::captionFont());
    const QFontMetricsF body(SuggestionCardLayout::bodyFont());
    painter.setFont(SuggestionCardLayout::captionFont());
    painter.setPen(kit::palette::secondaryLabel());
    painter.drawStaticText(QPointF(block.caption.left(), lineTop(caption, block.caption.top(), block.caption.height())),
                           block.paintedCaption);
    QPainterPath box;
    box.addRoundedRect(block.box, SuggestionCardLayout::boxRadius, SuggestionCardLayout::boxRadius);
    painter.fillPath(box, tint);
    painter.setFont(SuggestionCardLayout::bodyFont());
    painter.setPen(kit::palette::label());
    qreal y = block.text.top();
    for (qsizetype i = 0; i < block.paintedLines.size(); ++i) {
        painter.drawStaticText(
            QPointF(block.text.left() + block.lineStarts.value(i), lineTop(body, y, body.lineSpacing())),
            block.paintedLines.at(i));
        y += body.lineSpacing();
    }
}

} // namespace

QFont SuggestionCardLayout::captionFont() { return kit::font(kit::TextStyle::caption); }
QFont SuggestionCardLayout::bodyFont() { return kit::font(kit::TextStyle::body); }
QString SuggestionCardLayout::originalCaption()
{
    return QCoreApplication::translate("SuggestionCardLayout", "Original");
}
QString SuggestionCardLayout::suggestionCaption()
{
    return QCoreApplication::translate("SuggestionCardLayout", "Suggestion");
}

QString SuggestionCardTexts::accessibleName() const
{
    // Only what is there: a suggestion made without an application has no second part.
    QStringList parts;
    for (const QString &part : {typeName, application})
        if (!part.trimmed().isEmpty())
            parts << part;
    return parts.join(QStringLiteral(", "));
}

QString SuggestionCardTexts::accessibleDescription() const
{
    return SuggestionCardLayout::originalCaption() + QStringLiteral(": ") + originalText + QLatin1Char('\n') +
           SuggestionCardLayout::suggestionCaption() + QStringLiteral(": ") + suggestedText;
}

SuggestionCardLayout SuggestionCardLayout::forWidth(const SuggestionCardTexts &texts, qreal width)
{
    SuggestionCardLayout layout;
    layout.width = width;
    const QFontMetricsF caption(captionFont());
    const qreal line = caption.lineSpacing();
    const qreal symbol = qCeil(caption.height());
    const qreal inner = qMax<qreal>(0, width - 2 * padding);

    // The header: both labels at the leading edge; when they do not fit, each gets at least
    // half the line and the longer one is elided.
    auto natural = [&](const QString &text) { return symbol + symbolSpacing + caption.horizontalAdvance(text); };
    const qreal typeNatural = natural(texts.typeName);
    const qreal appNatural = natural(texts.application);
    qreal typeWidth = typeNatural;
    qreal appWidth = appNatural;
    if (typeNatural + headerSpacing + appNatural > inner) {
        const qreal half = qMax<qreal>(0, (inner - headerSpacing) / 2);
        typeWidth = typeNatural <= half ? typeNatural : qMax(half, inner - headerSpacing - qMin(appNatural, half));
        appWidth = qMax<qreal>(0, qMin(appNatural, inner - headerSpacing - typeWidth));
    }
    auto place = [&](Label &label, const QString &text, qreal x, qreal w) {
        label.symbol = QRectF(x, padding + (line - symbol) / 2, symbol, symbol);
        const qreal textWidth = qMax<qreal>(0, w - symbol - symbolSpacing);
        label.text = QRectF(x + symbol + symbolSpacing, padding, textWidth, line);
        label.shown = caption.elidedText(text, Qt::ElideRight, textWidth + 0.5);
        label.painted = shapedOnce(label.shown, captionFont());
    };
    place(layout.type, texts.typeName, padding, typeWidth);
    place(layout.application, texts.application, padding + typeWidth + headerSpacing, appWidth);

    layout.original = layoutBlock(texts.originalText, originalCaption(), padding + line + spacing, width);
    layout.suggestion =
        layoutBlock(texts.suggestedText, suggestionCaption(), layout.original.box.bottom() + spacing, width);
    layout.height = qCeil(layout.suggestion.box.bottom() + padding);
    return layout;
}

void paintSuggestionCard(QPainter &painter, const QPointF &origin, const SuggestionCardLayout &layout)
{
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, layout.width, layout.height), SuggestionCardLayout::cardRadius,
                        SuggestionCardLayout::cardRadius);
    painter.fillPath(card, kit::palette::controlBackground());

    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor secondary = kit::palette::secondaryLabel();
    const QFontMetricsF captionMetrics(SuggestionCardLayout::captionFont());
    painter.setFont(SuggestionCardLayout::captionFont());
    for (const auto &[label, symbol] :
         {std::pair{&layout.type, typeSymbol}, std::pair{&layout.application, applicationSymbol}}) {
        const QPixmap icon = kit::tintedSymbol(symbol, label->symbol.size(), secondary, ratio);
        if (!icon.isNull())
            painter.drawPixmap(label->symbol.topLeft(), icon);
        painter.setPen(secondary);
        painter.drawStaticText(
            QPointF(label->text.left(), lineTop(captionMetrics, label->text.top(), label->text.height())),
            label->painted);
    }
    paintBlock(painter, layout.original, tintOverCard(kit::palette::systemRed()));
    paintBlock(painter, layout.suggestion, tintOverCard(kit::palette::systemGreen()));
    painter.restore();
}

} // namespace qw
