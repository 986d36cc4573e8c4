// The main window: time from showWindow() to its first painted frame, what a
// frame of the open window costs, and the process's memory while open and
// after the user closed it (as the application lets it go: release(), then
// freed memory given back), over a few rounds: first with the window dropped
// at each closing (every opening builds it), then kept after a closing as
// the application keeps it for a few minutes (an opening within them only
// shows it; "closed" is then the memory of the kept window). Then the cost
// of the open window in use and left alone: the process's CPU (% of a core)
// and the frames it draws over spells that each start with an input in the
// window, as the mascot blinks while its window is the active one and has
// had input lately (goal: under 3 % at 100 % and at 200 %), beside the
// machine's load. Prints figures; judges nothing. Runs on any X display (or
// QT_QPA_PLATFORM=offscreen), signed out, with the keychain in memory.
#include "account/AuthManager.h"
#include "BenchMath.h"
#include "account/FeedbackUploader.h"
#include "account/KeychainHelper.h"
#include "LibraryFixture.h"
#include "app/AskAIManager.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/UpdateReadiness.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeFocusedTextField.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/FreedMemory.h"
#include "ProcessFigures.h"
#include "shared/APIProxy.h"
#include "shared/Settings.h"
#include "shared/TimerSource.h"
#include "speech/HistoryStore.h"
#include "update/UpdateManager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>
#include <cstdio>

namespace {

class IdleUpdate : public UpdateReadiness
{
public:
    bool readyToInstall() const override { return false; }
    std::optional<QString> latestVersion() const override { return std::nullopt; }
    void install() override {}
};

// Resident and private (in no other process) memory of this process, in kB.
struct Memory {
    long rss = 0;
    long priv = 0;
};

Memory memory()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return {ProcessFigures::memoryKb(pid, "Rss:"),
            ProcessFigures::memoryKb(pid, "Private_Clean:") + ProcessFigures::memoryKb(pid, "Private_Dirty:")};
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What one more frame of the open window costs, as a frame of the mascot's
// blink does (the whole window is drawn again): the median wall-clock time
// from the request to the swap, and the process's CPU time a frame (the
// rasteriser's threads included), over 30 frames asked for one at a time.
struct FrameCost {
    double wallMs = 0;
    double cpuMs = 0;
};

FrameCost frameCost(QQuickWindow *window)
{
    constexpr int frames = 30;
    // The wait sleeps in an event loop that the swap ends: no polling adds to the CPU time.
    QEventLoop waiting;
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, &waiting, [&waiting] { waiting.quit(); }, Qt::QueuedConnection);
    std::vector<double> wall;
    const qint64 pid = QCoreApplication::applicationPid();
    const long long cpuBefore = ProcessFigures::cpuNanosecondsBetween({}, ProcessFigures::threadCpuNanoseconds(pid));
    for (int frame = 1; frame <= frames; ++frame) {
        QElapsedTimer clock;
        clock.start();
        window->update();
        QTimer::singleShot(10000, &waiting, &QEventLoop::quit);
        waiting.exec();
        wall.push_back(clock.nsecsElapsed() / 1e6);
    }
    const long long cpu = ProcessFigures::cpuNanosecondsBetween({}, ProcessFigures::threadCpuNanoseconds(pid)) - cpuBefore;
    QObject::disconnect(counting);
    return {BenchMath::median(wall), cpu / 1e6 / frames};
}

// The machine's load over the last minute, from /proc/loadavg.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').first().toDouble();
}

QByteArray range(const std::vector<double> &values, int decimals)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QByteArray::number(*low, 'f', decimals) + '/' + QByteArray::number(BenchMath::median(values), 'f', decimals)
         + '/' + QByteArray::number(*high, 'f', decimals);
}

// The open window left alone after an input in it (a pointer move over
// its page): the process's CPU, its threads' together, and the frames it
// swaps over each spell; min/median/max, with the load at each spell's end.
void printInUse(QQuickWindow *window, int spells, int seconds)
{
    std::atomic<int> frames {0};
    // Swapped on the render thread.
    const QMetaObject::Connection counting = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; }, Qt::DirectConnection);
    const qint64 pid = QCoreApplication::applicationPid();
    std::vector<double> cpu, rate, load;
    for (int spell = 0; spell < spells; ++spell) {
        const QPointF point(window->width() - 20, window->height() - 20);
        QMouseEvent move(QEvent::MouseMove, point, point, window->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        frames = 0;
        const std::map<QString, long long> before = ProcessFigures::threadCpuNanoseconds(pid);
        QElapsedTimer clock;
        clock.start();
        settle(seconds * 1000);
        const double elapsed = clock.nsecsElapsed() / 1e9;
        cpu.push_back(100.0 * double(ProcessFigures::cpuNanosecondsBetween(
                                  before, ProcessFigures::threadCpuNanoseconds(pid))) / 1e9 / elapsed);
        rate.push_back(frames / elapsed);
        load.push_back(loadAverage());
    }
    QObject::disconnect(counting);
    std::printf("open, in use then left alone (active: %s): CPU %s %% of a core, %s frames/s, load %s "
                "(min/median/max of %d spells of %d s, each from an input)\n",
                window->isActive() ? "yes" : "no", range(cpu, 2).constData(), range(rate, 2).constData(),
                range(load, 1).constData(), spells, seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QGuiApplication app(argc, argv);
    KeychainHelper::setStores(std::make_shared<FakeSecretStore>(), std::make_shared<FakeSecretStore>());
    Settings settings;
    const APIProxy proxy(settings);
    AuthManager auth(settings, proxy);
    IdleUpdate update;
    LibraryFixture library(settings);
    const auto desktop = std::make_shared<FakeDesktop>();
    AskAIManager askAI(settings, AskAIManager::Desktop {desktop, desktop, std::make_shared<FakeKeySynthesizer>(),
                                                        std::make_shared<FakeClipboard>(),
                                                        std::make_shared<FakeFocusedTextField>()});
    FeedbackUploader feedback(settings, proxy);
    UpdateManager updateManager(proxy);
    MainWindowController controller(auth, proxy, TimerSource::system(), update, settings, library.services(),
                                    SettingsServices {library.history(), askAI, feedback, updateManager,
                                                      std::make_shared<FakeKeyEventSource>()},
                                    QStringLiteral("0.1.0"));

    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int spellSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    std::printf("platform %s, %d rounds, scale %.2f\n", qPrintable(QGuiApplication::platformName()), rounds,
                qApp->devicePixelRatio());
    std::printf("%-6s %10s %14s %12s %12s %12s %12s %14s %10s %10s\n", "round", "built ms", "first frame ms", "RSS open kB",
                "RSS closed", "private open", "private closed", "kept private", "frame ms", "frame CPU");
    settle(200);
    for (int round = 1; round <= 2 * rounds; ++round) {
        if (round == 1 || round == rounds + 1) {
            const bool kept = round > rounds;
            controller.setKeepAfterRelease(kept ? MainWindowController::defaultKeepAfterRelease
                                                : std::chrono::milliseconds(0));
            std::printf("%s\n", kept ? "kept after closing:" : "dropped at each closing:");
        }
        const Memory before = memory();
        QElapsedTimer clock;
        std::atomic<bool> painted {false};
        clock.start();
        controller.showWindow();
        const double built = clock.nsecsElapsed() / 1e6;
        // Gone at the end of the round: a kept window outlives this round's flag.
        const QMetaObject::Connection painting = QObject::connect(
            controller.window(), &QQuickWindow::frameSwapped, controller.window(), [&] { painted = true; },
            Qt::DirectConnection);
        while (!painted && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double firstFrame = clock.nsecsElapsed() / 1e6;
        QObject::disconnect(painting);
        settle(1000);
        const FrameCost frame = frameCost(controller.window());
        const Memory open = memory();
        // As the application does when the user closes the window.
        controller.release();
        settle(700); // the application gives freed memory back 500 ms after the drop
        const Memory closed = memory();
        std::printf("%-6d %10.1f %14.1f %12ld %12ld %12ld %12ld %+14ld %10.1f %10.1f\n", round, built,
                    painted ? firstFrame : -1.0, open.rss, closed.rss, open.priv, closed.priv, closed.priv - before.priv,
                    frame.wallMs, frame.cpuMs);
    }

    controller.showWindow();
    QQuickWindow *window = controller.window();
    window->requestActivate();
    QElapsedTimer activating;
    activating.start();
    while (!window->isActive() && activating.elapsed() < 5000)
        settle(50);
    settle(1000);
    printInUse(window, 3, spellSeconds);
    return 0;
}
