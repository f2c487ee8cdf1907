/*
 * Builds small dashboard pieces from Qt widgets: a label button painted by hand, cards and rows
 * put together from kit labels, and a toolbar that turns view models into buttons. The button's
 * size hints and its painting share one font, the same paddings and the same icon frame, so a
 * change in one must be matched in the other. The composed views create their children once, in
 * the constructor, from the values passed in. Two of them paint a rounded background behind those
 * children, and the toolbar forwards clicks to the callbacks it was given.
 */
#include "DisplayComponents.h"

#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"
#include "ui/kit/LayoutNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace qw {

namespace {
constexpr int iconFrame = 24;
constexpr int iconGap = 8;

// Fills the widget's whole rectangle with a rounded shape and leaves the corners outside it
// unpainted. It opens its own painter on the widget, so call it only from that widget's
// paintEvent; child widgets are drawn over it afterwards.
void paintCard(QWidget *w, qreal radius)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), radius, radius);
    p.fillPath(path, kit::palette::controlBackground());
}
} // namespace

LabelButton::LabelButton(const QString &text, Look look, QWidget *parent) : QAbstractButton(parent), m_look(look)
{
    setText(text);
    // Set once here: a later setText changes the drawn label but not this name.
    setAccessibleName(text);
    setFont(kit::buttonLabelFont());
    setCursor(Qt::PointingHandCursor);
    // The height is held at the one from sizeHint; only a full-width look may grow or shrink
    // sideways with its column.
    setSizePolicy(look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabelButton::setFramedIcon(const QPixmap &icon)
{
    m_icon = icon;
    // The size hint depends on the icon, so without this call a layout would keep the old size and
    // leave the label too little room. A null pixmap gives the space back.
    updateGeometry();
    update();
}

// Adds up what paintEvent takes off again; the extra 1 pays for the half pixel inset on both
// sides. With a padding of 8, an icon and a label less than 24 high, the height is 24 + 16 + 1 =
// 41, which leaves a content rectangle 24 high.
QSize LabelButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const QSize label = fm.size(Qt::TextSingleLine, text());
    const int iconWidth = m_icon.isNull() ? 0 : iconFrame + iconGap;
    const int height = std::max(label.height(), m_icon.isNull() ? 0 : iconFrame);
    return QSize(label.width() + iconWidth + 2 * int(kit::buttonHorizontalPadding) + 1,
                 height + 2 * m_look.verticalPadding + 1);
}

// A full-width button may shrink to its side paddings, so a long label does not force its column
// wider. Without that look the least size is the full hint.
QSize LabelButton::minimumSizeHint() const
{
    return m_look.fullWidth ? QSize(2 * int(kit::buttonHorizontalPadding), sizeHint().height()) : sizeHint();
}

void LabelButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the outline, 1 wide, on the pixels and keeps its whole stroke
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Moving the origin to the centre and back makes the button shrink in place instead of towards
    // its top left corner. Scale and opacity stay on for the rest of the method, so fill, outline,
    // icon and label change together.
    if (isDown()) {
        p.translate(r.center());
        p.scale(kit::buttonPressedScale, kit::buttonPressedScale);
        p.translate(-r.center());
        p.setOpacity(kit::buttonDimmedOpacity);
    }
    QPainterPath shape;
    shape.addRoundedRect(r, kit::buttonCornerRadius, kit::buttonCornerRadius);
    p.fillPath(shape, Qt::white);
    if (m_look.outlined) {
        p.setPen(QPen(kit::palette::borderGray(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, kit::buttonCornerRadius, kit::buttonCornerRadius);
    }
    QRectF content = r.adjusted(kit::buttonHorizontalPadding, m_look.verticalPadding, -kit::buttonHorizontalPadding,
                                -m_look.verticalPadding);
    if (!m_icon.isNull()) {
        // The icon keeps its size; the 24 x 24 frame centres it and does not scale it.
        const QRectF frame(content.left(), content.center().y() - iconFrame / 2.0, iconFrame, iconFrame);
        // The logical size is needed here: a pixmap 48 pixels wide at ratio 2 counts as 24 and
        // fills the frame exactly.
        const QSizeF size = m_icon.deviceIndependentSize();
        p.drawPixmap(QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2), m_icon);
        // The label moves by 24 + 8 = 32 whatever the icon's own size, the same amount that
        // sizeHint reserves.
        content.setLeft(content.left() + iconFrame + iconGap);
    }
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

StatCardView::StatCardView(const QString &title, const QString &value, const QString &icon, const QColor &color,
                           QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    stack->setSpacing(kit::defaultSpacing);
    auto *iconRow = new QHBoxLayout;
    iconRow->addWidget(kit::symbolLabel(icon, 20, color, this));
    // The stretch takes the spare width and holds the icon at the leading edge.
    iconRow->addStretch(1);
    stack->addLayout(iconRow);
    stack->addWidget(
        kit::plainLabel(value, kit::font(kit::TextStyle::title2, QFont::Bold), kit::palette::ink(), this, true));
    stack->addWidget(
        kit::plainLabel(title, kit::font(kit::TextStyle::caption), kit::palette::secondaryLabel(), this, true));
}

void StatCardView::paintEvent(QPaintEvent *) { paintCard(this, 8); }

StatusIndicator::StatusIndicator(const QString &title, const QString &value, const QString &icon, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::compactSpacing);
    row->addWidget(kit::symbolLabel(icon, 13, kit::palette::secondaryLabel(), this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::lineSpacing);
    texts->addWidget(
        kit::plainLabel(title, kit::font(kit::TextStyle::caption2), kit::palette::secondaryLabel(), this, true));
    texts->addWidget(
        kit::plainLabel(value, kit::font(kit::TextStyle::caption, QFont::Medium), kit::palette::ink(), this, true));
    row->addLayout(texts);
}

namespace {
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::colorFromHex(u"#4ECDC4"));
        p.drawEllipse(QRectF(rect()));
    }
};
} // namespace

SuggestionRowView::SuggestionRowView(const Suggestion &suggestion, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kit::defaultPadding, kit::defaultPadding, kit::defaultPadding, kit::defaultPadding);
    row->setSpacing(kit::mediumSpacing);
    row->addWidget(new Dot(this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::smallSpacing);
    texts->addWidget(kit::plainLabel(suggestion.model.suggestedText, kit::font(kit::TextStyle::body, QFont::Medium),
                                     kit::palette::ink(), this, true));
    // The raw key: this row does not look the type's name up.
    texts->addWidget(kit::plainLabel(suggestion.model.suggestionType, kit::font(kit::TextStyle::caption),
                                     kit::palette::secondaryLabel(), this, true));
    // The stretch factor gives the texts the width that the fixed dot leaves over.
    row->addLayout(texts, 1);
}

void SuggestionRowView::paintEvent(QPaintEvent *) { paintCard(this, 8); }

ChannelToolbarView::ChannelToolbarView(QList<ChannelToolbarViewModel> items, std::function<void()> addAction,
                                       QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::noSpacing);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(kit::defaultPadding, 0, 0, 0);
    row->setSpacing(kit::defaultSpacing);
    for (ChannelToolbarViewModel &item : items) {
        auto *button = new LabelButton(item.title, LabelButton::llmButtonStyle(), this);
        button->setObjectName(item.id);
        button->setFramedIcon(item.icon);
        // The list is the constructor's own parameter, so the action can be moved out of it into
        // the lambda, which then owns it. An empty action makes the click do nothing.
        connect(button, &QAbstractButton::clicked, this, [action = std::move(item.action)] {
            if (action)
                action();
        });
        row->addWidget(button);
        m_items.append(button);
    }
    auto *add = new QToolButton(this);
    add->setAutoRaise(true);
    add->setIcon(QIcon(kit::tintedSymbol(QStringLiteral("big_plus"), QSizeF(24, 24), kit::palette::systemGray(),
                                         devicePixelRatioF())));
    add->setIconSize(QSize(24, 24));
    add->setAccessibleName(tr("Add"));
    add->setStyleSheet(kit::bareToolButtonStyleSheet());
    connect(add, &QToolButton::clicked, this, [addAction = std::move(addAction)] {
        if (addAction)
            addAction();
    });
    row->addWidget(add);
    row->addStretch(1);
    m_add = add;
    column->addLayout(row);
    // The gaps above and below the divider are spacers of their own, as the column is set to no
    // spacing.
    column->addSpacing(kit::largeSpacing);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(kit::lineStyleSheet(kit::palette::borderGray()));
    column->addWidget(divider);
    column->addSpacing(kit::largeSpacing);
}

} // namespace qw
