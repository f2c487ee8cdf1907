/*
 * Builds small widgets in a shared style: functions that return labels, symbol buttons and
 * separators, and classes that paint themselves. Text sizes derive from the application font
 * through font(), and symbolLabel measures the same font, so a symbol matches the text beside it
 * in symbolAndText. Fonts, colours and pixel ratios are read when a helper is called, so labels
 * and icons already built keep what they were given.
 */
#include "SuggestionTypeWidgets.h"

#include "ui/kit/Images.h"
#include "ui/kit/Label.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace qw::suggestiontypes {

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // A font sized in pixels reports -1 points; 10 then serves as the base for the steps.
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    qreal size = base;
    switch (style) {
    case TextStyle::body: break;
    // The heavier weight wins: headline is at least bold, and a requested Black stays Black.
    case TextStyle::headline: size = base; weight = std::max(weight, QFont::Bold); break;
    case TextStyle::subheadline: size = base - 1; break;
    case TextStyle::caption: size = base - 1.5; break;
    case TextStyle::caption2: size = base - 2; break;
    case TextStyle::title2: size = base + 5; break;
    case TextStyle::title3: size = base + 3; break;
    }
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

namespace colors {
QColor secondary() { return kit::palette::secondaryLabel(); }
QColor red() { return kit::palette::systemRed(); }
QColor green() { return kit::palette::systemGreen(); }
QColor blue() { return QColor(0x00, 0x7A, 0xFF); }
QColor orange() { return QColor(0xFF, 0x95, 0x00); }
QColor accent() { return QApplication::palette().color(QPalette::Highlight); }
QColor controlBackground() { return kit::palette::controlBackground(); }
} // namespace colors

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    if (color.isValid()) {
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::ButtonText, color);
        p.setColor(QPalette::Text, color);
    } else {
        // An invalid colour means a reset: the widget gets the application's palette for its
        // class, which also drops other roles set on it before.
        p = QApplication::palette(widget);
    }
    widget->setPalette(p);
}

QLabel *plainLabel(const QString &text, TextStyle style, const QColor &color, QWidget *parent, QFont::Weight weight)
{
    auto *label = new kit::Label(text, parent);
    label->setFont(font(style, weight));
    // The default colour argument is invalid, so a label made without one keeps the palette it
    // inherits.
    if (color.isValid())
        setTextColor(label, color);
    return label;
}

QLabel *symbolLabel(const QString &symbol, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const int side = QFontMetrics(font(style)).height();
    // The pixmap is rendered once for this ratio. Without a parent there is no widget to ask, so
    // the application's value is used.
    const qreal dpr = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(kit::tintedSymbol(symbol, QSizeF(side, side), color, dpr));
    label->setFixedSize(side, side);
    return label;
}

QWidget *symbolAndText(const QString &symbol, const QString &text, TextStyle style, const QColor &color,
                       QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(symbolLabel(symbol, style, color, box));
    row->addWidget(plainLabel(text, style, color, box));
    return box;
}

QToolButton *symbolButton(const QString &symbol, const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    const qreal dpr = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    button->setIcon(QIcon(kit::tintedSymbol(symbol, QSizeF(size, size), color, dpr)));
    button->setIconSize(QSize(size, size));
    button->setAccessibleName(name);
    button->setToolTip(name);
    // Removes the frame and hover background that an auto-raise button would otherwise draw.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    return button;
}

QFrame *separatorLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    // The line is just a filled background: auto-fill paints the Window role, which is why the
    // separator colour goes there.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, kit::palette::separator());
    line->setPalette(p);
    return line;
}

// Widgets are deleted at once, not through deleteLater, so don't call this from a signal or event
// handler of a widget in the layout. On an empty layout takeAt returns null and nothing happens.
void clearLayout(QBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A nested box layout is emptied first, since deleting a layout does not delete the
        // widgets it arranges.
        if (QWidget *w = item->widget())
            delete w;
        else if (auto *inner = qobject_cast<QBoxLayout *>(item->layout()))
            clearLayout(inner);
        // takeAt passes ownership to the caller. For a nested layout, the item is that layout
        // itself.
        delete item;
    }
}

RoundedPanel::RoundedPanel(const QColor &fill, qreal radius, QWidget *parent)
    : QFrame(parent), m_fill(fill), m_radius(radius)
{
}

// Paints only the rounded shape, so the corners show what lies behind. The base paintEvent is not
// called, so a frame shape set on the panel would not appear.
void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, m_fill);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    // Ignored lets a layout make the label narrower than its text, so a long text cannot force its
    // container wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // Cut anew at each paint from the full text, so the label follows a resize without further
    // handling.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    // setChecked has no effect on a button that is not checkable, so the switch could not show its
    // on state without this.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? colors::accent() : QColor(0, 0, 0, 50));
    p.drawRoundedRect(track, r, r);
    // At the hinted 32 by 18 the track is 30 by 16 and the knob 12 wide; its left edge is at 3
    // when off and at 31 - 2 - 12 = 17 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colors::accent(), 1));
        // The ring uses the pixel left free around the track; the half-pixel inset keeps its
        // 1-pixel line inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r + 1, r + 1);
    }
}

} // namespace qw::suggestiontypes
