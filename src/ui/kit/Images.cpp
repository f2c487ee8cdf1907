#include "Images.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace qw::kit {

QString imagePath(const QString &name)
{
    for (const char *folder : {"images", "icons"}) {
        for (const char *ext : {"svg", "png"}) {
            const QString path = QStringLiteral(":/%1/%2.%3").arg(QLatin1String(folder), name, QLatin1String(ext));
            if (QFile::exists(path))
                return path;
        }
    }
    return {};
}

bool hasImage(const QString &name) { return !imagePath(name).isEmpty(); }

QSizeF imageNaturalSize(const QString &name)
{
    const QString path = imagePath(name);
    if (path.isEmpty())
        return {};
    if (path.endsWith(QLatin1String(".svg")))
        return QSvgRenderer(path).defaultSize();
    return QImage(path).size();
}

QPixmap image(const QString &name, const QSizeF &size, qreal devicePixelRatio)
{
    const QString path = imagePath(name);
    if (path.isEmpty() || size.isEmpty())
        return {};
    const QSize pixels = (size * devicePixelRatio).toSize();
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    QSizeF natural;
    QSvgRenderer svg;
    QImage bitmap;
    if (path.endsWith(QLatin1String(".svg"))) {
        if (!svg.load(path))
            return {};
        natural = svg.defaultSize();
    } else {
        if (!bitmap.load(path))
            return {};
        natural = bitmap.size();
    }
    const QSizeF fitted = natural.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2), fitted);
    if (!bitmap.isNull())
        painter.drawImage(target, bitmap);
    else
        svg.render(&painter, target);
    painter.end();
    QPixmap out = QPixmap::fromImage(canvas);
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon symbol(const QString &name)
{
    const QString path = imagePath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap tintedSymbol(const QString &name, const QSizeF &size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap shape = image(name, size, devicePixelRatio);
    if (shape.isNull())
        return shape;
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), size), color);
    painter.end();
    return shape;
}

} // namespace qw::kit
