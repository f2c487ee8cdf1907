/*
 * Draws the highlight for the selected element and, in outline mode, cuts the window to the shape
 * of the ring. The model's changed signal and each resize lead to refresh, which sets the mask and
 * asks for a repaint. Mask and painting both work out the rectangle from the model through
 * highlightRect, so they agree. The model is held by reference and has to outlive the view.
 */
#include "OverlayView.h"

#include "OverlayStateModel.h"

#include <QPainter>

#include <cmath>

namespace qw {

OverlayView::OverlayView(OverlayStateModel &model, HighlightMode mode, QWidget *parent)
    : QWidget(parent), m_model(model), m_mode(mode)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_model, &OverlayStateModel::changed, this, &OverlayView::refresh);
    // The model may already hold an element, and its signal tells only of later changes.
    refresh();
}

bool OverlayView::hasValidFrame(const std::optional<ElementInfo> &info)
{
    if (!info)
        return false;
    // Sizes count by magnitude: a frame of -20 x 10 is taken as 20 x 10, while a zero on either
    // side makes it invalid.
    return std::abs(info->frame.width()) > 0 && std::abs(info->frame.height()) > 0;
}

std::optional<QSizeF> OverlayView::highlightSize() const
{
    const auto &info = m_model.elementInfo();
    if (!hasElementInfo(info) || !hasValidFrame(info))
        return std::nullopt;
    return QSizeF(std::abs(info->frame.width()), std::abs(info->frame.height()));
}

QSize OverlayView::sizeHint() const
{
    if (auto size = highlightSize())
        return size->toSize();
    return QSize(placeholderSize, placeholderSize);
}

// In a view 100 wide, a highlight 80 wide starts at x = 10; one wider than the view starts at a
// negative x and overhangs both sides equally.
QRectF OverlayView::highlightRect() const
{
    const auto size = highlightSize();
    if (!size)
        return {};
    // Centred in whatever the window gives it; the window normally has exactly this size.
    return QRectF(QPointF((width() - size->width()) / 2, (height() - size->height()) / 2), *size);
}

void OverlayView::refresh()
{
    if (m_mode == HighlightMode::outlineMask) {
        // The window itself is cut, so nothing but the ring reaches the screen.
        QWidget *top = window();
        // The mask is set on the top-level window and uses its coordinates, so this view's
        // position inside it has to be added.
        const QPoint offset = mapTo(top, QPoint(0, 0));
        const QRectF r = highlightRect();
        if (r.isEmpty())
            top->setMask(QRegion(offset.x(), offset.y(), 1, 1)); // an empty region would mean "no mask"
        else
            top->setMask(highlightOutlineMask(r.size().toSize()).translated(r.topLeft().toPoint() + offset));
    }
    update();
}

void OverlayView::resizeEvent(QResizeEvent *) { refresh(); }

void OverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode replaces the old pixels; a transparent fill blended over them would change
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF r = highlightRect();
    if (r.isEmpty())
        return;
    painter.translate(r.topLeft());
    paintHighlight(painter, r.size(), m_mode);
}

} // namespace qw
