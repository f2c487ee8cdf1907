#pragma once

#include <cstdint>

namespace qw::bench {

// What the accessibility library sent and received over D-Bus in this process, on the bus and
// on its direct connections to applications (which a bus monitor does not see). Counted by
// wrapping libdbus's send functions in this executable.
struct DbusTraffic {
    std::int64_t calls = 0;
    std::int64_t bytesSent = 0;
    std::int64_t bytesReceived = 0;
    // Signals the bus delivered to the library (events, whether or not a listener wanted them).
    std::int64_t signalsReceived = 0;
};
DbusTraffic atspiTraffic();

} // namespace qw::bench
