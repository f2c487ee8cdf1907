#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <map>
#include <cstdio>
#include <unistd.h>

namespace qw::bench {

// The load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// CPU time of all threads of a process in nanoseconds, as the scheduler counts it
// (/proc/PID/task/*/schedstat): exact where clock ticks are sampled.
inline qint64 cpuNanos(qint64 pid)
{
    if (pid <= 0)
        return -1;
    qint64 sum = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + tid + QLatin1String("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            sum += f.readAll().split(' ').value(0).toLongLong();
    }
    return sum;
}

// utime + stime of a process, in clock ticks (/proc/PID/stat fields 14 and 15).
inline qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The command name may hold spaces: fields are counted after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// Voluntary context switches of each thread of a process (/proc/PID/task/*/status): each one a
// thread going to sleep until something wakes it.
struct ThreadSwitches {
    qint64 pid = -1;
    std::map<qint64, qint64> byThread;
};

inline ThreadSwitches threadSwitches(qint64 pid)
{
    ThreadSwitches out{pid, {}};
    if (pid <= 0)
        return out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + tid + QLatin1String("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &l : f.readAll().split('\n'))
            if (l.startsWith("voluntary_ctxt_switches:"))
                out.byThread[tid.toLongLong()] = l.mid(l.indexOf(':') + 1).trimmed().toLongLong();
    }
    return out;
}

// Wake-ups between two counts, of all threads and of the main thread: each thread's own
// difference (a thread started meanwhile counts from 0; one that ended meanwhile is not in it).
struct WakeUps {
    qint64 allThreads = -1, mainThread = -1;
};

inline WakeUps wakeUpsBetween(const ThreadSwitches &a, const ThreadSwitches &b)
{
    if (b.pid <= 0 || b.byThread.empty())
        return {};
    WakeUps out{0, 0};
    for (const auto &[tid, n] : b.byThread) {
        const auto before = a.byThread.find(tid);
        const qint64 d = n - (before == a.byThread.end() ? 0 : before->second);
        out.allThreads += d;
        if (tid == b.pid)
            out.mainThread = d;
    }
    return out;
}

// Resident memory in KiB (VmRSS of /proc/PID/status).
inline qint64 residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

inline double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype i = std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size()));
    return values.at(i);
}

inline void printJson(const QJsonObject &o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace qw::bench
