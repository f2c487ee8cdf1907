#pragma once

#include "TrustProbe.h"

namespace qw {

// org.a11y.Status.IsEnabled of the session's accessibility bus launcher.
class DBusTrustProbe final : public TrustProbe {
public:
    bool isTrusted() override;
    bool requestTrust() override;
};

} // namespace qw
