// From a right-Super tap, sent through XTest, to the pill drawn in the
// recording state: the key source, the hot key's tap rule, onToggle, the
// controller's start (the recorder on its own thread, as in the application,
// a real recognition session connecting to the local service, the active
// window read from the X server, the screen context gathered) and the first
// frame that shows the pill: in the recording state and at an opacity above
// 5 %. Every tap starts from a hidden pill, as the user's does. The screen
// context is on, as users have it: the real capturer reads the X server's
// screen and the real recogniser reads its text.
// An observer outside the application's connections (a thread with an X
// connection of its own) reads the pill's band of the screen every 0.3 ms and
// notes when it first changes: what a user sees, including any time the X
// server spends answering someone else.
// Prints min/median/max over the taps (default 30; goal: median under 16 ms,
// max under 33 ms to the pill), and how long the start keeps the main thread.
// Needs an X display; run it on a private one (--dpi 192 for 200 %):
//   tests/support/with-private-display build/bench/hotkey_latency/hotkey_latency [taps]
#include "BenchMath.h"
#include "DictationRig.h"
#include "ServiceProcess.h"
#include "app/HotKeyManager.h"
#include "platform/KeyEventSource.h"
#include "platform/OverlayWindowPlatform.h"
#include "platform/ScreenCapturer.h"
#include "platform/TextRecognizer.h"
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
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Reads a band of the root window on an X connection of its own, every
// 0.3 ms, and notes the first time it differs from the band read while
// nothing was shown there.
class BandObserver
{
public:
    explicit BandObserver(const QRect &band)
    {
        m_display = XOpenDisplay(nullptr);
        // The strip may reach past the screen's edge; XGetImage reads only on it.
        m_band = band & QRect(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                              DisplayHeight(m_display, DefaultScreen(m_display)));
        m_baseline = read();
        m_thread = std::thread([this] { run(); });
    }
    ~BandObserver()
    {
        m_quit = true;
        m_thread.join();
        XCloseDisplay(m_display);
    }
    // Watches for a change from now on; the time it is seen comes from seenAt().
    void arm(SteadyClock::time_point from)
    {
        m_from = from;
        m_seenNs = -1;
        m_armed = true;
    }
    // Nanoseconds from arm() to the change seen; -1 for none yet.
    qint64 seenAt() const { return m_seenNs; }

private:
    std::vector<uint32_t> read()
    {
        std::vector<uint32_t> pixels;
        XImage *image = XGetImage(m_display, DefaultRootWindow(m_display), m_band.x(), m_band.y(),
                                  unsigned(m_band.width()), unsigned(m_band.height()), AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        pixels.reserve(size_t(m_band.width()) * size_t(m_band.height()));
        for (int y = 0; y < m_band.height(); ++y)
            for (int x = 0; x < m_band.width(); ++x)
                pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffffu);
        XDestroyImage(image);
        return pixels;
    }
    void run()
    {
        while (!m_quit) {
            if (m_armed) {
                const std::vector<uint32_t> now = read();
                const auto at = SteadyClock::now();
                size_t differing = 0;
                for (size_t i = 0; i < std::min(now.size(), m_baseline.size()); ++i)
                    differing += now[i] != m_baseline[i];
                // A few dozen pixels: the pill's first faint frame, not noise.
                if (differing > 32) {
                    m_seenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(at - m_from.load()).count();
                    m_armed = false;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    QRect m_band;
    Display *m_display = nullptr;
    std::vector<uint32_t> m_baseline;
    std::thread m_thread;
    std::atomic<bool> m_quit {false};
    std::atomic<bool> m_armed {false};
    std::atomic<SteadyClock::time_point> m_from {};
    std::atomic<qint64> m_seenNs {-1};
};

void printRow(const char *what, const std::vector<double> &values, const char *goal)
{
    if (values.empty()) {
        std::printf("  %-40s none\n", what);
        return;
    }
    std::printf("  %-40s min %.1f / median %.1f / max %.1f ms%s\n", what,
                *std::min_element(values.begin(), values.end()), BenchMath::median(values),
                *std::max_element(values.begin(), values.end()), goal);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("PARLINO_SERVICE_BIN"))
        qputenv("PARLINO_SERVICE_BIN", PARLINO_SERVICE_BIN);
    QGuiApplication app(argc, argv);
    const int taps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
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
    rig.settings.setValue(SettingsKeys::screenCaptureConsent, true);
    // The screen context as the application has it: the X server's screen
    // and the text recogniser, not the rig's fakes.
    ScreenContext screenContext(ScreenCapturer::create(rig.settings), TextRecognizer::shared(), rig.settings);
    const DictationController::Services rigServices = rig.services();
    DictationController::Services services{rigServices.recorder,
                                           rigServices.newSession,
                                           rigServices.overlay,
                                           rigServices.delivery,
                                           rigServices.history,
                                           screenContext,
                                           rigServices.windows,
                                           rigServices.hotWords,
                                           rigServices.prompts,
                                           rigServices.monitor,
                                           rigServices.account,
                                           rigServices.proxy,
                                           rigServices.settings,
                                           rigServices.sound,
                                           rigServices.showLoginWindow,
                                           rigServices.keys,
                                           rigServices.escapeGrab,
                                           rigServices.timers,
                                           rigServices.now,
                                           rigServices.runInBackground};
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
    std::vector<double> toPill, seen;
    std::unique_ptr<BandObserver> observer;
    int missed = 0;
    // One tap more than counted: the first places the pill, whose band the
    // observer then reads.
    for (int i = 0; i <= taps; ++i) {
        drawnAt = -1;
        XTestFakeKeyEvent(display, super, True, CurrentTime);
        XFlush(display);
        QTest::qWait(30);
        XTestFakeKeyEvent(display, super, False, CurrentTime); // a tap fires on its release
        XFlush(display);
        clock.start();
        if (observer)
            observer->arm(SteadyClock::now());
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (drawnAt < 0)
            loop.exec();
        waiting = nullptr;
        if (observer) {
            // The observer may see it a little after the swap.
            if (!QTest::qWaitFor([&] { return observer->seenAt() >= 0; }, 2000))
                ++missed;
            if (observer->seenAt() >= 0)
                seen.push_back(double(observer->seenAt()) / 1e6);
        }
        if (i == 0) {
            const qreal ratio = panel->devicePixelRatio();
            const QRect frame = panel->geometry();
            observer.reset();
            rig.controller->cancelRecording();
            if (!QTest::qWaitFor(pillHidden, 10000))
                ++missed;
            QTest::qWait(200);
            observer = std::make_unique<BandObserver>(
                QRect(QPoint(qRound(frame.x() * ratio), qRound(frame.y() * ratio)),
                      QSize(qRound(frame.width() * ratio), qRound(frame.height() * ratio))));
            toToggle.clear();
            toToggleReturned.clear();
            toggleCpu.clear();
            continue;
        }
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
    std::printf("hot key latency over %zu taps (%d missed), screen context on, %.0f %% scale\n", toPill.size(), missed,
                panel->devicePixelRatio() * 100);
    printRow("key release -> onToggle", toToggle, "");
    printRow("key release -> toggleRecording() returned", toToggleReturned, "");
    printRow("main-thread CPU in toggleRecording()", toggleCpu, "");
    printRow("key release -> pill frame swapped", toPill, "");
    printRow("key release -> pill seen on the screen", seen, " (goal: median < 16, max < 33 ms)");
    XCloseDisplay(display);
    return 0;
}
