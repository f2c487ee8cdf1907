#pragma once

#include "accessibility/ElementInfo.h"

namespace qw::test {

// A word selected in an editor, its frame at (x, top) with the origin on the selection's
// top-left corner, y up.
inline ElementInfo selection(qreal x, qreal top, qreal w, qreal h)
{
    ElementInfo info;
    info.text = QStringLiteral("brave");
    info.applicationName = QStringLiteral("Mousepad");
    info.frame = QRectF(x, top, w, h);
    info.isSelectedText = true;
    return info;
}

} // namespace qw::test
