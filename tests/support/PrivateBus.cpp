/*
 * Runs a dbus-daemon as a child process and reads the bus address from its standard output. Start
 * comes first; the destructor ends the child if it is still running.
 */
#include "PrivateBus.h"

#include <QStandardPaths>
#include <QTest>

namespace qw::test {

namespace {
const QString program = QStringLiteral("dbus-daemon");
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // Asked politely first, killed after ten seconds, so the child does not outlive the object.
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

bool PrivateBus::available() { return !QStandardPaths::findExecutable(program).isEmpty(); }

QString PrivateBus::start(std::chrono::milliseconds timeout)
{
    m_daemon.start(program,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // The event loop turns while waiting, and a whole line must be there, so half an address is
    // not read.
    if (m_daemon.waitForStarted() && QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, int(timeout.count())))
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return m_address;
}

} // namespace qw::test
