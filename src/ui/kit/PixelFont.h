#pragma once

#include <QFont>

namespace qw::kit {

// `base` at a size in pixels and a weight: the kit gives type sizes in pixels so that they
// match its other measures whatever the screen's dots per inch.
inline QFont pixelFont(QFont base, int pixels, QFont::Weight weight = QFont::Normal)
{
    base.setPixelSize(pixels);
    base.setWeight(weight);
    return base;
}

} // namespace qw::kit
