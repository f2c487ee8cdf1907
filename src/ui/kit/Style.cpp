/*
 * Builds the shared fonts and small widgets of the interface: labels, symbol buttons, panels, the
 * switch and scroll areas. Text sizes all start from one table, which the style fonts and line
 * heights read. Palettes set here go through setOwnPalette, which records them on the widget so
 * that they can be put back after the desktop changes its look. The switch never flips itself:
 * mouse, keyboard and assistive tools end in a click that only emits a request, and its owner
 * answers with setChecked.
 */
#include "Style.h"
#include "AccessibleTree.h"

#include "ButtonStyles.h"
#include "Images.h"
#include "Label.h"
#include "WindowLook.h"
#include "Palette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QtMath>

namespace qw::kit {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new style has no size.
    return 13;
}

QFont systemFont(qreal pixels, QFont::Weight weight)
{
    QFont font;
    // QFont refuses a pixel size of 0 or less, hence the floor of 1; fractions are rounded, so
    // 12.5 becomes 13.
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(qreal pixels, QFont::Weight weight)
{
    // Starts from the platform's fixed-width font, not the application font, so only the size and
    // weight are decided here.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(weight);
    return font;
}

QFont font(TextStyle style, std::optional<QFont::Weight> weight)
{
    // Headline and body are both 13 pixels: the weight alone tells them apart.
    const QFont::Weight fallback = style == TextStyle::headline ? QFont::Bold : QFont::Normal;
    return systemFont(pixelSize(style), weight.value_or(fallback));
}

// Ascent plus descent, without the leading that a font may add between lines.
int lineHeight(TextStyle style) { return QFontMetrics(font(style)).height(); }

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    if (color.isValid()) {
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::ButtonText, color);
        p.setColor(QPalette::Text, color);
    } else {
        // Replaces the whole palette, not only the three text roles: a background colour set on
        // the widget before goes as well.
        p = QApplication::palette(widget);
    }
    setOwnPalette(widget, p);
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap)
{
    auto *label = new Label(text, parent);
    label->setFont(font);
    // With an invalid colour no palette is recorded, so the label goes on inheriting its parent's.
    if (color.isValid())
        setTextColor(label, color);
    label->setWordWrap(wrap);
    label->setAccessibleName(text);
    return label;
}

QLabel *symbolLabel(const QString &name, qreal size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixmap is drawn for one pixel ratio. Without a parent to ask, the application's is
    // taken, which is the highest among its screens.
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(tintedSymbol(name, QSizeF(size, size), color, ratio));
    // Rounded up so that a fractional size does not cut the symbol's edge.
    label->setFixedSize(qCeil(size), qCeil(size));
    return label;
}

QWidget *symbolAndText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                       QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(symbolLabel(symbol, QFontMetrics(font).height(), color, box));
    row->addWidget(plainLabel(text, font, color, box));
    return box;
}

QToolButton *symbolButton(const QString &symbol, const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    button->setIcon(QIcon(tintedSymbol(symbol, QSizeF(size, size), color, ratio)));
    button->setIconSize(QSize(size, size));
    // The button shows no text, so a screen reader has only this name to go by.
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    showFocusRing(button);
    return button;
}

QFrame *separatorLine(QWidget *parent, const QColor &color)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    // The line is the widget's own background, not a frame: without the filling, the Window colour
    // set below would not be painted.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, color.isValid() ? color : palette::separator());
    setOwnPalette(line, p);
    return line;
}

// Hands on an invalid border colour, which paintEvent takes as no outline.
RoundedPanel::RoundedPanel(const QColor &fill, qreal radius, QWidget *parent)
    : RoundedPanel(fill, radius, QColor(), parent)
{}

RoundedPanel::RoundedPanel(const QColor &fill, qreal radius, const QColor &border, QWidget *parent)
    : QFrame(parent), m_fill(fill), m_radius(radius), m_border(border)
{}

// Paints without calling QFrame, so a frame style set on the panel is not drawn.
void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(shape, m_fill);
    if (m_border.isValid()) {
        // A stroke is centred on its path, so the path runs half a pixel inside: on a panel 100
        // wide it goes from 0.5 to 99.5 and the 1-pixel line covers 0 to 100. The radius shrinks
        // by the same half to follow the fill's curve, and stops at 0 for square panels.
        const QRectF line = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(line, qMax<qreal>(0, m_radius - 0.5), qMax<qreal>(0, m_radius - 0.5));
    }
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setAccessibleName(text);
    // Ignored lets a layout make the label narrower than its text, down to the zero width of
    // minimumSizeHint; that is when the ellipsis appears.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(m_full), fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // Cut afresh from the full text at each paint, so the words come back when the label widens.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

namespace {
// Qt's own button interface toggles the checked state directly, past nextCheckState: the
// switch would show "on" while nothing changed. Here every action is a click, the one path
// a mouse and the keyboard take too. To assistive tools it is a check box (Qt 6.4 has no
// toggle-button role), always checkable, checked while on; its name is its label and its
// description, set by its owner, what it switches.
class SwitchAccessible final : public QAccessibleWidget {
public:
    explicit SwitchAccessible(Switch *control) : QAccessibleWidget(control, QAccessible::CheckBox) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto *control = static_cast<const Switch *>(widget());
        s.checkable = true;
        // Follows setChecked alone: after a request the owner has not granted, the old state is
        // still read out.
        s.checked = control->isChecked();
        s.pressed = control->isDown();
        return s;
    }
    QStringList actionNames() const override { return QStringList{toggleAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override
    {
        auto *control = static_cast<Switch *>(widget());
        // Both names lead to click(), which calls nextCheckState and so emits toggleRequested.
        // Other actions are left to the base class.
        if (action == toggleAction() || action == pressAction()) {
            if (control->isEnabled())
                control->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Qt offers a factory the class names of an object from its own class upwards, so a subclass of
// Switch is matched too. Returning null leaves the object to the other factories.
QAccessibleInterface *switchAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(Switch::staticMetaObject.className()) && object && object->isWidgetType())
        return new SwitchAccessible(static_cast<Switch *>(object));
    return nullptr;
}
} // namespace

Switch::Switch(Size size, QWidget *parent) : QAbstractButton(parent), m_size(size)
{
    // The static's initialiser runs once, at the first Switch, so the factory is in place before
    // any switch can be asked for its interface.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&switchAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // QAbstractButton ignores setChecked on a button that is not checkable, and that is the only
    // way this state changes.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The track, with room around it for the focus ring.
namespace {
constexpr int switchRingRoom = 3;
}

QSize Switch::sizeHint() const
{
    // With 3 pixels of ring room on each side, the small switch is 36 x 22 and the regular one 42
    // x 26.
    const QSize track = m_size == Size::small ? QSize(30, 16) : QSize(36, 20);
    return track + QSize(2 * switchRingRoom, 2 * switchRingRoom);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyDisabledLook(p, isEnabled());
    const QRectF track = QRectF(rect()).adjusted(switchRingRoom, switchRingRoom, -switchRingRoom, -switchRingRoom);
    const qreal r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? palette::accent() : QColor(0, 0, 0, 40));
    p.drawRoundedRect(track, r, r);
    // The knob keeps 2 pixels from the track's edge. On a regular switch the track spans 3 to 39
    // and is 20 high, so the knob is 16 wide and its left edge moves from 5 (off) to 21 (on).
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus())
        paintFocusRing(p, QRectF(rect()), rect().height() / 2.0);
}

void setScrollContent(QScrollArea *area, QWidget *content)
{
    area->setWidgetResizable(true);
    // The area takes ownership of the content and deletes any it held before.
    area->setWidget(content);
    // After setWidget, which turns the content's filling on.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    // A control the keyboard reaches is brought into view, however the focus came (Tab from
    // outside the area, a control given the focus after an action). A click's focus is left
    // where it is: the control was seen to be clicked.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget *, QWidget *now) {
        // The content is looked up at each focus change, as it may have been replaced since. A
        // control that takes focus only by click lacks the TabFocus bit and is passed over.
        if (now && (now->focusPolicy() & Qt::TabFocus) && area->widget() && area->widget()->isAncestorOf(now) &&
            QGuiApplication::mouseButtons() == Qt::NoButton)
            area->ensureWidgetVisible(now, 0, smallSpacing);
    });
}

QScrollArea *verticalScrollArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setScrollContent(area, content);
    // It takes the focus to scroll by keyboard; its viewport would hide a frame's focus.
    showFocusRing(area);
    return area;
}

// Empties the layout from the front until takeAt returns null; the layout itself stays and can be
// filled again. It must not be null.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            deleteAnnounced(w);
        else if (QLayout *child = item->layout())
            clearLayout(child);
        // A widget's item does not own the widget, which is why that was handled separately above.
        // For a nested layout the item is the layout itself, already emptied by the recursive
        // call; a spacer needs nothing more.
        delete item;
    }
}

} // namespace qw::kit
