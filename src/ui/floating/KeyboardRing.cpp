/*
 * Keeps one button of a view as the keyboard's choice, draws an outline over it and tells
 * assistive tools when the choice moves. A caller asks stepFrom for the next button, which changes
 * nothing by itself, and hands the answer to setCurrent, which moves the highlight, places the
 * outline and then announces the move. Nothing here watches the button, so place() has to be
 * called again when it moves, resizes or is hidden.
 */
#include "KeyboardRing.h"

#include "HoverHighlightButton.h"
#include "ui/kit/Palette.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPainter>

namespace qw {

namespace {
// The outline around the keyboard's current choice, drawn just inside it so the menu's
// rounded clip never cuts it.
class ChoiceRing : public QWidget {
public:
    static constexpr qreal width = 2;
    static constexpr qreal radius = 6;
    explicit ChoiceRing(QWidget *parent) : QWidget(parent)
    {
        // The outline lies on top of the button it surrounds, so the pointer's events have to pass
        // through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kit::palette::accentBlue(), width));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path: with a width of 2, an inset of 1 keeps the whole line
        // inside the widget.
        const qreal inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    }
};
} // namespace

KeyboardRing::KeyboardRing(QWidget *view) : m_view(view), m_outline(new ChoiceRing(view)) {}

QWidget *KeyboardRing::outline() const { return m_outline->isVisibleTo(m_view) ? m_outline : nullptr; }

void KeyboardRing::setCurrent(QAbstractButton *choice)
{
    QPointer<QAbstractButton> before = m_current;
    if (auto *row = qobject_cast<HoverHighlightButton *>(before.data()))
        row->setCurrent(false);
    // Stored before the events below go out, so a client that asks for the current choice in reply
    // gets the new one.
    m_current = choice;
    if (auto *row = qobject_cast<HoverHighlightButton *>(choice))
        row->setCurrent(true);
    place();
    if (before == choice || !QAccessible::isActive())
        return;
    // Screen readers follow the keyboard's choice as they follow focus: the one left is no
    // longer focused, the new one is.
    QAccessible::State changed;
    // These flags name which states changed, not their new values, so the same set serves the
    // button left and the button reached.
    changed.focused = true;
    changed.selected = true;
    for (QAbstractButton *button : {before.data(), choice}) {
        if (!button)
            continue;
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    }
    if (choice) {
        QAccessibleEvent focus(choice, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

QAbstractButton *KeyboardRing::stepFrom(const QList<QAbstractButton *> &choices, int step) const
{
    if (choices.isEmpty())
        return nullptr;
    // Gives -1 both when there is no current choice and when it is not among these choices.
    const qsizetype at = choices.indexOf(m_current.data());
    const qsizetype count = choices.size();
    if (at < 0)
        return step > 0 ? choices.first() : choices.last();
    // The remainder keeps its sign in C++: of 4 choices, a step of -1 from 0 gives -1, and adding
    // 4 before the second remainder makes it 3.
    return choices.at(((at + step) % count + count) % count); // wraps, as a menu does
}

void KeyboardRing::place()
{
    if (!m_current || !m_current->isVisibleTo(m_view)) {
        m_outline->hide();
        return;
    }
    m_outline->setGeometry(QRect(m_current->mapTo(m_view, QPoint(0, 0)), m_current->size()));
    m_outline->raise();
    m_outline->show();
    m_outline->update();
}

} // namespace qw
