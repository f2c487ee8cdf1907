/*
 * Paints the kit's own buttons and its keyboard focus ring, and gives push buttons a matching
 * look. StyledButton's paint event depends on its order: applyButtonState() first sets the
 * painter's scale and opacity, then plate, label and ring are drawn through that same painter. For
 * other widgets showFocusRing() lays a child widget over the control, which watches the control's
 * events and paints with the same paintFocusRing(). applyBorderedStyle() works through a style
 * sheet instead and leaves the ring to that layer.
 */
#include "ButtonStyles.h"

#include "Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QEvent>
#include <QFocusEvent>
#include <QPushButton>

#include <cmath>

namespace qw::kit {

QFont buttonLabelFont()
{
    QFont font = fonts::regular12();
    font.setBold(true);
    return font;
}

QColor buttonLabelColor(ButtonStyle style)
{
    return style == ButtonStyle::White ? QColor(Qt::black) : QColor(Qt::white);
}

void applyButtonState(QPainter &painter, const QRectF &rect, ButtonStyle style, bool pressed, bool enabled)
{
    // Moving the centre to the origin, scaling and moving back shrinks the button about its
    // middle: at 0.99 a plate 100 wide loses 0.5 on each side. Without the two moves it would also
    // shift towards the painter's origin.
    if (pressed) {
        const QPointF c = rect.center();
        painter.translate(c);
        painter.scale(buttonPressedScale, buttonPressedScale);
        painter.translate(-c);
    }
    Q_UNUSED(style);
    // Returns before the dimming, so a button that is both pressed and disabled is drawn at 0.45,
    // not at 0.45 x 0.8. Both looks multiply the opacity the painter already has.
    if (!enabled) {
        applyDisabledLook(painter, false);
        return;
    }
    painter.setOpacity(painter.opacity() * (pressed ? buttonDimmedOpacity : 1.0));
}

void applyDisabledLook(QPainter &painter, bool enabled)
{
    if (!enabled)
        painter.setOpacity(painter.opacity() * disabledOpacity);
}

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Set, not multiplied: the ring keeps its full strength on a dimmed button, and restore()
    // gives the caller its own opacity back.
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color.isValid() ? color : focusRingColor(), focusRingWidth));
    // A stroke is centred on its path, so at width 2 a path moved in by 1.5 keeps the ring's outer
    // edge 0.5 inside `rect`. The radius shrinks by the same amount to stay parallel to the
    // corner: 8 becomes 6.5, and a radius under 1.5 becomes 0.
    const qreal inset = focusRingWidth / 2 + 0.5;
    const qreal radius = qMax<qreal>(0, cornerRadius - inset);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

// The painter is not saved here: antialiasing stays on, and White leaves its grey pen set, so a
// caller has to choose its own pen before drawing the label.
void paintButtonBackground(QPainter &painter, const QRectF &rect, ButtonStyle style)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(rect, buttonCornerRadius, buttonCornerRadius);
    QColor fill;
    switch (style) {
    case ButtonStyle::White: fill = Qt::white; break;
    case ButtonStyle::Black: fill = Qt::black; break;
    case ButtonStyle::Green: fill = palette::systemGreen(); break;
    case ButtonStyle::Red: fill = palette::systemRed(); break;
    }
    painter.fillPath(shape, fill);
    if (style == ButtonStyle::White) {
        QPen pen(palette::borderGray(), 1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, buttonCornerRadius, buttonCornerRadius);
    }
}

StyledButton::StyledButton(const QString &text, ButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(style)
{
    setText(text);
    setFont(buttonLabelFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label is the button's name for screen readers and tests.
    setAccessibleName(text);
}

QSize StyledButton::sizeHint() const
{
    return plateSize(QFontMetricsF(font()).size(Qt::TextSingleLine, text())).toSize();
}

// Rounded up so that the label is not cut by a fraction: a label of 61.4 x 15 gives 93.4 x 31 and
// so a plate of 94 x 31. sizeHint() can then convert to whole pixels without loss.
QSizeF plateSize(const QSizeF &label)
{
    return QSizeF(std::ceil(label.width() + 2 * buttonHorizontalPadding),
                  std::ceil(label.height() + 2 * buttonVerticalPadding));
}

void StyledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Half a pixel in on each side, so the 1-pixel outline, centred on this rectangle, falls on
    // whole pixels within the widget: at width 100 it runs from 0.5 to 99.5 and the stroke covers
    // 0 to 100.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    applyButtonState(painter, r, m_style, isDown(), isEnabled());
    paintButtonBackground(painter, r, m_style);
    painter.setPen(buttonLabelColor(m_style));
    painter.setFont(font());
    painter.drawText(r, Qt::AlignCenter, text());
    // The keyboard focus, inside the plate so the button keeps its size.
    if (hasFocus())
        paintFocusRing(painter, r, buttonCornerRadius);
}

QColor focusRingColor()
{
    QColor ring = palette::accent();
    ring.setAlphaF(0.85);
    return ring;
}

namespace {
// A child of the control it decorates, so it is deleted with it. It learns of focus, size and new
// children by filtering the control's events, and lets them all pass on to the control.
class FocusRingLayer final : public QWidget {
public:
    static constexpr char name[] = "qwFocusRing";

    FocusRingLayer(QWidget *control, qreal radius, const QColor &color)
        : QWidget(control), m_radius(radius), m_color(color)
    {
        setObjectName(QLatin1String(name));
        // The layer covers the whole control, so clicks have to fall through it, and with NoFocus
        // below the Tab key does not stop on it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        control->installEventFilter(this);
        follow();
    }

    void setLook(qreal radius, const QColor &color)
    {
        m_radius = radius;
        m_color = color;
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent())
            switch (event->type()) {
            case QEvent::FocusIn: {
                // Shown for the keyboard's focus, as a person tabbing there needs it; a click or
                // a window's first focus draws none. Coming back to the window keeps what it was.
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                // Tabbing to a control sets the flag and a click clears it. Switching to another
                // window and back leaves it alone, so a ring that was shown returns and one that
                // was not stays away.
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    m_byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                   reason == Qt::ShortcutFocusReason;
                follow();
                break;
            }
            // A resize would leave the ring at its old geometry, and a child added later would be
            // stacked above it; follow() puts both right.
            case QEvent::Resize:
            case QEvent::FocusOut:
            case QEvent::ChildAdded:
            case QEvent::Show: follow(); break;
            default: break;
            }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFocusRing(painter, QRectF(rect()), m_radius, m_color);
    }

private:
    // Reads the state from the control, not from the event, so it can be called at any time and
    // gives the same result when repeated.
    void follow()
    {
        auto *control = parentWidget();
        setGeometry(control->rect());
        setVisible(control->hasFocus() && m_byKeyboard);
        raise();
    }

    qreal m_radius;
    QColor m_color;
    bool m_byKeyboard = false;
};

// The colour's own alpha is multiplied in: a tint at 0.5 asked for at 0.4 comes out at 0.2.
QString rgba(const QColor &c, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha * c.alphaF());
}
} // namespace

void showFocusRing(QWidget *control, qreal cornerRadius, const QColor &color)
{
    if (!control)
        return;
    // Once per control, whatever asks again (a look applied anew at each change of state).
    if (auto *ring = control->findChild<QWidget *>(QLatin1String(FocusRingLayer::name), Qt::FindDirectChildrenOnly)) {
        // The class has no Q_OBJECT, so the object name alone tells its type: no other direct
        // child of the control may carry that name.
        static_cast<FocusRingLayer *>(ring)->setLook(cornerRadius, color);
        return;
    }
    new FocusRingLayer(control, cornerRadius, color);
}

void applyBorderedStyle(QPushButton *button, BorderedStyle style, const QColor &tint, ControlSize size)
{
    const bool large = size == ControlSize::large;
    // Used for both the style sheet and the ring, so the ring follows the button's corners.
    const int radius = large ? 8 : 6;
    const QString padding = large ? QStringLiteral("7px 16px") : QStringLiteral("4px 12px");
    // One focus look, the kit's ring, drawn for the keyboard's focus only (as on every other
    // control): the style sheet draws none of its own, nor the style's outline, so a click
    // leaves the button as it was.
    QColor ring;
    if (style == BorderedStyle::prominent) {
        const QColor fill = tint.isValid() ? tint : palette::accent();
        // The usual ring is the accent colour and would be lost on a plate filled with it, so the
        // ring is a darker shade of the fill. The bordered look leaves `ring` invalid, which makes
        // paintFocusRing() take the usual colour.
        ring = fill.darker(160);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: %2px;"
                           " padding: %3; outline: none; }"
                           "QPushButton:pressed { background: %4; }"
                           "QPushButton:disabled { background: %5; }")
                .arg(rgba(fill, 1.0))
                .arg(radius)
                .arg(padding, rgba(fill.darker(120), 1.0), rgba(fill, 0.4)));
    } else {
        const QColor text = tint.isValid() ? tint : palette::ink();
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: white; border: 1px solid %2;"
                                             " border-radius: %3px; padding: %4; outline: none; }"
                                             "QPushButton:pressed { background: %5; }"
                                             "QPushButton:disabled { color: %6; }")
                                  .arg(rgba(text, 1.0), palette::borderGray().name())
                                  .arg(radius)
                                  .arg(padding, palette::contentBackground().name(), rgba(text, 0.4)));
    }
    // Safe to repeat when the look is applied again: the existing layer takes the new radius and
    // colour, and no second one is stacked on it.
    showFocusRing(button, radius, ring);
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace qw::kit
