#include "Label.h"

namespace qw::kit {

Label::Label(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

Label::Label(const QString &text, QWidget *parent) : QLabel(parent)
{
    // The format is set before the text so that no markup is ever parsed.
    setTextFormat(Qt::PlainText);
    setText(text);
}

} // namespace qw::kit
