#include "Coordinates.h"

#include <cmath>

namespace qw::coords {

std::optional<double> primaryScreenHeight(const QList<QRectF> &screenFrames)
{
    for (const QRectF &f : screenFrames)
        if (f.x() == 0 && f.y() == 0)
            return f.height();
    return std::nullopt;
}

QRectF deviceToAccessibility(const QRect &device, double devicePixelRatio)
{
    const double r = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return QRectF(device.x() / r, device.y() / r, device.width() / r, device.height() / r);
}

QRectF flip(const QRectF &rect, double primaryHeight)
{
    const double w = std::abs(rect.width());
    const double h = std::abs(rect.height());
    return QRectF(rect.x(), primaryHeight - (rect.y() + h), w, h);
}

QRect windowGeometryForFrame(const QRectF &frame, double primaryHeight)
{
    return QRectF(frame.x(), primaryHeight - frame.y(), frame.width(), frame.height()).toAlignedRect();
}

} // namespace qw::coords
