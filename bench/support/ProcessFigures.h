#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <functional>
#include <map>
#include <unistd.h>

// Figures of another process read from /proc, and a wait that keeps this
// process's event loop running, for the benchmarks that start the application.
namespace ProcessFigures {

// Waits until done() holds or limitMs pass; false on time-out.
inline bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A figure of /proc/<pid>/smaps_rollup ("Rss:", "Pss:", "Private_Dirty:"), in kB; -1 when unreadable.
inline long memoryKb(qint64 pid, const QByteArray &field)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Resident, proportional (shared pages split among their users) and private
// (in no other process) memory, printed on one line.
inline void printMemory(const char *when, qint64 pid)
{
    const long privateKb = memoryKb(pid, "Private_Clean:") + memoryKb(pid, "Private_Dirty:");
    std::printf("memory %s: RSS %.1f MB, PSS %.1f MB, private %.1f MB (goal: private < 60 MB)\n", when,
                memoryKb(pid, "Rss:") / 1024.0, memoryKb(pid, "Pss:") / 1024.0, privateKb / 1024.0);
}

// User and system CPU time of the process so far, in clock ticks.
inline long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 (1-based).
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// CPU time each live thread of the process has run so far, in nanoseconds
// (from their schedstat: finer than clock ticks, for spells that cost little).
inline std::map<QString, long long> threadCpuNanoseconds(qint64 pid)
{
    std::map<QString, long long> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            threads[task] = stat.readAll().split(' ').first().toLongLong();
    }
    return threads;
}

// CPU time the process's threads ran between two readings, in nanoseconds:
// threads that started in between count whole, those that ended not at all.
inline long long cpuNanosecondsBetween(const std::map<QString, long long> &before,
                                       const std::map<QString, long long> &after)
{
    long long sum = 0;
    for (const auto &[thread, nanoseconds] : after) {
        const auto earlier = before.find(thread);
        sum += nanoseconds - (earlier == before.end() ? 0 : earlier->second);
    }
    return sum;
}

// Per cent of one core the process used while run() ran.
inline double cpuPercentDuring(qint64 pid, const std::function<void()> &run, double *seconds = nullptr)
{
    const long long before = cpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    run();
    const double elapsed = clock.elapsed() / 1000.0;
    if (seconds)
        *seconds = elapsed;
    return 100.0 * double(cpuTicks(pid) - before) / double(sysconf(_SC_CLK_TCK)) / elapsed;
}

} // namespace ProcessFigures
