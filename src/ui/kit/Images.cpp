/*
 * Finds the application's pictures by name in the compiled-in resources and renders them at a
 * requested size, scale and tint. image() and tintedSymbol() build a key, look in one shared
 * pixmap cache and render on a miss; a tinted picture starts from the untinted one. Paths and
 * natural sizes are remembered as well, in tables that do not evict.
 */
#include "Images.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace qw::kit {

namespace {
// Views draw their images on every paint: each (name, size, scale, tint) is decoded once and
// kept. Cost in KiB; the application's pictures fit many times over. A large picture (a page's
// logo) is held by its label while the page shows and is not kept after it.
constexpr qint64 keptPicturesKiB = 2 * 1024;
constexpr qint64 largestKeptPictureKiB = 128;

// `decodes` counts attempts to read a picture file, for its natural size or for its pixels; a
// result taken from the cache does not raise it.
struct RenderedImages {
    QCache<QString, QPixmap> pixmaps{keptPicturesKiB};
    QHash<QString, QString> paths;
    QHash<QString, QSizeF> naturalSizes;
    qint64 decodes = 0;
};

RenderedImages &rendered()
{
    static RenderedImages images;
    return images;
}

// A 24 x 24 picture at scale 2 gets "name|48x48|2|", and in opaque red "name|48x48|2|#ffff0000",
// so tinted and plain versions do not replace each other.
QString renderKey(const QString &name, const QSize &pixels, qreal devicePixelRatio, const QColor *tint)
{
    return QStringLiteral("%1|%2x%3|%4|%5")
        .arg(name)
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(devicePixelRatio)
        .arg(tint ? tint->name(QColor::HexArgb) : QString());
}

// Counts 4 bytes a pixel: 180 x 180 comes to 126 KiB and is kept, 182 x 182 to 129 and is not. The
// pixmap is returned in both cases, so a large one is simply rendered again next time.
QPixmap remember(const QString &key, const QPixmap &pixmap)
{
    const qint64 kib = qMax<qint64>(1, qint64(pixmap.width()) * pixmap.height() * 4 / 1024);
    if (!pixmap.isNull() && kib <= largestKeptPictureKiB)
        rendered().pixmaps.insert(key, new QPixmap(pixmap), kib);
    return pixmap;
}

QPixmap decodeImage(const QString &path, const QSize &pixels, qreal devicePixelRatio);
} // namespace

qint64 imageDecodeCount() { return rendered().decodes; }

QString imagePath(const QString &name)
{
    // Resources are compiled in: a name's path never changes.
    auto &paths = rendered().paths;
    if (const auto it = paths.constFind(name); it != paths.constEnd())
        return *it;
    // The first match wins: images before icons, and svg before png within each. A name that is
    // not found is remembered with an empty path, so the files are not searched again.
    QString found;
    for (const char *folder : {"images", "icons"}) {
        for (const char *ext : {"svg", "png"}) {
            const QString path = QStringLiteral(":/%1/%2.%3").arg(QLatin1String(folder), name, QLatin1String(ext));
            if (found.isEmpty() && QFile::exists(path))
                found = path;
        }
    }
    paths.insert(name, found);
    return found;
}

bool hasImage(const QString &name) { return !imagePath(name).isEmpty(); }

// An unknown name gives an invalid size, which is remembered too.
QSizeF imageNaturalSize(const QString &name)
{
    auto &sizes = rendered().naturalSizes;
    if (const auto it = sizes.constFind(name); it != sizes.constEnd())
        return *it;
    const QString path = imagePath(name);
    QSizeF natural;
    if (!path.isEmpty()) {
        ++rendered().decodes;
        natural = path.endsWith(QLatin1String(".svg")) ? QSizeF(QSvgRenderer(path).defaultSize())
                                                       : QSizeF(QImage(path).size());
    }
    sizes.insert(name, natural);
    return natural;
}

// `size` is in logical units and is multiplied by the scale to get pixels. An unknown name or an
// empty size gives a null pixmap.
QPixmap image(const QString &name, const QSizeF &size, qreal devicePixelRatio)
{
    const QString path = imagePath(name);
    if (path.isEmpty() || size.isEmpty())
        return {};
    const QSize pixels = (size * devicePixelRatio).toSize();
    const QString key = renderKey(name, pixels, devicePixelRatio, nullptr);
    if (const QPixmap *known = rendered().pixmaps.object(key))
        return *known;
    return remember(key, decodeImage(path, pixels, devicePixelRatio));
}

namespace {
QPixmap decodeImage(const QString &path, const QSize &pixels, qreal devicePixelRatio)
{
    ++rendered().decodes;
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
    // Fitted whole and centred, with the rest transparent: a 100 x 50 picture on a 48 x 48 canvas
    // becomes 48 x 24, placed 12 pixels down.
    const QSizeF fitted = natural.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2),
                        fitted);
    // A null bitmap here means the svg branch was taken, as a failed load has already returned.
    if (!bitmap.isNull())
        painter.drawImage(target, bitmap);
    else
        svg.render(&painter, target);
    painter.end();
    QPixmap out = QPixmap::fromImage(canvas);
    // Makes the 48-pixel picture draw as 24 logical units at scale 2.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}
} // namespace

// The icon is built from the path and renders by itself, outside the pixmap cache.
QIcon symbol(const QString &name)
{
    const QString path = imagePath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap tintedSymbol(const QString &name, const QSizeF &size, const QColor &color, qreal devicePixelRatio)
{
    if (size.isEmpty())
        return {};
    const QString key = renderKey(name, (size * devicePixelRatio).toSize(), devicePixelRatio, &color);
    if (const QPixmap *known = rendered().pixmaps.object(key))
        return *known;
    QPixmap shape = image(name, size, devicePixelRatio);
    if (shape.isNull())
        return shape;
    shape.detach(); // the untinted picture stays in the cache as it is
    QPainter painter(&shape);
    // SourceIn keeps the picture's alpha and replaces its colour, so soft edges stay soft. The
    // fill is in logical units, because the pixmap carries its device pixel ratio.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), size), color);
    painter.end();
    return remember(key, shape);
}

} // namespace qw::kit
