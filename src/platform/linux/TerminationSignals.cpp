#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

int signalPipe[2] = {-1, -1};

std::function<void()> abruptExitWork;
pthread_t abruptExitThread;
std::atomic<bool> mainThreadEnding = false;
std::atomic<bool> lastWorkDone = false;
XIOErrorHandler xlibDefaultHandler = nullptr;

void onExit()
{
    // Only on the thread that armed it: another thread's exit() runs while
    // the main thread may still be at work.
    if (!abruptExitWork || !pthread_equal(pthread_self(), abruptExitThread))
        return;
    mainThreadEnding = true;
    std::exchange(abruptExitWork, {})();
    lastWorkDone = true;
}

// Xlib calls this on the thread whose call found its connection broken, and
// ends the process from that thread (exit) once it returns. Qt Quick renders
// on a thread of its own, which often finds the display gone before the main
// thread does; so do our listeners on connections of their own when the X
// server goes. Such a thread waits here while the main thread finds it too
// and does the last work. It then ends the process itself: it holds Xlib's
// lock on its display, which the libraries' clean-up at exit waits for. It
// ends the process without the last work only when the main thread has not
// started it within a few seconds (it may be waiting for this very thread).
int onDisplayConnectionBroken(Display *display)
{
    using namespace std::chrono_literals;
    if (!pthread_equal(pthread_self(), abruptExitThread)) {
        const auto since = std::chrono::steady_clock::now();
        const auto waited = [since] { return std::chrono::steady_clock::now() - since; };
        while (!mainThreadEnding && waited() < 10s)
            std::this_thread::sleep_for(10ms);
        while (mainThreadEnding && !lastWorkDone && waited() < 20s)
            std::this_thread::sleep_for(10ms);
        if (lastWorkDone) {
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
    if (xlibDefaultHandler)
        return xlibDefaultHandler(display); // says why, and calls exit()
    return 0;
}

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void TerminationSignals::quitEventLoopOnRequest()
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

TerminationSignals::AbruptExit::AbruptExit(std::function<void()> last)
{
    static const bool registered = std::atexit(onExit) == 0;
    if (!registered)
        return;
    abruptExitThread = pthread_self();
    abruptExitWork = std::move(last);
    xlibDefaultHandler = XSetIOErrorHandler(onDisplayConnectionBroken);
}

TerminationSignals::AbruptExit::~AbruptExit()
{
    abruptExitWork = {};
    if (xlibDefaultHandler)
        XSetIOErrorHandler(xlibDefaultHandler);
}
