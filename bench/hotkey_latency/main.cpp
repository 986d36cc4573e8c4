// From a right-Super tap, sent through XTest, to the pill drawn in the
// recording state: the key source, the hot key's tap rule, onToggle, the
// controller's start (the recorder on its own thread, as in the application,
// a real recognition session connecting to the local service, the active
// window read from the X server, the screen context gathered) and the first
// frame that shows the pill: in the recording state and at an opacity above
// 5 %. Every tap starts from a hidden pill, as the user's does.
// Prints the medians of 100 taps (goal: under 16 ms to the pill), and how
// long the start keeps the main thread. Needs an X display; run it on a
// private one:
//   tests/support/with-private-display build/bench/hotkey_latency/hotkey_latency
#include "BenchMath.h"
#include "DictationRig.h"
#include "ServiceProcess.h"
#include "app/HotKeyManager.h"
#include "platform/KeyEventSource.h"
#include "platform/OverlayWindowPlatform.h"
#include "platform/WindowActivator.h"
#include "speech/PipelineSession.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("PARLINO_SERVICE_BIN"))
        qputenv("PARLINO_SERVICE_BIN", PARLINO_SERVICE_BIN);
    QGuiApplication app(argc, argv);
    Display *display = QGuiApplication::platformName() == QLatin1String("xcb") ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        std::fprintf(stderr, "needs an X display: run it through tests/support/with-private-display\n");
        return 1;
    }
    DictationDesktop desk;
    desk.keys = KeyEventSource::create();
    desk.overlay = OverlayWindowPlatform::create();
    desk.timers = &TimerSource::system();
    desk.recorderThread = true;
    DictationRig rig(std::move(desk));
    // The application's own parts where they run here: sessions that connect
    // to the service, the active window from the X server, the screen context.
    ServiceProcess service;
    if (!service.start()) {
        std::fprintf(stderr, "cannot start the service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    rig.token = service.devToken();
    rig.proxy.setServerBase(service.httpBase());
    rig.settings.setValue(SettingsKeys::screenshotContextEnabled, true);
    DictationController::Services services = rig.services();
    services.newSession = [] { return std::shared_ptr<RecognitionSession>(PipelineSession::create()); };
    services.windows = WindowActivator::create();
    rig.controller = std::make_unique<DictationController>(services);
    rig.controller->setupEscHandling();
    QElapsedTimer clock;
    std::vector<double> toToggle, toToggleReturned, toggleCpu;
    HotKeyManager hotKey(rig.settings, rig.desk.keys, [&] {
        toToggle.push_back(double(clock.nsecsElapsed()) / 1e6);
        const double cpuBefore = BenchMath::threadCpuMs();
        rig.controller->toggleRecording();
        toggleCpu.push_back(BenchMath::threadCpuMs() - cpuBefore);
        toToggleReturned.push_back(double(clock.nsecsElapsed()) / 1e6);
    });
    hotKey.loadFromDefaults();
    hotKey.start();
    // What the frame being drawn shows, read while the scene is synchronised
    // (the main thread waits then), and the time of the first swap of a
    // frame that shows the pill: taken on the render thread, so that no
    // event-loop delay counts.
    QQuickWindow *panel = rig.overlay.window();
    QQuickItem *group = panel->contentItem()->findChild<QQuickItem *>(QStringLiteral("pillGroup"));
    std::atomic<bool> syncedVisible {false};
    std::atomic<qint64> drawnAt {-1};
    QObject::connect(panel, &QQuickWindow::beforeSynchronizing, panel, [&] {
        syncedVisible = rig.overlay.viewModel()->state().kind() == OverlayState::Kind::recording && group
                        && group->opacity() > 0.05;
    }, Qt::DirectConnection);
    QEventLoop *waiting = nullptr;
    QObject::connect(panel, &QQuickWindow::frameSwapped, panel, [&] {
        if (!syncedVisible || drawnAt >= 0)
            return;
        drawnAt = clock.nsecsElapsed();
        if (waiting)
            QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    const auto pillHidden = [&] {
        return rig.overlay.viewModel()->state().kind() == OverlayState::Kind::hidden && group && group->opacity() == 0
               && !rig.overlay.isShowing();
    };

    const KeyCode super = XKeysymToKeycode(display, XK_Super_R);
    std::vector<double> toPill;
    int missed = 0;
    for (int i = 0; i < 100; ++i) {
        drawnAt = -1;
        XTestFakeKeyEvent(display, super, True, CurrentTime);
        XFlush(display);
        QTest::qWait(30);
        XTestFakeKeyEvent(display, super, False, CurrentTime); // a tap fires on its release
        XFlush(display);
        clock.start();
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (drawnAt < 0)
            loop.exec();
        waiting = nullptr;
        if (drawnAt >= 0)
            toPill.push_back(double(drawnAt) / 1e6);
        else
            ++missed;
        rig.controller->cancelRecording();
        // The "cancelled" notice shows, then the pill hides: the next tap
        // starts from nothing on the screen, past the hot key's cool-down.
        if (!QTest::qWaitFor(pillHidden, 10000))
            ++missed;
    }
    std::printf("hot key latency over %zu taps (%d missed)\n", toPill.size(), missed);
    std::printf("  key release -> onToggle:            median %.2f ms\n", BenchMath::median(toToggle));
    std::printf("  key release -> pill drawn recording: median %.2f ms (goal < 16 ms)\n", BenchMath::median(toPill));
    std::printf("  key release -> toggleRecording() returned: median %.2f ms (main-thread CPU in it %.2f ms)\n",
                BenchMath::median(toToggleReturned), BenchMath::median(toggleCpu));
    XCloseDisplay(display);
    return 0;
}
