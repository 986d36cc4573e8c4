#pragma once

#include <QImage>

#include <memory>

class Settings;

// One picture of the whole desktop (every screen, every window) at the
// application's own scale: one image pixel per device-independent pixel, so a
// 200 % display gives a quarter of its native pixels.
class ScreenCapturer
{
public:
    virtual ~ScreenCapturer() = default;

    // Blocking; safe from any thread. A null image when the desktop cannot be
    // captured or the user has not agreed to screen capture.
    virtual QImage captureDesktop() = 0;
    // The part of that picture inside region (in the same device-independent
    // pixels), read from the screen alone; what lies off the desktop is black.
    virtual QImage captureRegion(const QRect &region) = 0;

    // The capturer of this session (X11) at the primary screen's device pixel
    // ratio. settings (where the user's consent is kept) must outlive it.
    // Call on the main thread once the application object exists.
    static std::shared_ptr<ScreenCapturer> create(const Settings &settings);
};
