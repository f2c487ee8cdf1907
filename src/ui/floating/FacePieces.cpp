/*
 * Helpers for building the menu's faces: one turns off a widget's own background, the other makes
 * a button that clicks and Tab don't focus.
 */
#include "FacePieces.h"

#include <QWidget>

namespace qw::face {

void makeClear(QWidget *w)
{
    w->setAutoFillBackground(false);
    w->setAttribute(Qt::WA_TranslucentBackground);
}

kit::StyledButton *styledButton(const QString &text, kit::ButtonStyle style, QWidget *parent)
{
    auto *button = new kit::StyledButton(text, style, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace qw::face
