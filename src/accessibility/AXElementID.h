#pragma once

#include "platform/ax/AXTypes.h"

#include <QHashFunctions>
#include <QMetaType>

namespace qw {

// Identity of one element reference: the address of the reference object. Two references to
// the same element from separate queries are different identifiers.
struct AXElementID {
    quintptr pointerValue = 0;

    static AXElementID of(const AXElement &element) { return {reinterpret_cast<quintptr>(element.get())}; }
    friend bool operator==(const AXElementID &, const AXElementID &) = default;
    friend size_t qHash(const AXElementID &id, size_t seed = 0) { return ::qHash(id.pointerValue, seed); }
};

} // namespace qw

Q_DECLARE_METATYPE(qw::AXElementID)
