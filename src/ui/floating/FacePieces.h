#pragma once

#include "ui/kit/ButtonStyles.h"

#include <QString>

class QWidget;

namespace qw::face {

// A face's part draws nothing of its own: the menu's white shape shows through.
void makeClear(QWidget *w);
// A button of a face: the menu takes its keys from the desktop, so no button takes the focus.
kit::StyledButton *styledButton(const QString &text, kit::ButtonStyle style, QWidget *parent);

} // namespace qw::face
