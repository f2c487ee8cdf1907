#pragma once

#include "accessibility/ElementInfo.h"

#include <optional>

namespace qw {

// The element a content was last handed: the same one again is no change, and nothing is
// placed or repainted for it.
class ReceivedElement {
public:
    bool changesTo(const std::optional<ElementInfo> &info)
    {
        if (m_value && *m_value == info)
            return false;
        m_value = info;
        return true;
    }

private:
    std::optional<std::optional<ElementInfo>> m_value;
};

} // namespace qw
