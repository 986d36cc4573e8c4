// The application's start: time from starting the process to its tray item
// registered with the tray host, then its resident memory and CPU use over
// a spell of idle (default 60 s; the first argument sets the seconds) with
// the main window closed. Prints figures; judges nothing.
//
// Needs what bench/startup/run sets up: an X display, a session bus of its
// own with a Secret Service, and private XDG folders. It starts the local
// service, logs in there through the keyring and plays the
// desktop's tray host itself.
#include "SignedInApp.h"

#include <QGuiApplication>

// Last: Xlib defines macros (Status, Bool) that clash with names above.
#include "X11Windows.h"

#include <cstdio>

using namespace ProcessFigures;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;

    SignedInApp parlino("bench_startup");
    parlino.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!parlino.start())
        return 1;
    std::printf("start to tray item registered: %lld ms (goal < 300 ms)\n", static_cast<long long>(parlino.toTrayMs));
    printMemory("at the tray item", parlino.pid());

    // The main window opens after the login is read; close it as the user would.
    const bool closed = waitFor([] { return X11Windows::close("塔维"); }, 30000);
    std::printf("main window %s\n", closed ? "opened and closed" : "not seen; measuring as it is");
    // Let the start-up's own work (profile, statistics) end before measuring idle.
    waitFor([] { return false; }, 5000);

    const qint64 pid = parlino.pid();
    double seconds = 0;
    const double cpu = cpuPercentDuring(pid, [&] { waitFor([] { return false; }, idleSeconds * 1000); }, &seconds);
    printMemory(qPrintable(QStringLiteral("after %1 s idle").arg(idleSeconds)), pid);
    std::printf("CPU over %.0f s idle: %.1f %% (goal 0.0 %%)\n", seconds, cpu);
    return 0;
}
