#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

int signalPipe[2] = {-1, -1};

std::function<void()> urgentWork;
std::function<void()> abruptExitWork;
pthread_t abruptExitThread;
std::atomic<bool> armed = false;
enum class LastWork { waiting, running, done };
std::atomic<LastWork> lastWork = LastWork::waiting;
XIOErrorHandler xlibDefaultHandler = nullptr;

using namespace std::chrono_literals;
// How long a thread that found the display gone waits for the main thread to
// begin the last work before it does the work itself: the main thread may be
// waiting for that very thread (Qt Quick's renderer).
constexpr auto mainThreadWait = 300ms;
// How long the last work begun on another thread is waited for.
constexpr auto lastWorkWait = 5s;

void runUrgentWork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (urgentWork)
            urgentWork();
    });
}

// Runs the last work here unless another thread has begun it, and then waits
// (a while) until it is done.
void runLastWork()
{
    LastWork expected = LastWork::waiting;
    if (lastWork.compare_exchange_strong(expected, LastWork::running)) {
        if (abruptExitWork)
            abruptExitWork();
        lastWork = LastWork::done;
        return;
    }
    const auto since = std::chrono::steady_clock::now();
    while (lastWork != LastWork::done && std::chrono::steady_clock::now() - since < lastWorkWait)
        std::this_thread::sleep_for(5ms);
}

// Without the libraries' clean-up at exit: other threads still run (Qt
// Quick's renderer holds Xlib's lock on its display, which that clean-up
// waits for, and the sound server's and the writer's threads work on what it
// destroys).
[[noreturn]] void endNow()
{
    std::fflush(nullptr);
    std::_Exit(1);
}

// Qt's X11 connection says that it broke just before it calls exit() on the
// main thread. The last work runs then, not in an exit handler: exit() runs
// the handlers registered after ours first, and destroys Qt's globals, while
// Qt Quick's renderer may still draw with them. It runs on a thread of its
// own while the main thread waits: a message logged on the thread that is
// handling one would go to standard error instead of the log.
std::atomic<QtMessageHandler> previousMessageHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const QtMessageHandler previous = previousMessageHandler.load())
        previous(type, context, message);
    if (armed && type == QtWarningMsg && pthread_equal(pthread_self(), abruptExitThread)
        && message.startsWith(QLatin1String("The X11 connection broke"))) {
        std::thread([] {
            runUrgentWork();
            runLastWork();
        }).join();
        endNow();
    }
}

// Any other exit() on the main thread while armed.
void onExit()
{
    // Only on the thread that armed it: another thread's exit() runs while
    // the main thread may still be at work.
    if (!armed || !pthread_equal(pthread_self(), abruptExitThread))
        return;
    runUrgentWork();
    runLastWork();
    endNow();
}

// Xlib calls this on the thread whose call found its connection broken, and
// ends the process from that thread (exit) once it returns. Qt Quick renders
// on a thread of its own, which often finds the display gone before the main
// thread does, while the main thread waits for it; so do our listeners on
// connections of their own when the X server goes. The urgent work (the
// capture's end) runs at once on whichever thread finds it. Another thread
// than the main one then asks the main thread for the last work; when the
// main thread has not begun it shortly (it waits for this thread), the work
// runs here. Whichever thread did it ends the process at once, without
// returning to Xlib.
int onDisplayConnectionBroken(Display *display)
{
    if (!armed)
        return xlibDefaultHandler ? xlibDefaultHandler(display) : 0; // says why, and calls exit()
    runUrgentWork();
    if (!pthread_equal(pthread_self(), abruptExitThread)) {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] {
                runLastWork();
                endNow();
            }, Qt::QueuedConnection);
        const auto since = std::chrono::steady_clock::now();
        while (lastWork == LastWork::waiting && std::chrono::steady_clock::now() - since < mainThreadWait)
            std::this_thread::sleep_for(5ms);
    }
    runLastWork();
    endNow();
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

TerminationSignals::AbruptExit::AbruptExit(std::function<void()> urgent, std::function<void()> last)
{
    static const bool registered = std::atexit(onExit) == 0;
    if (!registered)
        return;
    abruptExitThread = pthread_self();
    urgentWork = std::move(urgent);
    abruptExitWork = std::move(last);
    armed = true;
    xlibDefaultHandler = XSetIOErrorHandler(onDisplayConnectionBroken);
    static std::once_flag messages;
    std::call_once(messages, [] { previousMessageHandler = qInstallMessageHandler(onQtMessage); });
}

TerminationSignals::AbruptExit::~AbruptExit()
{
    armed = false;
    if (xlibDefaultHandler)
        XSetIOErrorHandler(xlibDefaultHandler);
}
