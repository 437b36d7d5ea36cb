#pragma once

#include <QFile>
#include <QtGlobal>

#include <ctime>

namespace halvern::bench {

// CPU time the calling thread has used, in milliseconds: what the main thread pays, whatever
// the machine's other threads and processes do meanwhile.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// CPU time the main thread of process `pid` has used, in nanoseconds, from the scheduler's
// count; -1 when it cannot be read (the process is gone).
inline qint64 mainThreadCpuNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toLongLong();
}

// The same in milliseconds; 0 when it cannot be read.
inline double mainThreadCpuMs(qint64 pid)
{
    const qint64 ns = mainThreadCpuNs(pid);
    return ns < 0 ? 0 : double(ns) / 1e6;
}

} // namespace halvern::bench
