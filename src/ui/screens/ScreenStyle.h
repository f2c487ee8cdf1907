#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QLayout;

namespace qw::screens {

// The text styles the screens name, at this desktop's sizes.
enum class TextStyle { title2, headline, body, caption, caption2 };
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal);

// The platform colours the screens use beside the kit's palette.
QColor systemOrange();
QColor systemBlue();
QColor systemGray();

// The default padding and stack spacing of this desktop.
inline constexpr int defaultPadding = 16;
inline constexpr int defaultSpacing = 8;

// A label that shows its text as it is: never rich text, never a key. Wraps when asked.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap = false);
// A symbol image in one colour, at a square size in logical pixels.
QLabel *symbolLabel(const QString &name, qreal size, const QColor &color, QWidget *parent);

// A panel on a rounded fill, optionally outlined (a 1-point stroke centred on the edge).
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(QColor fill, qreal radius, QColor border = QColor(), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill;
    qreal m_radius;
    QColor m_border;
};

// Removes and deletes every item of a layout, widgets included.
void clearLayout(QLayout *layout);

} // namespace qw::screens
