#pragma once

namespace qw {

// Whether other applications' elements can be read: the session's accessibility bus is enabled.
class TrustProbe {
public:
    virtual ~TrustProbe() = default;
    virtual bool isTrusted() = 0;
    // Asks for access: switches the accessibility bus on. The answer is not meaningful.
    virtual bool requestTrust() = 0;
};

} // namespace qw
