#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWindow;

// A window laid out for one size, fitted whole into its screen's available
// area (the screen less its panels and docks), frame and title bar
// included: at that size where there is room, else shrunk by one factor so
// that nothing of it is cut (a laptop at 200 %, a 1024×600 netbook), and
// centred. Pure, but for reading the window's screen.
struct WindowFit {
    QSize size;          // the window's own size, frame left out
    double scale = 1;    // what the content is scaled by, at most 1
    QPoint position;     // where the window's own top left corner goes (inside its frame)

    // What a window manager's title bar and borders are taken to need while
    // a window has not been shown yet and its own frame is unknown.
    static constexpr QMargins assumedFrame {8, 40, 8, 8};

    static WindowFit into(const QRect &available, QSize designed, QMargins frame);
    // Into the window's screen; frame as the window manager draws it (assumed
    // before it is shown), or none for a window without one.
    static WindowFit forWindow(const QWindow &window, QSize designed, bool framed);
    // Gives the window this fixed size and puts it in place; scaling the
    // content is the caller's (the view's root item).
    void place(QWindow &window) const;
};
