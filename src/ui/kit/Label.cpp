#include "Label.h"

namespace qw::kit {

Label::Label(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

Label::Label(const QString &text, QWidget *parent) : QLabel(parent)
{
    // The format is set before the text so that no markup is ever parsed.
    setTextFormat(Qt::PlainText);
    setText(text);
}

QSize Label::sizeHint() const
{
    if (!wordWrap() || textFormat() != Qt::PlainText)
        return QLabel::sizeHint();
    // QLabel guesses a narrow width for wrapping text; a row then wraps a short name at a
    // third of its room. Ask for the unwrapped width instead: the layout narrows it when needed.
    const QMargins m = contentsMargins();
    int widest = 0;
    for (const QString &line : text().split(QLatin1Char('\n')))
        widest = qMax(widest, fontMetrics().horizontalAdvance(line));
    // Past a readable line length a long text still wraps, as QLabel's own guess does.
    widest = qMin(widest, fontMetrics().averageCharWidth() * 80);
    const int width = widest + m.left() + m.right() + 2 * margin() + 1;
    return {width, heightForWidth(width)};
}

} // namespace qw::kit
