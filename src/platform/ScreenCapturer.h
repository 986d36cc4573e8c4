#pragma once

#include <QImage>

#include <memory>

// One picture of the whole desktop (every screen, every window), one image
// pixel per screen pixel.
class ScreenCapturer
{
public:
    virtual ~ScreenCapturer() = default;

    // Blocking; safe from any thread. A null image when the desktop cannot be
    // captured or the user has not agreed to screen capture.
    virtual QImage captureDesktop() = 0;

    // The capturer of this session (X11).
    static std::shared_ptr<ScreenCapturer> create();
};
