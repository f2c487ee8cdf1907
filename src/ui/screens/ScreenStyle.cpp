/*
 * Builds the fonts, colours, labels and panels that screens share, so that sizes and shades are
 * set in one place. Fonts start from the application's font and change only size and weight, which
 * keeps the user's family. The label functions combine such a font or a tinted image with a colour
 * and hand the widget to the given parent, which then owns it.
 */
#include "ScreenStyle.h"

#include "ui/kit/Images.h"
#include "ui/kit/Label.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace qw::screens {

QFont systemFont(qreal pointSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}

QFont textFont(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::title2:
        return systemFont(17, weight);
    case TextStyle::headline:
        // Normal, the default argument, counts as no wish and becomes bold: textFont(headline)
        // gives 13 point bold, while DemiBold stays DemiBold. A headline in normal weight has to
        // come from systemFont.
        return systemFont(13, weight == QFont::Normal ? QFont::Bold : weight);
    case TextStyle::body:
        return systemFont(13, weight);
    case TextStyle::caption:
        return systemFont(10, weight);
    case TextStyle::caption2:
        return systemFont(9, weight);
    }
    return systemFont(13, weight);
}

QColor systemOrange() { return QColor(0xFF, 0x95, 0x00); }
QColor systemBlue() { return QColor(0x00, 0x7A, 0xFF); }
QColor systemGray() { return QColor(0x8E, 0x8E, 0x93); }

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap)
{
    auto *label = new kit::Label(text, parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setWordWrap(wrap);
    // A wrapping label's own minimum is its height at its narrowest; the layout's
    // height-for-width gives the real one.
    if (wrap)
        label->setMinimumHeight(QFontMetrics(font).height());
    label->setAccessibleName(text);
    return label;
}

QLabel *symbolLabel(const QString &name, qreal size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Read once, when the label is made, so the image is rendered for the parent's screen at that
    // moment.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    label->setPixmap(kit::tintedSymbol(name, QSizeF(size, size), color, ratio));
    label->setFixedSize(int(size), int(size));
    return label;
}

RoundedPanel::RoundedPanel(QColor fill, qreal radius, QColor border, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_radius(radius), m_border(border)
{
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(r, m_radius, m_radius);
    p.fillPath(clip, m_fill);
    if (m_border.isValid()) {
        // Centred on the edge: the inner half shows inside the clip.
        p.setClipPath(clip);
        p.setPen(QPen(m_border, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, m_radius, m_radius);
    }
}

// Takes each item out before deleting it and descends into nested layouts, leaving the given
// layout empty but alive. Widgets are deleted at once, so it must not run from a signal of a
// widget inside the layout.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *child = item->layout())
            clearLayout(child);
        // For a nested layout the item is the layout itself, so this frees it after the recursion
        // has emptied it.
        delete item;
    }
}

} // namespace qw::screens
