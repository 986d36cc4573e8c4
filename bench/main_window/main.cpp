// The main window: time from showWindow() to its first painted frame, what a
// frame of the open window costs, and the process's memory while open and
// after the user closed it (as the application lets it go: release(), then
// freed memory given back), over a few rounds: first with the window dropped
// at each closing (every opening builds it), then kept after a closing as
// the application keeps it for a few minutes (an opening within them only
// shows it; "closed" is then the memory of the kept window). Prints figures; judges nothing. Runs on any X display (or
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
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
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
    std::printf("platform %s, %d rounds\n", qPrintable(QGuiApplication::platformName()), rounds);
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
        QObject::connect(controller.window(), &QQuickWindow::frameSwapped, controller.window(),
                         [&] { painted = true; }, Qt::DirectConnection);
        while (!painted && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double firstFrame = clock.nsecsElapsed() / 1e6;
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
    return 0;
}
