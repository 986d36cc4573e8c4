#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

std::function<void()> abruptExitWork;
pthread_t abruptExitThread;

void onExit()
{
    // Only on the thread that armed it: another thread's exit() runs while
    // the main thread may still be at work.
    if (!abruptExitWork || !pthread_equal(pthread_self(), abruptExitThread))
        return;
    std::exchange(abruptExitWork, {})();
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
}

TerminationSignals::AbruptExit::~AbruptExit()
{
    abruptExitWork = {};
}
