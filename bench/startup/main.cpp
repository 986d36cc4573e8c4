// The application's start: time from starting the process to its tray item
// registered with the tray host, then its resident memory and CPU use over
// a spell of idle (default 60 s; the first argument sets the seconds) with
// the main window closed. Prints figures; judges nothing.
//
// Needs what bench/startup/run sets up: an X display, a session bus of its
// own with a Secret Service, and private XDG folders. It starts the local
// service, logs in there through the keyring and plays the
// desktop's tray host itself.
#include "FakeStatusNotifierWatcher.h"
#include "ServiceLogin.h"
#include "account/KeychainHelper.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "X11Windows.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Waits until done() holds or limitMs pass; false on time-out.
bool waitFor(const std::function<bool()> &done, int limitMs)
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

// A figure of /proc/<pid>/smaps_rollup ("Rss:", "Anonymous:"), in kB.
long memoryKb(qint64 pid, const QByteArray &field)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
    return -1;
}

void printMemory(const char *when, qint64 pid)
{
    std::printf("resident memory %s: %.1f MB, of it %.1f MB private to the process (goal < 60 MB)\n", when,
                memoryKb(pid, "Rss:") / 1024.0, memoryKb(pid, "Anonymous:") / 1024.0);
}

// User and system CPU time of the process so far, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 (1-based).
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;

    ServiceProcess service;
    if (!service.start()) {
        std::fprintf(stderr, "bench_startup: the local service did not start: %s\n",
                     qPrintable(service.errorString()));
        return 1;
    }
    FakeStatusNotifierWatcher watcher;
    if (!watcher.registerOnSessionBus()) {
        std::fprintf(stderr, "bench_startup: cannot act as the tray host (run it through bench/startup/run)\n");
        return 1;
    }
    if (!signInAtService(service, QStringLiteral("13700004321"))) {
        std::fprintf(stderr, "bench_startup: cannot log in at the local service (no Secret Service?)\n");
        return 1;
    }
    // A returning user: signed in, the first-run guide finished.
    Settings().setValue(SettingsKeys::onboardingCompleted, true);

    QProcess parlino;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARLINO_SERVICE_BASE"), service.httpBase());
    parlino.setProcessEnvironment(environment);
    parlino.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer sinceStart;
    sinceStart.start();
    parlino.start(QStringLiteral(PARLINOONLINE), {});
    const bool registered = waitFor([&] { return !watcher.registeredItems().isEmpty(); }, 60000);
    const qint64 toTray = sinceStart.elapsed();
    if (!registered) {
        std::fprintf(stderr, "bench_startup: no tray item within 60 s\n");
        parlino.kill();
        parlino.waitForFinished();
        return 1;
    }
    std::printf("start to tray item registered: %lld ms (goal < 300 ms)\n", static_cast<long long>(toTray));
    printMemory("at the tray item", parlino.processId());

    // The main window opens after the login is read; close it as the user would.
    const bool closed = waitFor([] { return X11Windows::close("塔维"); }, 30000);
    std::printf("main window %s\n", closed ? "opened and closed" : "not seen; measuring as it is");
    // Let the start-up's own work (profile, statistics) end before measuring idle.
    waitFor([] { return false; }, 5000);

    const qint64 pid = parlino.processId();
    const long long ticksBefore = cpuTicks(pid);
    QElapsedTimer idle;
    idle.start();
    waitFor([] { return false; }, idleSeconds * 1000);
    const long long ticks = cpuTicks(pid) - ticksBefore;
    const double seconds = idle.elapsed() / 1000.0;
    const double cpu = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds;
    printMemory(qPrintable(QStringLiteral("after %1 s idle").arg(idleSeconds)), pid);
    std::printf("CPU over %.0f s idle: %.1f %% (goal 0.0 %%)\n", seconds, cpu);

    parlino.terminate();
    parlino.waitForFinished(10000);
    KeychainHelper::remove(QStringLiteral("jwt_token"));
    return 0;
}
