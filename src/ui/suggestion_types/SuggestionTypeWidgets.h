#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>

class QBoxLayout;
class QPushButton;
class QToolButton;

namespace qw::suggestiontypes {

// Semantic text styles, relative to the application font.
enum class TextStyle { body, headline, subheadline, caption, caption2, title2, title3 };
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

namespace colors {
QColor secondary();
QColor red();
QColor green();
QColor blue();
QColor orange();
QColor accent();
QColor controlBackground();
} // namespace colors

// A label that shows its text verbatim, never as markup.
QLabel *plainLabel(const QString &text, TextStyle style, const QColor &color = {}, QWidget *parent = nullptr,
                   QFont::Weight weight = QFont::Normal);
// A symbol in one colour, at the text style's height.
QLabel *symbolLabel(const QString &symbol, TextStyle style, const QColor &color, QWidget *parent = nullptr);
// A symbol, then a text, in one colour.
QWidget *symbolAndText(const QString &symbol, const QString &text, TextStyle style, const QColor &color,
                       QWidget *parent = nullptr, int spacing = 4);
// A borderless button showing only a symbol; its accessible name and tooltip are `name`.
QToolButton *symbolButton(const QString &symbol, const QString &name, const QColor &color, int size,
                          QWidget *parent = nullptr);
void setTextColor(QWidget *widget, const QColor &color);
QFrame *separatorLine(QWidget *parent = nullptr);
// Removes and deletes every item of a layout, widgets included.
void clearLayout(QBoxLayout *layout);

// A rounded card: the section container of the editor and the category card of the list.
class RoundedPanel : public QFrame {
    Q_OBJECT
public:
    RoundedPanel(const QColor &fill, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill;
    qreal m_radius;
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

// An on/off switch that shows what it is told: a click only asks for the other state.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }

signals:
    void toggleRequested(bool requested);

protected:
    void paintEvent(QPaintEvent *) override;
    // A click asks; the checked state changes only through setChecked.
    void nextCheckState() override { emit toggleRequested(!isChecked()); }
};

} // namespace qw::suggestiontypes
