#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>

namespace qw::kit {

// Named images of the application ("logo_mid", "large_logo", "logo_status_bar", ...) and
// symbols ("media-playback-start", ...), compiled in under resources/. A missing name gives a
// null image, never an exception. Pictures are rendered once per name, size, scale and tint
// and kept: callers may ask on every paint. Main thread only.
bool hasImage(const QString &name);
// Rendered to fit `size` (logical pixels) with its aspect ratio kept, at the given scale.
QPixmap image(const QString &name, const QSizeF &size, qreal devicePixelRatio = 1.0);
QIcon symbol(const QString &name);
// A symbol drawn in one colour (its shape used as a mask), like a template image.
QPixmap tintedSymbol(const QString &name, const QSizeF &size, const QColor &color, qreal devicePixelRatio = 1.0);
// The image's own size in logical pixels (an SVG's default size), empty when absent.
QSizeF imageNaturalSize(const QString &name);
// The path of a named image or symbol in the resources, empty when absent.
QString imagePath(const QString &name);
// How many pictures were decoded from their files so far (the cache's misses).
qint64 imageDecodeCount();

} // namespace qw::kit
