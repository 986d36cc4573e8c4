#pragma once

#include "platform/ScreenCapturer.h"

class Settings;

// xcb GetImage of the root window on a connection of its own per capture, so
// any thread may call it, scaled down by devicePixelRatio. Reads nothing
// without the user's consent.
class XcbScreenCapturer : public ScreenCapturer
{
public:
    XcbScreenCapturer(const Settings &settings, qreal devicePixelRatio);
    QImage captureDesktop() override;
    QImage captureRegion(const QRect &region) override;

private:
    // The rectangle of the root window in the X server's own pixels, cut to
    // the screen (the whole screen when native is empty), scaled down by
    // devicePixelRatio; where the cut part begins in *offset.
    QImage grab(const QRect &native, QPoint *offset);

    const Settings &m_settings;
    const qreal m_devicePixelRatio;
};
