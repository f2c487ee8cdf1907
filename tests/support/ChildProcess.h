#pragma once

#include <QProcess>
#include <QStringList>

namespace qw::test {

struct ChildResult {
    int exitCode = 0;
    bool crashed = false;
    QString output; // stdout + stderr
};

// Runs this test binary again with QW_TEST_CHILD=<scenario>; tests branch on childScenario()
// at the start of main() to do the work that must happen in another process.
ChildResult runChild(const QString &scenario, const QStringList &extraEnv = {}, int timeoutMs = 60000);
QString childScenario();

} // namespace qw::test
