/*
 * Draws a clickable row, an image and a title, over the style's flat push button. contentSize
 * measures the label, sizeHint lets the style add its button margins around it, and paintEvent
 * centres the same label in the room the widget got, so measuring and painting must use the same
 * numbers.
 */
#include "MenuItemView.h"

#include "Images.h"
#include "Palette.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QtMath>

namespace qw::kit {

MenuItemView::MenuItemView(const QString &imageName, const QString &title, std::function<void()> action,
                           QWidget *parent)
    : QAbstractButton(parent), m_imageName(imageName), m_action(std::move(action))
{
    setText(title); // drawn as given, never as markup
    // An untitled row still needs a name for assistive tools, so the image's name stands in.
    setAccessibleName(title.isEmpty() ? imageName : title);
    setFont(fonts::regular14());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, and the action is optional.
        if (m_action)
            m_action();
    });
}

QSize MenuItemView::contentSize() const
{
    const QFontMetrics fm(font());
    // A title 50 pixels wide adds 8 + 50, so the label is 78 wide; without a title it is just the
    // 20 of the frame.
    const int titleWidth = text().isEmpty() ? 0 : int(spacing) + fm.horizontalAdvance(text());
    return {int(imageFrame) + titleWidth, qMax(int(imageFrame), fm.height())};
}

QSize MenuItemView::sizeHint() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::Flat;
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contentSize(), this);
}

void MenuItemView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::Flat;
    // initFrom knows nothing of a button's pressed state, so it is added by hand.
    if (isDown())
        option.state |= QStyle::State_Sunken;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);

    p.setRenderHint(QPainter::Antialiasing);
    const QSize content = contentSize();
    // A 78-wide label in a row of 100 starts at x = 11.
    const QPointF origin((width() - content.width()) / 2.0, (height() - content.height()) / 2.0);
    const QRectF frame(origin.x(), origin.y() + (content.height() - imageFrame) / 2, imageFrame, imageFrame);
    // The image keeps its own size, centred in the frame.
    const QSizeF natural = imageNaturalSize(m_imageName);
    const QPixmap picture = image(m_imageName, natural, devicePixelRatioF());
    // A missing image leaves its frame blank, and the title keeps its place.
    if (!picture.isNull())
        p.drawPixmap(QPointF(frame.center().x() - natural.width() / 2, frame.center().y() - natural.height() / 2),
                     picture);
    if (text().isEmpty())
        return;
    p.setPen(palette::bodyText());
    p.setFont(font());
    const QRectF title(frame.right() + spacing, origin.y(), content.width() - imageFrame - spacing, content.height());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

AlertView::AlertView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace qw::kit
