/*
 * Fits a window in three steps: forWindow() gathers the screen area and the frame, into() derives
 * scale, size and position from them, and place() applies size and position to the window.
 */
#include "platform/WindowFit.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

WindowFit WindowFit::into(const QRect &available, QSize designed, QMargins frame)
{
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // At least 1×1, so a frame larger than the area cannot bring the scale to zero or below.
    const QSize room = (available.size() - frameSize).expandedTo(QSize(1, 1));
    WindowFit fit;
    fit.scale = std::min({1.0, double(room.width()) / designed.width(), double(room.height()) / designed.height()});
    // Rounding down keeps the size within room. With 1016×348 available, the assumed frame and a
    // design of 800×600, room is 1000×300, the scale 0.5 and the size 400×300; position is then
    // (308, 40) from the area's corner.
    fit.size = QSize(int(std::floor(designed.width() * fit.scale)), int(std::floor(designed.height() * fit.scale)));
    const QSize outer = fit.size + frameSize;
    fit.position = available.topLeft() + QPoint(frame.left(), frame.top())
                   + QPoint(std::max(0, (available.width() - outer.width()) / 2),
                            std::max(0, (available.height() - outer.height()) / 2));
    return fit;
}

WindowFit WindowFit::forWindow(const QWindow &window, QSize designed, bool framed)
{
    const QScreen *screen = window.screen();
    if (!screen)
        return {designed, 1, {}};
    const QMargins frame = !framed ? QMargins() : window.frameMargins().isNull() ? assumedFrame : window.frameMargins();
    return into(screen->availableGeometry(), designed, frame);
}

void WindowFit::place(QWindow &window) const
{
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.resize(size);
    window.setPosition(position);
}
