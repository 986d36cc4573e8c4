#pragma once

#include "app/overlay/OverlayWindowController.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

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
    // Two frames more: the last step drawn and on the screen. A request for
    // a frame that nothing changed in can be dropped, so it is repeated.
    QSignalSpy frames(controller.window(), &QQuickWindow::frameSwapped);
    QElapsedTimer waited;
    waited.start();
    while (frames.count() < 2) {
        controller.window()->update();
        if (!frames.wait(250) && waited.elapsed() > 20000)
            return false;
    }
    return true;
}
