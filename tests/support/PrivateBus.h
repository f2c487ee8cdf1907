#pragma once

#include <QProcess>
#include <QString>

#include <chrono>

namespace qw::test {

// A session bus of the test's own (dbus-daemon --session), for stand-in services nobody else
// sees; ended with the object.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus();

    static bool available(); // dbus-daemon installed

    // Started; its address once the daemon has printed it, empty when it did not by `timeout`.
    QString start(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace qw::test
