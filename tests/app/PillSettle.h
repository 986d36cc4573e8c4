#pragma once

#include "app/overlay/OverlayWindowController.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <atomic>

// Waits until the pill has finished appearing, fading its contents and
// following their width, and the screen shows that. A loaded machine
// renders slowly, and the scene's animations advance a frame at a time.
inline bool settlePill(OverlayWindowController &controller)
{
    QQuickItem *root = controller.window()->rootObject();
    if (!root)
        return false;
    auto *group = root->findChild<QQuickItem *>(QStringLiteral("pillGroup"));
    auto *pill = root->findChild<QQuickItem *>(QStringLiteral("pill"));
    auto *contents = root->findChild<QQuickItem *>(QStringLiteral("contents"));
    if (!group || !pill || !contents)
        return false;
    auto still = [&] {
        if (!controller.viewModel()->showsPill())
            return group->opacity() == 0;
        // The state's content faded in, the one before it faded out.
        for (QQuickItem *slot : contents->childItems()) {
            if (slot->isVisible() && slot->opacity() != 1)
                return false;
        }
        return group->opacity() == 1 && pill->width() == controller.viewModel()->pillWidth();
    };
    if (!QTest::qWaitFor(still, 20000))
        return false;
    // Two frames more, each asked for: the last step drawn and on the
    // screen. The frames are counted as the render thread swaps them;
    // QSignalSpy::wait() is no use here: a swap it sees while it still waits
    // for the one before queues a second quit of its loop, which ends the
    // next wait at once, before the frame it waits for.
    std::atomic<int> swapped{0};
    const QMetaObject::Connection counting = QObject::connect(
        controller.window(), &QQuickWindow::frameSwapped, controller.window(), [&swapped] { ++swapped; },
        Qt::DirectConnection);
    bool drawn = true;
    for (int frame = 1; frame <= 2 && drawn; ++frame) {
        controller.window()->update();
        drawn = QTest::qWaitFor([&] { return swapped >= frame; }, 20000);
    }
    QObject::disconnect(counting);
    return drawn;
}
