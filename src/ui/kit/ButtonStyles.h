#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QRectF>

class QPainter;
class QPushButton;

namespace qw::kit {

// The four label-button looks of the kit: 12-pixel bold label, 16 x 8 padding, corner
// radius 8; pressed draws the whole at 0.99 scale and opacity 0.8.
enum class ButtonStyle { White, Black, Green, Red };

inline constexpr qreal buttonHorizontalPadding = 16;
inline constexpr qreal buttonVerticalPadding = 8;
inline constexpr qreal buttonCornerRadius = 8;
inline constexpr qreal buttonPressedScale = 0.99;
inline constexpr qreal buttonDimmedOpacity = 0.8;

QFont buttonLabelFont();
// The ring a control draws while it has the keyboard focus.
inline constexpr qreal focusRingWidth = 2;
QColor focusRingColor();
// Draws the focus ring inside `rect` (so the control keeps its size), following its corners;
// in `color` where the ring's own would not show (on a plate of the accent colour).
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &color = {});
// The ring over a control that draws no focus of its own (a borderless tool button, a scroll
// area whose viewport covers it): a see-through layer on top, shown while it has the focus that
// the keyboard gave it (Tab, Backtab, a shortcut, a focus moved for the keyboard's user).
void showFocusRing(QWidget *control, qreal cornerRadius = 4, const QColor &color = {});

// The kit's one disabled look: a control that cannot be used is drawn whole at this opacity,
// whatever its style (a disabled button must not look like one that acts).
inline constexpr qreal disabledOpacity = 0.45;
// Multiplies the painter's opacity by the disabled look when `enabled` is false.
void applyDisabledLook(QPainter &painter, bool enabled);

// Paints the style's background (and White's border) into `rect`, the label plus padding,
// with the pressed/disabled transform and opacity already applied to the painter. The caller
// then draws its label inside rect shrunk by the padding.
void paintButtonBackground(QPainter &painter, const QRectF &rect, ButtonStyle style);
// Applies the pressed scale about the centre of `rect` and the dimmed opacity; a disabled
// button takes the disabled look instead.
void applyButtonState(QPainter &painter, const QRectF &rect, ButtonStyle style, bool pressed, bool enabled);
QColor buttonLabelColor(ButtonStyle style);
// The plate around a label of that size: the label plus the padding on every side.
QSizeF plateSize(const QSizeF &label);

// A text button drawn in one of the styles.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    StyledButton(const QString &text, ButtonStyle style, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ButtonStyle style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ButtonStyle m_style;
};

// The desktop's own push-button looks where a screen names the platform's: prominent (filled
// with the tint, white label) and bordered (white, outlined, label in the tint or the text
// colour); the large control size pads more.
enum class BorderedStyle { prominent, bordered };
enum class ControlSize { regular, large };
void applyBorderedStyle(QPushButton *button, BorderedStyle style, const QColor &tint = {},
                        ControlSize size = ControlSize::regular);

} // namespace qw::kit
