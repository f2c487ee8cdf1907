/*
 * Starts the running test executable again with a scenario name in its environment, waits up to
 * the timeout and returns exit status and output; in the child, childScenario() reads the name
 * back.
 */
#include "ChildProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace qw::test {

ChildResult runChild(const QString &scenario, const QStringList &extraEnv, int timeoutMs)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QW_TEST_CHILD"), scenario);
    for (const QString &kv : extraEnv) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c".
        const int eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {});
    process.waitForFinished(timeoutMs);
    ChildResult r;
    r.crashed = process.exitStatus() == QProcess::CrashExit;
    r.exitCode = process.exitCode();
    r.output = QString::fromUtf8(process.readAll());
    return r;
}

QString childScenario() { return qEnvironmentVariable("QW_TEST_CHILD"); }

} // namespace qw::test
