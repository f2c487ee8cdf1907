#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <optional>

class QLayout;
class QScrollArea;
class QToolButton;

namespace qw::kit {

// The named text styles of the screens, each at its size in logical pixels (the designs'
// points): so a 17-point title is 17 pixels high on every screen setting.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

int pixelSize(TextStyle style);
// The system font at `pixels`, made afresh from the application font on every call.
QFont systemFont(qreal pixels, QFont::Weight weight = QFont::Normal);
// The monospaced system font at `pixels`.
QFont monospacedFont(qreal pixels, QFont::Weight weight = QFont::Normal);
// A style's font; the headline is bold unless another weight is asked for.
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
// Height of one line of the style.
int lineHeight(TextStyle style);

// The desktop's default padding and stack spacing.
inline constexpr int defaultPadding = 16;
inline constexpr int defaultSpacing = 8;
// The steps around them: lines of one block, parts of a card, blocks, sections of a page.
inline constexpr int smallSpacing = 4;
inline constexpr int mediumSpacing = 12;
inline constexpr int largeSpacing = 16;
inline constexpr int sectionSpacing = 24;

// Colours the widget's texts (labels, buttons, fields); an invalid colour gives the
// application's own back.
void setTextColor(QWidget *widget, const QColor &color);

// The plain label: the text shown as it is (never rich text, never a key), its accessible name
// the text. `wrap`: the text breaks into lines at the width it is given, and asks for the
// width of its longest line first (so a row gives it room before it wraps).
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color = {}, QWidget *parent = nullptr,
                   bool wrap = false);
// The symbol label: a symbol image in one colour, `size` logical pixels square.
QLabel *symbolLabel(const QString &name, qreal size, const QColor &color, QWidget *parent = nullptr);
// A symbol at the font's line height, then the text, in one colour.
QWidget *symbolAndText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                       QWidget *parent = nullptr, int spacing = 4);
// A borderless button showing only a symbol; its accessible name and tooltip are `name`.
QToolButton *symbolButton(const QString &symbol, const QString &name, const QColor &color, int size,
                          QWidget *parent = nullptr);
// A one-pixel line across its parent, in the separator colour unless told.
QFrame *separatorLine(QWidget *parent = nullptr, const QColor &color = {});

// A panel on a rounded fill, optionally outlined: a 1-pixel line along the inside of its edge
// (a widget cannot draw past its own edge, where the outer half of a centred stroke would lie).
class RoundedPanel : public QFrame {
    Q_OBJECT
public:
    RoundedPanel(const QColor &fill, qreal radius, QWidget *parent = nullptr);
    RoundedPanel(const QColor &fill, qreal radius, const QColor &border, QWidget *parent = nullptr);
    QColor fill() const { return m_fill; }
    QColor border() const { return m_border; }
    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill;
    qreal m_radius;
    QColor m_border;
};

// One line cut with an ellipsis at the end to fit its width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_full;
};

// An on/off switch that shows what it is told: a click, Space or the accessible toggle (a
// screen reader, voice control) only asks for the other state; the checked state, drawn and
// read out, changes only through setChecked, once the owner has changed what it stands for.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    enum class Size { regular, small };
    explicit Switch(Size size = Size::regular, QWidget *parent = nullptr);
    QSize sizeHint() const override;

signals:
    void toggleRequested(bool requested);

protected:
    void paintEvent(QPaintEvent *) override;
    // A click asks; the checked state changes only through setChecked.
    void nextCheckState() override { emit toggleRequested(!isChecked()); }

private:
    Size m_size;
};

// Puts `content` into the scroll area, resized with it, with neither the viewport nor the
// content painting a background: what lies behind the area shows through. (Qt's setWidget
// switches the content's background filling on.)
void setScrollContent(QScrollArea *area, QWidget *content);
// A vertical scroll area without frame or horizontal bar, over `content` as above.
QScrollArea *verticalScrollArea(QWidget *content, QWidget *parent = nullptr);

// Removes and deletes every item of a layout, widgets and nested layouts included.
void clearLayout(QLayout *layout);

} // namespace qw::kit
