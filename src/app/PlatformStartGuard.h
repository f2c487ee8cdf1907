#pragma once

#include <QString>

namespace qw {

// While the application object is made: a platform that cannot start (the X display named
// but out of reach) ends the process with one line and status 1 instead of Qt's abort.
class PlatformStartGuard {
public:
    explicit PlatformStartGuard(QString program);
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard &) = delete;
    PlatformStartGuard &operator=(const PlatformStartGuard &) = delete;
};

} // namespace qw
