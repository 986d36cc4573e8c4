#pragma once

#include <QRect>

#include <memory>
#include <optional>

class QWindow;

// What the floating pill needs from the windowing system: a panel that never
// takes the keyboard focus, lets clicks through except where it says so, and
// stays invisible outside the pill when nothing composites transparent windows.
// Rectangles are in window coordinates of device-independent pixels, as Qt
// counts them; at 200 % scaling the system's own are twice as large.
class OverlayWindowPlatform
{
public:
    // The part of the desktop where the pill goes, in global coordinates.
    struct ScreenArea {
        QRect frame;     // the whole screen
        QRect available; // the screen less panels and docks
    };

    virtual ~OverlayWindowPlatform() = default;

    // Turns window into a frameless, always-on-top panel that never becomes
    // the focus window. Call before the window is first shown.
    virtual void preparePanel(QWindow *window) = 0;

    // Only clicks inside region (window coordinates) reach window; an empty
    // region lets every click through to the windows below. False when the
    // system refused.
    virtual bool setInputRegion(QWindow *window, const QRect &region) = 0;

    // Clips what window shows to a capsule filling pill (window coordinates);
    // an empty pill removes the clip. Used where transparency is not composited.
    virtual bool setVisibleCapsule(QWindow *window, const QRect &pill) = 0;

    // Clips away all that window shows while it stays mapped, so that it
    // shows again, without being mapped anew, at the next setVisibleCapsule.
    virtual bool setVisibleNothing(QWindow *window) = 0;

    // True when a compositor draws transparent windows over the desktop.
    virtual bool hasCompositor() const = 0;

    // The screen under the mouse pointer; none when no screen is attached.
    virtual std::optional<ScreenArea> cursorScreen() const = 0;

    // The implementation for the running session.
    static std::unique_ptr<OverlayWindowPlatform> create();
};
