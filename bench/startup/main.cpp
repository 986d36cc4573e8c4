// The application's start: time from starting the process to its tray item
// registered with the tray host (the median of several starts; the second
// argument sets how many, default 5), the CPU time it took and the shared
// libraries mapped by then; then, for the last start, its resident memory
// and CPU use over a spell of idle (default 60 s; the first argument sets the
// seconds) with the main window closed. Prints figures; judges nothing.
//
// Needs what bench/startup/run sets up: an X display, a session bus of its
// own with a Secret Service, and private XDG folders. It starts the local
// service, logs in there through the keyring and plays the
// desktop's tray host itself.
#include "MappedLibraries.h"
#include "SignedInApp.h"

#include <QGuiApplication>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "X11Windows.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace ProcessFigures;

namespace {

// The shared libraries the executable needs before main() runs, as the
// dynamic loader lists them (what ldd prints).
int librariesBeforeMain()
{
    QProcess trace;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    trace.setProcessEnvironment(environment);
    trace.start(QStringLiteral(PARLINOONLINE), {});
    if (!trace.waitForFinished(30000))
        return -1;
    int count = 0;
    for (const QByteArray &line : trace.readAllStandardOutput().split('\n'))
        count += line.contains(".so") && !line.contains("linux-vdso") ? 1 : 0;
    return count;
}

long long median(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;
    const int starts = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;

    std::printf("shared libraries loaded before main(): %d\n", librariesBeforeMain());
    std::vector<long long> toTray;
    std::vector<long long> cpuToTray;
    std::unique_ptr<SignedInApp> parlino;
    for (int run = 1; run <= starts; ++run) {
        parlino.reset();
        parlino = std::make_unique<SignedInApp>("bench_startup");
        parlino->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!parlino->start())
            return 1;
        const long long cpuMs = cpuTicks(parlino->pid()) * 1000 / sysconf(_SC_CLK_TCK);
        toTray.push_back(parlino->toTrayMs);
        cpuToTray.push_back(cpuMs);
        std::printf("start %d: tray item registered after %lld ms, %lld ms of CPU, %d shared libraries mapped\n",
                    run, parlino->toTrayMs, cpuMs, int(mappedLibraries(parlino->pid()).size()));
    }
    std::printf("start to tray item registered: median %lld ms of %d starts (goal < 300 ms), CPU time median %lld ms\n",
                median(toTray), starts, median(cpuToTray));
    const qint64 pid = parlino->pid();
    printMemory("at the tray item", pid);

    // The main window opens after the login is read; close it as the user would.
    const bool closed = waitFor([] { return X11Windows::close("塔维"); }, 30000);
    std::printf("main window %s\n", closed ? "opened and closed" : "not seen; measuring as it is");
    // Let the start-up's own work (profile, statistics) end before measuring idle.
    waitFor([] { return false; }, 5000);

    double seconds = 0;
    const double cpu = cpuPercentDuring(pid, [&] { waitFor([] { return false; }, idleSeconds * 1000); }, &seconds);
    printMemory(qPrintable(QStringLiteral("after %1 s idle").arg(idleSeconds)), pid);
    std::printf("shared libraries mapped after %d s idle: %d\n", idleSeconds, int(mappedLibraries(pid).size()));
    std::printf("CPU over %.0f s idle: %.1f %% (goal 0.0 %%)\n", seconds, cpu);
    return 0;
}
