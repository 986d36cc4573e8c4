// From a right-Super tap, sent through XTest, to the pill drawn in the
// recording state: the key source, the hot key's tap rule, onToggle, the
// controller's start and the pill's first frame. Prints the medians of 100
// taps (goal: under 16 ms to the pill). Needs an X display; run it on a
// private one:
//   tests/support/with-private-display build/bench/hotkey_latency/hotkey_latency
#include "DictationRig.h"
#include "app/HotKeyManager.h"
#include "platform/KeyEventSource.h"
#include "platform/OverlayWindowPlatform.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickView>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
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
    DictationRig rig(std::move(desk));
    HotKeyManager hotKey(rig.settings, rig.desk.keys);
    QElapsedTimer clock;
    std::vector<double> toToggle;
    hotKey.onToggle = [&] {
        toToggle.push_back(double(clock.nsecsElapsed()) / 1e6);
        rig.controller->toggleRecording();
    };
    hotKey.loadFromDefaults();
    hotKey.start();
    // Waited for in an event loop of its own: a polling wait would add its
    // own sleeps to every figure.
    bool drawn = false;
    QEventLoop *waiting = nullptr;
    QObject::connect(rig.overlay.window(), &QQuickWindow::frameSwapped, &app, [&] {
        drawn = rig.overlay.viewModel()->state().kind() == OverlayState::Kind::recording;
        if (drawn && waiting)
            waiting->quit();
    });

    const KeyCode super = XKeysymToKeycode(display, XK_Super_R);
    std::vector<double> toPill;
    int missed = 0;
    for (int i = 0; i < 100; ++i) {
        drawn = false;
        XTestFakeKeyEvent(display, super, True, CurrentTime);
        XFlush(display);
        QTest::qWait(30);
        XTestFakeKeyEvent(display, super, False, CurrentTime); // a tap fires on its release
        XFlush(display);
        clock.start();
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        waiting = nullptr;
        if (drawn)
            toPill.push_back(double(clock.nsecsElapsed()) / 1e6);
        else
            ++missed;
        rig.controller->cancelRecording();
        QTest::qWait(300); // past the hot key's 0.25 s cool-down
    }
    std::printf("hot key latency over %zu taps (%d missed)\n", toPill.size(), missed);
    std::printf("  key release -> onToggle:            median %.2f ms\n", median(toToggle));
    std::printf("  key release -> pill drawn recording: median %.2f ms (goal < 16 ms)\n", median(toPill));
    XCloseDisplay(display);
    return 0;
}
