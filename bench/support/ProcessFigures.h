#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>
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
// (in no other process) memory, printed on one line; then the private pages
// the process wrote (Private_Dirty) and its anonymous memory, which do not
// move with what other programs of the machine happen to share.
inline void printMemory(const char *when, qint64 pid)
{
    const long privateKb = memoryKb(pid, "Private_Clean:") + memoryKb(pid, "Private_Dirty:");
    std::printf("memory %s: RSS %.1f MB, PSS %.1f MB, private %.1f MB (goal: private < 60 MB); "
                "private dirty %.1f MB, anonymous %.1f MB\n",
                when, memoryKb(pid, "Rss:") / 1024.0, memoryKb(pid, "Pss:") / 1024.0, privateKb / 1024.0,
                memoryKb(pid, "Private_Dirty:") / 1024.0, memoryKb(pid, "Anonymous:") / 1024.0);
}

// Private memory (clean and dirty) by kind of mapping, from /proc/<pid>/smaps,
// largest first: the main heap, each thread's malloc arena (glibc maps them at
// 64 MB boundaries), other anonymous memory (large blocks, stacks, GL buffers),
// and files grouped as Mesa/LLVM, Qt, other libraries, fonts and the rest.
inline void printMemoryBreakdown(const char *when, qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    struct Kb
    {
        long privateKb = 0;
        long dirtyKb = 0;
        int mappings = 0;
    };
    std::map<QByteArray, Kb> kinds;
    QByteArray kind;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !line.endsWith(':')
            && !fields.at(0).endsWith(':')) {
            const QByteArray path = fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray();
            const quint64 start = fields.at(0).split('-').first().toULongLong(nullptr, 16);
            if (path.isEmpty())
                kind = start % (64ULL << 20) == 0 ? QByteArray("anon: malloc arena at ") + fields.at(0).split('-').first()
                                                  : QByteArray("anon: other");
            else if (path == "[heap]")
                kind = "anon: main heap";
            else if (path.contains("libLLVM") || path.contains("dri") || path.contains("libgallium")
                     || path.contains("mesa") || path.contains("libGL"))
                kind = "mesa/llvm: " + path.mid(path.lastIndexOf('/') + 1);
            else if (path.contains("libQt6"))
                kind = "qt libraries";
            else if (path.contains("/fonts/") || path.endsWith(".ttf") || path.endsWith(".otf")
                     || path.endsWith(".ttc"))
                kind = "fonts";
            else if (path.contains(".so"))
                kind = "other libraries";
            else
                kind = "other: " + path.mid(path.lastIndexOf('/') + 1);
            ++kinds[kind].mappings;
            continue;
        }
        if (kind.isEmpty() || fields.size() < 2)
            continue;
        if (fields.at(0) == "Private_Clean:" || fields.at(0) == "Private_Dirty:")
            kinds[kind].privateKb += fields.at(1).toLong();
        if (fields.at(0) == "Private_Dirty:")
            kinds[kind].dirtyKb += fields.at(1).toLong();
    }
    std::vector<std::pair<QByteArray, Kb>> sorted(kinds.begin(), kinds.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.second.privateKb > b.second.privateKb; });
    std::printf("private memory %s, by mapping (private / dirty MB, mappings):\n", when);
    for (const auto &[name, kb] : sorted)
        if (kb.privateKb >= 256)
            std::printf("  %6.1f / %6.1f  %3d  %s\n", kb.privateKb / 1024.0, kb.dirtyKb / 1024.0, kb.mappings,
                        name.constData());
    std::fflush(stdout);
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

// Context switches (voluntary and forced: each is a wake-up) so far of the
// process's threads with the given name; -1 when it has none.
inline long long threadSwitches(qint64 pid, const QByteArray &name)
{
    long long switches = -1;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = status.readAll().split('\n');
        if (lines.isEmpty() || lines.first() != "Name:\t" + name)
            continue;
        for (const QByteArray &line : lines)
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                switches = std::max(switches, 0LL) + line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return switches;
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
